#pragma once
// The hand-over script of a self-update: a POSIX sh script beside the launcher
// that ends the launcher, swaps the executables and starts the new one.
#include <string>
#include <vector>

constexpr const char UpdateScriptName[] = "update.sh";

// The script's lines, in order. Names are relative to the launcher's folder
// (the script's working folder) and quoted so that each is taken literally.
// renameNew: "<selfPath>.new" existed when the script was written.
std::vector<std::string> UpdateScriptLines(int processId, const std::string& executableName,
                                           const std::string& selfPath, bool renameNew);
