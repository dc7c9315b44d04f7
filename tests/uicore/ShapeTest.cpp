#include "Shape.h"

#include <gtest/gtest.h>

namespace {

// The mask rebuilt from its rectangles: Rects() must describe exactly the set pixels.
PixelMask FromRects(const PixelMask& m)
{
    PixelMask out(m.Width(), m.Height());
    for (const Rect& r : m.Rects())
        out.XorRect(r); // an overlap between rectangles would show up as a hole
    return out;
}

TEST(Shape, OverlapsDropOutTransparentButtonPixelsAreCutAndHiddenControlsAddNothing)
{
    RgbaImage picture(4, 4, true, Argb(255, 1, 2, 3));
    picture.SetPixel(0, 0, Argb(0, 1, 2, 3));
    picture.SetPixel(3, 3, Argb(0, 1, 2, 3));
    const std::vector<ShapeControl> controls = {
        {.bounds = {0, 0, 40, 30}, .isBackground = true},
        {.bounds = {2, 2, 12, 6}, .tag = 1},             // a label
        {.bounds = {8, 4, 16, 8}, .tag = 1},             // overlaps the label at 8..12 x 4..6
        {.bounds = {20, 20, 24, 24}, .isButton = true, .picture = &picture},
        {.bounds = {30, 2, 34, 6}, .visible = false, .tag = 1},
        {.bounds = {38, 28, 60, 50}, .tag = 1},          // reaches outside the client area
    };
    const PixelMask region = ForegroundRegion(40, 30, {0, 25, 5, 27}, controls);
    EXPECT_TRUE(region.Contains(1, 26)) << "Panel1 counts although hidden";
    EXPECT_TRUE(region.Contains(3, 3));
    EXPECT_FALSE(region.Contains(9, 5)) << "overlap";
    EXPECT_TRUE(region.Contains(14, 7));
    EXPECT_FALSE(region.Contains(20, 20)) << "transparent button pixel";
    EXPECT_FALSE(region.Contains(23, 23));
    EXPECT_TRUE(region.Contains(21, 20));
    EXPECT_FALSE(region.Contains(31, 3)) << "hidden";
    EXPECT_FALSE(region.Contains(25, 15)) << "the background adds nothing";
    EXPECT_TRUE(region.Contains(39, 29));
    EXPECT_EQ(FromRects(region), region);

    const PixelMask drag = DragMask(40, 30, controls);
    EXPECT_TRUE(drag.Contains(9, 5)) << "labels drag, also where they overlap";
    EXPECT_FALSE(drag.Contains(21, 21)) << "buttons click";
    EXPECT_FALSE(drag.Contains(31, 3));
    EXPECT_EQ(FromRects(drag), drag);
}

TEST(Shape, TheBackgroundsSilhouetteAndItsPremultipliedPixels)
{
    RgbaImage picture(3, 2, true, Argb(255, 200, 100, 50));
    picture.SetPixel(0, 0, Argb(0, 200, 100, 50));
    picture.SetPixel(1, 0, Argb(128, 255, 3, 1));
    const PixelMask shape = Silhouette(picture);
    EXPECT_FALSE(shape.Contains(0, 0));
    EXPECT_TRUE(shape.Contains(1, 0));
    EXPECT_EQ(FromRects(shape), shape);
    const RgbaImage pre = Premultiplied(picture);
    // MulDiv rounds to the nearest: 255 * 128 / 255 = 128, 3 * 128 / 255 = 1.506 -> 2, 1 * 128 / 255 = 0.502 -> 1.
    EXPECT_EQ(pre.Pixel(1, 0), Argb(128, 128, 2, 1));
    EXPECT_EQ(pre.Pixel(0, 0), Argb(0, 0, 0, 0));
    EXPECT_EQ(pre.Pixel(2, 1), Argb(255, 200, 100, 50));
}

} // namespace
