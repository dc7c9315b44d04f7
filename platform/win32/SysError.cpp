/*
 * Keeps a Win32 error code as a value, taken from the calling thread's last error, and looks up
 * its text only when Message is called.
 */
#include "SysError.h"

#include "WidePath.h"

#include <windows.h>

std::string SysError::Message() const
{
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    if (n == 0 || !text)
        return "error " + std::to_string(static_cast<unsigned long>(code));
    std::wstring w(text, n);
    LocalFree(text);
    // System texts end in a full stop and line break: "Access is denied.\r\n" becomes "Access is
    // denied".
    while (!w.empty() && (w.back() == L'\n' || w.back() == L'\r' || w.back() == L' ' || w.back() == L'.'))
        w.pop_back();
    return Narrow(w);
}

SysError LastSysError() { return SysError{static_cast<int>(GetLastError())}; }
