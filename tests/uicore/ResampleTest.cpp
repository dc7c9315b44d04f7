#include "ImgBtnModel.h"
#include "Resample.h"

#include <gtest/gtest.h>

namespace {

TEST(Resample, SizesScaleToTheNearestPixel)
{
    const struct {
        int length, percent, scaled;
    } cases[] = {{930, 100, 930}, {930, 150, 1395}, {843, 150, 1265}, {843, 200, 1686}, {13, 125, 16}, {-53, 150, -80}};
    for (const auto& c : cases)
        EXPECT_EQ(Scaled(c.length, c.percent), c.scaled) << c.length << " at " << c.percent;
}

TEST(Resample, AveragesByAreaAndTransparentPixelsLendNoColour)
{
    // A red opaque half and a transparent green half become one pixel: half
    // transparent and red, not brown.
    RgbaImage picture(2, 1, true);
    picture.SetPixel(0, 0, Argb(255, 255, 0, 0));
    picture.SetPixel(1, 0, Argb(0, 0, 255, 0));
    const RgbaImage one = Resampled(picture, 1, 1);
    EXPECT_EQ(one.Pixel(0, 0), Argb(128, 255, 0, 0));
    // Doubled, every pixel keeps its own colour.
    const RgbaImage twice = Resampled(picture, 4, 2);
    EXPECT_EQ(twice.Pixel(1, 1), Argb(255, 255, 0, 0));
    EXPECT_EQ(AlphaOf(twice.Pixel(2, 0)), 0);
    // A picture without alpha stays opaque.
    RgbaImage opaque(3, 3, false, Rgb(10, 20, 30));
    EXPECT_EQ(Resampled(opaque, 5, 5).Pixel(4, 4), Rgb(10, 20, 30));
    EXPECT_TRUE(Resampled(RgbaImage(), 4, 4).IsNull());
}

TEST(Resample, AStripIsScaledFrameByFrameAndCutsIntoTheScaledFrames)
{
    // Three 2 x 2 frames, each one colour, stored as the cut reads them.
    const uint32_t colours[] = {Rgb(200, 10, 10), Rgb(10, 200, 10), Rgb(10, 10, 200)};
    RgbaImage strip(2, 6, true);
    for (int i = 0; i < 3; ++i)
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x)
                strip.SetPixel(x, i * 2 + y, i == 0 ? colours[0] : (colours[i] ^ colours[i - 1]) & 0x00ffffffu);
    const RgbaImage scaled = ResampledStrip(strip, 3, 4, 4);
    ASSERT_EQ(scaled.width, 4);
    ASSERT_EQ(scaled.height, 12);
    ImgBtnModel button;
    button.Resize(4, 4);
    button.SetFramesCount(3);
    button.SetUpPict(scaled);
    const auto& frames = button.Frames(TImgBtnState::Up);
    ASSERT_EQ(frames.size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(frames[static_cast<size_t>(i)]->Pixel(3, 3), colours[i]) << "frame " << i;
}

} // namespace
