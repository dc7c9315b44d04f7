#pragma once
// A failed system call's code: errno on POSIX, GetLastError() on Windows. Message
// boxes show it in decimal as their caption.
#include <string>

struct SysError {
    int code = 0;

    explicit operator bool() const { return code != 0; }
    // The system's description (strerror, FormatMessage).
    std::string Message() const;
};

// The calling thread's last error.
SysError LastSysError();
