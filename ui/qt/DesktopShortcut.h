#pragma once
// The desktop shortcut: a ".desktop" file in the user's desktop folder (XDG),
// named after the shortcut name, marked executable, replaced on every call.
#include <string>

void CreateDesktopIcon(const std::u16string& target, const std::u16string& name, const std::u16string& workingFolder,
                       const std::u16string& description);

// The entry's text (exposed for tests): string values escaped, Exec quoted.
std::string DesktopEntryText(const std::string& target, const std::string& name, const std::string& workingFolder,
                             const std::string& description);
