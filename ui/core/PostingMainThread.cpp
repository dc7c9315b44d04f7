#include "QtMainThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>

QtMainThread::QtMainThread() : receiver_(new QObject) {}

QtMainThread::~QtMainThread() { delete receiver_; }

bool QtMainThread::IsMainThread() const { return QThread::currentThread() == receiver_->thread(); }

void QtMainThread::Post(Item item)
{
    {
        std::lock_guard<std::mutex> lock(m_);
        items_.push_back(std::move(item));
    }
    // One wake-up per item; a wake-up that finds the queue already served does nothing.
    QMetaObject::invokeMethod(receiver_, [this] { ProcessPending(); }, Qt::QueuedConnection);
}

void QtMainThread::Synchronize(const std::function<void()>& call)
{
    if (IsMainThread()) {
        call();
        return;
    }
    bool done = false;
    Post({nullptr, call, &done});
    std::unique_lock<std::mutex> lock(m_);
    doneCv_.wait(lock, [&] { return done; });
}

void QtMainThread::Queue(const void* owner, std::function<void()> call) { Post({owner, std::move(call), nullptr}); }

void QtMainThread::RemoveQueued(const void* owner)
{
    std::lock_guard<std::mutex> lock(m_);
    std::erase_if(items_, [&](const Item& i) { return i.owner == owner && !i.done; });
}

void QtMainThread::ProcessPending()
{
    if (!IsMainThread())
        return;
    std::unique_lock<std::mutex> lock(m_);
    while (!items_.empty()) {
        Item item = std::move(items_.front());
        items_.pop_front();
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
