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

    const unsigned char* Data() const { return data_; }
    size_t Size() const { return size_; }

private:
    void Release();
    unsigned char* data_ = nullptr;
    size_t size_ = 0;
};
