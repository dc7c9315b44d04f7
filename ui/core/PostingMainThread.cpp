/*
 * Hands calls from other threads to the thread that constructed the object, in the order they were
 * posted. One mutex guards both the queue and the done flags of waiting callers.
 */
#include "PostingMainThread.h"

PostingMainThread::PostingMainThread() : mainId_(std::this_thread::get_id()) {}

bool PostingMainThread::IsMainThread() const { return std::this_thread::get_id() == mainId_; }

void PostingMainThread::Post(Item item)
{
    {
        std::lock_guard<std::mutex> lock(m_);
        items_.push_back(std::move(item));
    }
    // Called after the lock is released, so a Wake that leads straight back into this object does
    // not block on m_.
    Wake();
}

void PostingMainThread::Synchronize(const std::function<void()>& call) { SynchronizeWhile(call, nullptr); }

void PostingMainThread::SynchronizeWhile(const std::function<void()>& call, const std::function<void()>& meanwhile)
{
    if (IsMainThread()) {
        if (meanwhile)
            meanwhile();
        call();
        return;
    }
    bool done = false;
    Post({nullptr, call, &done});
    if (meanwhile)
        meanwhile();
    std::unique_lock<std::mutex> lock(m_);
    // The flag is tested under m_, so a call that already finished during meanwhile is not missed.
    doneCv_.wait(lock, [&] { return done; });
}

void PostingMainThread::Queue(const void* owner, std::function<void()> call) { Post({owner, std::move(call), nullptr}); }

void PostingMainThread::RemoveQueued(const void* owner)
{
    std::lock_guard<std::mutex> lock(m_);
    // Items with a waiter stay, since dropping one would leave its caller waiting forever.
    std::erase_if(items_, [&](const Item& i) { return i.owner == owner && !i.done; });
}

void PostingMainThread::ProcessPending()
{
    if (!IsMainThread())
        return;
    std::unique_lock<std::mutex> lock(m_);
    while (!items_.empty()) {
        Item item = std::move(items_.front());
        items_.pop_front();
        // Calls run unlocked, so they may queue or remove items themselves; the loop then sees the
        // changed queue.
        lock.unlock();
        try {
            item.call();
        } catch (...) {
            // A failing call must still release its waiter; the caller reports its own errors.
        }
        lock.lock();
        if (item.done) {
            *item.done = true;
            doneCv_.notify_all();
        }
    }
}
