#pragma once
// Put in front of every source file of the Windows build (platform/CMakeLists.txt):
// libcurl's and bzip2's headers bring <windows.h> along, and its macros would
// rename the launcher's own functions of the same names (MessageBox, LoadString,
// FindResource ...). Here it comes first, once, and those macros go; the
// platform's own Win32 files call the wide functions by their full names.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <winsock2.h>
#include <windows.h>

#undef CopyFile
#undef CreateDirectory
#undef CreateFile
#undef DeleteFile
#undef ERROR
#undef FindResource
#undef GetMessage
#undef GetObject
#undef LoadString
#undef MessageBox
#undef MoveFile
#undef ReplaceFile
#undef RT_RCDATA
#undef RT_STRING
#undef Yield
