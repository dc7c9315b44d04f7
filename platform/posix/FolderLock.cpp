/*
 * Takes an exclusive lock on a folder without waiting, and holds it for as long as the descriptor
 * in handle_ stays open. Moving hands the descriptor over, so one object at a time closes it.
 */
#include "FolderLock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <utility>

// The folder itself carries the lock (flock on its descriptor), so no lock file
// ever appears among the game's files.

FolderLock::FolderLock(FolderLock&& other) noexcept
    : handle_(std::exchange(other.handle_, Closed)), outcome_(other.outcome_), error_(other.error_)
{
}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept
{
    if (this != &other) {
        // The lock held so far is released before the other one is taken over.
        if (handle_ != Closed)
            ::close(static_cast<int>(handle_));
        handle_ = std::exchange(other.handle_, Closed);
        outcome_ = other.outcome_;
        error_ = other.error_;
    }
    return *this;
}

FolderLock::~FolderLock()
{
    if (handle_ != Closed)
        ::close(static_cast<int>(handle_));
}

FolderLock FolderLock::TryTake(const std::string& folder)
{
    FolderLock lock;
    // Close-on-exec matters here: a started program that inherited the descriptor would keep the
    // lock alive.
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        lock.error_ = errno;
        return lock;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved at once, since close may change errno.
        lock.error_ = errno;
        lock.outcome_ = lock.error_ == EWOULDBLOCK ? Outcome::HeldElsewhere : Outcome::Failed;
        ::close(fd);
        return lock;
    }
    lock.handle_ = fd;
    lock.outcome_ = Outcome::Taken;
    return lock;
}
