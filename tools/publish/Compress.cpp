/*
 * Streams files through digests and bzip2 in pieces of at most 1 MiB, so memory use does not grow
 * with the file. CompressFile reads, hashes and compresses in one pass, HashContent only hashes,
 * and UnpackObject reverses the compression while hashing what comes out. The caller owns the
 * output descriptor, which stays open even on failure. Failures are thrown as std::runtime_error,
 * and guards then release the input descriptor and the bzip2 state.
 */
#include "Compress.h"

#include "DiskPaths.h"

#include <bzlib.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <stdexcept>
#include <unistd.h>
#include <vector>

namespace {

// Size of each read and of each output buffer; small enough for the unsigned counters of
// bz_stream.
constexpr size_t PieceSize = 1 << 20;

Sha256Digest Sha256Final(Sha256& sha, const std::string& path)
{
    const std::optional<Sha256Digest> digest = sha.Final();
    if (!digest) throw std::runtime_error("SHA-256 failed on \"" + path + "\"");
    return *digest;
}

// Closes the input on every way out of a function, exceptions included.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { if (fd_ >= 0) close(fd_); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

int OpenForReading(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error(SystemError("cannot open", path));
    // Only a hint to read ahead; the reading works the same if it is refused.
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return fd;
}

// Returns 0 only at the end of the file; a short piece is normal and does not mean the end.
size_t ReadPiece(int fd, char* buf, size_t size, const std::string& path)
{
    for (;;) {
        const ssize_t n = read(fd, buf, size);
        if (n >= 0) return static_cast<size_t>(n);
        if (errno != EINTR) throw std::runtime_error(SystemError("cannot read", path));
    }
}

void WriteAll(int fd, const char* data, size_t n)
{
    // Moves on by what write accepted, which may be less than asked; EINTR repeats the same range.
    while (n > 0) {
        const ssize_t w = write(fd, data, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error(std::string("cannot write an object: ") + std::strerror(errno));
        }
        data += w;
        n -= static_cast<size_t>(w);
    }
}

} // namespace

ObjectInfo CompressFile(const std::string& path, int outFd, ByteCounter onBytes, void* context, Sha256Digest* sha256,
                        Sha256Digest* objectSha256)
{
    Fd in(OpenForReading(path));
    std::vector<char> input(PieceSize), output(PieceSize);
    Md5State md5;
    Sha256 sha;
    Sha256 objectSha;
    ObjectInfo info;

    bz_stream strm{};
    if (BZ2_bzCompressInit(&strm, 9, 0, 0) != BZ_OK) throw std::runtime_error("bzip2 cannot start (out of memory?)");
    // Frees the compressor's memory even when a read or write below throws.
    std::unique_ptr<bz_stream, void (*)(bz_stream*)> guard(&strm, [](bz_stream* s) { BZ2_bzCompressEnd(s); });

    // Feeds the pending input to bzip2 and writes what it yields, as often as needed. With BZ_RUN
    // it ends once the input is used up, even if bzip2 still holds data for later; with BZ_FINISH
    // it ends only when the closing bytes are out.
    auto drain = [&](int action) {
        for (;;) {
            strm.next_out = output.data();
            strm.avail_out = static_cast<unsigned>(output.size());
            const int rc = BZ2_bzCompress(&strm, action);
            const size_t produced = output.size() - strm.avail_out;
            WriteAll(outFd, output.data(), produced);
            if (objectSha256) objectSha.Update(output.data(), produced);
            info.objectBytes += produced;
            if (action == BZ_FINISH) {
                if (rc == BZ_STREAM_END) return;
                if (rc != BZ_FINISH_OK) throw std::runtime_error("bzip2 failed on \"" + path + "\"");
            } else {
                if (rc != BZ_RUN_OK) throw std::runtime_error("bzip2 failed on \"" + path + "\"");
                if (strm.avail_in == 0) return;
            }
        }
    };

    for (;;) {
        const size_t n = ReadPiece(in.get(), input.data(), input.size(), path);
        if (n == 0) break;
        md5.Update(input.data(), n);
        if (sha256) sha.Update(input.data(), n);
        info.contentBytes += n;
        strm.next_in = input.data();
        strm.avail_in = static_cast<unsigned>(n);
        drain(BZ_RUN);
        // Progress counts content bytes, not compressed ones.
        if (onBytes) onBytes(context, n);
    }
    // Needed for an empty file too: its object is a complete bzip2 stream without content.
    drain(BZ_FINISH);
    info.md5 = md5.Final();
    if (sha256) *sha256 = Sha256Final(sha, path);
    if (objectSha256) *objectSha256 = Sha256Final(objectSha, path);
    return info;
}

Md5 HashContent(const std::string& path, ByteCounter onBytes, void* context, Sha256Digest* sha256)
{
    Fd in(OpenForReading(path));
    std::vector<char> input(PieceSize);
    Md5State md5;
    Sha256 sha;
    for (;;) {
        const size_t n = ReadPiece(in.get(), input.data(), input.size(), path);
        if (n == 0) break;
        md5.Update(input.data(), n);
        if (sha256) sha.Update(input.data(), n);
        if (onBytes) onBytes(context, n);
    }
    if (sha256) *sha256 = Sha256Final(sha, path);
    return md5.Final();
}

// Output is written as it is unpacked, so after an exception the descriptor may already hold part
// of the content.
Md5 UnpackObject(const std::string& path, int outFd)
{
    Fd in(OpenForReading(path));
    std::vector<char> input(PieceSize), output(PieceSize);
    Md5State md5;
    bz_stream strm{};
    if (BZ2_bzDecompressInit(&strm, 0, 0) != BZ_OK) throw std::runtime_error("bzip2 cannot start (out of memory?)");
    std::unique_ptr<bz_stream, void (*)(bz_stream*)> guard(&strm, [](bz_stream* s) { BZ2_bzDecompressEnd(s); });
    int rc = BZ_OK;
    while (rc != BZ_STREAM_END) {
        const size_t n = ReadPiece(in.get(), input.data(), input.size(), path);
        // Input that runs out before BZ_STREAM_END means a truncated object.
        if (n == 0) throw std::runtime_error("the object \"" + path + "\" ends before its stream does");
        strm.next_in = input.data();
        strm.avail_in = static_cast<unsigned>(n);
        // A full output buffer may leave output behind with no input left.
        do {
            strm.next_out = output.data();
            strm.avail_out = static_cast<unsigned>(output.size());
            rc = BZ2_bzDecompress(&strm);
            if (rc != BZ_OK && rc != BZ_STREAM_END) throw std::runtime_error("the object \"" + path + "\" is damaged");
            const size_t produced = output.size() - strm.avail_out;
            md5.Update(output.data(), produced);
            WriteAll(outFd, output.data(), produced);
        } while (rc != BZ_STREAM_END && (strm.avail_in > 0 || strm.avail_out == 0));
    }
    return md5.Final();
}

void WriteBytes(int fd, const void* data, size_t n)
{
    WriteAll(fd, static_cast<const char*>(data), n);
}

std::string Md5Hex(const Md5& md5)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : md5) {
        // High four bits first: 0xab gives "ab".
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}
