// win_menu_form.exe EXE X Y N: opens the context menu of the launcher window's
// foreground form of the running program EXE with a right click at (X, Y), as a
// player's click arrives, then chooses the menu's item N (0 is the first, the
// separators not counted) from the keyboard. Exit code 0 once chosen, 1 when no
// form or no menu shows within a minute.
#include "LauncherForm.h"

#include <cstdio>
#include <cwchar>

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
