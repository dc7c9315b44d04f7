#include "install/InstallationFiles.h"

std::vector<std::string> OwnFilePatterns()
{
    return {DataFileName,    IncompleteMarkName, InstalledRecordName, SpeedFileName,
            ChannelFileName, RolloutFileName,    DefaultSerialName,
            std::string(ChannelSerialPrefix) + "*" + ChannelSerialSuffix,
            FolderLockName,  UninstallerName};
}

bool IsOwnFileName(std::string_view name)
{
    const std::string_view prefix = ChannelSerialPrefix, suffix = ChannelSerialSuffix;
    if (name.size() > prefix.size() + suffix.size() && name.starts_with(prefix) && name.ends_with(suffix))
        return true;
    for (const std::string& pattern : OwnFilePatterns())
        if (pattern == name)
            return true;
    return false;
}
