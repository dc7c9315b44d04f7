// Files and folders through the wide Win32 calls.
#include "FileSystem.h"

#include "WidePath.h"

#include <random>
#include <windows.h>

namespace {

HANDLE H(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// On failure this reads the thread's last error, so it must follow the Win32 call at once, before
// another call can overwrite that error.
SysError Result(bool ok) { return ok ? SysError{} : LastSysError(); }

// Callers may pass null when they don't care why something failed. A success is reported too, as
// an empty SysError, which clears whatever an earlier call left there.
void Report(SysError* error, SysError e)
{
    if (error)
        *error = e;
}

// Windows keeps no permission bits; what a POSIX reader would expect of a plain file.
constexpr uint32_t DefaultPermissions = 0644;

// The folder bit is tested first, so it wins over the device bit. Only plain files carry a size;
// for the other kinds it is 0, whatever the system said.
FileInfo InfoOf(DWORD attributes, uint64_t size)
{
    const PathKind kind = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? PathKind::Folder
                          : (attributes & FILE_ATTRIBUTE_DEVICE)  ? PathKind::Other
                                                                  : PathKind::File;
    return FileInfo{kind, kind == PathKind::File ? size : 0, DefaultPermissions};
}

// The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
// High 1 and low 5 give 4294967301.
uint64_t Join(DWORD high, DWORD low) { return (static_cast<uint64_t>(high) << 32) | low; }

// Sharing that lets others read, write, rename and delete while we hold the file,
// as a POSIX descriptor would.
constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// CreateFileW marks failure with INVALID_HANDLE_VALUE, not null, and that value is returned as an
// integer like a real handle. Success is judged by the handle alone, because OPEN_ALWAYS sets a
// last error even when it succeeds on an existing file.
intptr_t Open(const std::string& path, DWORD access, DWORD disposition, SysError* error)
{
    HANDLE h = CreateFileW(WidePath(path).c_str(), access, ShareAll, nullptr, disposition, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    Report(error, Result(h != INVALID_HANDLE_VALUE));
    return reinterpret_cast<intptr_t>(h);
}

// What a handle opened on path (links followed) tells of it.
std::optional<FileInfo> InfoByHandle(HANDLE h, SysError* error)
{
    BY_HANDLE_FILE_INFORMATION fi;
    if (!GetFileInformationByHandle(h, &fi)) {
        Report(error, LastSysError());
        return std::nullopt;
    }
    Report(error, {});
    return InfoOf(fi.dwFileAttributes, Join(fi.nFileSizeHigh, fi.nFileSizeLow));
}

} // namespace

OsFile OsFile::OpenRead(const std::string& path, SysError* error)
{
    return OsFile(Open(path, GENERIC_READ, OPEN_EXISTING, error));
}

// CREATE_ALWAYS empties a file that is already there, while OpenOrCreate keeps its contents. The
// permissions argument is ignored in both.
OsFile OsFile::Create(const std::string& path, uint32_t, SysError* error)
{
    return OsFile(Open(path, GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS, error));
}

OsFile OsFile::OpenOrCreate(const std::string& path, uint32_t, SysError* error)
{
    return OsFile(Open(path, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS, error));
}

// Tries random six-character endings until one names a new file. CREATE_NEW checks and creates in
// one step, so two processes can't both get the same name. On failure, path still holds the last
// name tried.
OsFile OsFile::CreateUnique(const std::string& prefix, std::string& path, SysError* error)
{
    static constexpr char Letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        path = prefix;
        // The size less one leaves out the terminating zero, so the index runs from 0 to 61.
        for (int i = 0; i < 6; ++i)
            path += Letters[random() % (sizeof Letters - 1)];
        SysError e;
        const intptr_t h = Open(path, GENERIC_READ | GENERIC_WRITE, CREATE_NEW, &e);
        // Only a name already taken is worth another try; success or a different error, such as a
        // missing folder, ends the search at once.
        if (h != Closed || (e.code != ERROR_FILE_EXISTS && e.code != ERROR_ALREADY_EXISTS)) {
            Report(error, e);
            return OsFile(h);
        }
    }
    Report(error, SysError{ERROR_FILE_EXISTS});
    return OsFile();
}

// Makes a single read of at most 1 GiB, so it may return fewer bytes than asked for. 0 means the
// end of the data, and -1 means a failure kept in error_.
int64_t OsFile::Read(void* buffer, size_t size)
{
    DWORD got = 0;
    const DWORD want = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
    if (!ReadFile(H(handle_), buffer, want, &got, nullptr)) {
        // A pipe whose writer has closed its end counts as the end of the data, not as an error.
        if (GetLastError() == ERROR_HANDLE_EOF || GetLastError() == ERROR_BROKEN_PIPE)
            return 0;
        error_ = LastSysError();
        return -1;
    }
    return got;
}

// The offset travels in the two halves of the OVERLAPPED: 0x100000005 becomes Offset 5 and
// OffsetHigh 1. Open makes synchronous handles, and on those this read also moves the file
// position, so a following Read goes on after these bytes.
int64_t OsFile::ReadAt(uint64_t offset, void* buffer, size_t size)
{
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    const DWORD want = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
    if (!ReadFile(H(handle_), buffer, want, &got, &at)) {
        if (GetLastError() == ERROR_HANDLE_EOF)
            return 0;
        error_ = LastSysError();
        return -1;
    }
    return got;
}

// Repeats until everything is written or a call fails. A result smaller than size means that
// error_ holds the reason and that the bytes counted are already written.
size_t OsFile::Write(const void* data, size_t size)
{
    const char* p = static_cast<const char*>(data);
    size_t done = 0;
    while (done < size) {
        DWORD wrote = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(size - done, 1u << 30));
        if (!WriteFile(H(handle_), p + done, chunk, &wrote, nullptr)) {
            error_ = LastSysError();
            break;
        }
        // A write that succeeds with no bytes would keep this loop running forever, so it is
        // reported as a full disk.
        if (wrote == 0) {
            error_ = SysError{ERROR_DISK_FULL};
            break;
        }
        done += wrote;
    }
    return done;
}

// Sets the length directly and leaves the file position where it was; SetEndOfFile would need a
// seek first. A size beyond the current end makes the file longer.
bool OsFile::Truncate(uint64_t size)
{
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
    if (SetFileInformationByHandle(H(handle_), FileEndOfFileInfo, &end, sizeof end))
        return true;
    error_ = LastSysError();
    return false;
}

int64_t OsFile::SeekToEnd()
{
    // Moving by zero from the end yields the end's own offset, which is the file's size.
    LARGE_INTEGER zero{}, at{};
    if (SetFilePointerEx(H(handle_), zero, &at, FILE_END))
        return at.QuadPart;
    error_ = LastSysError();
    return -1;
}

bool OsFile::SeekTo(uint64_t offset)
{
    LARGE_INTEGER to{};
    to.QuadPart = static_cast<LONGLONG>(offset);
    if (SetFilePointerEx(H(handle_), to, nullptr, FILE_BEGIN))
        return true;
    error_ = LastSysError();
    return false;
}

bool OsFile::Sync()
{
    if (FlushFileBuffers(H(handle_)))
        return true;
    error_ = LastSysError();
    return false;
}

// Does the same full flush as Sync, metadata included.
bool OsFile::SyncData() { return Sync(); }

std::optional<FileInfo> OsFile::Info()
{
    SysError e;
    auto info = InfoByHandle(H(handle_), &e);
    // error_ changes only on failure, so a successful query keeps an earlier error.
    if (!info)
        error_ = e;
    return info;
}

bool OsFile::SetPermissions(uint32_t) { return true; }

bool OsFile::Close()
{
    if (!IsOpen())
        return true;
    const bool ok = CloseHandle(H(handle_));
    if (!ok)
        error_ = LastSysError();
    // The handle is forgotten even if closing it failed. A second Close then returns true and
    // can't hit another object that has since been given the same handle value.
    handle_ = Closed;
    return ok;
}

std::optional<FileInfo> PathInfo(const std::string& path, SysError* error)
{
    const std::wstring w = WidePath(path);
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(w.c_str(), GetFileExInfoStandard, &data)) {
        Report(error, LastSysError());
        return std::nullopt;
    }
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        Report(error, {});
        return InfoOf(data.dwFileAttributes, Join(data.nFileSizeHigh, data.nFileSizeLow));
    }
    // A link: what it points to counts. Opening with no access works even on a
    // file another program holds.
    HANDLE h = CreateFileW(w.c_str(), 0, ShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    // FILE_FLAG_BACKUP_SEMANTICS above is what lets CreateFileW open a folder, so links to folders
    // resolve too.
    if (h == INVALID_HANDLE_VALUE) {
        Report(error, LastSysError());
        return std::nullopt;
    }
    auto info = InfoByHandle(h, error);
    CloseHandle(h);
    return info;
}

SysError MakeFolder(const std::string& path) { return Result(CreateDirectoryW(WidePath(path).c_str(), nullptr)); }

SysError RemoveFile(const std::string& path) { return Result(DeleteFileW(WidePath(path).c_str())); }
SysError RemoveEmptyFolder(const std::string& path) { return Result(RemoveDirectoryW(WidePath(path).c_str())); }

SysError RenameOver(const std::string& from, const std::string& to)
{
    // A target that another program holds open without delete sharing (the running
    // game) makes this fail with a sharing violation or "access denied".
    return Result(MoveFileExW(WidePath(from).c_str(), WidePath(to).c_str(),
                              MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
}

void SyncContainingFolder(const std::string&) {}

std::optional<std::string> ResolvePath(const std::string& path, SysError* error)
{
    HANDLE h = CreateFileW(WidePath(path).c_str(), 0, ShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        Report(error, LastSysError());
        return std::nullopt;
    }
    std::wstring final(MAX_PATH, L'\0');
    DWORD n = GetFinalPathNameByHandleW(h, final.data(), static_cast<DWORD>(final.size()), FILE_NAME_NORMALIZED);
    // When the buffer is too small, the call returns the size needed with the terminating zero;
    // when it fits, the length without it. A path of 300 characters first returns 301, and the
    // second call, with 301 units, returns 300.
    if (n >= final.size()) {
        final.resize(n);
        n = GetFinalPathNameByHandleW(h, final.data(), static_cast<DWORD>(final.size()), FILE_NAME_NORMALIZED);
    }
    // The error is taken before CloseHandle, which could replace it.
    const SysError e = Result(n != 0 && n < final.size());
    CloseHandle(h);
    Report(error, e);
    if (e)
        return std::nullopt;
    final.resize(n);
    return PathFromSystem(final);
}

// Uses Wide, not WidePath, so the path is passed as given, with no long-path prefix.
SysError SetWorkingFolder(const std::string& path) { return Result(SetCurrentDirectoryW(Wide(path).c_str())); }

// Adds to entries without clearing it. If the listing breaks off halfway, the result is Failed and
// the entries found so far remain.
ListResult ListFolder(const std::string& path, std::vector<FolderEntry>& entries, SysError* error)
{
    WIN32_FIND_DATAW data;
    std::string pattern = path;
    if (!pattern.empty() && pattern.back() != '/' && pattern.back() != '\\')
        pattern += '/';
    HANDLE find = FindFirstFileExW(WidePath(pattern + "*").c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                   nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE) {
        const SysError e = LastSysError();
        Report(error, e);
        // An empty drive root has no entry at all, not even "." and "..".
        if (e.code == ERROR_FILE_NOT_FOUND && IsFolder(path))
            return ListResult::Listed;
        // A file in the folder's place counts as no folder, whichever code the
        // system chose for it; a folder that is there but cannot be read fails.
        if (e.code == ERROR_FILE_NOT_FOUND || e.code == ERROR_PATH_NOT_FOUND || e.code == ERROR_DIRECTORY)
            return ListResult::NotThere;
        return IsFolder(path) ? ListResult::Failed : ListResult::NotThere;
    }
    do {
        const DWORD a = data.dwFileAttributes;
        // The link test comes first, so a link to a folder is listed as Other and not followed,
        // whereas PathInfo reports what the link points to.
        const PathKind kind = (a & FILE_ATTRIBUTE_REPARSE_POINT) ? PathKind::Other
                              : (a & FILE_ATTRIBUTE_DIRECTORY)   ? PathKind::Folder
                                                                 : PathKind::File;
        entries.push_back(FolderEntry{Narrow(data.cFileName), kind});
    } while (FindNextFileW(find, &data));
    // FindNextFileW returns false both at the end and on a failure, and only the last error tells
    // them apart. It must be read before FindClose.
    const SysError e = LastSysError();
    FindClose(find);
    if (e.code != ERROR_NO_MORE_FILES) {
        Report(error, e);
        return ListResult::Failed;
    }
    Report(error, {});
    return ListResult::Listed;
}

bool NamesIgnoreCase() { return true; }
