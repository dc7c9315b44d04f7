/*
 * Places files under names derived from their SHA-256, lists and removes them, and puts them back
 * under ordinary paths. Both directions make a hidden temporary name beside the target, by hard
 * link or else by copy, and rename it into place, so a reader sees the old file or the complete
 * new one. StoreWriter collects the folders it changed, and Sync has to follow the last Add or
 * AddBytes before anything refers to the new names. The digest given to Add is taken as correct;
 * only AddBytes computes it.
 */
#include "Store.h"

#include "AtomicFile.h"
#include "Compress.h"
#include "DiskPaths.h"
#include "trust/Sha256.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Lowercase digits only: a name in capitals is not of the store's form.
bool IsHex(const std::string& name, size_t length)
{
    return name.size() == length && name.find_first_not_of("0123456789abcdef") == std::string::npos;
}

void FlushFile(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error(SystemError("cannot open", path));
    const int rc = fsync(fd);
    // close() may change errno, so the value from fsync is kept for the message.
    const int err = errno;
    close(fd);
    errno = err;
    if (rc != 0) throw std::runtime_error(SystemError("cannot write to disk", path));
}

// Errors of link() that mean "no hard link here", not "something is wrong".
bool LinkUnsupported(int err)
{
    return err == EXDEV || err == EPERM || err == EMLINK || err == ENOTSUP || err == EOPNOTSUPP || err == ENOSYS;
}

// Writes from the current position of toFd, which stays open and belongs to the caller.
void CopyInto(const std::string& from, int toFd)
{
    const int fd = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error(SystemError("cannot open", from));
    struct Closer {
        int fd;
        ~Closer() { close(fd); }
    } closer{fd};
    std::vector<char> buf(1 << 20);
    for (;;) {
        const ssize_t n = read(fd, buf.data(), buf.size());
        if (n == 0) return;
        if (n < 0) {
            // A signal interrupted the read before any data came; nothing is lost by trying again.
            if (errno == EINTR) continue;
            throw std::runtime_error(SystemError("cannot read", from));
        }
        WriteBytes(toFd, buf.data(), static_cast<size_t>(n));
    }
}

} // namespace

std::string StoreObjectPath(const std::string& outDir, const Sha256Digest& object)
{
    const std::string hex = Sha256Hex(object);
    return outDir + "/" + StoreFolder + hex.substr(0, 2) + "/" + hex;
}

// Looks at type and size only, not at the content. A size of zero or less is refused outright,
// unlike in InStore, and a symbolic link does not count as a file.
bool ObjectIntact(const std::string& path, int64_t size)
{
    struct stat st;
    return size > 0 && lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == size;
}

bool InStore(const std::string& outDir, const Sha256Digest& object, int64_t size)
{
    struct stat st;
    return lstat(StoreObjectPath(outDir, object).c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == size;
}

// The parent is noted only when the folder is made here, since only then did the parent get a new
// entry. An existing folder is fine, but a symbolic link to one is refused.
void StoreWriter::MakeFolder(const std::string& folder, const std::string& parent)
{
    if (mkdir(folder.c_str(), 0777) == 0) {
        touched_.insert(parent);
        return;
    }
    struct stat st;
    // errno has to be tested first, while it is still mkdir's; lstat may overwrite it.
    if (errno != EEXIST || lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        throw std::runtime_error("cannot make the store's folder \"" + folder + "\"");
}

bool StoreWriter::Add(const std::string& path, const Sha256Digest& object, int64_t size)
{
    const std::string name = StoreObjectPath(outDir_, object);
    struct stat st;
    if (lstat(name.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) throw std::runtime_error("\"" + name + "\" is in the store's way but not a file");
        if (st.st_size == size) return false;
        // A name holds one object's bytes and so one size: this file was damaged
        // outside publish, and whatever a reader gets instead can only be better.
    } else if (errno != ENOENT) {
        throw std::runtime_error(SystemError("cannot look at", name));
    }
    const std::string store = outDir_ + "/" + StoreFolder;
    // For an object starting with "ab" this is OUT_DIR/store/ab. The folders are made from the top
    // down, as mkdir makes one level only, and the trailing slash of `store` is cut so that each
    // folder has one spelling in touched_.
    const std::string folder = name.substr(0, name.rfind('/'));
    MakeFolder(store.substr(0, store.size() - 1), outDir_);
    MakeFolder(folder, store.substr(0, store.size() - 1));

    // The link shares the file's data, which must be on disk before the name is.
    FlushFile(path);
    // The leading dot and the suffix keep ListStore from taking the temporary for an object; the
    // process id keeps two running processes apart.
    const std::string temp = folder + "/." + name.substr(name.rfind('/') + 1) + TempMark + std::to_string(getpid());
    // link() fails when its target name exists, so a leftover from an earlier process with the
    // same id has to go first.
    unlink(temp.c_str());
    if (link(path.c_str(), temp.c_str()) == 0) {
        // link() cannot replace a file, but rename() can: this is what puts the new file over one
        // of the wrong size in a single step.
        if (rename(temp.c_str(), name.c_str()) != 0) {
            const std::string why = SystemError("cannot rename \"" + temp + "\" to", name);
            unlink(temp.c_str());
            throw std::runtime_error(why);
        }
        ++linked_;
    } else if (LinkUnsupported(errno)) {
        AtomicFile copy(name);
        CopyInto(path, copy.Fd());
        copy.Close(true);
        copy.Commit();
        ++copied_;
    } else {
        throw std::runtime_error(SystemError("cannot link \"" + path + "\" to", temp));
    }
    touched_.insert(folder);
    return true;
}

// Neither Linked nor Copied counts these objects. The name is returned whether or not anything was
// written.
Sha256Digest StoreWriter::AddBytes(const std::string& bytes)
{
    const Sha256Digest object = Sha256Of(bytes);
    const std::string name = StoreObjectPath(outDir_, object);
    const std::string store = outDir_ + "/" + StoreFolder;
    const std::string folder = name.substr(0, name.rfind('/'));
    MakeFolder(store.substr(0, store.size() - 1), outDir_);
    MakeFolder(folder, store.substr(0, store.size() - 1));
    struct stat st;
    if (lstat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == static_cast<off_t>(bytes.size()))
        return object;
    AtomicFile file(name);
    WriteBytes(file.Fd(), bytes.data(), bytes.size());
    file.Close(true);
    file.Commit();
    touched_.insert(folder);
    return object;
}

void StoreWriter::Sync()
{
    // Deepest first, so that a folder's entries are flushed before its parent names it.
    for (auto it = touched_.rbegin(); it != touched_.rend(); ++it) SyncFolder(*it);
    touched_.clear();
}

PlacedObject::PlacedObject(const std::string& storePath, std::string finalPath) : final_(std::move(finalPath))
{
    const auto slash = final_.rfind('/');
    // Without a slash rfind gives npos, and npos + 1 is 0: the folder part is empty and the whole
    // string is the file name.
    temp_ = final_.substr(0, slash + 1) + "." + final_.substr(slash + 1) + TempMark + std::to_string(getpid());
    unlink(temp_.c_str());
    if (link(storePath.c_str(), temp_.c_str()) == 0) return;
    if (!LinkUnsupported(errno)) {
        const std::string why = SystemError("cannot link \"" + storePath + "\" to", temp_);
        temp_.clear();
        throw std::runtime_error(why);
    }
    // Used for its temporary file only. It is not committed here, so final_ stays as it was until
    // this object's own Commit.
    AtomicFile copy(final_);
    CopyInto(storePath, copy.Fd());
    copy.Close(true);
    // The copy's temporary becomes this one's: renamed at Commit like a link.
    if (rename(copy.TempPath().c_str(), temp_.c_str()) != 0) {
        const std::string why = SystemError("cannot rename \"" + copy.TempPath() + "\" to", temp_);
        temp_.clear();
        throw std::runtime_error(why);
    }
}

// An empty temp_ means there is nothing to remove: committed, or moved from.
PlacedObject::~PlacedObject()
{
    if (!temp_.empty()) unlink(temp_.c_str());
}

PlacedObject::PlacedObject(PlacedObject&& other) noexcept : temp_(std::move(other.temp_)), final_(std::move(other.final_))
{
    // A moved-from string may still hold text; cleared, it leaves the temporary to the new owner
    // alone.
    other.temp_.clear();
}

// A second call does nothing. When the rename fails temp_ is kept, so the destructor still removes
// the temporary.
void PlacedObject::Commit()
{
    if (temp_.empty()) return;
    if (rename(temp_.c_str(), final_.c_str()) != 0) throw std::runtime_error(SystemError("cannot rename \"" + temp_ + "\" to", final_));
    temp_.clear();
}

bool SameFile(const std::string& a, const std::string& b)
{
    struct stat sa, sb;
    // Checking the type of one is enough, since equal inode and device mean the same file.
    // Symbolic links are not followed.
    return lstat(a.c_str(), &sa) == 0 && lstat(b.c_str(), &sb) == 0 && S_ISREG(sa.st_mode) && sa.st_ino == sb.st_ino &&
           sa.st_dev == sb.st_dev;
}

// A store folder that cannot be opened, for instance because none was made yet, gives an empty
// set.
std::set<Sha256Digest> ListStore(const std::string& outDir)
{
    std::set<Sha256Digest> objects;
    const std::string store = outDir + "/" + StoreFolder;
    std::unique_ptr<DIR, int (*)(DIR*)> top(opendir(store.c_str()), &closedir);
    if (!top) return objects;
    while (dirent* f = readdir(top.get())) {
        const std::string prefix = f->d_name;
        if (!IsHex(prefix, 2)) continue;
        std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir((store + prefix).c_str()), &closedir);
        if (!dir) continue;
        while (dirent* e = readdir(dir.get())) {
            const std::string name = e->d_name;
            // A name lying in the wrong folder, such as "cd..." under "ab", is skipped:
            // StoreObjectPath would not lead to it.
            if (!IsHex(name, 64) || name.compare(0, 2, prefix) != 0) continue;
            // The entry's type where the file system gives it, saving a stat per object.
            struct stat st;
            if (e->d_type != DT_UNKNOWN ? e->d_type != DT_REG
                                        : lstat((store + prefix + "/" + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
                continue;
            if (const auto digest = ParseSha256Hex(name)) objects.insert(*digest);
        }
    }
    return objects;
}

bool RemoveFromStore(const std::string& outDir, const Sha256Digest& object)
{
    const std::string name = StoreObjectPath(outDir, object);
    struct stat st;
    if (lstat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || unlink(name.c_str()) != 0) return false;
    // rmdir refuses a folder that still has entries, so the result is ignored: the folder goes
    // with its last object.
    rmdir(name.substr(0, name.rfind('/')).c_str());
    return true;
}
