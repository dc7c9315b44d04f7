#pragma once
// SHA-256 of unpacked content, fed piece by piece like the MD5 beside it. The
// signed manifest names it for every entry, so trust never rests on MD5 alone.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <sodium/crypto_hash_sha256.h>
#include <string>
#include <string_view>

using Sha256Digest = std::array<uint8_t, 32>; // as in File.h

class Sha256 {
public:
    Sha256() { Reset(); }
    void Reset();
    void Update(const void* data, size_t n);
    Sha256Digest Final();

private:
    crypto_hash_sha256_state state_;
};

Sha256Digest Sha256Of(std::string_view bytes);

// 64 hexadecimal digits, small letters; parsing takes either case and nothing else.
std::string Sha256Hex(const Sha256Digest& digest);
std::optional<Sha256Digest> ParseSha256Hex(std::string_view text);
