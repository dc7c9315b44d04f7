// The fallback face's size and place in a label: a text whose ink lies within
// the label stays as it is; one that reaches beyond is moved, and made smaller
// only when it is taller than the label, the largest size that fits.
#include "TextFit.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {
// Ink that grows with the character height as a face's letters do: from
// `above` (negative: above the line's top) to `below` ems down.
InkRows Ink(int pixels, double above, double below)
{
    return {static_cast<int>(std::floor(above * pixels)), static_cast<int>(std::ceil(below * pixels))};
}
} // namespace

TEST(TextFit, TheInkEndsWithinTheLabelAtTheLargestSizeThatFits)
{
    struct Case {
        const char* name;
        int pixels, height;
        double above, below;
        int expectedPixels; // the size kept or chosen
        bool moved;
    } cases[] = {
        {"fits as it is", 15, 19, 0.1, 1.2, 15, false},
        {"reaches below the label, room above", 15, 19, 0.2, 1.3, 15, true},
        {"reaches above the label", 15, 19, -0.1, 1.1, 15, true},
        {"taller than the label", 15, 19, -0.1, 1.35, 12, true},
        {"cannot fit at half the size: half of it", 16, 4, -0.1, 1.35, 8, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TextFit fit = FitText(c.pixels, c.height, [&](int px) { return Ink(px, c.above, c.below); });
        EXPECT_EQ(fit.pixels, c.expectedPixels);
        EXPECT_EQ(fit.shift != 0, c.moved);
        const InkRows ink = Ink(fit.pixels, c.above, c.below);
        if (ink.bottom - ink.top <= c.height) {
            EXPECT_GE(ink.top + fit.shift, 0);
            EXPECT_LE(ink.bottom + fit.shift, c.height);
        }
    }
}

TEST(TextFit, TextWithoutInkIsLeftAlone)
{
    const TextFit fit = FitText(15, 19, [](int) { return InkRows{}; });
    EXPECT_EQ(fit.pixels, 15);
    EXPECT_EQ(fit.shift, 0);
}
