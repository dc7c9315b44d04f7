// Signs manifests for signed_bench.sh: makes a key pair, writes FILE.sig beside
// each FILE given, and prints the public key for launcher-cli --public-key.
#include "trust/Signature.h"

#include <cstdio>
#include <fstream>
#include <sstream>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_sign FILE...\n");
        return 2;
    }
    const KeyPair key = NewKeyPair();
    for (int i = 1; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        if (!in) {
            std::fprintf(stderr, "bench_sign: cannot read %s\n", argv[i]);
            return 1;
        }
        std::ofstream(std::string(argv[i]) + ".sig", std::ios::binary) << SignatureFileText({Sign(text.str(), key.secretKey)});
    }
    std::printf("%s\n", PublicKeyText(key.publicKey).c_str());
    return 0;
}
