#include "Shape.h"

#include <algorithm>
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

// A picture drawn for a screen of another scale lies over fewer pixels of the
// form: a form pixel is cut only where every pixel of the picture it covers is
// transparent, so that nothing the player sees is cut away, and the
// background's silhouette keeps every form pixel that shows anything.
TEST(Shape, APictureDrawnAtAnotherScaleIsCutByTheFormPixelsItCovers)
{
    struct Case {
        const char* what;
        int percent;
        int clearColumns; // the picture's transparent columns from the left, all rows
        int width, height;
        std::vector<int> cutColumns; // form columns cut
        int formWidth;
    };
    const std::vector<Case> cases = {
        {"twice: two picture pixels per form pixel", 200, 4, 8, 4, {0, 1}, 4},
        {"twice, one form pixel half visible", 200, 3, 8, 4, {0}, 4},
        {"one and a half: form pixel 1 covers picture pixels 1 and 2", 150, 2, 6, 3, {0}, 4},
        {"one and a half, both covered clear", 150, 3, 6, 3, {0, 1}, 4},
        {"the form's own size", 100, 2, 4, 2, {0, 1}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RgbaImage picture(c.width, c.height, true, Argb(255, 9, 9, 9));
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.clearColumns; ++x)
                picture.SetPixel(x, y, Argb(0, 9, 9, 9));
        const std::vector<ShapeControl> controls = {
            {.bounds = {10, 10, 10 + c.formWidth, 12}, .isButton = true, .picture = &picture, .picturePercent = c.percent}};
        const PixelMask region = ForegroundRegion(20, 20, {}, controls);
        const PixelMask silhouette = Silhouette(picture, c.percent);
        EXPECT_EQ(silhouette.Width(), c.formWidth);
        for (int x = 0; x < c.formWidth; ++x) {
            const bool cut = std::find(c.cutColumns.begin(), c.cutColumns.end(), x) != c.cutColumns.end();
            EXPECT_EQ(region.Contains(10 + x, 10), !cut) << "column " << x;
            EXPECT_EQ(region.Contains(10 + x, 11), !cut) << "column " << x;
            EXPECT_EQ(silhouette.Contains(x, 0), !cut) << "column " << x;
        }
    }
}

} // namespace
