#include "run/CompletenessMark.h"

#include "FileSystem.h"
#include "install/InstallationFiles.h"
#include "install/RecordFile.h"
#include "run/DataFile.h"
#include "trust/Sha256.h"

#include <set>
#include <string_view>
#include <utility>

namespace {
constexpr std::string_view MarkFirstLine = "incomplete 1\n";
// As long as the longest record: a mark names at most every entry twice over.
constexpr size_t LongestMark = size_t(1) << 31;
} // namespace

std::string IncompleteMarkPath(const std::string& launcherFolder, const std::u16string& gamePath)
{
    std::string path = DataFilePath(launcherFolder, gamePath);
    return path.substr(0, path.size() - (sizeof DataFileName - 1)) + IncompleteMarkName;
}

std::optional<CutRun> ReadIncompleteMark(const std::string& markPath)
{
    if (!PathInfo(markPath))
        return std::nullopt;
    CutRun cut;
    const std::optional<std::string> bytes = ReadRecordFile(markPath, LongestMark);
    if (!bytes || bytes->size() < MarkFirstLine.size() + 65 || std::string_view(*bytes).substr(0, MarkFirstLine.size()) != MarkFirstLine ||
        (*bytes)[MarkFirstLine.size() + 64] != '\n')
        return cut;
    const std::string_view text(*bytes);
    const std::optional<Sha256Digest> manifest = ParseSha256Hex(text.substr(MarkFirstLine.size(), 64));
    std::optional<std::vector<File>> touched = ParseEntryLines(text.substr(MarkFirstLine.size() + 65));
    if (!manifest || !touched)
        return cut;
    cut.manifest = manifest;
    cut.touched = std::move(*touched);
    return cut;
}

void MarkIncomplete(const std::string& markPath, const Sha256Digest& manifest, const FileList& toWrite,
                    const std::optional<CutRun>& earlier)
{
    // A mark that does not say what was changed stays as it is: only a complete run ends it.
    if (earlier && !earlier->Known())
        return;
    std::vector<File> touched = earlier ? earlier->touched : std::vector<File>();
    // Runs cut in a row at the same place name the same entries: each once, so the mark stays bounded.
    std::set<std::pair<std::u16string, Digest>> named;
    for (const File& f : touched)
        named.emplace(f.path, f.hash);
    for (const File& f : toWrite)
        if (!f.path.empty() && named.emplace(f.path, f.hash).second)
            touched.push_back(f);
    std::string text(MarkFirstLine);
    text += Sha256Hex(manifest);
    text += '\n';
    AppendEntryLines(text, touched);
    // On the disk before any file changes: a crash must not lose it while keeping the changes.
    ReplaceRecordFile(markPath, text);
}

void MarkComplete(const std::string& markPath)
{
    if (PathInfo(markPath))
        RemoveFile(markPath);
}

bool FolderComplete(const std::string& launcherFolder, const std::u16string& gamePath)
{
    return PathInfo(DataFilePath(launcherFolder, gamePath)) && !PathInfo(IncompleteMarkPath(launcherFolder, gamePath));
}
