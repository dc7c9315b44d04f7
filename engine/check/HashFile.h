#pragma once
// MD5 of a local file, as the full check and the self-update compare it with the manifest.
#include "manifest/File.h"

#include <string>

// Reads in 64 KiB blocks; shows a box (unless quiet) and returns false when the
// file cannot be opened. A failed read ends the reading: the digest then differs.
bool HashFile(const std::string& path, Digest& digest, bool quiet = false);
