#pragma once
// Taskbar progress through the shell's taskbar list (ITaskbarList3), on the
// main form's taskbar button.
#include "run/Controls.h"

#include "Win32.h"

#include <memory>

// Null where the system has no taskbar list (before Windows 7) or it cannot be created.
std::unique_ptr<ITaskbar> CreateTaskbar(HWND mainForm);
