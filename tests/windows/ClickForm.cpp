// win_click_form.exe EXE X Y: clicks the left mouse button at (X, Y) of the
// launcher window's foreground form (the owned "TMainForm" window) of the running
// program EXE, as a player's click arrives: a button-down and a button-up
// message. Exit code 0 once posted, 1 when no such window shows within a minute.
#include "LauncherForm.h"

#include <cstdio>
#include <cwchar>

int wmain(int argc, wchar_t** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: win_click_form EXE X Y\n");
        return 2;
    }
    const HWND form = FindLauncherForm(argv[1]);
    if (!form) {
        std::fprintf(stderr, "no launcher window\n");
        return 1;
    }
    const LPARAM at = MAKELPARAM(_wtoi(argv[2]), _wtoi(argv[3]));
    PostMessageW(form, WM_MOUSEMOVE, 0, at);
    PostMessageW(form, WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageW(form, WM_LBUTTONUP, 0, at);
    return 0;
}
