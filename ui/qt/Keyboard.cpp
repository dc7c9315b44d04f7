// The window with the keyboard alone: Tab and Shift+Tab go from button to
// button in the form's order (the core decides which can take the focus),
// Enter and Space press the focused one (ImgBtn), Shift+F10 and the menu key
// open the player's menu.
#include "ImgBtn.h"
#include "Keyboard.h"
#include "MainForm.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>

std::vector<TImgBtn*> TMainForm::Buttons() const
{
    std::vector<TImgBtn*> buttons;
    for (QWidget* w : controls_)
        if (auto* b = qobject_cast<TImgBtn*>(w))
            buttons.push_back(b);
    return buttons;
}

TImgBtn* TMainForm::FocusedButton() const
{
    for (TImgBtn* b : Buttons())
        if (b == focusWidget())
            return b;
    return nullptr;
}

bool TMainForm::focusNextPrevChild(bool next)
{
    // The background window holds no buttons: the keys move the foreground's focus.
    if (this == MainForm && MainFormFG) {
        MainFormFG->activateWindow();
        return MainFormFG->focusNextPrevChild(next);
    }
    const std::vector<TImgBtn*> buttons = Buttons();
    // The window's focus child, also while the window is not the active one (a
    // desktop without a window manager gives the keys to the window under the pointer).
    int current = -1;
    for (size_t i = 0; i < buttons.size(); ++i)
        if (buttons[i] == focusWidget())
            current = static_cast<int>(i);
    const int to = NextFocus(static_cast<int>(buttons.size()), current, next, [&](int i) {
        const TImgBtn* b = buttons[static_cast<size_t>(i)];
        const QRect g = b->geometry();
        return TakesFocus(!b->isHidden(), b->Enabled(), g.left(), g.top(), g.left() + g.width(), g.top() + g.height(),
                          width(), height());
    });
    if (to < 0)
        return false;
    buttons[static_cast<size_t>(to)]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    // The keys came to this window: it is the one the player works in, and shows the focus.
    if (!isActiveWindow())
        activateWindow();
    return true;
}

void TMainForm::keyPressEvent(QKeyEvent* event)
{
    const Key key = event->key() == Qt::Key_F10 ? Key::F10 : event->key() == Qt::Key_Menu ? Key::Menu : Key::Other;
    if (CommandFor(key, event->modifiers() & Qt::ShiftModifier) != KeyCommand::OpenMenu) {
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    TMainForm* form = MainFormFG ? MainFormFG : this;
    form->OpenMenuFromKeyboard();
}

void TMainForm::OpenMenuFromKeyboard()
{
    // The menu key also arrives as a context menu request: one menu at a time.
    if (QApplication::activePopupWidget())
        return;
    const TImgBtn* focused = FocusedButton();
    const QPoint at = focused ? focused->mapToGlobal(QPoint(0, focused->height())) : mapToGlobal(QPoint(0, 0));
    BuildContextMenu()->popup(at);
}
