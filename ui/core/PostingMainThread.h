#pragma once
// The main-thread marshal of the window: calls from other threads are queued
// and run on the GUI thread, woken through Qt's event loop. The queue is our own,
// so a GUI thread that waits for a worker (TThread::WaitFor) can run what the
// worker is waiting for through ProcessPending without re-entering Qt's loop.
#include "MainThread.h"

#include <condition_variable>
#include <deque>
#include <mutex>

class QObject;

class QtMainThread : public IMainThread {
public:
    QtMainThread();
    ~QtMainThread() override;
    bool IsMainThread() const override;
    void Synchronize(const std::function<void()>& call) override;
    void Queue(const void* owner, std::function<void()> call) override;
    void RemoveQueued(const void* owner) override;
    void ProcessPending() override;

private:
    struct Item {
        const void* owner;
        std::function<void()> call;
        bool* done; // set for Synchronize: the caller waits for it
    };
    void Post(Item item);

    std::mutex m_;
    std::condition_variable doneCv_;
    std::deque<Item> items_;
    QObject* receiver_;
};
