#include "MappedFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

void MappedFile::Release()
{
    if (data_) munmap(data_, size_);
    data_ = nullptr;
    size_ = 0;
}

bool MappedFile::Open(const std::string& path, std::string& error)
{
    Release();
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = fstat(fd, &st) != 0 ? std::strerror(errno) : "not a regular file";
        close(fd);
        return false;
    }
    if (st.st_size > 0) {
        void* p = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        if (p == MAP_FAILED) {
            error = std::strerror(errno);
            close(fd);
            return false;
        }
        // Patches read the base front to back, with jumps back for matches.
        madvise(p, static_cast<size_t>(st.st_size), MADV_WILLNEED);
        data_ = static_cast<unsigned char*>(p);
        size_ = static_cast<size_t>(st.st_size);
    }
    close(fd);
    return true;
}

bool MappedFile::OpenForWriting(const std::string& path, size_t size, std::string& error)
{
    Release();
    if (size == 0) {
        error = "nothing to map";
        return false;
    }
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    // Reserved blocks, never a sparse file: writing a page of a sparse file on a full
    // disk would end the process with SIGBUS.
    int rc = ftruncate(fd, 0) == 0 ? posix_fallocate(fd, 0, static_cast<off_t>(size)) : errno;
    if (rc == 0) {
        void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (p != MAP_FAILED) {
            data_ = static_cast<unsigned char*>(p);
            size_ = size;
            close(fd);
            return true;
        }
        rc = errno;
    }
    // A failure leaves the file empty, for whoever writes it another way.
    error = std::strerror(rc);
    if (ftruncate(fd, 0) != 0) {
        // The caller's own size check then refuses what it writes.
    }
    close(fd);
    return false;
}

bool MappedFile::Flush()
{
    return !data_ || msync(data_, size_, MS_SYNC) == 0;
}
