#pragma once
// Paths on the operator's disk: an entry's place under the game folder, a
// folder's real path, and the message of a failed call on a path.
#include "manifest/File.h"

#include <string>

// The entry's path relative to the game folder, with the disk's separators.
std::string RelPathOf(const File& f);

// The absolute path with every link resolved; empty when `path` does not exist.
std::string RealPath(const std::string& path);

// "WHAT "PATH": the system's reason", from errno: call it right after the failed call.
std::string SystemError(const std::string& what, const std::string& path);
