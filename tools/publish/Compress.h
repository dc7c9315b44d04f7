#pragma once
// One pass over a file: its MD5 digest (and its SHA-256 for a signed publish)
// and, when asked, its bzip2 object (one stream, block size 900k) written to an
// open descriptor. The file is read in
// pieces, never whole.
#include <cstdint>
#include <stdexcept>
#include <string>

#include "Digest.h"
#include "trust/DigestTypes.h"
#include "trust/Sha256.h"

using Md5 = Digest;

// MD5 fed piece by piece: the system's, as the launcher computes it.
class Md5State {
public:
    Md5State()
    {
        if (!hasher_.Start())
            throw std::runtime_error("MD5 is not available");
    }
    void Update(const void* data, size_t n)
    {
        if (!hasher_.Update(data, n))
            throw std::runtime_error("MD5 failed");
    }
    Md5 Final()
    {
        Md5 out{};
        if (!hasher_.Finish(out.data()))
            throw std::runtime_error("MD5 failed");
        return out;
    }

private:
    Hasher hasher_{DigestKind::Md5};
};

struct ObjectInfo {
    Md5 md5{};
    uint64_t contentBytes = 0; // bytes read from the file
    uint64_t objectBytes = 0;  // bytes of the bzip2 stream written
};

// Throws std::runtime_error with a message naming `path` on failure.
// `onBytes` (may be null) is told of every piece read, for progress; `sha256`
// (may be null) receives the content's SHA-256, `objectSha256` (may be null) the
// SHA-256 of the bzip2 stream written, the object's name in the store.
using ByteCounter = void (*)(void* context, uint64_t bytes);
ObjectInfo CompressFile(const std::string& path, int outFd, ByteCounter onBytes = nullptr, void* context = nullptr,
                        Sha256Digest* sha256 = nullptr, Sha256Digest* objectSha256 = nullptr);
// The digests alone (publish's counterpart of the launcher's HashFile, which
// shows a message box instead of throwing).
Md5 HashContent(const std::string& path, ByteCounter onBytes = nullptr, void* context = nullptr,
                Sha256Digest* sha256 = nullptr);

std::string Md5Hex(const Md5& md5);

// Writes all n bytes to fd; throws std::runtime_error on failure.
void WriteBytes(int fd, const void* data, size_t n);

// Unpacks a bzip2 object (one stream) into an open descriptor; returns the MD5 of
// what it wrote. Throws std::runtime_error naming `path` when it is not a whole stream.
Md5 UnpackObject(const std::string& path, int outFd);
