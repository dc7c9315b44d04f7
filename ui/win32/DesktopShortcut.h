#pragma once
// The desktop shortcut: a shell link (".lnk") in the user's desktop folder,
// made through IShellLinkW and saved through IPersistFile.
#include <string>

// Throws std::runtime_error("Assertion failure") when the icon cannot be set;
// a failing save is not reported. COM must be initialised.
void CreateDesktopIcon(const std::u16string& target, const std::u16string& name, const std::u16string& workingFolder,
                       const std::u16string& description);
