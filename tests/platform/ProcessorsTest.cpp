// The processor count follows the processors the process may run on, so that a
// launcher started on one core (taskset, start /affinity) decodes in one thread
// instead of several taking turns.
#include "Platform.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <sched.h>
#endif

namespace {
// Keeps the process on the first processor it may use until it goes. On POSIX the
// mask is the calling thread's, which is the one the count reads.
class OnOneProcessor {
public:
    OnOneProcessor()
    {
#ifdef _WIN32
        DWORD_PTR system = 0;
        ok_ = GetProcessAffinityMask(GetCurrentProcess(), &saved_, &system) &&
              SetProcessAffinityMask(GetCurrentProcess(), saved_ & (~saved_ + 1));
#else
        ok_ = sched_getaffinity(0, sizeof saved_, &saved_) == 0;
        cpu_set_t one;
        CPU_ZERO(&one);
        for (int cpu = 0; ok_ && cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &saved_)) {
                CPU_SET(cpu, &one);
                break;
            }
        ok_ = ok_ && sched_setaffinity(0, sizeof one, &one) == 0;
#endif
    }
    ~OnOneProcessor()
    {
#ifdef _WIN32
        if (ok_)
            SetProcessAffinityMask(GetCurrentProcess(), saved_);
#else
        if (ok_)
            sched_setaffinity(0, sizeof saved_, &saved_);
#endif
    }
    bool Ok() const { return ok_; }

private:
    bool ok_ = false;
#ifdef _WIN32
    DWORD_PTR saved_ = 0;
#else
    cpu_set_t saved_{};
#endif
};
} // namespace

TEST(Processors, CountFollowsTheAffinity)
{
    SystemPlatform platform;
    const int all = platform.LogicalProcessors();
    ASSERT_GE(all, 1);
    {
        OnOneProcessor pinned;
        ASSERT_TRUE(pinned.Ok());
        EXPECT_EQ(platform.LogicalProcessors(), 1);
    }
    EXPECT_EQ(platform.LogicalProcessors(), all);
}
