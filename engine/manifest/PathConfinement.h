#pragma once
// Manifest paths come from the server: where they land on disk, and the check
// that keeps every one of them inside the game folder.
#include "manifest/File.h"

#include <string>

// Manifest path ("\" or "/" separators) to the path on disk ("/" separators).
std::string DiskPath(const std::u16string& manifestPath);

// Throws with a clear message for a path that leaves the game folder (absolute,
// on a drive or a root, or climbing out through "..") or that names a file the
// launcher keeps for itself (an unfinished entry's temporary).
void CheckPathsConfined(const FileSet& entries, const File& self);
