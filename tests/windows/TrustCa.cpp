// win_trust_ca.exe add|remove CA.pem: puts a test certificate authority into (or
// takes it out of) the machine's root store of the Wine prefix, where Schannel
// looks for trusted roots. The HTTPS tests of launcher-cli.exe use it around a run.
#include <windows.h>
#include <wincrypt.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// Decodes the PEM file to DER before opening the store, so an unreadable file leaves the store
// untouched. Returns 2 for a wrong command line and 1 for a failure.
int main(int argc, char** argv)
{
    if (argc != 3 || (std::strcmp(argv[1], "add") != 0 && std::strcmp(argv[1], "remove") != 0)) {
        std::fprintf(stderr, "usage: win_trust_ca add|remove CA.pem\n");
        return 2;
    }
    std::ifstream in(argv[2], std::ios::binary);
    std::stringstream pem;
    pem << in.rdbuf();
    const std::string text = pem.str();
    DWORD size = 0;
    // Without an output buffer this call only checks the text and reports the decoded size. A file
    // that cannot be opened gives empty text and ends here too.
    if (text.empty() || !CryptStringToBinaryA(text.c_str(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64HEADER,
                                              nullptr, &size, nullptr, nullptr)) {
        std::fprintf(stderr, "%s: not a PEM certificate\n", argv[2]);
        return 1;
    }
    std::vector<BYTE> der(size);
    CryptStringToBinaryA(text.c_str(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64HEADER, der.data(), &size,
                         nullptr, nullptr);
    HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"ROOT");
    if (!store) {
        std::fprintf(stderr, "cannot open the root store (%lu)\n", GetLastError());
        return 1;
    }
    int rc = 0;
    // The arguments were checked above, so the first letter is enough to tell "add" from "remove".
    if (argv[1][0] == 'a') {
        // Replacing an existing entry lets the same certificate be added again without an error.
        if (!CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(), size,
                                              CERT_STORE_ADD_REPLACE_EXISTING, nullptr)) {
            std::fprintf(stderr, "cannot add the certificate (%lu)\n", GetLastError());
            rc = 1;
        }
    } else {
        // This context, built from the file, only serves as the search key; deletion needs the
        // store's own context, `found`. When the store does not hold the certificate, nothing is
        // deleted and the exit code stays 0, so removing twice is no error.
        PCCERT_CONTEXT cert = CertCreateCertificateContext(X509_ASN_ENCODING, der.data(), size);
        PCCERT_CONTEXT found =
            cert ? CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, cert, nullptr) : nullptr;
        if (found && !CertDeleteCertificateFromStore(found)) { // frees `found` either way
            std::fprintf(stderr, "cannot remove the certificate (%lu)\n", GetLastError());
            rc = 1;
        }
        if (cert)
            CertFreeCertificateContext(cert);
    }
    CertCloseStore(store, 0);
    return rc;
}
