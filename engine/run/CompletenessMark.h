#pragma once
// Whether the game folder was left whole by its last run. A run writes the mark
// "incomplete.dat" beside "data.dat" (and makes sure it reached the disk)
// before it changes the first file, and removes it once it brought the folder
// up to date; a run that stopped half way, however it stopped, leaves it. Only
// a folder with a "data.dat" and without the mark is offered to play when the
// update server cannot be reached.
#include <string>

std::string IncompleteMarkPath(const std::string& launcherFolder, const std::u16string& gamePath);
// Writes the mark; throws std::runtime_error when it cannot (nor could the files be written).
void MarkIncomplete(const std::string& markPath);
// Removes the mark, if any.
void MarkComplete(const std::string& markPath);
// A complete run stored "data.dat" and no run started since without finishing.
bool FolderComplete(const std::string& launcherFolder, const std::u16string& gamePath);
