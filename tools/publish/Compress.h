#pragma once
// One pass over a file: its MD5 digest (and its SHA-256 for a signed publish)
// and, when asked, its bzip2 object (one stream, block size 900k) written to an
// open descriptor. The file is read in
// pieces, never whole.
#include <array>
#include <cstdint>
#include <string>

#include "Sha256.h"

using Md5 = std::array<uint8_t, 16>;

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
