#pragma once
// The foreground window's shape and drag mask, from its controls in child order.
#include "PixelMask.h"
#include "RgbaImage.h"

#include <vector>

struct ShapeControl {
    Rect bounds;
    bool visible = true;
    int tag = 0;
    bool isButton = false;
    bool isBackground = false;
    const RgbaImage* picture = nullptr; // a button's picture on screen
    int picturePercent = 100; // the scale the picture is drawn at, of the form's size the bounds give
};

// Panel1's rectangle (hidden as it is), then every visible control but the
// background, each by exclusive-or, so that two overlapping controls leave a
// hole where they overlap; a button's fully transparent pixels are cut out when
// its picture has an alpha channel.
PixelMask ForegroundRegion(int width, int height, Rect panel1, const std::vector<ShapeControl>& controls);

// Where a press drags the window: the visible controls with a non-zero Tag that
// are not buttons (the labels and the progress bars of the shipped form).
PixelMask DragMask(int width, int height, const std::vector<ShapeControl>& controls);
