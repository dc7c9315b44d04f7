/*
 * Keeps digests by relative path in memory and as a text file, one line per entry: digest, five
 * numbers, a tab, the path. Load replaces the whole content, Find and Put work on memory only, and
 * nothing reaches the disk until Save. A line that does not parse costs only that entry.
 */
#include "StatCache.h"

#include "AtomicFile.h"

#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

constexpr const char* StatCacheHeader = "publish stat cache 1";
// Generous: some file systems keep times in whole seconds, FAT in two.
constexpr int64_t RacyWindowNs = 3'000'000'000;

// On failure `out` may be partly written; Load then drops the entry.
bool ParseMd5(const std::string& hex, Md5& out)
{
    if (hex.size() != 32) return false;
    for (size_t i = 0; i < 16; ++i) {
        unsigned v = 0;
        if (std::sscanf(hex.c_str() + 2 * i, "%2x", &v) != 1) return false;
        out[i] = static_cast<uint8_t>(v);
    }
    return true;
}

} // namespace

void StatCache::Load(const std::string& path)
{
    entries_.clear();
    std::ifstream in(path, std::ios::binary);
    std::string line;
    if (!std::getline(in, line) || line != StatCacheHeader) return;
    while (std::getline(in, line)) {
        // The first tab ends the numbers and the rest of the line is the path, so spaces and
        // further tabs in a path survive.
        const auto tab = line.find('\t');
        if (tab == std::string::npos) continue;
        std::istringstream fields(line.substr(0, tab));
        std::string hex;
        Entry e;
        if (!(fields >> hex >> e.size >> e.mtimeNs >> e.ctimeNs >> e.inode >> e.device) || !ParseMd5(hex, e.md5))
            continue;
        entries_[line.substr(tab + 1)] = e;
    }
}

void StatCache::Save(const std::string& path, int64_t publishStartNs) const
{
    std::string out = std::string(StatCacheHeader) + "\n";
    // Five numbers of at most 20 characters, five spaces, the tab and the terminator make 107, so
    // nothing is cut off.
    char buf[160];
    for (const auto& [name, e] : entries_) {
        // With a start at 10 s, entries modified at 7 s or later are left out and their files get
        // read again next time.
        if (e.mtimeNs >= publishStartNs - RacyWindowNs) continue;
        std::snprintf(buf, sizeof buf, " %" PRIu64 " %" PRId64 " %" PRId64 " %" PRIu64 " %" PRIu64 "\t", e.size,
                      e.mtimeNs, e.ctimeNs, e.inode, e.device);
        out += Md5Hex(e.md5);
        out += buf;
        out += name;
        out += '\n';
    }
    WriteFileAtomically(path, out);
}

// The pointer leads into the map: a later Load ends its life, and a Put for the same path changes
// what it shows.
const Md5* StatCache::Find(const SourceFile& file) const
{
    const auto it = entries_.find(file.path);
    if (it == entries_.end()) return nullptr;
    const Entry& e = it->second;
    // ctime also reveals a rewrite after which the old mtime was set back.
    if (e.size != file.size || e.mtimeNs != file.mtimeNs || e.ctimeNs != file.ctimeNs || e.inode != file.inode ||
        e.device != file.device)
        return nullptr;
    return &e.md5;
}

void StatCache::Put(const SourceFile& file, const Md5& md5)
{
    entries_[file.path] = Entry{file.size, file.mtimeNs, file.ctimeNs, file.inode, file.device, md5};
}
