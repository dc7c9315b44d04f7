/*
 * Turns a key into a window command and works out which control gets the focus, purely from the
 * arguments and with no state kept.
 */
#include "Keyboard.h"

KeyCommand CommandFor(Key key, bool shift)
{
    switch (key) {
    case Key::Tab:
        return shift ? KeyCommand::Previous : KeyCommand::Next;
    case Key::Return:
    case Key::Space:
        return shift ? KeyCommand::None : KeyCommand::Press;
    case Key::F10:
        return shift ? KeyCommand::OpenMenu : KeyCommand::None;
    case Key::Menu:
        return KeyCommand::OpenMenu;
    case Key::Other:
        break;
    }
    return KeyCommand::None;
}

int NextFocus(int count, int current, bool forward, const std::function<bool(int)>& focusable)
{
    if (count <= 0)
        return -1;
    // Starts one place before the first candidate: with 3 controls, forward begins from 2 and
    // tries 0, back begins from 0 and tries 2.
    if (current < 0 || current >= count)
        current = forward ? count - 1 : 0;
    // The last step comes back to current itself, so a sole usable control keeps the focus.
    for (int step = 1; step <= count; ++step) {
        const int i = forward ? (current + step) % count : (current - step % count + count) % count;
        if (focusable(i))
            return i;
    }
    return -1;
}

bool TakesFocus(bool visible, bool enabled, int left, int top, int right, int bottom, int clientWidth,
                int clientHeight)
{
    return visible && enabled && right > left && bottom > top && left >= 0 && top >= 0 && right <= clientWidth &&
           bottom <= clientHeight;
}
