#pragma once
// The small files a game folder keeps beside "data.dat" ("installed.dat",
// "channel.dat", "rollout.dat"): where they lie, and how they are read and
// replaced. A replacement goes through a temporary that reached the disk and is
// renamed over the old file, so a crash leaves the old record or the new one,
// never half of one.
#include "manifest/File.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The file `name` in the folder that holds "data.dat" for this game path.
std::string BesideDataFile(const std::string& launcherFolder, const std::u16string& gamePath, const char* name);
// The whole file; nothing when it is missing, cannot be read or is longer than `limit`.
std::optional<std::string> ReadRecordFile(const std::string& path, size_t limit);
// Throws std::runtime_error naming the file when it cannot be replaced.
void ReplaceRecordFile(const std::string& path, const std::string& bytes);

// The entry lines the records share: the MD5 in hex, a space and the path in
// UTF-8, one line each. A path with a line end cannot be written and is left out.
void AppendEntryLines(std::string& text, const std::vector<File>& entries);
// Every line of `rest` as an entry (path and hash); nothing when one does not read as one.
std::optional<std::vector<File>> ParseEntryLines(std::string_view rest);
