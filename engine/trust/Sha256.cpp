#include "trust/Sha256.h"

#include <stdexcept>

void Sha256::Start()
{
    if (!started_) {
        started_ = true;
        ok_ = hash_.Start();
    }
}

void Sha256::Update(const void* data, size_t n)
{
    Start();
    ok_ = ok_ && hash_.Update(data, n);
}

std::optional<Sha256Digest> Sha256::Final()
{
    Start();
    started_ = false;
    Sha256Digest d{};
    if (!ok_ || !hash_.Finish(d.data()))
        return std::nullopt;
    return d;
}

Sha256Digest Sha256Of(std::string_view bytes)
{
    Sha256 h;
    h.Update(bytes.data(), bytes.size());
    const std::optional<Sha256Digest> digest = h.Final();
    if (!digest)
        throw std::runtime_error("The system's SHA-256 failed");
    return *digest;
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
