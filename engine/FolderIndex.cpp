#include "FolderIndex.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <utility>
#include <vector>

struct FolderIndex::Folder {
    std::once_flag listed;
    bool readable = false; // false: only "missing" (the folder is not there) can be told
    bool exists = false;
    std::vector<std::pair<std::string, unsigned char>> names; // sorted by name, with the d_type

    void List(const std::string& path)
    {
        DIR* dir = ::opendir(path.c_str());
        if (!dir) {
            // A folder that is not there (or is a file) holds nothing; any other
            // failure leaves each name to a lookup of its own.
            exists = !(errno == ENOENT || errno == ENOTDIR);
            return;
        }
        exists = readable = true;
        while (const dirent* e = ::readdir(dir))
            names.emplace_back(e->d_name, e->d_type);
        ::closedir(dir);
        std::sort(names.begin(), names.end());
    }
};

std::shared_ptr<FolderIndex::Folder> FolderIndex::Get(std::string_view folderPath)
{
    std::shared_ptr<Folder> folder;
    {
        std::lock_guard<std::mutex> guard(lock_);
        auto [it, added] = folders_.try_emplace(std::string(folderPath));
        if (added)
            it->second = std::make_shared<Folder>();
        folder = it->second;
    }
    // The first thread to ask lists the folder; the others wait for its listing.
    std::call_once(folder->listed, [&] { folder->List(folderPath.empty() ? std::string(".") : std::string(folderPath)); });
    return folder;
}

FolderIndex::Presence FolderIndex::Find(const std::string& path)
{
    const size_t slash = path.rfind('/');
    const std::string_view folderPath = slash == std::string::npos ? std::string_view() : std::string_view(path).substr(0, slash + 1);
    const std::string_view name = slash == std::string::npos ? std::string_view(path) : std::string_view(path).substr(slash + 1);

    std::shared_ptr<Folder> folder = Get(folderPath);
    if (!folder->exists)
        return Presence::Missing;
    if (!folder->readable || name.empty() || name == "." || name == "..")
        return Presence::Unknown;

    auto it = std::lower_bound(folder->names.begin(), folder->names.end(), name,
                               [](const auto& entry, std::string_view n) { return entry.first < n; });
    if (it == folder->names.end() || it->first != name)
        return Presence::Missing;
    switch (it->second) {
    case DT_REG:
        return Presence::File;
    case DT_DIR:
        return Presence::Missing;
    default:
        return Presence::Unknown; // links follow their target; DT_UNKNOWN needs a lookup
    }
}
