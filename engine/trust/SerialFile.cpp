// "serial.dat": the highest manifest serial this folder accepted.
#include "trust/SerialFile.h"

#include "trust/ManifestTrust.h"

#include "FileSystem.h"
#include "install/RecordFile.h"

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
    ReplaceRecordFile(path, std::to_string(serial) + "\n");
}
