#pragma once
// Message boxes of the window: a modal box without an owner, shown on the GUI
// thread; a worker thread waits until the player has closed it.
#include "MessageBox.h"

class QtMessageBox : public IMessageBoxHandler {
public:
    void Show(const std::u16string& text, const std::u16string& caption, MsgIcon icon) override;
};
