// "serial.dat": the highest manifest serial this folder accepted.
#include "trust/SerialFile.h"

#include "trust/ManifestTrust.h"

#include "FileSystem.h"

#include <stdexcept>

std::string SerialFilePath(const std::string& dataFilePath)
{
    const size_t slash = dataFilePath.rfind('/');
    return (slash == std::string::npos ? std::string() : dataFilePath.substr(0, slash + 1)) + "serial.dat";
}

SerialRecord ReadSerialFile(const std::string& path)
{
    SerialRecord record;
    if (!PathInfo(path))
        return record; // none yet: this folder never accepted a signed manifest
    OsFile file = OsFile::OpenRead(path);
    char buf[32];
    const int64_t n = file.IsOpen() ? file.Read(buf, sizeof buf) : -1;
    std::string_view text(buf, n > 0 ? static_cast<size_t>(n) : 0);
    if (!text.empty() && text.back() == '\n')
        text.remove_suffix(1);
    const std::optional<uint64_t> serial = ParseSerial(text);
    record.damaged = !serial;
    record.serial = serial.value_or(0);
    return record;
}

void WriteSerialFile(const std::string& path, uint64_t serial)
{
    const std::string text = std::to_string(serial) + "\n";
    const std::string temp = path + ".tmp";
    auto fail = [&](const char* what, SysError err) {
        RemoveFile(temp);
        throw std::runtime_error(std::string(what) + " \"" + path + "\". " + err.Message());
    };
    SysError error;
    OsFile file = OsFile::Create(temp, 0644, &error);
    if (!file.IsOpen())
        fail("Cannot create file", error);
    const bool synced = file.Write(text.data(), text.size()) == text.size() && file.Sync();
    error = file.Error();
    if (!file.Close() || !synced)
        fail("Cannot write file", synced ? file.Error() : error);
    if (const SysError e = RenameOver(temp, path))
        fail("Cannot replace file", e);
    SyncContainingFolder(path);
}
