#pragma once
// Remembers the digest of every published file together with what stat() said of
// it, so that a republish reads only the files whose size, times or inode
// changed (the way version control tools keep their index). Entries whose times
// are too close to the publish that recorded them are left out: a change within
// the file system's time resolution would otherwise go unseen.
#include "Compress.h"
#include "Scan.h"

#include <string>
#include <unordered_map>

class StatCache {
public:
    // A missing or unreadable cache is simply empty.
    void Load(const std::string& path);
    void Save(const std::string& path, int64_t publishStartNs) const;

    // The remembered digest when `file` looks exactly as it did.
    const Md5* Find(const SourceFile& file) const;
    void Put(const SourceFile& file, const Md5& md5);

private:
    struct Entry {
        uint64_t size = 0;
        int64_t mtimeNs = 0;
        int64_t ctimeNs = 0;
        uint64_t inode = 0;
        uint64_t device = 0;
        Md5 md5{};
    };
    std::unordered_map<std::string, Entry> entries_;
};
