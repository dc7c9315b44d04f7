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
