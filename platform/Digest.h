#pragma once
// Message digests the system provides: MD5 of game files, SHA-1 of the image pack,
// SHA-256 of unpacked content and SHA-512 of a signed manifest as it arrives
// (the system's are the faster ones: they use the processor's SHA instructions).
#include <cstddef>
#include <string_view>

enum class DigestKind { Md5, Sha1, Sha256, Sha512 };

constexpr size_t DigestSize(DigestKind kind)
{
    switch (kind) {
    case DigestKind::Md5:
        return 16;
    case DigestKind::Sha1:
        return 20;
    case DigestKind::Sha256:
        return 32;
    case DigestKind::Sha512:
        break;
    }
    return 64;
}

// A digest computed piece by piece; Start begins each one.
class Hasher {
public:
    explicit Hasher(DigestKind kind);
    ~Hasher();
    Hasher(const Hasher&) = delete;
    Hasher& operator=(const Hasher&) = delete;

    bool Start();
    bool Update(const void* data, size_t size);
    // out holds DigestSize(kind) bytes.
    bool Finish(unsigned char* out);

private:
    DigestKind kind_;
    struct State;
    State* state_;
};

// The digest of one buffer; out holds DigestSize(kind) bytes.
bool ComputeDigest(DigestKind kind, std::string_view data, unsigned char* out);
