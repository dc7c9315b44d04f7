#pragma once
// What each control of the form is to assistive technology (screen readers):
// its role and its name in the window's language. Both faces describe their
// controls from here, the Qt one through Qt's accessibility (AT-SPI), the
// Win32 one through MSAA.
#include <functional>
#include <string>

enum class AccessibleRole { None, Button, ProgressBar, StatusText, Text };

struct AccessibleControl {
    AccessibleRole role = AccessibleRole::None;
    // The name's string id within a language block; 0 when the control has no name of its own.
    int nameIndex = 0;
};

// By the control's name and class in the form description: buttons, the two
// progress bars, the status line (whose changes are announced) and the other
// labels. The background picture and the panel are nothing to a reader.
AccessibleControl AccessibleControlFor(const std::string& name, const std::string& cls);

// The name of the control in the block at languageBase: the string table's
// entry, or the built-in text when the table (an operator's own, made before
// these entries existed) lacks it, or the first language's built-in text for a
// block the build does not know. Empty for a control without a name.
std::u16string AccessibleName(const AccessibleControl& control, int languageBase,
                              const std::function<std::u16string(int)>& loadString);

// The window's own name for a reader, in the same way.
std::u16string AccessibleWindowName(int languageBase, const std::function<std::u16string(int)>& loadString);
