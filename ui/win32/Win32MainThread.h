#pragma once
// The Win32 window's main-thread marshal: woken by a message posted to a
// message-only window of the main thread.
#include "PostingMainThread.h"

#include "Win32.h"

class Win32MainThread : public PostingMainThread {
public:
    Win32MainThread();
    ~Win32MainThread() override;

protected:
    void Wake() override;

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM w, LPARAM l);
    HWND window_ = nullptr;
};
