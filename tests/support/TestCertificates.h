#pragma once
// A certificate authority made at run time for HTTPS tests: its certificate is
// written to a PEM file that a client can be told to trust, and it issues one
// server certificate for 127.0.0.1 and localhost. Nothing is read from or
// written to the system's trust store.
#include <string>

typedef struct evp_pkey_st EVP_PKEY;
typedef struct x509_st X509;

class TestCertificateAuthority {
public:
    explicit TestCertificateAuthority(const std::string& commonName = "Loopback Test CA");
    ~TestCertificateAuthority();
    TestCertificateAuthority(const TestCertificateAuthority&) = delete;
    TestCertificateAuthority& operator=(const TestCertificateAuthority&) = delete;

    // PEM file holding the authority's certificate (for CURLOPT_CAINFO).
    const std::string& CaFile() const { return caFile_; }

    // The server's key and certificate, signed by this authority.
    EVP_PKEY* ServerKey() const { return serverKey_; }
    X509* ServerCertificate() const { return serverCert_; }
    // Both as PEM files, for a server started as a program of its own.
    void WriteServerPem(const std::string& certificateFile, const std::string& keyFile) const;

private:
    std::string folder_;
    std::string caFile_;
    EVP_PKEY* caKey_ = nullptr;
    X509* caCert_ = nullptr;
    EVP_PKEY* serverKey_ = nullptr;
    X509* serverCert_ = nullptr;
};

// While alive, every transfer of the engine trusts the given authority (through
// the engine's transfer seam) instead of the system's store.
class TrustAuthorityInTransfers {
public:
    explicit TrustAuthorityInTransfers(const TestCertificateAuthority& ca);
    ~TrustAuthorityInTransfers();
};
