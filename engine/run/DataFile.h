#pragma once
// "data.dat": the newest time stamp of the last complete run, beside the game's
// executable. A quick check compares the entries' time stamps with it.
#include <cstdint>
#include <string>

// Where it lies for a game path (the folder part of the path, either separator).
std::string DataFilePath(const std::string& launcherFolder, const std::u16string& gamePath);
// Eight bytes, least significant first (the double's bit pattern); throws on failure.
void WriteDataFile(const std::string& path, uint64_t timestamp);
// The stored time stamp; 0 when the file is missing or is not 8 bytes long.
uint64_t ReadDataFile(const std::string& path);
