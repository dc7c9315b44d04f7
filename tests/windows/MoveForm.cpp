// win_move_form.exe EXE X Y: moves the running launcher EXE's window so that its
// corner lies at (X, Y) of the screen, as a player's drag of the background form
// ends there: the foreground form follows it. Exit code 0 once moved, 1 when no
// launcher window shows within a minute.
#include "LauncherForm.h"

#include <cstdio>
#include <cwchar>

int wmain(int argc, wchar_t** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: win_move_form EXE X Y\n");
        return 2;
    }
    HWND form = nullptr, background = nullptr;
    if (!FindLauncherForms(argv[1], form, background))
        return 1;
    // Sent, not posted: the launcher has moved both forms when this returns.
    if (!SetWindowPos(background, nullptr, _wtoi(argv[2]), _wtoi(argv[3]), 0, 0,
                      SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE)) {
        std::fprintf(stderr, "could not move the window\n");
        return 1;
    }
    return 0;
}
