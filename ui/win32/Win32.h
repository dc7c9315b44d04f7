#pragma once
// <windows.h> without the macros that rename this program's own functions
// (MessageBox, LoadString, FindResource): the Win32 calls are made by their
// W names.
#include <windows.h>
// The Windows build leaves COM out of <windows.h> (WIN32_LEAN_AND_MEAN); the
// window needs it for the shortcut, the taskbar and the PNG decoder.
#include <objbase.h>

#undef MessageBox
#undef LoadString
#undef FindResource
