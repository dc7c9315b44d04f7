// win_scale_form.exe EXE DPI: tells the running launcher EXE's two windows
// that they now lie on a monitor of DPI dots per inch, as Windows does when a
// window is dragged onto such a monitor (WM_DPICHANGED, with the rectangle it
// suggests: the same corner, the size scaled from the current DPI). Wine has
// one scale for all its screens, so the move itself cannot be made there.
// Exit code 0 once both have handled it, 1 when no launcher window shows.
#include "LauncherForm.h"

#include <cstdio>
#include <cwchar>

namespace {
bool Tell(HWND window, int dpi)
{
    RECT r{};
    GetWindowRect(window, &r);
    HDC screen = GetDC(nullptr);
    const int now = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(nullptr, screen);
    const RECT suggested{r.left, r.top, r.left + MulDiv(r.right - r.left, dpi, now),
                         r.top + MulDiv(r.bottom - r.top, dpi, now)};
    // The rectangle lies in the launcher's own memory, where Windows puts it:
    // a message sent to another process carries only the pointer.
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_WRITE, FALSE, pid);
    void* there = process ? VirtualAllocEx(process, nullptr, sizeof suggested, MEM_COMMIT, PAGE_READWRITE) : nullptr;
    if (!there || !WriteProcessMemory(process, there, &suggested, sizeof suggested, nullptr)) {
        if (process)
            CloseHandle(process);
        return false;
    }
    // Sent, not posted: the window is laid out anew when this returns.
    SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(there));
    VirtualFreeEx(process, there, 0, MEM_RELEASE);
    CloseHandle(process);
    return true;
}
} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: win_scale_form EXE DPI\n");
        return 2;
    }
    HWND form = nullptr, background = nullptr;
    if (!FindLauncherForms(argv[1], form, background))
        return 1;
    if (!Tell(background, _wtoi(argv[2])) || !Tell(form, _wtoi(argv[2]))) {
        std::fprintf(stderr, "could not hand the launcher the suggested rectangle\n");
        return 1;
    }
    return 0;
}
