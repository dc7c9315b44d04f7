#pragma once
// Ctrl-Z on a terminal (SIGTSTP): instead of stopping at once, in the middle of
// a transfer whose server may close the connection while the process sleeps,
// the program hears the request, finishes cleanly what it was doing, and then
// stops itself. Where the system has no such stop (Windows), nothing is ever
// requested.
#include <functional>
#include <memory>

class TerminalStop {
public:
    // From here on for this object's life the stop request calls `requested`, on
    // a thread of its own. Made before any other thread of the process, so that
    // none of them takes the request instead.
    explicit TerminalStop(std::function<void()> requested);
    ~TerminalStop();
    TerminalStop(const TerminalStop&) = delete;
    TerminalStop& operator=(const TerminalStop&) = delete;

    // Stops the process as the terminal asked; returns once it is continued (fg, bg, SIGCONT).
    void StopNow();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
