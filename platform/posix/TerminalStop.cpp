#include "TerminalStop.h"

#include <atomic>
#include <csignal>
#include <pthread.h>
#include <thread>
#include <unistd.h>

// The request is taken by sigwait on a thread of its own: a signal handler may
// do next to nothing, while this thread may call back freely. SIGTSTP stays
// blocked in every thread, which all inherit the mask from the one that made
// this object.
struct TerminalStop::Impl {
    std::function<void()> requested;
    std::atomic<bool> ending{false};
    sigset_t previous{};
    std::thread listener;
};

TerminalStop::TerminalStop(std::function<void()> requested) : impl_(std::make_unique<Impl>())
{
    impl_->requested = std::move(requested);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    pthread_sigmask(SIG_BLOCK, &stop, &impl_->previous);
    impl_->listener = std::thread([impl = impl_.get(), stop] {
        for (;;) {
            int signal = 0;
            if (sigwait(&stop, &signal) != 0 || impl->ending)
                return;
            impl->requested();
        }
    });
}

TerminalStop::~TerminalStop()
{
    impl_->ending = true;
    pthread_kill(impl_->listener.native_handle(), SIGTSTP);
    impl_->listener.join();
    pthread_sigmask(SIG_SETMASK, &impl_->previous, nullptr);
}

void TerminalStop::StopNow()
{
    // SIGSTOP cannot be caught or blocked: the whole process stops here until continued.
    kill(getpid(), SIGSTOP);
}
