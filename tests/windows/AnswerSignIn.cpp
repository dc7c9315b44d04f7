// win_answer_sign_in.exe USER PASSWORD: answers the launcher's question for a
// proxy's credentials as a player would: waits for the dialog (a minute at most),
// types into its two fields and presses OK. Prints the question it answered.
#include "Win32ProxySignIn.h"

#include <windows.h>

#include <cstdio>
#include <string>

int wmain(int argc, wchar_t** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: win_answer_sign_in USER PASSWORD\n");
        return 2;
    }
    HWND dialog = nullptr;
    for (int i = 0; i < 600 && !(dialog = FindWindowW(L"#32770", L"Proxy sign-in")); ++i)
        Sleep(100);
    if (!dialog) {
        std::fprintf(stderr, "no question came\n");
        return 1;
    }
    wchar_t question[512] = {};
    GetDlgItemTextW(dialog, 100, question, 512);
    char utf8[1024] = {};
    WideCharToMultiByte(CP_UTF8, 0, question, -1, utf8, sizeof utf8, nullptr, nullptr);
    std::printf("%s\n", utf8);
    SetDlgItemTextW(dialog, ProxySignInUser, argv[1]);
    SetDlgItemTextW(dialog, ProxySignInPassword, argv[2]);
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
    return 0;
}
