#pragma once
// The window helpers' way to the running launcher: its foreground form (the
// owned "TMainForm" window) of the program EXE, as a player sees it.
#include <windows.h>

// The visible foreground form of the program whose image is `exe`, waiting up
// to a minute for it to show; null when none does.
HWND FindLauncherForm(const wchar_t* exe);

// The foreground form and the background form that owns it; false, saying so
// on standard error, when no launcher window shows within a minute.
bool FindLauncherForms(const wchar_t* exe, HWND& form, HWND& background);

// The thread's visible popup menu (the system's menu class), waiting up to
// `tenths` tenths of a second for one to show; null when none does.
HWND VisibleMenu(DWORD thread, int tenths);
