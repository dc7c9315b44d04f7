#pragma once
// What the window asks of the desktop, gathered in one place so that a test can
// stand in for it: the start-up settings, opening a web address, and the
// taskbar progress object.
#include "run/Controls.h"

#include <QString>

#include <functional>
#include <memory>

struct WindowEnvironment {
    // Part of the background window's start-up: fills the process-wide settings.
    std::function<bool()> loadSettings;
    // Opens an address with the desktop's default browser; the result is ignored.
    std::function<void(const QString&)> openAddress;
    // The taskbar progress object, or null when the desktop offers none.
    std::function<std::unique_ptr<ITaskbar>()> createTaskbar;
    // Makes the desktop shortcut (target, name, working folder, description).
    std::function<void(const std::u16string&, const std::u16string&, const std::u16string&, const std::u16string&)>
        createDesktopIcon;
};

// The process-wide environment, with the real desktop's services by default.
WindowEnvironment& Environment();
