// Digests from OpenSSL's libcrypto.
#include "Digest.h"

#include <openssl/evp.h>

// Owns the OpenSSL context. Its allocation may fail, so each Hasher step tests ctx and returns
// false on null; freeing null does nothing.
struct Hasher::State {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    ~State() { EVP_MD_CTX_free(ctx); }
};

namespace {
const EVP_MD* Algorithm(DigestKind kind)
{
    switch (kind) {
    case DigestKind::Md5:
        return EVP_md5();
    case DigestKind::Sha1:
        return EVP_sha1();
    case DigestKind::Sha256:
        return EVP_sha256();
    // Leaves the switch for the return below, which gives the function a value on every path.
    case DigestKind::Sha512:
        break;
    }
    return EVP_sha512();
}
} // namespace

Hasher::Hasher(DigestKind kind) : kind_(kind), state_(new State) {}

Hasher::~Hasher() { delete state_; }

// Must succeed before Update or Finish; calling it again begins a new digest.
bool Hasher::Start() { return state_->ctx && EVP_DigestInit_ex(state_->ctx, Algorithm(kind_), nullptr) == 1; }

bool Hasher::Update(const void* data, size_t size)
{
    return state_->ctx && EVP_DigestUpdate(state_->ctx, data, size) == 1;
}

// The buffer needs room for DigestSize(kind_) bytes.
bool Hasher::Finish(unsigned char* out)
{
    unsigned int len = 0;
    return state_->ctx && EVP_DigestFinal_ex(state_->ctx, out, &len) == 1 && len == DigestSize(kind_);
}

bool ComputeDigest(DigestKind kind, std::string_view data, unsigned char* out)
{
    unsigned int len = 0;
    return EVP_Digest(data.data(), data.size(), out, &len, Algorithm(kind), nullptr) == 1 && len == DigestSize(kind);
}
