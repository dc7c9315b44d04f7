#pragma once
// One pass over a file: its MD5 digest (and its SHA-256 for a signed publish)
// and, when asked, its bzip2 object (one stream, block size 900k) written to an
// open descriptor. The file is read in
// pieces, never whole.
#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <openssl/evp.h>

#include "trust/Sha256.h"

using Md5 = std::array<uint8_t, 16>;

// MD5 fed piece by piece.
class Md5State {
public:
    Md5State() : ctx_(EVP_MD_CTX_new())
    {
        if (!ctx_ || EVP_DigestInit_ex(ctx_, EVP_md5(), nullptr) != 1) throw std::runtime_error("MD5 is not available");
    }
    ~Md5State() { EVP_MD_CTX_free(ctx_); }
    Md5State(const Md5State&) = delete;
    Md5State& operator=(const Md5State&) = delete;
    void Update(const void* data, size_t n) { EVP_DigestUpdate(ctx_, data, n); }
    Md5 Final()
    {
        Md5 out{};
        unsigned len = 0;
        EVP_DigestFinal_ex(ctx_, out.data(), &len);
        return out;
    }

private:
    EVP_MD_CTX* ctx_;
};

struct ObjectInfo {
    Md5 md5{};
    uint64_t contentBytes = 0; // bytes read from the file
    uint64_t objectBytes = 0;  // bytes of the bzip2 stream written
};

// Throws std::runtime_error with a message naming `path` on failure.
// `onBytes` (may be null) is told of every piece read, for progress; `sha256`
// (may be null) receives the content's SHA-256.
using ByteCounter = void (*)(void* context, uint64_t bytes);
ObjectInfo CompressFile(const std::string& path, int outFd, ByteCounter onBytes = nullptr, void* context = nullptr,
                        Sha256Digest* sha256 = nullptr);
Md5 HashFile(const std::string& path, ByteCounter onBytes = nullptr, void* context = nullptr,
             Sha256Digest* sha256 = nullptr);

std::string Md5Hex(const Md5& md5);

// Writes all n bytes to fd; throws std::runtime_error on failure.
void WriteBytes(int fd, const void* data, size_t n);

// Unpacks a bzip2 object (one stream) into an open descriptor; returns the MD5 of
// what it wrote. Throws std::runtime_error naming `path` when it is not a whole stream.
Md5 UnpackObject(const std::string& path, int outFd);
