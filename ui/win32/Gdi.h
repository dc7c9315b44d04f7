#pragma once
// The core's pictures and masks in GDI: device-independent bitmaps, drawing a
// control's picture, window regions, and the layered background window.
#include "PixelMask.h"
#include "RgbaImage.h"

#include "Win32.h"

// A top-down 32-bit DIB section holding the picture's pixels (as they are:
// premultiply first where GDI expects it); bits receives its pixel memory.
HBITMAP CreateDib(HDC dc, const RgbaImage& image, void** bits);

// Copies an opaque picture (a progress bar's composed buffer) to dc at (x, y).
void DrawOpaque(HDC dc, int x, int y, const RgbaImage& image);

// Draws a picture to dc at (x, y), blended by its alpha where it has one (a
// button's picture over what the window shows beneath it).
void DrawBlended(HDC dc, int x, int y, const RgbaImage& image);

// Draws the part of a bitmap made by CreateDib that `to` covers, from (fromX,
// fromY) of the bitmap: blended when it carries premultiplied alpha, copied otherwise.
void DrawDibPart(HDC dc, const RECT& to, HBITMAP bitmap, int fromX, int fromY, bool alpha);

// The mask as a GDI region (the caller owns it, or hands it to SetWindowRgn).
HRGN ToRegion(const PixelMask& mask);

// Shows a picture as the layered window's content: premultiplied by alpha with
// MulDiv, put on screen with UpdateLayeredWindow (per-pixel alpha, ULW_ALPHA).
bool ShowLayered(HWND window, const RgbaImage& picture);

// Reads the pixels of a DIB section back (for tests and screenshots).
RgbaImage ReadDib(HDC dc, HBITMAP bitmap, int width, int height);
