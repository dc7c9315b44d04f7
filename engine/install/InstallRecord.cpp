#include "install/InstallRecord.h"

#include "check/HashFile.h"
#include "install/InstallationFiles.h"
#include "install/RecordFile.h"
#include "manifest/PathConfinement.h"
#include "trust/Sha256.h"

#include "FileSystem.h"
#include "NameCase.h"
#include "Platform.h"
#include "Text.h"

#include <stdexcept>
#include <string_view>

namespace {
constexpr std::string_view FirstLine = "installed 1";
// A record larger than any manifest a launcher reads is not one.
constexpr size_t LongestRecord = size_t(1) << 30;

bool NextLine(std::string_view& rest, std::string_view& line)
{
    const size_t end = rest.find('\n');
    if (end == std::string_view::npos)
        return false;
    line = rest.substr(0, end);
    rest.remove_prefix(end + 1);
    return true;
}
} // namespace

std::string InstallRecordPath(const std::string& launcherFolder, const std::u16string& gamePath)
{
    return BesideDataFile(launcherFolder, gamePath, InstalledRecordName);
}

std::optional<InstallRecord> ReadInstallRecord(const std::string& path)
{
    const std::optional<std::string> bytes = ReadRecordFile(path, LongestRecord);
    if (!bytes)
        return std::nullopt;
    std::string_view rest(*bytes), line;
    if (!NextLine(rest, line) || line != FirstLine || !NextLine(rest, line))
        return std::nullopt;
    const std::optional<Sha256Digest> manifest = ParseSha256Hex(line);
    if (!manifest)
        return std::nullopt;
    std::optional<std::vector<File>> entries = ParseEntryLines(rest);
    if (!entries)
        return std::nullopt;
    InstallRecord record;
    record.manifest = *manifest;
    for (File& entry : *entries)
        record.entries.insert(std::move(entry));
    // The record was written from a manifest that passed this check; one that
    // no longer does was not written by this launcher and is not followed.
    try {
        CheckPathsConfined(record.entries, File());
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return record;
}

std::optional<Sha256Digest> RecordedManifest(const std::string& path)
{
    OsFile file = OsFile::OpenRead(path);
    char head[FirstLine.size() + 1 + 64 + 1];
    if (!file.IsOpen() || file.Read(head, sizeof head) != static_cast<int64_t>(sizeof head))
        return std::nullopt;
    const std::string_view text(head, sizeof head);
    if (text.substr(0, FirstLine.size()) != FirstLine || text[FirstLine.size()] != '\n' || text.back() != '\n')
        return std::nullopt;
    return ParseSha256Hex(text.substr(FirstLine.size() + 1, 64));
}

void WriteInstallRecord(const std::string& path, const InstallRecord& record)
{
    std::string text(FirstLine);
    text += '\n';
    text += Sha256Hex(record.manifest);
    text += '\n';
    AppendEntryLines(text, std::vector<File>(record.entries.begin(), record.entries.end()));
    ReplaceRecordFile(path, text);
}

InstallRecord RecordOf(const Sha256Digest& manifest, const FileList& files, const File& self)
{
    InstallRecord record;
    record.manifest = manifest;
    FileList all = files;
    all.push_back(self);
    for (const File& f : all) {
        if (f.path.empty())
            continue; // the end marker
        File entry;
        entry.path = f.path;
        entry.hash = f.hash;
        record.entries.insert(std::move(entry));
    }
    return record;
}

void MarkChangedSinceRecord(FileList& files, const InstallRecord& record)
{
    for (File& f : files) {
        const auto held = record.entries.find(f);
        f.sinceRecord = held == record.entries.end() || held->hash != f.hash ? File::SinceRecord::Changed
                                                                             : File::SinceRecord::Same;
    }
}

namespace {
// The folder part of a disk path ("a/b/c.txt" -> "a/b"); empty at the top.
std::string ParentOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Removes the folder and each one above it, up to the game folder, while they are empty.
void RemoveEmptyFolders(std::string folder)
{
    while (!folder.empty() && !RemoveEmptyFolder(folder))
        folder = ParentOf(folder);
}
} // namespace

size_t RemoveDropped(const InstallRecord& old, InstallRecord& now, const std::function<bool()>& stopped)
{
    size_t removed = 0;
    for (const File& entry : old.entries) {
        if (stopped())
            break;
        if (now.entries.count(entry))
            continue;
        const std::string path = DiskPath(entry.path);
        if (CompareNamesIgnoringCase(Utf8ToUtf16(path), Utf8ToUtf16(FileNameOf(Platform().ExecutablePath()))) == 0)
            continue; // the launcher that runs

        const auto info = PathInfo(path);
        if (!info || info->kind != PathKind::File)
            continue; // gone already, or not a file the launcher put there
        Digest digest;
        if (!HashFile(path, digest, true) || digest != entry.hash)
            continue; // changed since: the player's now
        if (RemoveFile(path)) {
            now.entries.insert(entry); // locked, say: the next run tries again
            continue;
        }
        ++removed;
        RemoveEmptyFolders(ParentOf(path));
    }
    return removed;
}
