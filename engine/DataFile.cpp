/*
 * Keeps a 64-bit timestamp as eight bytes, in the same order on any processor, in a file beside
 * the game's executable; writing reports failure by an exception, while reading turns it into 0.
 */
#include "DownloaderThread.h"

#include "Text.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

// launcherFolder must end in a separator, because the parts are simply joined: "bin\game.exe"
// gives launcherFolder followed by "bin/data.dat".
std::string DataFilePath(const std::string& launcherFolder, const std::u16string& gamePath)
{
    // "data.dat" lies beside the game's executable: the folder part of the game
    // path, whichever separator it was written with.
    std::u16string folder;
    size_t last = gamePath.find_last_of(u"\\/");
    if (last != std::u16string::npos)
        folder = gamePath.substr(0, last + 1);
    for (char16_t& c : folder)
        if (c == u'\\')
            c = u'/';
    return launcherFolder + Utf16ToUtf8(folder) + "data.dat";
}

void WriteDataFile(const std::string& path, uint64_t timestamp)
{
    unsigned char bytes[8];
    for (int i = 0; i < 8; ++i)
        bytes[i] = static_cast<unsigned char>(timestamp >> (8 * i)); // least significant byte first
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        throw std::runtime_error("Cannot create file \"" + path + "\". " + std::strerror(errno));
    ssize_t n = ::write(fd, bytes, sizeof bytes);
    // Saved here because close may overwrite errno. A short write sets no errno, so it is reported
    // as ENOSPC.
    int writeErr = errno;
    bool closed = ::close(fd) == 0;
    if (n != static_cast<ssize_t>(sizeof bytes) || !closed)
        throw std::runtime_error("Cannot write file \"" + path + "\". " +
                                 std::strerror(n < 0 ? writeErr : closed ? ENOSPC : errno));
}

uint64_t ReadDataFile(const std::string& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    // The ninth byte exposes a file that is too long: n is then 9 and the file is rejected like a
    // short one.
    unsigned char bytes[9];
    ssize_t n = ::read(fd, bytes, sizeof bytes);
    ::close(fd);
    if (n != 8)
        return 0;
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = v << 8 | bytes[i];
    return v;
}
