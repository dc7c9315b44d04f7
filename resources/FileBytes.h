#pragma once
// Whole-file reads and writes for the tools that build and carry resources.
#include <optional>
#include <string>

// The file's bytes, or nothing when it cannot be read (error says why).
std::optional<std::string> ReadFileContent(const std::string& path, std::string* error = nullptr);

// Writes bytes to path through a file beside it that is renamed over it, so
// a failure leaves no half-written file. New files get mode 0644.
bool ReplaceFileContent(const std::string& path, const std::string& bytes, std::string* error = nullptr);
