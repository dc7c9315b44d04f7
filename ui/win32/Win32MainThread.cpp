/*
 * Wake posts to a message-only window, and whatever loop pumps the constructing thread, a modal
 * dialog's included, dispatches that to WindowProc, which runs ProcessPending there.
 */
#include "Win32MainThread.h"

namespace {
const wchar_t kClassName[] = L"LauncherMainThread";
constexpr UINT kWake = WM_APP + 1;
} // namespace

Win32MainThread::Win32MainThread()
{
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &Win32MainThread::WindowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kClassName;
    RegisterClassExW(&wc);
    window_ = CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), nullptr);
    // WindowProc is static and finds its object through this pointer; a kWake arriving while it is
    // still null is swallowed.
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

Win32MainThread::~Win32MainThread()
{
    // DestroyWindow works only on the thread that created the window, so construct and destroy on
    // the same one.
    if (window_)
        DestroyWindow(window_);
}

// One wake-up per item; a wake-up that finds the queue already served does nothing.
void Win32MainThread::Wake() { PostMessageW(window_, kWake, 0, 0); }

LRESULT CALLBACK Win32MainThread::WindowProc(HWND window, UINT message, WPARAM w, LPARAM l)
{
    if (message == kWake) {
        if (auto* self = reinterpret_cast<Win32MainThread*>(GetWindowLongPtrW(window, GWLP_USERDATA)))
            self->ProcessPending();
        return 0;
    }
    return DefWindowProcW(window, message, w, l);
}
