/*
 * Streams a file through an MD5 hasher block by block, so memory use stays fixed whatever the
 * file's size.
 */
#include "check/HashFile.h"

#include "Digest.h"
#include "FileSystem.h"
#include "MessageBox.h"
#include "Text.h"

#include <string>
#include <vector>

bool HashFile(const std::string& path, Digest& digest, bool quiet)
{
    SysError error;
    OsFile file = OsFile::OpenRead(path, &error);
    if (!file.IsOpen()) {
        if (!quiet)
            MessageBox(Utf8ToUtf16(path), Utf8ToUtf16(std::to_string(error.code)), MsgIcon::None);
        return false;
    }
    Hasher md5(DigestKind::Md5);
    bool ok = md5.Start();
    std::vector<unsigned char> buffer(65536);
    while (ok) {
        const int64_t n = file.Read(buffer.data(), buffer.size());
        // An empty file stops here at once and yields the MD5 of no bytes.
        if (n <= 0)
            break; // a failed read ends the reading; the digest then differs from the manifest's
        ok = md5.Update(buffer.data(), static_cast<size_t>(n));
    }
    // False here means the hasher failed; a broken read shows only when the caller compares
    // digests.
    return ok && md5.Finish(digest.data());
}
