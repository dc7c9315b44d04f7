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
    // Signed manifests hold one of these per entry. Each digit is classified by
    // arithmetic rather than by branches, and validity is tested once at the end,
    // which lets the compiler handle many digits at a time.
    if (text.size() != 64)
        return std::nullopt;
    uint8_t values[64];
    unsigned bad = 0;
    for (size_t i = 0; i < 64; ++i) {
        const auto c = static_cast<uint8_t>(text[i]);
        const auto digit = static_cast<uint8_t>(c - '0');
        const auto letter = static_cast<uint8_t>((c | 0x20) - 'a'); // either case
        const bool isDigit = digit < 10, isLetter = letter < 6;
        values[i] = isDigit ? digit : static_cast<uint8_t>(letter + 10);
        bad |= !(isDigit | isLetter);
    }
    if (bad)
        return std::nullopt;
    Sha256Digest d{};
    for (size_t i = 0; i < 32; ++i)
        d[i] = static_cast<uint8_t>(values[2 * i] << 4 | values[2 * i + 1]);
    return d;
}
