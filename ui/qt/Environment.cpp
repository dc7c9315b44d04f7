/*
 * Binds the window's requests to the desktop's real services in one object, built on the first
 * call and handed out by reference, so that replacing a member changes it for later callers too.
 */
#include "Environment.h"
#include "DesktopShortcut.h"
#include "Settings.h"
#include "Taskbar.h"

#include <QDesktopServices>
#include <QUrl>

WindowEnvironment& Environment()
{
    static WindowEnvironment env{
        [] { return LoadSettings(); },
        [](const QString& address) {
            if (!address.isEmpty())
                QDesktopServices::openUrl(QUrl(address));
        },
        [] { return CreateTaskbar(); },
        [](const std::u16string& target, const std::u16string& name, const std::u16string& folder,
           const std::u16string& description) { CreateDesktopIcon(target, name, folder, description); },
    };
    return env;
}
