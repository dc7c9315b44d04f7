#pragma once
// Tells whether a file exists from the listing of its folder, read once per
// folder and shared by the checker threads. A quick check of a large tree then
// costs one listing per folder instead of one path lookup per file.
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

class FolderIndex {
public:
    enum class Presence {
        Missing, // no such name, or a folder of that name
        File,    // a regular file
        Unknown, // the listing cannot tell (a link, an unlistable folder): ask the file system
    };

    // path: as on disk, relative to the working folder or absolute.
    Presence Find(const std::string& path);

private:
    struct Folder;
    std::shared_ptr<Folder> Get(std::string_view folderPath);

    std::mutex lock_;
    std::unordered_map<std::string, std::shared_ptr<Folder>> folders_;
};
