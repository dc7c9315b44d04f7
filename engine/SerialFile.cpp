// "serial.dat": the highest manifest serial this folder accepted.
#include "ManifestTrust.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

// Keeps the folder part with its slash; a bare file name gives a path relative to the working
// folder.
std::string SerialFilePath(const std::string& dataFilePath)
{
    const size_t slash = dataFilePath.rfind('/');
    return (slash == std::string::npos ? std::string() : dataFilePath.substr(0, slash + 1)) + "serial.dat";
}

SerialRecord ReadSerialFile(const std::string& path)
{
    SerialRecord record;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // A file that does not exist is not damage; any other failure to open it is, so callers
        // can tell the two apart.
        record.damaged = errno != ENOENT;
        return record;
    }
    // The largest 64-bit serial has 20 digits, so with its newline it takes 21 of these bytes.
    char buf[32];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    ::close(fd);
    std::string_view text(buf, n > 0 ? static_cast<size_t>(n) : 0);
    if (!text.empty() && text.back() == '\n')
        text.remove_suffix(1);
    const std::optional<uint64_t> serial = ParseSerial(text);
    record.damaged = !serial;
    record.serial = serial.value_or(0);
    return record;
}

// Writes a temporary file, syncs it and only then renames it over the old one, so an interruption
// leaves the old serial or the new one in place, not a part of one.
void WriteSerialFile(const std::string& path, uint64_t serial)
{
    const std::string text = std::to_string(serial) + "\n";
    const std::string temp = path + ".tmp";
    auto fail = [&](const char* what) {
        // Read before unlink, which may change errno.
        const int err = errno;
        ::unlink(temp.c_str());
        throw std::runtime_error(std::string(what) + " \"" + path + "\". " + std::strerror(err));
    };
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        fail("Cannot create file");
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    const bool synced = written && ::fsync(fd) == 0;
    // close stands first in the test so that it runs even after a failed write or sync.
    if (::close(fd) != 0 || !synced)
        fail("Cannot write file");
    if (::rename(temp.c_str(), path.c_str()) != 0)
        fail("Cannot replace file");
    // The rename itself reaches the disk with the folder.
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}
