/*
 * Makes a thread wait until its bytes fit under a shared ceiling, counts them in used_ under the
 * mutex, and gives them back on destruction.
 */
#include "MemoryBudget.h"

#include <unistd.h>

MemoryBudget::Share::Share(MemoryBudget& budget, uint64_t bytes) : budget_(budget), bytes_(bytes)
{
    if (bytes_ > budget_.ceiling_) return;
    std::unique_lock lock(budget_.mutex_);
    budget_.freed_.wait(lock, [&] { return budget_.used_ + bytes_ <= budget_.ceiling_; });
    budget_.used_ += bytes_;
    held_ = true;
}

MemoryBudget::Share::~Share()
{
    if (!held_) return;
    {
        std::lock_guard lock(budget_.mutex_);
        budget_.used_ -= bytes_;
    }
    // Waiters want different amounts, so all must recheck; waking one could pick a share that
    // still does not fit.
    budget_.freed_.notify_all();
}

uint64_t DefaultPatchMemory()
{
    const long pages = sysconf(_SC_PHYS_PAGES), size = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || size <= 0) return uint64_t{2} << 30;
    return static_cast<uint64_t>(pages) * static_cast<uint64_t>(size) / 2;
}
