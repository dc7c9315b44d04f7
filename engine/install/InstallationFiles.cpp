/*
 * Tells whether a file name belongs to the launcher's own state and lists such names as patterns.
 * Incoming names are UTF-16 and the constants are narrow, so SameName converts the constant before
 * comparing. IsLauncherOwnFile strips one temporary ending and hands the rest to IsRecordName,
 * which tries the fixed list first and the serial affixes second.
 */
#include "install/InstallationFiles.h"

#include "NameCase.h"
#include "Text.h"

namespace {
bool SameName(std::u16string_view a, std::string_view b)
{
    return CompareNamesIgnoringCase(a, Utf8ToUtf16(b)) == 0;
}

bool HasAffixes(std::u16string_view name, std::string_view head, std::string_view tail)
{
    // The strict size test demands at least one character between the affixes: "serial-.dat" has
    // 11, which equals 7 + 4, and fails. It also keeps both substr positions in range.
    return name.size() > head.size() + tail.size() && SameName(name.substr(0, head.size()), head) &&
           SameName(name.substr(name.size() - tail.size()), tail);
}

bool IsRecordName(std::u16string_view name)
{
    for (const std::string& own : LauncherOwnFiles())
        if (SameName(name, own))
            return true;
    return HasAffixes(name, ChannelSerialPrefix, ChannelSerialSuffix);
}
} // namespace

const std::vector<std::string>& LauncherOwnFiles()
{
    static const std::vector<std::string> names = {DataFileName,    InstalledRecordName, IncompleteMarkName,
                                                   ChannelFileName, RolloutFileName,     SpeedFileName,
                                                   DefaultSerialName};
    return names;
}

bool IsLauncherOwnFile(std::u16string_view name)
{
    constexpr std::string_view Temporary = ".tmp";
    if (name.size() > Temporary.size() && SameName(name.substr(name.size() - Temporary.size()), Temporary))
        return IsRecordName(name.substr(0, name.size() - Temporary.size()));
    return IsRecordName(name);
}

std::vector<std::string> OwnFilePatterns()
{
    std::vector<std::string> patterns = LauncherOwnFiles();
    patterns.push_back(std::string(ChannelSerialPrefix) + "*" + ChannelSerialSuffix);
    patterns.push_back(FolderLockName);
    patterns.push_back(UninstallerName);
    return patterns;
}
