#pragma once
// Running work on the thread that owns the window. Synchronize runs a call there
// and waits for it; SynchronizeWhile lets the caller do work of its own in the
// meantime; Queue posts one without waiting, and a posted call whose owner
// is gone (RemoveQueued) is dropped. The front-end installs the implementation:
// the Qt window posts to its GUI thread, the terminal and the tests run their own
// loop. Without one, calls run at once on the calling thread.
#include <functional>

class IMainThread {
public:
    virtual ~IMainThread() = default;
    virtual bool IsMainThread() const = 0;
    virtual void Synchronize(const std::function<void()>& call) = 0;
    // Synchronize, with `meanwhile` (may be empty) run on the calling thread while
    // the main thread runs `call`; returns once both ran. The two must share no
    // data. Where there is no other thread to wait for, the two run one after the other.
    virtual void SynchronizeWhile(const std::function<void()>& call, const std::function<void()>& meanwhile);
    virtual void Queue(const void* owner, std::function<void()> call) = 0;
    virtual void RemoveQueued(const void* owner) = 0;
    // Runs what is waiting, on the main thread; used while the main thread waits
    // for a worker so that a worker inside Synchronize can finish.
    virtual void ProcessPending() = 0;
};

IMainThread& MainThread();
void SetMainThread(IMainThread* mainThread);

// A main thread served by a simple queue: the thread that constructs it is the
// main thread, and it runs calls while inside RunUntil or ProcessPending.
class QueueMainThread : public IMainThread {
public:
    QueueMainThread();
    ~QueueMainThread() override;
    bool IsMainThread() const override;
    void Synchronize(const std::function<void()>& call) override;
    void SynchronizeWhile(const std::function<void()>& call, const std::function<void()>& meanwhile) override;
    void Queue(const void* owner, std::function<void()> call) override;
    void RemoveQueued(const void* owner) override;
    void ProcessPending() override;
    // Serves calls until done() is true (checked after each call and on wakeups).
    void RunUntil(const std::function<bool()>& done);
    // Wakes RunUntil so that it checks done() again.
    void Wake();

private:
    struct Impl;
    Impl* impl_;
};
