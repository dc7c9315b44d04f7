#include "check/CheckerThread.h"

#include "check/HashFile.h"
#include "manifest/PathConfinement.h"
#include "FileSystem.h"
#include "MainThread.h"

TCheckerThread::TCheckerThread(IProgressBar* progressBar, std::mutex& lock, int32_t& nextIndex, FileList& files,
                               bool quick, double localTimestamp, FolderIndex& folders, bool unfinished)
    : TThread(true), quick(quick), localTimestamp(localTimestamp), unfinished(unfinished), files(files), nextIndex(nextIndex), lock(lock),
      progressBar(progressBar), folders(folders)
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
            PostPosition();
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

// Positions come far faster than a window redraws, so a thread keeps at most one
// post waiting; that post shows the newest position when it runs.
void TCheckerThread::PostPosition()
{
    if (!progressBar)
        return;
    posted->position = static_cast<int64_t>(current);
    if (posted->waiting.exchange(true))
        return;
    MainThread().Queue(this, [bar = progressBar, state = posted] {
        state->waiting = false; // before reading, so a newer position either shows now or gets a post of its own
        bar->SetPosition(state->position);
    });
}

bool TCheckerThread::IsCurrent(File& entry)
{
    const std::string path = DiskPath(entry.path);
    switch (folders.Find(path)) {
    case FolderIndex::Presence::Missing:
        return false; // fetched
    case FolderIndex::Presence::Unknown: {
        const auto info = PathInfo(path);
        if (!info || info->kind == PathKind::Folder)
            return false;
        break;
    }
    case FolderIndex::Presence::File:
        break;
    }
    if (entry.once)
        return true;
    if (entry.critical || !quick) {
        if (progressBar) {
            IProgressBar* bar = progressBar;
            const auto position = static_cast<int64_t>(current);
            MainThread().Synchronize([bar, position] { bar->SetPosition(position); });
        }
        Digest digest;
        if (!HashFile(path, digest))
            return false;
        if (digest == entry.hash)
            return true;
        entry.localHash = digest; // a patch may start from it
        return false;
    }
    // Quick check: trusted unless the entry is newer than the last recorded update
    // (a comparison with NaN is false, so such an entry is fetched).
    const File::SinceRecord since = entry.sinceRecord;
    if (since == File::SinceRecord::Same ||
        (since == File::SinceRecord::Unknown && entry.TimestampValue() <= localTimestamp))
        return true;
    if (entry.patches.empty() && !unfinished && since == File::SinceRecord::Unknown)
        return false;
    // An entry that offers patches needs the local content's digest to pick one,
    // after a run that stopped half way the file may already be the new one, and
    // an entry other than the recorded one (an older version brought back, another
    // channel's) may well be what the file holds.
    // A file that cannot be read gets the full object, which says why if it
    // cannot be written either; one that is already the new content is current.
    Digest digest;
    if (!HashFile(path, digest, true))
        return false;
    if (digest == entry.hash)
        return true;
    entry.localHash = digest;
    return false;
}
