#pragma once
// Walks the game folder and lists the files to publish. Symbolic links are
// followed only while they stay inside the game folder; everything that cannot be
// published (links out of the folder, link loops, devices, names the manifest
// cannot carry, names that differ only in letter case) is collected as a problem,
// so that the operator sees all of them at once and nothing is written.
#include <cstdint>
#include <string>
#include <vector>

struct SourceFile {
    std::string path;     // relative, "/" between folders, as found in the game folder
    std::string diskPath; // what to open
    uint64_t size = 0;
    int64_t mtimeNs = 0;
    int64_t ctimeNs = 0;
    uint64_t inode = 0;
    uint64_t device = 0;
};

struct ScanResult {
    std::vector<SourceFile> files; // ordered by path (bytes)
    std::vector<std::string> problems;
};

ScanResult ScanGameFolder(const std::string& gameDir);

// Fills the stat fields of `file` from diskPath (following links); false on failure.
bool StatSource(SourceFile& file);
