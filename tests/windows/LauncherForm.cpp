/*
 * Finds windows of a running program by polling the top-level windows until a match shows or the
 * time is up. Each search passes a struct through LPARAM to a callback, which stores the match and
 * returns FALSE to end the enumeration. The form is matched by its process's image, the menu only
 * by its thread, so callers find the form first and take the thread from it.
 */
#include "LauncherForm.h"
#include "ProcessImage.h"

#include <cstdio>
#include <cwchar>
#include <string>

namespace {
struct Search {
    std::wstring exe;
    HWND found = nullptr;
};

BOOL CALLBACK Visit(HWND window, LPARAM data)
{
    auto& search = *reinterpret_cast<Search*>(data);
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    // The image check comes last because it opens the window's process; the cheaper tests rule out
    // other windows first.
    if (std::wcscmp(name, L"TMainForm") == 0 && GetWindow(window, GW_OWNER) && IsWindowVisible(window) &&
        BelongsTo(window, search.exe.c_str())) {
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

bool FindLauncherForms(const wchar_t* exe, HWND& form, HWND& background)
{
    form = FindLauncherForm(exe);
    background = form ? GetWindow(form, GW_OWNER) : nullptr;
    if (!background)
        std::fprintf(stderr, "no launcher window\n");
    return background != nullptr;
}

namespace {
struct MenuSearch {
    DWORD thread;
    HWND found = nullptr;
};

BOOL CALLBACK VisitMenu(HWND window, LPARAM data)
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
} // namespace

HWND VisibleMenu(DWORD thread, int tenths)
{
    MenuSearch search{thread};
    // With `tenths` 0 this looks once and never sleeps; with 600 it looks up to 601 times,
    // sleeping between looks.
    for (int i = 0; i <= tenths; ++i) {
        search.found = nullptr;
        EnumWindows(VisitMenu, reinterpret_cast<LPARAM>(&search));
        if (search.found || i == tenths)
            break;
        Sleep(100);
    }
    return search.found;
}
