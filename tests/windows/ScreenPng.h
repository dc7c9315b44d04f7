#pragma once
// What the screen shows of a rectangle, saved as a PNG picture: what a player
// sees there, whichever windows lie on top.
#include <windows.h>

// Saves the `width` by `height` pixels of the screen at (`left`, `top`) to
// `path`; whether it was written.
bool SaveScreenPng(int left, int top, int width, int height, const wchar_t* path);
