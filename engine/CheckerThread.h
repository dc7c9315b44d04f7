#pragma once
// One worker of the verification pool: takes entries from the shared list under
// the pool's one lock until it reaches the end marker, and gives every entry it
// finds current the size 0.
#include "Controls.h"
#include "File.h"
#include "Thread.h"

#include <cstdint>
#include <mutex>

class TCheckerThread : public TThread {
public:
    // Starts running at once.
    TCheckerThread(IProgressBar* progressBar, std::mutex& lock, int32_t& nextIndex, FileList& files, bool quick,
                   double localTimestamp);
    ~TCheckerThread() override;

    bool quick;
    double localTimestamp;
    FileList& files;
    int32_t& nextIndex;
    std::mutex& lock;
    IProgressBar* progressBar;
    uint64_t current = 0;

protected:
    void Execute() override;

private:
    bool IsCurrent(const File& entry);
};
