// win_click_form.exe EXE X Y: clicks the left mouse button at (X, Y) of the
// launcher window's foreground form (the owned "TMainForm" window) of the running
// program EXE, as a player's click arrives: a button-down and a button-up
// message. Exit code 0 once posted, 1 when no such window shows within a minute.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {
struct Search {
    std::wstring exe;
    HWND found = nullptr;
};

std::wstring ImageOf(HWND window)
{
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process)
        return {};
    wchar_t path[MAX_PATH * 4];
    DWORD size = sizeof path / sizeof path[0];
    const bool ok = QueryFullProcessImageNameW(process, 0, path, &size);
    CloseHandle(process);
    return ok ? std::wstring(path, size) : std::wstring();
}

BOOL CALLBACK Visit(HWND window, LPARAM data)
{
    auto& search = *reinterpret_cast<Search*>(data);
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    if (std::wcscmp(name, L"TMainForm") == 0 && GetWindow(window, GW_OWNER) && IsWindowVisible(window) &&
        CompareStringOrdinal(ImageOf(window).c_str(), -1, search.exe.c_str(), -1, TRUE) == CSTR_EQUAL) {
        search.found = window;
        return FALSE;
    }
    return TRUE;
}
} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: win_click_form EXE X Y\n");
        return 2;
    }
    Search search{argv[1]};
    for (int i = 0; i < 600 && !search.found; ++i) {
        EnumWindows(Visit, reinterpret_cast<LPARAM>(&search));
        if (!search.found)
            Sleep(100);
    }
    if (!search.found) {
        std::fprintf(stderr, "no launcher window\n");
        return 1;
    }
    const LPARAM at = MAKELPARAM(_wtoi(argv[2]), _wtoi(argv[3]));
    PostMessageW(search.found, WM_MOUSEMOVE, 0, at);
    PostMessageW(search.found, WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageW(search.found, WM_LBUTTONUP, 0, at);
    return 0;
}
