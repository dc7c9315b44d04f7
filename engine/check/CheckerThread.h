#pragma once
// One worker of the verification pool: takes entries from the shared list under
// the pool's one lock until it reaches the end marker, and gives every entry it
// finds current the size 0.
#include "run/Controls.h"
#include "manifest/File.h"
#include "check/FolderIndex.h"
#include "Thread.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

class TCheckerThread : public TThread {
public:
    // Starts running at once.
    TCheckerThread(IProgressBar* progressBar, std::mutex& lock, int32_t& nextIndex, FileList& files, bool quick,
                   double localTimestamp, FolderIndex& folders, bool unfinished = false);
    ~TCheckerThread() override;

    bool quick;
    double localTimestamp;
    bool unfinished; // the last run stopped half way: newer entries are compared by digest
    FileList& files;
    int32_t& nextIndex;
    std::mutex& lock;
    IProgressBar* progressBar;
    uint64_t current = 0;

protected:
    void Execute() override;

private:
    // The newest position, and whether a post that will show it is still waiting
    // on the main thread. Shared with that post, which may be running on the main
    // thread while this object goes away.
    struct PostedPosition {
        std::atomic<int64_t> position{0};
        std::atomic<bool> waiting{false};
    };

    void PostPosition();
    bool IsCurrent(File& entry);

    FolderIndex& folders;
    std::shared_ptr<PostedPosition> posted = std::make_shared<PostedPosition>();
};
