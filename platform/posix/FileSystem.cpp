/*
 * Wraps the POSIX file calls so that failures come back as SysError values instead of errno.
 * OsFile methods keep their last failure in error_, while the opening functions and the path
 * functions return it or write it through an optional pointer. Reads and writes on an open file
 * are retried when a signal interrupts them. Descriptors are opened close-on-exec, so programs
 * started later do not inherit them.
 */
#include "FileSystem.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

PathKind KindOf(mode_t mode)
{
    return S_ISREG(mode) ? PathKind::File : S_ISDIR(mode) ? PathKind::Folder : PathKind::Other;
}

// The mask drops the file type and keeps the permission bits with setuid, setgid and sticky: a
// mode of 0100755 becomes 0755.
FileInfo InfoOf(const struct stat& st)
{
    return FileInfo{KindOf(st.st_mode), static_cast<uint64_t>(st.st_size), static_cast<uint32_t>(st.st_mode & 07777)};
}

// On failure this reads errno, so no other system call may come between the one tested and this.
SysError Result(bool ok) { return ok ? SysError{} : LastSysError(); }

void Report(SysError* error, SysError e)
{
    if (error)
        *error = e;
}

} // namespace

// A failed open still returns an OsFile, one that wraps the negative descriptor.
OsFile OsFile::OpenRead(const std::string& path, SysError* error)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    Report(error, Result(fd >= 0));
    return OsFile(fd);
}

// An existing file is emptied and keeps its permissions; those given apply only to a new file,
// less the process's umask.
OsFile OsFile::Create(const std::string& path, uint32_t permissions, SysError* error)
{
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, static_cast<mode_t>(permissions));
    Report(error, Result(fd >= 0));
    return OsFile(fd);
}

// Unlike Create, this keeps the contents of an existing file, with the position at its start.
OsFile OsFile::OpenOrCreate(const std::string& path, uint32_t permissions, SysError* error)
{
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, static_cast<mode_t>(permissions));
    Report(error, Result(fd >= 0));
    return OsFile(fd);
}

// mkostemp replaces the six X's in place, so path then holds the name actually created.
OsFile OsFile::CreateUnique(const std::string& prefix, std::string& path, SysError* error)
{
    path = prefix + "XXXXXX";
    int fd = ::mkostemp(path.data(), O_CLOEXEC);
    Report(error, Result(fd >= 0));
    return OsFile(fd);
}

// Returns the bytes read, which may be fewer than asked, 0 at the end of the file, or -1 with
// error_ set.
int64_t OsFile::Read(void* buffer, size_t size)
{
    for (;;) {
        ssize_t n = ::read(static_cast<int>(handle_), buffer, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            error_ = LastSysError();
        return n;
    }
}

// Leaves the file position alone, so it can be mixed with Read.
int64_t OsFile::ReadAt(uint64_t offset, void* buffer, size_t size)
{
    for (;;) {
        ssize_t n = ::pread(static_cast<int>(handle_), buffer, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            error_ = LastSysError();
        return n;
    }
}

// Returns less than size only after an error. If 60 of 100 bytes are taken at first, the next
// round writes the remaining 40 from p + 60.
size_t OsFile::Write(const void* data, size_t size)
{
    const char* p = static_cast<const char*>(data);
    size_t done = 0;
    while (done < size) {
        ssize_t w = ::write(static_cast<int>(handle_), p + done, size - done);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0) {
            // A write that takes nothing without an error means the disk is full.
            error_ = w < 0 ? LastSysError() : SysError{ENOSPC};
            break;
        }
        done += static_cast<size_t>(w);
    }
    return done;
}

// A size beyond the end extends the file with zeros; the file position does not move.
bool OsFile::Truncate(uint64_t size)
{
    if (::ftruncate(static_cast<int>(handle_), static_cast<off_t>(size)) == 0)
        return true;
    error_ = LastSysError();
    return false;
}

// The offset returned is also the file's size, and the next Write appends there.
int64_t OsFile::SeekToEnd()
{
    const off_t at = ::lseek(static_cast<int>(handle_), 0, SEEK_END);
    if (at < 0)
        error_ = LastSysError();
    return at;
}

bool OsFile::SeekTo(uint64_t offset)
{
    if (::lseek(static_cast<int>(handle_), static_cast<off_t>(offset), SEEK_SET) >= 0)
        return true;
    error_ = LastSysError();
    return false;
}

bool OsFile::Sync()
{
    if (::fsync(static_cast<int>(handle_)) == 0)
        return true;
    error_ = LastSysError();
    return false;
}

// May skip metadata that reading the data back does not need, such as the modification time, which
// Sync also flushes.
bool OsFile::SyncData()
{
    if (::fdatasync(static_cast<int>(handle_)) == 0)
        return true;
    error_ = LastSysError();
    return false;
}

std::optional<FileInfo> OsFile::Info()
{
    struct stat st;
    if (::fstat(static_cast<int>(handle_), &st) != 0) {
        error_ = LastSysError();
        return std::nullopt;
    }
    return InfoOf(st);
}

bool OsFile::SetPermissions(uint32_t permissions)
{
    if (::fchmod(static_cast<int>(handle_), static_cast<mode_t>(permissions)) == 0)
        return true;
    error_ = LastSysError();
    return false;
}

bool OsFile::Close()
{
    if (!IsOpen())
        return true;
    const bool ok = ::close(static_cast<int>(handle_)) == 0;
    if (!ok)
        error_ = LastSysError();
    // Forgotten even after a failed close: the number may already belong to another file, which a
    // second close would hit.
    handle_ = Closed;
    return ok;
}

// Follows symbolic links, so a link is described by its target.
std::optional<FileInfo> PathInfo(const std::string& path, SysError* error)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        Report(error, LastSysError());
        return std::nullopt;
    }
    Report(error, {});
    return InfoOf(st);
}

SysError MakeFolder(const std::string& path) { return Result(::mkdir(path.c_str(), 0755) == 0); }

SysError RemoveFile(const std::string& path) { return Result(::unlink(path.c_str()) == 0); }
SysError RemoveEmptyFolder(const std::string& path) { return Result(::rmdir(path.c_str()) == 0); }

// Replaces an existing target in one step, so others see either the old file or the new one. Both
// paths must be on the same file system.
SysError RenameOver(const std::string& from, const std::string& to)
{
    return Result(::rename(from.c_str(), to.c_str()) == 0);
}

// Makes a new or renamed entry itself durable, which syncing the file need not do. It is best
// effort, with failures unreported. "/a/b" gives "/a/", and a bare "b" gives ".".
void SyncContainingFolder(const std::string& path)
{
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

// The whole path must exist; links, "." and ".." are resolved into an absolute path.
std::optional<std::string> ResolvePath(const std::string& path, SysError* error)
{
    char resolved[PATH_MAX];
    if (!::realpath(path.c_str(), resolved)) {
        Report(error, LastSysError());
        return std::nullopt;
    }
    Report(error, {});
    return std::string(resolved);
}

SysError SetWorkingFolder(const std::string& path) { return Result(::chdir(path.c_str()) == 0); }

// Appends to entries without clearing them. The kind comes from the folder entry itself, so a
// symbolic link is Other here, although PathInfo would follow it.
ListResult ListFolder(const std::string& path, std::vector<FolderEntry>& entries, SysError* error)
{
    DIR* dir = ::opendir(path.c_str());
    if (!dir) {
        const SysError e = LastSysError();
        Report(error, e);
        return e.code == ENOENT || e.code == ENOTDIR ? ListResult::NotThere : ListResult::Failed;
    }
    while (const dirent* e = ::readdir(dir)) {
        const PathKind kind = e->d_type == DT_REG ? PathKind::File : e->d_type == DT_DIR ? PathKind::Folder : PathKind::Other;
        entries.push_back(FolderEntry{e->d_name, kind});
    }
    ::closedir(dir);
    Report(error, {});
    return ListResult::Listed;
}
bool NamesIgnoreCase() { return false; }
