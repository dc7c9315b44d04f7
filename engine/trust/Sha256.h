#pragma once
// SHA-256 of unpacked content, fed piece by piece like the MD5 beside it. The
// signed manifest names it for every entry, so trust never rests on MD5 alone.
#include "Digest.h"
#include "trust/DigestTypes.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>


// The system's SHA-256 (several times faster than a portable one where the
// processor has SHA instructions), set up at the first byte: a run that checks
// no SHA-256 never loads it.
class Sha256 {
public:
    void Reset() { started_ = false; }
    void Update(const void* data, size_t n);
    // Nothing when the system's hash failed, so that such content never matches.
    std::optional<Sha256Digest> Final();

private:
    void Start();

    Hasher hash_{DigestKind::Sha256};
    bool started_ = false;
    bool ok_ = false;
};

// Of one buffer; throws when the system's hash failed.
Sha256Digest Sha256Of(std::string_view bytes);

// 64 hexadecimal digits, small letters; parsing takes either case and nothing else.
std::string Sha256Hex(const Sha256Digest& digest);
std::optional<Sha256Digest> ParseSha256Hex(std::string_view text);
