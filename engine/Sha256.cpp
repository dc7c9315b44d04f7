#include "Sha256.h"

#include <sodium/core.h>

void Sha256::Reset()
{
    // The hash needs no other set-up, but sodium_init picks the fastest code.
    static const bool ready = sodium_init() >= 0;
    (void)ready;
    crypto_hash_sha256_init(&state_);
}

void Sha256::Update(const void* data, size_t n)
{
    crypto_hash_sha256_update(&state_, static_cast<const unsigned char*>(data), n);
}

Sha256Digest Sha256::Final()
{
    Sha256Digest d{};
    crypto_hash_sha256_final(&state_, d.data());
    return d;
}

Sha256Digest Sha256Of(std::string_view bytes)
{
    Sha256 h;
    h.Update(bytes.data(), bytes.size());
    return h.Final();
}

std::string Sha256Hex(const Sha256Digest& digest)
{
    static const char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(64);
    for (uint8_t b : digest) {
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

std::optional<Sha256Digest> ParseSha256Hex(std::string_view text)
{
    if (text.size() != 64)
        return std::nullopt;
    Sha256Digest d{};
    for (size_t i = 0; i < 64; ++i) {
        const char c = text[i];
        const int v = (c >= '0' && c <= '9') ? c - '0'
                      : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                      : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                               : -1;
        if (v < 0)
            return std::nullopt;
        d[i / 2] = static_cast<uint8_t>(d[i / 2] << 4 | v);
    }
    return d;
}
