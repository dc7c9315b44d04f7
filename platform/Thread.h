#pragma once
// A thread object in the manner of the window toolkit's threads: created
// suspended or running, Execute on its own thread, a terminate flag that
// Execute may look at, WaitFor that keeps serving the main thread's queue when
// called from it (so a worker blocked in Synchronize can finish), and a
// destructor that asks the thread to stop and waits for it.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

class TThread {
public:
    explicit TThread(bool createSuspended);
    virtual ~TThread();
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    void Start();
    void Terminate() { terminated_ = true; }
    bool Terminated() const { return terminated_; }
    // The flag itself, for code on the thread that polls it where it cannot call back (a transfer).
    const std::atomic<bool>& TerminatedFlag() const { return terminated_; }
    bool Finished() const { return finished_; }
    void WaitFor();

protected:
    virtual void Execute() = 0;
    // Derived destructors call this first, so that Execute never runs on a
    // half-destroyed object.
    void StopAndWait();

private:
    void Run();
    std::thread thread_;
    std::atomic<bool> terminated_{false};
    std::atomic<bool> finished_{false};
    std::atomic<bool> started_{false};
    std::mutex m_;
    std::condition_variable cv_;
};
