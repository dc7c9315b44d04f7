#pragma once
// Files and folders as the launcher uses them: paths are UTF-8 with "/" between
// folders (the Windows implementation turns them into UTF-16 and takes "/" and
// "\" alike), errors are the system's own codes.
#include "SysError.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

enum class PathKind {
    File,   // a regular file
    Folder,
    Other,  // a device, a socket, ... or, in a folder listing, a link or an unknown type
};

struct FileInfo {
    PathKind kind = PathKind::Other;
    uint64_t size = 0;
    // POSIX permission bits (07777); Windows has none and reports 0644.
    uint32_t permissions = 0;
};

// An open file; closed by its destructor. Every call that fails keeps the system's
// code in Error().
class OsFile {
public:
    OsFile() = default;
    OsFile(OsFile&& other) noexcept;
    OsFile& operator=(OsFile&& other) noexcept;
    OsFile(const OsFile&) = delete;
    OsFile& operator=(const OsFile&) = delete;
    ~OsFile();

    // An existing file, for reading.
    static OsFile OpenRead(const std::string& path, SysError* error = nullptr);
    // Created or emptied, for reading and writing; a new file gets the POSIX
    // permissions (less the umask).
    static OsFile Create(const std::string& path, uint32_t permissions, SysError* error = nullptr);
    // Opened for reading and writing as it is, or created empty.
    static OsFile OpenOrCreate(const std::string& path, uint32_t permissions, SysError* error = nullptr);
    // A new file named prefix followed by six random characters, mode 0600; its name
    // goes to path.
    static OsFile CreateUnique(const std::string& prefix, std::string& path, SysError* error = nullptr);

    bool IsOpen() const { return handle_ != Closed; }
    // Bytes read, 0 at the end, -1 on failure.
    int64_t Read(void* buffer, size_t size);
    int64_t ReadAt(uint64_t offset, void* buffer, size_t size);
    // Writes all of it; returns the count written, short only on failure.
    size_t Write(const void* data, size_t size);
    // Cuts the file to size (or extends it with zeros).
    bool Truncate(uint64_t size);
    // Moves the position of Read and Write to the end; returns it, or -1.
    int64_t SeekToEnd();
    // Moves the position of Read and Write; false on failure.
    bool SeekTo(uint64_t offset);
    // Contents and metadata on disk.
    bool Sync();
    // Contents (and what is needed to read them back) on disk.
    bool SyncData();
    std::optional<FileInfo> Info();
    // POSIX permissions; Windows has none to set and succeeds.
    bool SetPermissions(uint32_t permissions);
    // False when closing reported a failure (data that could not be written).
    bool Close();

    SysError Error() const { return error_; }

private:
    static constexpr intptr_t Closed = -1; // also INVALID_HANDLE_VALUE
    explicit OsFile(intptr_t handle) : handle_(handle) {}
    intptr_t handle_ = Closed; // file descriptor or HANDLE
    SysError error_;
};

// What lies at path (links followed); nothing when nothing is there or it cannot be told.
std::optional<FileInfo> PathInfo(const std::string& path, SysError* error = nullptr);
bool IsFolder(const std::string& path);

SysError MakeFolder(const std::string& path);
// The folder and every folder above it that is missing.
SysError MakeFolderTree(const std::string& path);
SysError RemoveFile(const std::string& path);
// Removes a folder only when it is empty (an error otherwise).
SysError RemoveEmptyFolder(const std::string& path);
// Puts from in the place of to, replacing a file there, in one step.
SysError RenameOver(const std::string& from, const std::string& to);
// Makes a rename inside the folder that holds path reach the disk (POSIX keeps it in
// the folder's own metadata; Windows' RenameOver writes through already).
void SyncContainingFolder(const std::string& path);

// The absolute path with links resolved; nothing when it does not exist.
std::optional<std::string> ResolvePath(const std::string& path, SysError* error = nullptr);
SysError SetWorkingFolder(const std::string& path);

struct FolderEntry {
    std::string name;
    PathKind kind; // Other: a link (its target decides) or a type the listing does not tell
};
enum class ListResult { Listed, NotThere, Failed };
// The names in a folder ("." and ".." may be among them). NotThere: no such
// folder (or a file of that name).
ListResult ListFolder(const std::string& path, std::vector<FolderEntry>& entries, SysError* error = nullptr);

// Whether names that differ only in letter case name one file (Windows): a name
// missing from a listing may then still be there under another case.
bool NamesIgnoreCase();
