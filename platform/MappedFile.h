#pragma once
// A file mapped read-only into memory: the system pages it in as it is read and
// may drop the pages again, so a large file is used without being held in memory.
#include <cstddef>
#include <string>

class MappedFile {
public:
    MappedFile() = default;
    ~MappedFile();
    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&& other) noexcept;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    // Maps the whole file; false (with `error` set to the system's reason) when it
    // cannot be opened or mapped. An empty file maps to no bytes.
    bool Open(const std::string& path, std::string& error);

    // Maps the first `size` bytes of a file for writing in place, after making the
    // file exactly that long with its space reserved on the disk (so that a full
    // disk shows here, as an error, and never while the pages are written). The
    // system writes the pages back to the file; they need no memory of their own.
    // False (with `error` set, and the file left empty) when the file cannot be
    // opened, sized or mapped.
    bool OpenForWriting(const std::string& path, size_t size, std::string& error);

    const unsigned char* Data() const { return data_; }
    // The mapped bytes of a mapping made by OpenForWriting.
    unsigned char* WritableData() { return data_; }
    size_t Size() const { return size_; }
    // Hands what was written through the mapping to the file, so that flushing the
    // file then takes it to the disk; false on failure.
    bool Flush();
    // Unmaps now (the destructor does it otherwise).
    void Close() { Release(); }

private:
    void Release();
    unsigned char* data_ = nullptr;
    size_t size_ = 0;
};
