#pragma once
// Which program a window belongs to, so that the window helpers find the
// windows of the executable under test and of nothing else Wine shows.
#include <windows.h>

#include <string>

// The full path of the image of the process that owns `window`; empty when it
// cannot be read.
std::wstring ProcessImageOf(HWND window);
// Whether `window` belongs to the program whose image is `exe` (case as Windows
// compares file names).
bool BelongsTo(HWND window, const wchar_t* exe);
