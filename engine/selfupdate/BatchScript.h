#pragma once
// The hand-over script of a self-update on Windows: "update.bat" beside the
// launcher, run with cmd.exe, does what update.sh does (selfupdate/ShellScript.h).
#include <optional>
#include <string>
#include <vector>

constexpr const char BatchScriptName[] = "update.bat";

// The same for cmd.exe ("/" in selfPath becomes "\"); nothing when a name holds
// a character that no quoting keeps from changing what the script does.
std::optional<std::vector<std::string>> BatchScriptLines(int processId, const std::string& executableName,
                                                         const std::string& selfPath, bool renameNew);

// A name between quotes as a batch line takes it literally, or nothing when that
// cannot be done (a quote, a control character, a wildcard, text that is not UTF-8).
std::optional<std::string> BatchQuoted(const std::string& name);
