#pragma once
// The way through the window with the keyboard alone, as both faces take it:
// Tab and Shift+Tab move the focus between the buttons a player can use,
// Enter and Space press the focused one, Shift+F10 and the menu key open the
// player's menu (the menu itself closes on Escape, as the system's menus do).
#include <functional>

enum class Key { Tab, Return, Space, F10, Menu, Other };

enum class KeyCommand { None, Next, Previous, Press, OpenMenu };

KeyCommand CommandFor(Key key, bool shift);

// Where the focus goes among `count` controls in the form's order, from
// `current` (-1: none has it), forward or back, round the end; only to one that
// `focusable` accepts. -1 when none does.
int NextFocus(int count, int current, bool forward, const std::function<bool(int)>& focusable);

// Whether a button takes the focus: shown, enabled and within the window (the
// form places some outside its client area, where no player can see them).
bool TakesFocus(bool visible, bool enabled, int left, int top, int right, int bottom, int clientWidth,
                int clientHeight);
