#pragma once
// A file that appears under its final name only when it is complete: written to a
// hidden temporary name in the same folder and renamed over the final name, so a
// reader (a player downloading during a publish) sees either the old file or the
// new one, never a part. An uncommitted temporary is removed by the destructor.
#include <string>

// Temporaries of an interrupted publish carry this mark in their names.
inline constexpr const char* TempMark = ".publish-tmp-";

class AtomicFile {
public:
    explicit AtomicFile(std::string finalPath);
    ~AtomicFile();
    AtomicFile(AtomicFile&& other) noexcept;
    AtomicFile& operator=(AtomicFile&&) = delete;
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    int Fd() const { return fd_; }
    const std::string& FinalPath() const { return finalPath_; }
    const std::string& TempPath() const { return tempPath_; }
    // Closes the descriptor (optionally flushing it to disk first).
    void Close(bool sync = false);
    // Renames the temporary over the final name.
    void Commit();

private:
    std::string finalPath_;
    std::string tempPath_;
    int fd_ = -1;
    bool committed_ = false;
};

// The permission bits a new file gets from the process's umask (0666 & ~umask).
// Call once before threads start.
void CaptureFileMode();

// Writes `data` to `path` atomically and flushes it to disk.
void WriteFileAtomically(const std::string& path, const std::string& data);

// Flushes a folder's entries (after renames into it).
void SyncFolder(const std::string& folder);
