#include "unpack/EntryFinisher.h"

#include <cstring>

namespace {

// Manifests carry no permissions (their origin has none), yet a fresh install
// must be able to start its game: a new file whose content is a program (an ELF
// image or a "#!" script) becomes executable. A replaced file keeps the mode of
// the file it replaces, set when its temporary was opened.
void MarkProgramExecutable(OsFile& file, const std::string& target)
{
    if (PathInfo(target))
        return;
    char head[4] = {};
    const int64_t n = file.ReadAt(0, head, sizeof head);
    bool elf = n == 4 && std::memcmp(head, "\x7f" "ELF", 4) == 0;
    bool script = n >= 2 && head[0] == '#' && head[1] == '!';
    if (!elf && !script)
        return;
    if (auto info = file.Info())
        file.SetPermissions(info->permissions | ((info->permissions & 0444) >> 2));
}

} // namespace

std::optional<PlacementFailure> PlaceEntryFile(OsFile file, const std::string& tempPath,
                                               const std::string& targetPath)
{
    MarkProgramExecutable(file, targetPath);
    bool synced = file.SyncData();
    SysError syncErr = file.Error();
    bool closed = file.Close();
    if (synced && !closed)
        syncErr = file.Error();
    if (!synced || !closed) {
        RemoveFile(tempPath);
        return PlacementFailure{PlacementFailure::NotOnDisk, syncErr};
    }
    if (const SysError err = RenameOver(tempPath, targetPath)) {
        RemoveFile(tempPath);
        return PlacementFailure{PlacementFailure::NotRenamed, err};
    }
    return std::nullopt;
}

EntryFinisher::~EntryFinisher()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    work_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void EntryFinisher::Put(OsFile file, std::string tempPath, std::string targetPath, size_t entry)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(Entry{std::move(file), std::move(tempPath), std::move(targetPath), entry});
        if (!thread_.joinable())
            thread_ = std::thread([this] { Run(); });
    }
    work_.notify_one();
}

std::optional<PlacementFailure> EntryFinisher::Failure() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return failure_;
}

std::optional<PlacementFailure> EntryFinisher::Wait()
{
    std::unique_lock<std::mutex> lock(mutex_);
    idle_.wait(lock, [this] { return queue_.empty() && !busy_; });
    auto failure = std::move(failure_);
    failure_.reset();
    // No thread outlives the transfer it served: a process that ends right after
    // one (the self-update) has none left waiting while it goes down.
    if (thread_.joinable()) {
        stopping_ = true;
        lock.unlock();
        work_.notify_all();
        thread_.join();
        lock.lock();
        stopping_ = false;
    }
    return failure;
}

void EntryFinisher::Run()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        work_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (queue_.empty())
            return; // stopping, with nothing left to place
        Entry entry = std::move(queue_.front());
        queue_.pop_front();
        busy_ = true;
        const bool dropping = failure_.has_value();
        lock.unlock();
        std::optional<PlacementFailure> failure;
        if (dropping) {
            entry.file.Close();
            RemoveFile(entry.tempPath);
        } else if ((failure = PlaceEntryFile(std::move(entry.file), entry.tempPath, entry.targetPath))) {
            failure->entry = entry.index;
        }
        lock.lock();
        if (failure && !failure_)
            failure_ = std::move(failure);
        busy_ = false;
        if (queue_.empty())
            idle_.notify_all();
    }
}
