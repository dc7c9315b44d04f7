/*
 * Hands calls from worker threads to one main thread through a mutex-guarded deque, or runs them
 * on the spot when no implementation is installed. Workers append items and wake the main thread,
 * which takes them out in order inside RunUntil or ProcessPending. A synchronous item also carries
 * a pointer to a flag on its caller's stack, and that caller sleeps until the flag is set. The
 * installed object is held by plain pointer, so it must outlive its use.
 */
#include "MainThread.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace {
class ImmediateMainThread : public IMainThread {
public:
    bool IsMainThread() const override { return true; }
    void Synchronize(const std::function<void()>& call) override
    {
        // Calls from several threads run one at a time; the mutex is recursive so that a call may
        // itself synchronize or queue.
        std::lock_guard<std::recursive_mutex> lock(m_);
        call();
    }
    void Queue(const void*, std::function<void()> call) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_);
        call();
    }
    void RemoveQueued(const void*) override {}
    void ProcessPending() override {}

private:
    std::recursive_mutex m_;
};

std::atomic<IMainThread*> g_main{nullptr};
} // namespace

void IMainThread::SynchronizeWhile(const std::function<void()>& call, const std::function<void()>& meanwhile)
{
    if (meanwhile)
        meanwhile();
    Synchronize(call);
}

IMainThread& MainThread()
{
    static ImmediateMainThread immediate;
    IMainThread* m = g_main.load();
    return m ? *m : immediate;
}

void SetMainThread(IMainThread* mainThread) { g_main = mainThread; }

struct QueueMainThread::Impl {
    struct Item {
        const void* owner;
        std::function<void()> call;
        bool* done; // set for Synchronize
    };
    std::thread::id mainId = std::this_thread::get_id();
    std::mutex m;
    std::condition_variable cv;     // wakes the main thread
    std::condition_variable doneCv; // wakes waiters in Synchronize
    std::deque<Item> items;

    // Runs every waiting call; returns whether anything ran.
    bool RunAll()
    {
        bool ran = false;
        std::unique_lock<std::mutex> lock(m);
        while (!items.empty()) {
            Item item = std::move(items.front());
            items.pop_front();
            // Unlocked while the call runs, so that it and other threads can queue more; the loop
            // picks those up too.
            lock.unlock();
            item.call();
            lock.lock();
            if (item.done) {
                *item.done = true;
                doneCv.notify_all();
            }
            ran = true;
        }
        return ran;
    }
};

QueueMainThread::QueueMainThread() : impl_(new Impl) {}
QueueMainThread::~QueueMainThread() { delete impl_; }

bool QueueMainThread::IsMainThread() const { return std::this_thread::get_id() == impl_->mainId; }

void QueueMainThread::Synchronize(const std::function<void()>& call) { SynchronizeWhile(call, nullptr); }

void QueueMainThread::SynchronizeWhile(const std::function<void()>& call, const std::function<void()>& meanwhile)
{
    // The main thread would wait for itself if it queued the call, so it runs it directly, ahead
    // of items already waiting.
    if (IsMainThread()) {
        if (meanwhile)
            meanwhile();
        call();
        return;
    }
    bool done = false;
    std::unique_lock<std::mutex> lock(impl_->m);
    impl_->items.push_back({nullptr, call, &done});
    impl_->cv.notify_all();
    if (meanwhile) {
        // The item is already queued; holding the lock here would keep the main thread from taking
        // it. If it finishes first, the wait below sees done set and returns at once.
        lock.unlock();
        meanwhile();
        lock.lock();
    }
    impl_->doneCv.wait(lock, [&] { return done; });
}

void QueueMainThread::Queue(const void* owner, std::function<void()> call)
{
    std::lock_guard<std::mutex> lock(impl_->m);
    impl_->items.push_back({owner, std::move(call), nullptr});
    impl_->cv.notify_all();
}

void QueueMainThread::RemoveQueued(const void* owner)
{
    std::lock_guard<std::mutex> lock(impl_->m);
    // Items with a done flag stay, since their callers would otherwise wait forever.
    std::erase_if(impl_->items, [&](const Impl::Item& i) { return i.owner == owner && !i.done; });
}

void QueueMainThread::ProcessPending()
{
    if (IsMainThread())
        impl_->RunAll();
}

void QueueMainThread::RunUntil(const std::function<bool()>& done)
{
    for (;;) {
        impl_->RunAll();
        if (done())
            return;
        std::unique_lock<std::mutex> lock(impl_->m);
        // The timeout makes done() run again within about 20 ms even when nothing was queued.
        impl_->cv.wait_for(lock, std::chrono::milliseconds(20), [&] { return !impl_->items.empty(); });
    }
}

void QueueMainThread::Wake()
{
    std::lock_guard<std::mutex> lock(impl_->m);
    impl_->cv.notify_all();
}
