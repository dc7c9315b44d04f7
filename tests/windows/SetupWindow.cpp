// win_setup_window.exe EXE COMMAND: what a player sees of, and does in, the
// dialog that the running installer EXE shows (its language dialog, its pages,
// its message boxes: the visible top-level dialog window of that program).
//   texts          prints the dialog's visible controls, one a line, as
//                  "ID<tab>CLASS<tab>TEXT" in UTF-8, the dialog itself first
//   capture OUT    saves what the screen shows of the dialog's inside (its
//                  frame is the window manager's, when there is one) as a PNG
//   click ID       clicks the button ID (1 Next, 2 Cancel, 3 Back), as a
//                  player's click reaches the dialog: a BN_CLICKED command
//   choose ID N    selects the Nth entry of the combo box ID, as a player does
//   type ID TEXT   puts TEXT into the edit box ID, as a player's typing does
// Exit code 0 once done, 1 when the program shows no dialog (now: the Linux
// test polls) or the control or picture fails, 2 for a wrong command line.
#include "ProcessImage.h"
#include "ScreenPng.h"

#include <cstdio>
#include <cwchar>
#include <string>

namespace {
struct Search {
    const wchar_t* exe;
    HWND found = nullptr;
};

BOOL CALLBACK Visit(HWND window, LPARAM data)
{
    auto& search = *reinterpret_cast<Search*>(data);
    wchar_t name[16] = {};
    GetClassNameW(window, name, 16);
    if (std::wcscmp(name, L"#32770") == 0 && IsWindowVisible(window) && BelongsTo(window, search.exe)) {
        search.found = window;
        return FALSE;
    }
    return TRUE;
}

std::string Utf8(const std::wstring& text)
{
    std::string out(text.size() * 4 + 1, '\0');
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), out.data(),
                                      static_cast<int>(out.size()), nullptr, nullptr);
    out.resize(n > 0 ? n : 0);
    return out;
}

void PrintControl(HWND window)
{
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    std::wstring text(static_cast<size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(GetWindowTextW(window, text.data(), static_cast<int>(text.size())));
    for (wchar_t& c : text)
        if (c == L'\r' || c == L'\n' || c == L'\t')
            c = L' ';
    std::printf("%d\t%s\t%s\n", GetDlgCtrlID(window), Utf8(name).c_str(), Utf8(text).c_str());
}

BOOL CALLBACK PrintVisible(HWND window, LPARAM)
{
    if (IsWindowVisible(window))
        PrintControl(window);
    return TRUE;
}

// The control ID among the dialog's descendants (the pages are dialogs inside it).
HWND FindControl(HWND dialog, int id)
{
    struct Find {
        int id;
        HWND found = nullptr;
    } find{id};
    EnumChildWindows(
        dialog,
        [](HWND window, LPARAM data) -> BOOL {
            auto& f = *reinterpret_cast<Find*>(data);
            if (GetDlgCtrlID(window) != f.id || !IsWindowVisible(window))
                return TRUE;
            f.found = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&find));
    return find.found;
}
} // namespace

int wmain(int argc, wchar_t** argv)
{
    const std::wstring command = argc >= 3 ? argv[2] : L"";
    const bool known = (command == L"texts" && argc == 3) || (command == L"capture" && argc == 4) ||
                       (command == L"click" && argc == 4) || (command == L"choose" && argc == 5) || (command == L"type" && argc == 5);
    if (!known) {
        std::fprintf(stderr, "usage: win_setup_window EXE texts|capture OUT.png|click ID|choose ID N|type ID TEXT\n");
        return 2;
    }
    Search search{argv[1]};
    EnumWindows(Visit, reinterpret_cast<LPARAM>(&search));
    const HWND dialog = search.found;
    if (!dialog) {
        std::fprintf(stderr, "no dialog\n");
        return 1;
    }
    if (command == L"texts") {
        PrintControl(dialog);
        EnumChildWindows(dialog, PrintVisible, 0);
        return 0;
    }
    if (command == L"capture") {
        RECT inside{};
        GetClientRect(dialog, &inside);
        POINT origin{0, 0};
        ClientToScreen(dialog, &origin);
        return SaveScreenPng(origin.x, origin.y, inside.right, inside.bottom, argv[3]) ? 0 : 1;
    }
    const HWND control = FindControl(dialog, _wtoi(argv[3]));
    if (!control || !IsWindowEnabled(control)) {
        std::fprintf(stderr, "no such control, or not enabled\n");
        return 1;
    }
    if (command == L"choose") {
        if (SendMessageW(control, CB_SETCURSEL, _wtoi(argv[4]), 0) == CB_ERR)
            return 1;
        SendMessageW(GetParent(control), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(control), CBN_SELCHANGE),
                     reinterpret_cast<LPARAM>(control));
        return 0;
    }
    if (command == L"type") {
        SendMessageW(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(argv[4]));
        return 0;
    }
    PostMessageW(GetParent(control), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(control), BN_CLICKED),
                 reinterpret_cast<LPARAM>(control));
    return 0;
}
