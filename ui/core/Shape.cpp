/*
 * Turns the list of controls into two window masks, one by toggling rectangles and one by filling
 * them.
 */
#include "Shape.h"

PixelMask ForegroundRegion(int width, int height, Rect panel1, const std::vector<ShapeControl>& controls)
{
    PixelMask region(width, height);
    region.XorRect(panel1);
    for (const ShapeControl& c : controls) {
        if (!c.visible || c.isBackground)
            continue;
        // The transparent pixels of a button are toggled a second time just below, which clears
        // them again where no other control overlaps.
        region.XorRect(c.bounds);
        if (c.isButton && c.picture && !c.picture->IsNull() && c.picture->alpha)
            region.XorTransparentPixels(*c.picture, static_cast<int>(c.bounds.left), static_cast<int>(c.bounds.top),
                                        c.picturePercent);
    }
    return region;
}

PixelMask DragMask(int width, int height, const std::vector<ShapeControl>& controls)
{
    PixelMask mask(width, height);
    for (const ShapeControl& c : controls)
        if (c.visible && c.tag != 0 && !c.isButton)
            mask.FillRect(c.bounds);
    return mask;
}
