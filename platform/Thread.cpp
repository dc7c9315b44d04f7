/*
 * Runs a derived object's Execute on a std::thread created at most once, and ends it by flag, wait
 * and join. Run publishes finished_ under m_ and signals cv_, on which WaitFor sleeps.
 */
#include "Thread.h"
#include "MainThread.h"

#include <chrono>

TThread::TThread(bool createSuspended)
{
    if (!createSuspended)
        Start();
}

TThread::~TThread() { StopAndWait(); }

void TThread::Start()
{
    bool expected = false;
    // The exchange lets one caller alone create the thread, so a second Start does nothing.
    if (started_.compare_exchange_strong(expected, true))
        thread_ = std::thread([this] { Run(); });
}

void TThread::Run()
{
    try {
        Execute();
    } catch (...) {
        // Execute reports its own errors; nothing may escape a thread.
    }
    // Setting the flag under m_ keeps a waiter that has just tested it from missing the signal.
    std::lock_guard<std::mutex> lock(m_);
    finished_ = true;
    cv_.notify_all();
}

void TThread::WaitFor()
{
    if (!started_)
        return;
    IMainThread& main = MainThread();
    if (main.IsMainThread()) {
        // Serve Synchronize calls of this thread while waiting for it to end.
        std::unique_lock<std::mutex> lock(m_);
        while (!finished_) {
            // Run needs m_ to finish, and queued calls may take long, so the lock is not held
            // meanwhile.
            lock.unlock();
            main.ProcessPending();
            lock.lock();
            cv_.wait_for(lock, std::chrono::milliseconds(5), [&] { return finished_.load(); });
        }
    } else {
        std::unique_lock<std::mutex> lock(m_);
        cv_.wait(lock, [&] { return finished_.load(); });
    }
    if (thread_.joinable())
        thread_.join();
}

void TThread::StopAndWait()
{
    Terminate();
    WaitFor();
}
