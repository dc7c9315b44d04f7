#pragma once
// Message boxes of the Win32 window: MessageBoxW without an owner, shown on the
// main thread while the calling thread waits.
#include "MessageBox.h"

class Win32MessageBox : public IMessageBoxHandler {
public:
    void Show(const std::u16string& text, const std::u16string& caption, MsgIcon icon) override;
};
