#include "TestCertificates.h"

#include "fetch/TransferSeam.h"

#include <curl/curl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace {

void Check(bool ok, const char* what)
{
    if (!ok)
        throw std::runtime_error(std::string("test certificate: ") + what);
}

void AddExtension(X509* cert, X509* issuer, int nid, const char* value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    Check(ext != nullptr, "extension");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

X509* NewCertificate(EVP_PKEY* key, const char* commonName, long serial)
{
    X509* cert = X509_new();
    Check(cert != nullptr, "X509_new");
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 60L * 60 * 24 * 30);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1,
                               -1, 0);
    return cert;
}

} // namespace

TestCertificateAuthority::TestCertificateAuthority(const std::string& commonName)
{
    static long serial = 1000;
    caKey_ = EVP_EC_gen("P-256");
    serverKey_ = EVP_EC_gen("P-256");
    Check(caKey_ && serverKey_, "key generation");

    caCert_ = NewCertificate(caKey_, commonName.c_str(), ++serial);
    X509_set_issuer_name(caCert_, X509_get_subject_name(caCert_));
    AddExtension(caCert_, caCert_, NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(caCert_, caCert_, NID_key_usage, "critical,keyCertSign,cRLSign");
    AddExtension(caCert_, caCert_, NID_subject_key_identifier, "hash");
    Check(X509_sign(caCert_, caKey_, EVP_sha256()) > 0, "signing the authority");

    serverCert_ = NewCertificate(serverKey_, "localhost", ++serial);
    X509_set_issuer_name(serverCert_, X509_get_subject_name(caCert_));
    AddExtension(serverCert_, caCert_, NID_basic_constraints, "critical,CA:FALSE");
    AddExtension(serverCert_, caCert_, NID_key_usage, "critical,digitalSignature,keyEncipherment");
    AddExtension(serverCert_, caCert_, NID_ext_key_usage, "serverAuth");
    AddExtension(serverCert_, caCert_, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    AddExtension(serverCert_, caCert_, NID_authority_key_identifier, "keyid:always");
    Check(X509_sign(serverCert_, caKey_, EVP_sha256()) > 0, "signing the server certificate");

    char templ[] = "/tmp/test-ca-XXXXXX";
    Check(mkdtemp(templ) != nullptr, "mkdtemp");
    folder_ = templ;
    caFile_ = folder_ + "/ca.pem";
    FILE* f = std::fopen(caFile_.c_str(), "wb");
    Check(f != nullptr, "writing ca.pem");
    PEM_write_X509(f, caCert_);
    std::fclose(f);
}

TestCertificateAuthority::~TestCertificateAuthority()
{
    X509_free(serverCert_);
    X509_free(caCert_);
    EVP_PKEY_free(serverKey_);
    EVP_PKEY_free(caKey_);
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
}

TrustAuthorityInTransfers::TrustAuthorityInTransfers(const TestCertificateAuthority& ca)
{
    std::string file = ca.CaFile();
    SetTransferSetupHook([file](CURL* handle) { curl_easy_setopt(handle, CURLOPT_CAINFO, file.c_str()); });
}

TrustAuthorityInTransfers::~TrustAuthorityInTransfers() { SetTransferSetupHook({}); }

void TestCertificateAuthority::WriteServerPem(const std::string& certificateFile, const std::string& keyFile) const
{
    FILE* cert = std::fopen(certificateFile.c_str(), "w");
    const bool certWritten = cert && PEM_write_X509(cert, serverCert_) == 1;
    if (cert)
        std::fclose(cert);
    FILE* key = std::fopen(keyFile.c_str(), "w");
    const bool keyWritten = key && PEM_write_PrivateKey(key, serverKey_, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    if (key)
        std::fclose(key);
    if (!certWritten || !keyWritten)
        throw std::runtime_error("cannot write the server's certificate and key");
}
