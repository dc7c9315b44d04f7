// The pack reader, on packs with a valid digest as well as on raw bytes: the
// first input byte chooses whether the rest is sealed with its own digest,
// which lets the fuzzer reach the index walk and the image lookup.
#include "PngPack.h"

#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    if (data[0] & 1) {
        unsigned char digest[20];
        unsigned int len = 0;
        EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_sha1(), nullptr);
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>(bytes[i] ^ digest[i % 20]);
        bytes.append(reinterpret_cast<const char*>(digest), 20);
    }
    TPngPack pack;
    if (!pack.TryLoadFromBuffer(bytes))
        return 0;
    for (const TEntry& e : pack.Entries()) {
        try {
            (void)pack.GetImage(e.id);
        } catch (const std::runtime_error&) {
        }
    }
    return 0;
}
