#include "check/CheckFiles.h"

#include "check/CheckerThread.h"
#include "Platform.h"
#include "run/RunReporter.h"

#include <memory>
#include <mutex>
#include <vector>

void CheckFiles(FileList& files, bool quick, uint64_t localTimestamp, RunReporter& report,
                const std::function<bool()>& stopped, bool unfinished)
{
    if (stopped())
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

    report.SetStatus(TextId::CheckingFiles);
    report.ui.SetTotalMax(static_cast<int64_t>(files.size())).SetTotalPosition(0);
    report.Report();

    std::mutex lock;
    int32_t nextIndex = 0;
    files.push_back(File()); // end marker, before any checker looks at the list

    FolderIndex folders;
    const int count = Platform().LogicalProcessors();
    std::vector<std::unique_ptr<TCheckerThread>> pool;
    for (int i = 0; i < count; ++i)
        pool.push_back(std::make_unique<TCheckerThread>(report.TotalBar(), lock, nextIndex, files, quick,
                                                        BitsToDouble(localTimestamp), folders, unfinished));
    while (!pool.empty()) {
        pool.back()->WaitFor();
        pool.pop_back();
    }

    // One pass that closes up behind the current entries, keeping the order: erasing
    // them one by one would move the tail of a long list once per entry.
    int64_t& total = report.progress.total;
    total = 0;
    std::erase_if(files, [](const File& f) { return f.size == 0; });
    for (const File& f : files)
        total += f.size;
    if (!files.empty())
        files.push_back(File());

    report.ui.SetStatusText(u"");
    report.Report();
}
