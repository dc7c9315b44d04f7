/*
 * Locates, reads and replaces small record files, and turns entry lists into text lines and back.
 * A read gives the whole content or nothing, so callers never see part of a file. A replacement
 * must write, sync, close and rename in that order, because the rename is what makes the new bytes
 * visible under the real name.
 */
#include "install/RecordFile.h"

#include "manifest/ManifestWriter.h"

#include "FileSystem.h"
#include "Platform.h"
#include "run/DataFile.h"
#include "Text.h"

#include <stdexcept>

std::string BesideDataFile(const std::string& launcherFolder, const std::u16string& gamePath, const char* name)
{
    const std::string data = DataFilePath(launcherFolder, gamePath);
    const size_t slash = data.rfind('/');
    // Keeps the slash in the folder part; a data path without one yields the bare name.
    return (slash == std::string::npos ? std::string() : data.substr(0, slash + 1)) + name;
}

std::optional<std::string> ReadRecordFile(const std::string& path, size_t limit)
{
    OsFile file = OsFile::OpenRead(path);
    if (!file.IsOpen())
        return std::nullopt;
    std::string bytes;
    char block[65536];
    for (;;) {
        const int64_t got = file.Read(block, sizeof block);
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            return bytes;
        bytes.append(block, static_cast<size_t>(got));
        // Tested after each block, so an oversized file costs at most one block beyond the limit.
        // A file of exactly `limit` bytes still passes.
        if (bytes.size() > limit)
            return std::nullopt;
    }
}

void ReplaceRecordFile(const std::string& path, const std::string& bytes)
{
    const std::string temp = path + ".tmp";
    // Every failure before the rename succeeds ends here: the temporary is removed and the old
    // record stays in place.
    auto fail = [&](const char* what, SysError err) {
        RemoveFile(temp);
        throw std::runtime_error(std::string(what) + " \"" + path + "\". " + err.Message());
    };
    // The game's folder may not be there yet: a channel chosen before the first install.
    const std::string folder = FolderOf(path);
    if (!folder.empty())
        MakeFolderTree(folder);
    SysError error;
    OsFile file = OsFile::Create(temp, 0644, &error);
    if (!file.IsOpen())
        fail("Cannot create file", error);
    const bool synced = file.Write(bytes.data(), bytes.size()) == bytes.size() && file.Sync();
    // Saved before Close, so that a failed write or sync is reported with its own error; the
    // file's later error is used only when Close itself failed.
    error = file.Error();
    if (!file.Close() || !synced)
        fail("Cannot write file", synced ? file.Error() : error);
    if (const SysError e = RenameOver(temp, path))
        fail("Cannot replace file", e);
    // The rename changes the folder, not the file, so the folder needs its own sync.
    SyncContainingFolder(path);
}

void AppendEntryLines(std::string& text, const std::vector<File>& entries)
{
    for (const File& entry : entries) {
        const std::string name = Utf16ToUtf8(entry.path);
        if (name.find('\n') != std::string::npos)
            continue;
        AppendHash(text, entry.hash);
        text += ' ';
        text += name;
        text += '\n';
    }
}

std::optional<std::vector<File>> ParseEntryLines(std::string_view rest)
{
    std::vector<File> entries;
    try {
        // Empty text gives an empty list, which differs from the nothing returned for a malformed
        // line.
        while (!rest.empty()) {
            const size_t end = rest.find('\n');
            if (end == std::string_view::npos)
                return std::nullopt; // cut short
            const std::string_view line = rest.substr(0, end);
            rest.remove_prefix(end + 1);
            // 34 is 32 hash digits, the space and at least one path character; the size test also
            // makes index 32 valid.
            if (line.size() < 34 || line[32] != ' ')
                return std::nullopt;
            File entry;
            entry.hash = ParseHash(Utf8ToUtf16(line.substr(0, 32)), HashRule::Entry);
            entry.path = Utf8ToUtf16(line.substr(33));
            entries.push_back(std::move(entry));
        }
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return entries;
}
