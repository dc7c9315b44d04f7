#pragma once
// An advisory lock on a folder, so that two launchers never update one folder at
// the same time. It is held while the object lives, and the system drops it when
// the process ends however it ends: a killed launcher never leaves a folder
// locked. Other programs are not kept out; only launchers ask for the lock.
#include <cstdint>
#include <string>

class FolderLock {
public:
    enum class Outcome {
        Taken,         // this process holds the lock
        HeldElsewhere, // another process holds it
        Failed,        // the system could not lock this folder (code in Error())
    };

    FolderLock() = default;
    FolderLock(FolderLock&& other) noexcept;
    FolderLock& operator=(FolderLock&& other) noexcept;
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    ~FolderLock();

    // Takes the lock of the folder without waiting.
    static FolderLock TryTake(const std::string& folder);

    Outcome State() const { return outcome_; }
    int Error() const { return error_; }

private:
    static constexpr intptr_t Closed = -1; // also INVALID_HANDLE_VALUE
    intptr_t handle_ = Closed;             // the folder's descriptor or the lock file's HANDLE
    Outcome outcome_ = Outcome::Failed;
    int error_ = 0;
};
