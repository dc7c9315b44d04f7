#pragma once
// The main-thread marshal of a window: calls from other threads are queued and
// run on the thread that made the marshal, which the face wakes through its own
// event loop (Wake). The queue is our own, so a main thread that waits for a
// worker (TThread::WaitFor) can run what the worker is waiting for through
// ProcessPending without re-entering the toolkit's loop.
#include "MainThread.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

class PostingMainThread : public IMainThread {
public:
    PostingMainThread();
    bool IsMainThread() const override;
    void Synchronize(const std::function<void()>& call) override;
    void SynchronizeWhile(const std::function<void()>& call, const std::function<void()>& meanwhile) override;
    void Queue(const void* owner, std::function<void()> call) override;
    void RemoveQueued(const void* owner) override;
    void ProcessPending() override;

protected:
    // Asks the main thread's event loop to call ProcessPending soon; called once
    // per queued item, from any thread.
    virtual void Wake() = 0;

private:
    struct Item {
        const void* owner;
        std::function<void()> call;
        bool* done; // set for Synchronize: the caller waits for it
    };
    void Post(Item item);

    std::thread::id mainId_;
    std::mutex m_;
    std::condition_variable doneCv_;
    std::deque<Item> items_;
};
