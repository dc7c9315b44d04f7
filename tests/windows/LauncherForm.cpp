#include "LauncherForm.h"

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

HWND FindLauncherForm(const wchar_t* exe)
{
    Search search{exe};
    for (int i = 0; i < 600 && !search.found; ++i) {
        EnumWindows(Visit, reinterpret_cast<LPARAM>(&search));
        if (!search.found)
            Sleep(100);
    }
    return search.found;
}
