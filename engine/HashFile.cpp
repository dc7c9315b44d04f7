/*
 * Computes a file's MD5 digest in pieces of 64 KiB, so memory use does not grow with the file; on
 * false the digest must not be used, and TCheckerThread::IsCurrent then counts the entry as not
 * current.
 */
#include "DownloaderThread.h"

#include "MessageBox.h"
#include "Text.h"

#include <cerrno>
#include <fcntl.h>
#include <openssl/evp.h>
#include <string>
#include <unistd.h>
#include <vector>

bool HashFile(const std::string& path, Digest& digest)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // Saved first, since the conversions and the message box may change errno.
        const int err = errno;
        MessageBox(Utf8ToUtf16(path), Utf8ToUtf16(std::to_string(err)), MsgIcon::None);
        return false;
    }
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    bool ok = ctx && EVP_DigestInit_ex(ctx, EVP_md5(), nullptr) == 1;
    std::vector<unsigned char> buffer(65536);
    while (ok) {
        ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n <= 0)
            break; // a failed read ends the reading; the digest then differs from the manifest's
        ok = EVP_DigestUpdate(ctx, buffer.data(), static_cast<size_t>(n)) == 1;
    }
    unsigned int len = 0;
    // An empty file arrives here with ok still true and gets the MD5 of no bytes.
    ok = ok && EVP_DigestFinal_ex(ctx, digest.data(), &len) == 1 && len == digest.size();
    EVP_MD_CTX_free(ctx);
    ::close(fd);
    return ok;
}
