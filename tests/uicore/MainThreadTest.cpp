// Both main-thread marshals, the terminal's queue and the windows' posting one:
// a worker that synchronizes with work of its own gets that work done on its own
// thread while the main thread runs the call, and goes on only after both.
#include "MainThread.h"
#include "PostingMainThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// The window's event loop stands in as a loop that runs what was posted.
class LoopPostingMainThread : public PostingMainThread {
protected:
    void Wake() override {}
};

// Serves `main` on this thread until `finished` is set.
void Serve(IMainThread& main, const std::atomic<bool>& finished)
{
    if (auto* queue = dynamic_cast<QueueMainThread*>(&main)) {
        queue->RunUntil([&] { return finished.load(); });
        return;
    }
    while (!finished) {
        main.ProcessPending();
        std::this_thread::yield();
    }
}

// A flag one side raises and the other waits for, at most a few seconds: the
// test fails instead of hanging when the two do not run at the same time.
struct Signal {
    std::mutex m;
    std::condition_variable cv;
    bool raised = false;
    void Raise()
    {
        std::lock_guard<std::mutex> lock(m);
        raised = true;
        cv.notify_all();
    }
    bool Wait()
    {
        std::unique_lock<std::mutex> lock(m);
        return cv.wait_for(lock, std::chrono::seconds(10), [&] { return raised; });
    }
};

std::unique_ptr<IMainThread> Make(bool posting)
{
    if (posting)
        return std::make_unique<LoopPostingMainThread>();
    return std::make_unique<QueueMainThread>();
}

} // namespace

TEST(MainThread, SynchronizeWhileRunsBothSidesAtOnce)
{
    for (const bool posting : {false, true}) {
        SCOPED_TRACE(posting ? "posting" : "queue");
        const std::unique_ptr<IMainThread> main = Make(posting);
        const std::thread::id mainId = std::this_thread::get_id();
        Signal callStarted, meanwhileStarted;
        std::atomic<bool> finished = false, callSawMeanwhile = false, meanwhileSawCall = false;
        std::atomic<bool> callOnMain = false, meanwhileOnWorker = false, bothDoneOnReturn = false;
        std::atomic<int> done = 0;
        std::thread worker([&] {
            main->SynchronizeWhile(
                [&] {
                    callOnMain = std::this_thread::get_id() == mainId;
                    callStarted.Raise();
                    callSawMeanwhile = meanwhileStarted.Wait();
                    ++done;
                },
                [&] {
                    meanwhileOnWorker = std::this_thread::get_id() != mainId;
                    meanwhileStarted.Raise();
                    meanwhileSawCall = callStarted.Wait();
                    ++done;
                });
            bothDoneOnReturn = done == 2;
            // Without work of its own, the call alone.
            main->SynchronizeWhile([&] { ++done; }, nullptr);
            finished = true;
            if (auto* queue = dynamic_cast<QueueMainThread*>(main.get()))
                queue->Wake();
        });
        Serve(*main, finished);
        worker.join();
        EXPECT_TRUE(callOnMain);
        EXPECT_TRUE(meanwhileOnWorker);
        EXPECT_TRUE(callSawMeanwhile);
        EXPECT_TRUE(meanwhileSawCall);
        EXPECT_TRUE(bothDoneOnReturn);
        EXPECT_EQ(done, 3);

        // On the main thread itself there is no one to wait for: both run, in turn.
        int order = 0, meanwhileAt = 0, callAt = 0;
        main->SynchronizeWhile([&] { callAt = ++order; }, [&] { meanwhileAt = ++order; });
        EXPECT_EQ(meanwhileAt, 1);
        EXPECT_EQ(callAt, 2);
    }
}
