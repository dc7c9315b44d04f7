// Starting a detached process from a process whose other threads allocate all the
// while. Between fork() and exec the child has only a copy of the calling thread:
// a lock another thread held at the fork, the allocator's for one, is never
// released there, so the child may not allocate. This program's operator new
// reports every call made in a process other than its own, through a pipe whose
// write end the exec closes, so the test reads the whole report without waiting
// on any clock.
#include "Platform.h"

#include <atomic>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <new>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
std::atomic<pid_t> watchedProcess{0};
std::atomic<int> reportFd{-1};
} // namespace

void* operator new(std::size_t n)
{
    const pid_t watched = watchedProcess.load(std::memory_order_relaxed);
    if (watched != 0 && getpid() != watched) {
        const char mark = '!';
        (void)!write(reportFd.load(std::memory_order_relaxed), &mark, 1);
    }
    if (void* p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
// GCC takes the replacement's own free() for a mismatch.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

TEST(StartDetached, ChildAllocatesNothingWhileOtherThreadsAllocate)
{
    int report[2];
    ASSERT_EQ(pipe2(report, O_CLOEXEC), 0);
    reportFd = report[1];

    std::atomic<bool> stop{false};
    std::vector<std::thread> busy;
    for (int t = 0; t < 3; ++t)
        busy.emplace_back([&stop, t] {
            std::vector<std::string> kept(64);
            for (size_t i = 0; !stop.load(std::memory_order_relaxed); ++i)
                kept[i % kept.size()] = std::string(16 + (i * 7 + static_cast<size_t>(t)) % 4000, 'x');
        });

    const std::vector<std::string> args{"first argument", "second", std::string(300, 'a')};
    watchedProcess = getpid();
    int started = 0;
    for (int i = 0; i < 30; ++i)
        started += Platform().StartDetached("/bin/true", args, "/") ? 1 : 0;
    watchedProcess = 0;
    stop = true;
    for (auto& t : busy)
        t.join();
    EXPECT_EQ(started, 30);

    // Every child has exec'd or ended by now or soon: then the pipe reports the end.
    close(report[1]);
    std::string marks;
    char buf[256];
    for (ssize_t n; (n = read(report[0], buf, sizeof buf)) > 0;)
        marks.append(buf, static_cast<size_t>(n));
    close(report[0]);
    EXPECT_EQ(marks.size(), 0u) << "a started process allocated between fork and exec";
}

} // namespace
