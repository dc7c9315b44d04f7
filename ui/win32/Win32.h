#pragma once
// <windows.h> without the macros that rename this program's own functions
// (MessageBox, LoadString, FindResource): the Win32 calls are made by their
// W names.
#include <windows.h>

#undef MessageBox
#undef LoadString
#undef FindResource
