/*
 * Turns the 64-bit stamp into bytes and back by shifts, so the stored form does not depend on the
 * machine's byte order; a stored 0 reads the same as no usable file.
 */
#include "run/DataFile.h"

#include "install/InstallationFiles.h"

#include "FileSystem.h"
#include "Text.h"

#include <stdexcept>

std::string DataFilePath(const std::string& launcherFolder, const std::u16string& gamePath)
{
    // "data.dat" lies beside the game's executable: the folder part of the game
    // path, whichever separator it was written with.
    std::u16string folder;
    size_t last = gamePath.find_last_of(u"\\/");
    // Without a separator the folder stays empty. Nothing is put between launcherFolder and the
    // rest, so it must bring its own trailing separator; "bin\game.exe" adds "bin/data.dat".
    if (last != std::u16string::npos)
        folder = gamePath.substr(0, last + 1);
    for (char16_t& c : folder)
        if (c == u'\\')
            c = u'/';
    return launcherFolder + Utf16ToUtf8(folder) + DataFileName;
}

void WriteDataFile(const std::string& path, uint64_t timestamp)
{
    unsigned char bytes[8];
    for (int i = 0; i < 8; ++i)
        bytes[i] = static_cast<unsigned char>(timestamp >> (8 * i)); // least significant byte first
    SysError error;
    OsFile file = OsFile::Create(path, 0644, &error);
    if (!file.IsOpen())
        throw std::runtime_error("Cannot create file \"" + path + "\". " + error.Message());
    const bool written = file.Write(bytes, sizeof bytes) == sizeof bytes;
    // Taken before Close, so that a failed write is reported with its own error and not one from
    // closing.
    const SysError writeError = file.Error();
    if (!file.Close() || !written)
        throw std::runtime_error("Cannot write file \"" + path + "\". " +
                                 (written ? file.Error() : writeError).Message());
}

uint64_t ReadDataFile(const std::string& path)
{
    OsFile file = OsFile::OpenRead(path);
    if (!file.IsOpen())
        return 0;
    // One byte more than a stamp, so a longer file reads as 9 and is refused.
    unsigned char bytes[9];
    if (file.Read(bytes, sizeof bytes) != 8)
        return 0;
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = v << 8 | bytes[i];
    return v;
}
