/*
 * TryTake claims a folder for one holder without waiting, and the FolderLock it returns owns the
 * open handle. Moving hands that handle on and leaves Closed behind, so it is closed once. Closing
 * it releases the lock. When another holder has the byte, the result carries no handle, only the
 * outcome and error code.
 */
#include "FolderLock.h"

#include "WidePath.h"

#include <utility>
#include <windows.h>

// Windows locks files, not folders: the lock is the first byte of a hidden file
// "launcher.lock" in the folder. The file stays; only the lock on it goes with
// the process.

FolderLock::FolderLock(FolderLock&& other) noexcept
    : handle_(std::exchange(other.handle_, Closed)), outcome_(other.outcome_), error_(other.error_)
{
}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept
{
    // Without this test, assigning a lock to itself would close its own handle and let the folder
    // go.
    if (this != &other) {
        if (handle_ != Closed)
            CloseHandle(reinterpret_cast<HANDLE>(handle_));
        handle_ = std::exchange(other.handle_, Closed);
        outcome_ = other.outcome_;
        error_ = other.error_;
    }
    return *this;
}

FolderLock::~FolderLock()
{
    if (handle_ != Closed)
        CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

FolderLock FolderLock::TryTake(const std::string& folder)
{
    FolderLock lock;
    std::string path = folder.empty() ? std::string(".") : folder;
    if (path.back() != '/' && path.back() != '\\')
        path += '\\';
    path += "launcher.lock";
    HANDLE h = CreateFileW(WidePath(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        lock.error_ = static_cast<int>(GetLastError());
        return lock;
    }
    OVERLAPPED at{};
    // Locks one byte at offset 0, given by the zeroed OVERLAPPED. Windows allows locking past a
    // file's end, so the file can stay empty.
    if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        lock.error_ = static_cast<int>(GetLastError());
        lock.outcome_ = lock.error_ == ERROR_LOCK_VIOLATION ? Outcome::HeldElsewhere : Outcome::Failed;
        CloseHandle(h);
        return lock;
    }
    lock.handle_ = reinterpret_cast<intptr_t>(h);
    lock.outcome_ = Outcome::Taken;
    return lock;
}
