#include "CheckerThread.h"

#include "DownloaderThread.h"
#include "MainThread.h"

#include <sys/stat.h>

TCheckerThread::TCheckerThread(IProgressBar* progressBar, std::mutex& lock, int32_t& nextIndex, FileList& files,
                               bool quick, double localTimestamp)
    : TThread(true), quick(quick), localTimestamp(localTimestamp), files(files), nextIndex(nextIndex), lock(lock),
      progressBar(progressBar)
{
    Start();
}

TCheckerThread::~TCheckerThread()
{
    StopAndWait();
    // A position posted by this thread that the main thread has not shown yet is dropped with it.
    MainThread().RemoveQueued(this);
}

void TCheckerThread::Execute()
{
    // The end marker is the last element; it alone ends the pool, so a manifest
    // entry of size 0 (nothing to fetch) cannot stop the other threads early.
    const size_t endIndex = files.size() - 1;
    for (;;) {
        size_t index;
        {
            std::lock_guard<std::mutex> guard(lock);
            index = static_cast<size_t>(nextIndex);
            current = index;
            if (index < endIndex)
                ++nextIndex;
            if (progressBar) {
                IProgressBar* bar = progressBar;
                const auto position = static_cast<int64_t>(current);
                MainThread().Queue(this, [bar, position] { bar->SetPosition(position); });
            }
        }
        if (index >= endIndex)
            return;
        File& entry = files[index];
        if (entry.size == 0)
            continue; // nothing can be fetched for it: the sweep drops it
        if (IsCurrent(entry))
            entry.size = 0;
    }
}

bool TCheckerThread::IsCurrent(const File& entry)
{
    const std::string path = DiskPath(entry.path);
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
        return false; // missing: fetched
    if (entry.once)
        return true;
    if (entry.critical || !quick) {
        if (progressBar) {
            IProgressBar* bar = progressBar;
            const auto position = static_cast<int64_t>(current);
            MainThread().Synchronize([bar, position] { bar->SetPosition(position); });
        }
        Digest digest;
        return HashFile(path, digest) && digest == entry.hash;
    }
    // Quick check: trusted unless the entry is newer than the last recorded update
    // (a comparison with NaN is false, so such an entry is fetched).
    return entry.TimestampValue() <= localTimestamp;
}
