#pragma once
// Manifest paths come from the server: where they land on disk, and the check
// that keeps every one of them inside the game folder.
#include "manifest/File.h"

#include <optional>
#include <string>
#include <string_view>

// Manifest path ("\" or "/" separators) to the path on disk ("/" separators).
std::string DiskPath(const std::u16string& manifestPath);

// Throws with a clear message for a path that leaves the game folder (absolute,
// on a drive or a root, or climbing out through ".."), that names a file the
// launcher keeps for itself (an unfinished entry's temporary; with `gamePath`,
// one of its files beside "data.dat", install/InstallationFiles.h) or, on
// Windows, one the system would take for something else (WindowsNameRefusal).
// The manifest is then unusable as a whole: nothing of it is written.
void CheckPathsConfined(const FileSet& entries, const File& self, const std::u16string* gamePath = nullptr);
// Why a manifest path may not be followed, as the message says it; nothing when it may.
std::optional<std::string> PathRefusal(const std::u16string& path);
// Why Windows would not write a file under this path as named, for any of its
// parts ("\" or "/" between them): a ":" (an alternate data stream of another
// file), a reserved device name (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to
// LPT9, also with an extension), or a trailing dot or space (dropped by the
// system, so that two names meet). Nothing when it would. publish refuses these
// for every launcher; the launcher itself only where it runs on Windows.
std::optional<std::string> WindowsNameRefusal(std::u16string_view path);
