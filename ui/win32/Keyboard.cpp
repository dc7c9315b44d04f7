// The form with the keyboard alone in the Win32 face: Tab and Shift+Tab go
// from button to button in the form's order (the core decides which can take
// the focus), Enter and Space press the focused one, Shift+F10 and the menu
// key open the player's menu, which closes on Escape as the system's menus do.
#include "Keyboard.h"
#include "MainForm.h"

#include <oleacc.h>

void TMainForm::FocusButton(Win32ImgBtn* button)
{
    if (focused_ == button)
        return;
    if (focused_) {
        focused_->focused = false;
        focused_->Invalidate();
    }
    focused_ = button;
    if (focused_) {
        focused_->focused = true;
        focused_->Invalidate();
        focused_->TellReaders(EVENT_OBJECT_FOCUS);
    }
}

void TMainForm::MoveFocus(bool forward)
{
    std::vector<Win32ImgBtn*> buttons;
    int current = -1;
    for (const auto& c : controls_)
        if (auto* b = dynamic_cast<Win32ImgBtn*>(c.get())) {
            if (b == focused_)
                current = static_cast<int>(buttons.size());
            buttons.push_back(b);
        }
    RECT client{};
    GetClientRect(window_, &client);
    const int to = NextFocus(static_cast<int>(buttons.size()), current, forward, [&](int i) {
        const Win32ImgBtn* b = buttons[static_cast<size_t>(i)];
        return TakesFocus(b->visible, b->Enabled(), b->bounds.left, b->bounds.top, b->bounds.right, b->bounds.bottom,
                          client.right, client.bottom);
    });
    if (to >= 0)
        FocusButton(buttons[static_cast<size_t>(to)]);
}

void TMainForm::PressLater(Win32ImgBtn* button)
{
    for (size_t i = 0; i < controls_.size(); ++i)
        if (controls_[i].get() == button)
            PostMessageW(window_, kPressMessage, i, 0);
}

void TMainForm::OpenMenuFromKeyboard()
{
    POINT at{0, 0};
    if (focused_)
        at = {focused_->bounds.left, focused_->bounds.bottom};
    ClientToScreen(window_, &at);
    ShowContextMenu(at);
}

bool TMainForm::KeyDown(WPARAM key)
{
    // The background window holds no buttons: its keys are the foreground's.
    if (this != MainFormFG)
        return MainFormFG && MainFormFG->KeyDown(key);
    const Key k = key == VK_TAB ? Key::Tab
                  : key == VK_RETURN ? Key::Return
                  : key == VK_SPACE ? Key::Space
                  : key == VK_F10 ? Key::F10
                  : key == VK_APPS ? Key::Menu
                                   : Key::Other;
    switch (CommandFor(k, GetKeyState(VK_SHIFT) < 0)) {
    case KeyCommand::Next:
        MoveFocus(true);
        return true;
    case KeyCommand::Previous:
        MoveFocus(false);
        return true;
    case KeyCommand::Press:
        if (focused_ && focused_->Enabled())
            Click(focused_);
        return true;
    case KeyCommand::OpenMenu:
        OpenMenuFromKeyboard();
        return true;
    case KeyCommand::None:
        break;
    }
    return false;
}
