#pragma once
// The hand-over script of a self-update: a script beside the launcher that ends
// the launcher, swaps the executables and starts the new one. POSIX systems run
// it with sh, Windows with cmd.exe.
#include <optional>
#include <string>
#include <vector>

constexpr const char UpdateScriptName[] = "update.sh";
constexpr const char BatchScriptName[] = "update.bat";

// The script's lines, in order. Names are relative to the launcher's folder
// (the script's working folder) and quoted so that each is taken literally.
// renameNew: "<selfPath>.new" existed when the script was written; it replaces
// selfPath with `mv -f`, and the new launcher starts only when that succeeded.
// The old executable is removed only when it is another file than selfPath.
std::vector<std::string> UpdateScriptLines(int processId, const std::string& executableName,
                                           const std::string& selfPath, bool renameNew);

// The same for cmd.exe ("/" in selfPath becomes "\"); nothing when a name holds
// a character that no quoting keeps from changing what the script does.
std::optional<std::vector<std::string>> BatchScriptLines(int processId, const std::string& executableName,
                                                         const std::string& selfPath, bool renameNew);

// A name between quotes as a batch line takes it literally, or nothing when that
// cannot be done (a quote, a control character, a wildcard, text that is not UTF-8).
std::optional<std::string> BatchQuoted(const std::string& name);
