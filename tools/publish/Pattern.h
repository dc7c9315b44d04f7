#pragma once
// Glob patterns over a file's relative path ("/" between folders), matched
// against the whole path:
//   *      any run of characters within one folder or file name (no "/")
//   ?      one character other than "/"
//   [abc] [a-z] [!a-z]   one character of (or not of) the set
//   **     any run of characters, "/" included; "**/" also matches no folder at all
//   \c     the character c itself
// Examples: "*.cfg" (files at the top), "**/*.cfg" (at any depth), "config/**".
#include <string>
#include <string_view>
#include <vector>

bool GlobMatch(std::string_view pattern, std::string_view path);

bool AnyGlobMatches(const std::vector<std::string>& patterns, std::string_view path);
