// win_capture_form.exe EXE OUT.png [X Y W H]: saves what the screen shows of the
// running launcher EXE's form as a PNG picture: the whole form, or the rectangle
// at (X, Y) of the form, W by H pixels. What the screen shows is what a player
// sees: the background form with the foreground form and its controls on top.
// Exit code 0 once saved, 1 when no launcher window shows or the picture cannot
// be written.
#include "LauncherForm.h"
#include "ScreenPng.h"

#include <cstdio>
#include <cwchar>

int wmain(int argc, wchar_t** argv)
{
    if (argc != 3 && argc != 7) {
        std::fprintf(stderr, "usage: win_capture_form EXE OUT.png [X Y W H]\n");
        return 2;
    }
    const HWND form = FindLauncherForm(argv[1]);
    if (!form) {
        std::fprintf(stderr, "no launcher window\n");
        return 1;
    }
    // The background form is the owner; the foreground one lies exactly over it.
    const HWND background = GetWindow(form, GW_OWNER);
    RECT shown{};
    GetWindowRect(background ? background : form, &shown);
    int x = 0, y = 0, width = shown.right - shown.left, height = shown.bottom - shown.top;
    if (argc == 7) {
        x = _wtoi(argv[3]);
        y = _wtoi(argv[4]);
        width = _wtoi(argv[5]);
        height = _wtoi(argv[6]);
    }
    if (width <= 0 || height <= 0) {
        std::fprintf(stderr, "empty rectangle\n");
        return 2;
    }

    const bool written = SaveScreenPng(shown.left + x, shown.top + y, width, height, argv[2]);
    if (!written) {
        std::fprintf(stderr, "could not write the picture\n");
        return 1;
    }
    return 0;
}
