/*
 * Stores one number per installation as text beside the data file. The reader takes only digits
 * with an optional newline, so a damaged file counts as no choice, not as a wrong limit.
 */
#include "run/PlayerSpeed.h"

#include "install/InstallationFiles.h"

#include "FileSystem.h"
#include "Platform.h"
#include "run/DataFile.h"

namespace {
constexpr size_t LongestFile = 32;
} // namespace

std::string PlayerSpeedPath(const std::string& launcherFolder, const std::u16string& gamePath)
{
    const std::string data = DataFilePath(launcherFolder, gamePath);
    // Swaps the file name at the end; sizeof counts the terminating null, hence the minus one.
    return data.substr(0, data.size() - (sizeof DataFileName - 1)) + SpeedFileName;
}

std::optional<uint64_t> ReadPlayerSpeed(const std::string& path)
{
    OsFile file = OsFile::OpenRead(path);
    if (!file.IsOpen())
        return std::nullopt;
    char text[LongestFile];
    const int64_t got = file.Read(text, sizeof text);
    // A full buffer may be a longer file cut short, so it is refused.
    if (got <= 0 || got >= static_cast<int64_t>(sizeof text))
        return std::nullopt;
    uint64_t rate = 0;
    int64_t i = 0;
    for (; i < got && text[i] >= '0' && text[i] <= '9'; ++i) {
        // Tested before multiplying, so that rate * 10 plus a digit cannot wrap.
        if (rate > (UINT64_MAX - 9) / 10)
            return std::nullopt;
        rate = rate * 10 + static_cast<uint64_t>(text[i] - '0');
    }
    // Digits, then at most the line's end.
    if (i == 0 || (i < got && !(text[i] == '\n' && i + 1 == got)))
        return std::nullopt;
    return rate;
}

bool WritePlayerSpeed(const std::string& path, uint64_t bytesPerSecond)
{
    const std::string text = std::to_string(bytesPerSecond) + "\n";
    const std::string temporary = path + ".new";
    if (MakeFolderTree(FolderOf(path)))
        return false;
    OsFile file = OsFile::Create(temporary, 0644);
    if (!file.IsOpen())
        return false;
    const bool written = file.Write(text.data(), text.size()) == text.size();
    // Close runs even after a short write; the rename is reached only when both succeeded, so a
    // partial file never replaces the old one.
    if (!file.Close() || !written || RenameOver(temporary, path)) {
        RemoveFile(temporary);
        return false;
    }
    return true;
}
