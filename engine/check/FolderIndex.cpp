#include "check/FolderIndex.h"

#include "FileSystem.h"

#include <algorithm>
#include <utility>
#include <vector>

struct FolderIndex::Folder {
    std::once_flag listed;
    bool readable = false; // false: only "missing" (the folder is not there) can be told
    bool exists = false;
    std::vector<std::pair<std::string, PathKind>> names; // sorted by name

    void List(const std::string& path)
    {
        std::vector<FolderEntry> entries;
        switch (ListFolder(path, entries)) {
        case ListResult::NotThere:
            // A folder that is not there (or is a file) holds nothing.
            return;
        case ListResult::Failed:
            // Any other failure leaves each name to a lookup of its own.
            exists = true;
            return;
        case ListResult::Listed:
            break;
        }
        exists = readable = true;
        names.reserve(entries.size());
        for (FolderEntry& e : entries)
            names.emplace_back(std::move(e.name), e.kind);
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
        return NamesIgnoreCase() ? Presence::Unknown : Presence::Missing;
    switch (it->second) {
    case PathKind::File:
        return Presence::File;
    case PathKind::Folder:
        return Presence::Missing;
    case PathKind::Other:
        break;
    }
    return Presence::Unknown; // links follow their target; an untold type needs a lookup
}
