// win_menu_form.exe EXE X Y N: opens the context menu of the launcher window's
// foreground form of the running program EXE with a right click at (X, Y), as a
// player's click arrives, then chooses the menu's item N (0 is the first, the
// separators not counted) from the keyboard. Exit code 0 once chosen, 1 when no
// form or no menu shows within a minute.
#include "LauncherForm.h"

#include <cstdio>
#include <cwchar>

namespace {
struct MenuSearch {
    DWORD thread;
    HWND found = nullptr;
};

BOOL CALLBACK Visit(HWND window, LPARAM data)
{
    auto& search = *reinterpret_cast<MenuSearch*>(data);
    wchar_t name[16] = {};
    GetClassNameW(window, name, 16);
    // "#32768": the system's popup menu class.
    if (std::wcscmp(name, L"#32768") == 0 && IsWindowVisible(window) &&
        GetWindowThreadProcessId(window, nullptr) == search.thread) {
        search.found = window;
        return FALSE;
    }
    return TRUE;
}
// The thread's visible menu, waiting up to `tenths` tenths of a second for one to show.
HWND VisibleMenu(DWORD thread, int tenths)
{
    MenuSearch search{thread};
    for (int i = 0; i <= tenths; ++i) {
        search.found = nullptr;
        EnumWindows(Visit, reinterpret_cast<LPARAM>(&search));
        if (search.found || i == tenths)
            break;
        Sleep(100);
    }
    return search.found;
}
} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: win_menu_form EXE X Y N\n");
        return 2;
    }
    const HWND form = FindLauncherForm(argv[1]);
    if (!form) {
        std::fprintf(stderr, "no launcher window\n");
        return 1;
    }
    const DWORD thread = GetWindowThreadProcessId(form, nullptr);
    // A menu still closing from an earlier choice must not take this choice's keys.
    for (int i = 0; i < 100 && VisibleMenu(thread, 0); ++i)
        Sleep(100);
    const LPARAM at = MAKELPARAM(_wtoi(argv[2]), _wtoi(argv[3]));
    PostMessageW(form, WM_MOUSEMOVE, 0, at);
    PostMessageW(form, WM_RBUTTONDOWN, MK_RBUTTON, at);
    PostMessageW(form, WM_RBUTTONUP, 0, at);
    const HWND menu = VisibleMenu(thread, 600);
    if (!menu) {
        std::fprintf(stderr, "no menu\n");
        return 1;
    }
    // The menu's loop takes the keys of its thread: the first Down selects the first item.
    for (int i = 0; i <= _wtoi(argv[4]); ++i)
        PostMessageW(menu, WM_KEYDOWN, VK_DOWN, 0);
    PostMessageW(menu, WM_KEYDOWN, VK_RETURN, 0);
    // Chosen once the menu has closed.
    for (int i = 0; i < 100; ++i) {
        if (!VisibleMenu(thread, 0))
            return 0;
        Sleep(100);
    }
    std::fprintf(stderr, "the menu stays open\n");
    return 1;
}
