#include "run/CompletenessMark.h"

#include "install/InstallationFiles.h"

#include "FileSystem.h"
#include "Platform.h"
#include "run/DataFile.h"

#include <stdexcept>

std::string IncompleteMarkPath(const std::string& launcherFolder, const std::u16string& gamePath)
{
    std::string path = DataFilePath(launcherFolder, gamePath);
    return path.substr(0, path.size() - (sizeof DataFileName - 1)) + IncompleteMarkName;
}

void MarkIncomplete(const std::string& markPath)
{
    // Beside "data.dat", in the game's folder, which the first install makes.
    MakeFolderTree(FolderOf(markPath));
    SysError error;
    OsFile mark = OsFile::Create(markPath, 0644, &error);
    // On the disk before any file changes: a crash must not lose it while keeping the changes.
    if (!mark.IsOpen() || !mark.Sync() || !mark.Close())
        throw std::runtime_error("Cannot create file \"" + markPath + "\". " +
                                 (mark.IsOpen() ? mark.Error() : error).Message());
    SyncContainingFolder(markPath);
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
