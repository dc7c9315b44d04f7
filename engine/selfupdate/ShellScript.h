#pragma once
// The hand-over script of a self-update on POSIX systems: "update.sh" beside the
// launcher, run with sh, ends the launcher, swaps the executables and starts the
// new one. selfupdate/SelfUpdate.cpp writes it and starts it.
#include <string>
#include <vector>

constexpr const char UpdateScriptName[] = "update.sh";

// The script's lines, in order. Names are relative to the launcher's folder
// (the script's working folder) and quoted so that each is taken literally.
// renameNew: this run wrote the new launcher to "<selfPath>.new", which replaces
// selfPath with `mv -f`, and the new launcher starts only when that succeeded.
// The old executable is removed only when it is another file than selfPath.
std::vector<std::string> UpdateScriptLines(int processId, const std::string& executableName,
                                           const std::string& selfPath, bool renameNew);
