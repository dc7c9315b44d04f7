#include "check/CheckerThread.h"
#include "run/DownloaderThread.h"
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

    FolderIndex folders;
    const int count = Platform().LogicalProcessors();
    std::vector<std::unique_ptr<TCheckerThread>> pool;
    for (int i = 0; i < count; ++i)
        pool.push_back(std::make_unique<TCheckerThread>(controls.totalBar, lock, nextIndex, files, quick,
                                                        BitsToDouble(localTimestamp), folders));
    while (!pool.empty()) {
        pool.back()->WaitFor();
        pool.pop_back();
    }

    // One pass that closes up behind the current entries, keeping the order: erasing
    // them one by one would move the tail of a long list once per entry.
    total = 0;
    std::erase_if(files, [](const File& f) { return f.size == 0; });
    for (const File& f : files)
        total += f.size;
    if (!files.empty())
        files.push_back(File());

    ui.SetStatusText(u"");
    Report();
}
