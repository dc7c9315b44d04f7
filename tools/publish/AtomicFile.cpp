/*
 * Publishes a file by building it under a hidden temporary name beside its target and renaming it
 * into place. Construction creates the temporary, the caller writes through Fd(), Close() ends the
 * writing and Commit() renames; an object destroyed without a commit removes its temporary.
 * WriteFileAtomically runs that whole sequence and then syncs the folder. The permission bits are
 * state shared by the process, set by CaptureFileMode.
 */
#include "AtomicFile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// Read whenever a temporary is created; 0644 holds until CaptureFileMode runs.
mode_t fileMode = 0644;

// The part before the last slash: "a/b" gives "a", "/b" gives "/" and "b" gives ".".
std::string Folder(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

std::string Name(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

void CaptureFileMode()
{
    // The mask can be read only by replacing it, hence the second call; a mask of 022 gives 0666 &
    // ~022 = 0644.
    const mode_t mask = umask(0);
    umask(mask);
    fileMode = 0666 & ~mask;
}

AtomicFile::AtomicFile(std::string finalPath) : finalPath_(std::move(finalPath))
{
    // A short temporary name: the final name may already be near the length limit.
    std::string name = Name(finalPath_);
    // With the leading dot, the mark and six random characters this makes at most 220 bytes.
    if (name.size() > 200) name.resize(200);
    std::string templ = Folder(finalPath_) + "/." + name + TempMark + "XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    fd_ = mkostemp(buf.data(), O_CLOEXEC);
    if (fd_ < 0)
        throw std::runtime_error("cannot create a file beside \"" + finalPath_ + "\": " + std::strerror(errno));
    tempPath_ = buf.data();
    // mkstemp creates 0600; the web server must be able to read what we publish.
    if (fchmod(fd_, fileMode) != 0) {
        const int err = errno;
        close(fd_);
        unlink(tempPath_.c_str());
        fd_ = -1;
        throw std::runtime_error("cannot set the permissions of \"" + tempPath_ + "\": " + std::strerror(err));
    }
}

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : finalPath_(std::move(other.finalPath_)), tempPath_(std::move(other.tempPath_)), fd_(other.fd_),
      committed_(other.committed_)
{
    // Disarms the source, whose destructor would otherwise close the descriptor and delete the
    // temporary.
    other.fd_ = -1;
    other.committed_ = true;
}

AtomicFile::~AtomicFile()
{
    if (fd_ >= 0) close(fd_);
    if (!committed_ && !tempPath_.empty()) unlink(tempPath_.c_str());
}

void AtomicFile::Close(bool sync)
{
    if (fd_ < 0) return;
    if (sync && fsync(fd_) != 0)
        throw std::runtime_error("cannot write \"" + finalPath_ + "\" to disk: " + std::strerror(errno));
    const int rc = close(fd_);
    fd_ = -1;
    if (rc != 0) throw std::runtime_error("cannot write \"" + finalPath_ + "\": " + std::strerror(errno));
}

void AtomicFile::Commit()
{
    Close();
    if (rename(tempPath_.c_str(), finalPath_.c_str()) != 0)
        throw std::runtime_error("cannot rename \"" + tempPath_ + "\" to \"" + finalPath_ + "\": " +
                                 std::strerror(errno));
    committed_ = true;
}

void WriteFileAtomically(const std::string& path, const std::string& data)
{
    AtomicFile file(path);
    const char* p = data.data();
    size_t n = data.size();
    // write may take fewer bytes than asked, so the rest goes round again.
    while (n > 0) {
        const ssize_t w = write(file.Fd(), p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error("cannot write \"" + path + "\": " + std::strerror(errno));
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    // The data is flushed before the rename makes it visible.
    file.Close(true);
    file.Commit();
    SyncFolder(Folder(path));
}

void SyncFolder(const std::string& folder)
{
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}
