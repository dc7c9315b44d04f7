// Digests from the system's CNG (BCrypt).
#include "Digest.h"

#include <algorithm>
#include <windows.h>
#include <bcrypt.h>

namespace {

// The first call opens all four providers, whichever kind it asks for. One that failed to open
// stays null for the whole process, and Start then returns false for that kind.
BCRYPT_ALG_HANDLE Provider(DigestKind kind)
{
    auto open = [](const wchar_t* algorithm) {
        BCRYPT_ALG_HANDLE h = nullptr;
        if (BCryptOpenAlgorithmProvider(&h, algorithm, nullptr, 0) < 0)
            return BCRYPT_ALG_HANDLE{};
        return h;
    };
    // Opened once and kept for the life of the process.
    static const BCRYPT_ALG_HANDLE md5 = open(BCRYPT_MD5_ALGORITHM);
    static const BCRYPT_ALG_HANDLE sha1 = open(BCRYPT_SHA1_ALGORITHM);
    static const BCRYPT_ALG_HANDLE sha256 = open(BCRYPT_SHA256_ALGORITHM);
    static const BCRYPT_ALG_HANDLE sha512 = open(BCRYPT_SHA512_ALGORITHM);
    switch (kind) {
    case DigestKind::Md5:
        return md5;
    case DigestKind::Sha1:
        return sha1;
    case DigestKind::Sha256:
        return sha256;
    case DigestKind::Sha512:
        break;
    }
    return sha512;
}

} // namespace

struct Hasher::State {
    BCRYPT_HASH_HANDLE hash = nullptr;
    void Drop()
    {
        if (hash)
            BCryptDestroyHash(hash);
        hash = nullptr;
    }
};

Hasher::Hasher(DigestKind kind) : kind_(kind), state_(new State) {}

Hasher::~Hasher()
{
    state_->Drop();
    delete state_;
}

bool Hasher::Start()
{
    // A hash still under way is given up first, so a Hasher can be started again at any time
    // without leaking the old handle.
    state_->Drop();
    BCRYPT_ALG_HANDLE provider = Provider(kind_);
    return provider && BCryptCreateHash(provider, &state_->hash, nullptr, 0, nullptr, 0, 0) >= 0;
}

bool Hasher::Update(const void* data, size_t size)
{
    if (!state_->hash)
        return false;
    auto p = static_cast<PUCHAR>(const_cast<void*>(data));
    while (size > 0) {
        // BCryptHashData takes a 32-bit length, so large input goes in pieces of at most 1 GiB:
        // 2.5 GiB is hashed as 1, 1 and 0.5 GiB.
        const ULONG chunk = static_cast<ULONG>(std::min<size_t>(size, 1u << 30));
        if (BCryptHashData(state_->hash, p, chunk, 0) < 0)
            return false;
        p += chunk;
        size -= chunk;
    }
    return true;
}

bool Hasher::Finish(unsigned char* out)
{
    // The caller's buffer must hold DigestSize(kind_) bytes. The hash is dropped on success and
    // failure alike, so Update and Finish return false until the next Start.
    const bool ok = state_->hash && BCryptFinishHash(state_->hash, out, static_cast<ULONG>(DigestSize(kind_)), 0) >= 0;
    state_->Drop();
    return ok;
}

bool ComputeDigest(DigestKind kind, std::string_view data, unsigned char* out)
{
    Hasher h(kind);
    return h.Start() && h.Update(data.data(), data.size()) && h.Finish(out);
}
