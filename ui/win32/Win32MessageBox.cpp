/*
 * Turns the icon kind into a MessageBoxW style, then opens the box through Synchronize.
 */
#include "Win32MessageBox.h"
#include "MainThread.h"

#include "Win32.h"

void Win32MessageBox::Show(const std::u16string& text, const std::u16string& caption, MsgIcon icon)
{
    UINT style = MB_OK;
    switch (icon) {
    case MsgIcon::Error: style |= MB_ICONERROR; break;
    case MsgIcon::Warning: style |= MB_ICONWARNING; break;
    case MsgIcon::Information: style |= MB_ICONINFORMATION; break;
    case MsgIcon::None: break;
    }
    // Capturing by reference relies on Synchronize blocking until the box closes, which keeps
    // text, caption and style alive.
    MainThread().Synchronize([&] {
        MessageBoxW(nullptr, reinterpret_cast<const wchar_t*>(text.c_str()),
                    reinterpret_cast<const wchar_t*>(caption.c_str()), style);
    });
}
