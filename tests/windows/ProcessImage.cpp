/*
 * Tells which program owns a window by comparing its process's image path with a given one.
 */
#include "ProcessImage.h"

std::wstring ProcessImageOf(HWND window)
{
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process)
        return {};
    wchar_t path[MAX_PATH * 4];
    // Counted in characters; on success the call sets it to the path's length without the
    // terminating zero.
    DWORD size = sizeof path / sizeof path[0];
    const bool ok = QueryFullProcessImageNameW(process, 0, path, &size);
    CloseHandle(process);
    return ok ? std::wstring(path, size) : std::wstring();
}

bool BelongsTo(HWND window, const wchar_t* exe)
{
    return CompareStringOrdinal(ProcessImageOf(window).c_str(), -1, exe, -1, TRUE) == CSTR_EQUAL;
}
