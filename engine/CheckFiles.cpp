/*
 * Reduces the list to the entries that must be fetched and adds up their sizes. One checker per
 * logical processor takes entries through a shared index and sets the current ones to size 0. Once
 * all checkers have ended, a sweep on the calling thread erases those entries.
 */
#include "CheckerThread.h"
#include "DownloaderThread.h"
#include "Platform.h"

#include <memory>
#include <mutex>
#include <vector>

void TDownloaderThread::CheckFiles(FileList& files, bool quick, uint64_t localTimestamp)
{
    if (Terminated())
        return;

    // Critical entries first, in their own order.
    size_t k = 0;
    while (k < files.size() && files[k].critical)
        ++k;
    // Everything from k up to i is non-critical, so a swap puts the next critical entry at k. The
    // others may change order: N1 N2 C becomes C N2 N1.
    for (size_t i = k + 1; i < files.size(); ++i) {
        if (files[i].critical) {
            std::swap(files[k], files[i]);
            ++k;
        }
    }

    SetStatus(1);
    ui.SetTotalMax(static_cast<int64_t>(files.size())).SetTotalPosition(0);
    Report();

    std::mutex lock;
    int32_t nextIndex = 0;
    files.push_back(File()); // end marker, before any checker looks at the list

    const int count = Platform().LogicalProcessors();
    std::vector<std::unique_ptr<TCheckerThread>> pool;
    for (int i = 0; i < count; ++i)
        pool.push_back(std::make_unique<TCheckerThread>(controls.totalBar, lock, nextIndex, files, quick,
                                                        BitsToDouble(localTimestamp)));
    while (!pool.empty()) {
        pool.back()->WaitFor();
        pool.pop_back();
    }

    total = 0;
    // Going backwards, an erase moves only entries already visited, so none is skipped.
    for (size_t i = files.size(); i-- > 0;) {
        if (files[i].size == 0)
            files.erase(files.begin() + static_cast<std::ptrdiff_t>(i));
        else
            total += files[i].size;
    }
    if (!files.empty())
        files.push_back(File());

    ui.SetStatusText(u"");
    Report();
}
