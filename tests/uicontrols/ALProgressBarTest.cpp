// Pixel tests of the image progress bar's composition, against the core.
#include "ProgressBarModel.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <ostream>
#include <string>

namespace {

const uint32_t kBackground = Rgb(10, 20, 30);
const uint32_t kPeak = Rgb(255, 0, 255);

RgbaImage Solid(int w, int h, uint32_t colour, bool alpha = true) { return RgbaImage(w, h, alpha, colour); }

// Every pixel of the bar differs from its neighbours and from the background, so
// a pixel of the buffer tells which pixel of the bar it came from.
RgbaImage BarImage(int w, int h)
{
    RgbaImage image(w, h, false);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.SetPixel(x, y, Rgb(x % 256, y % 256, 100 + x / 256));
    return image;
}

bool Inside(const Rect& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

// Checks every pixel: the peak's colour inside `peak`, the bar's own pixel
// inside `bar`, the background elsewhere. Returns the first mismatch.
std::string CheckComposition(const RgbaImage& buffer, const RgbaImage& barImage, const Rect& bar, const Rect& peak)
{
    for (int y = 0; y < buffer.height; ++y)
        for (int x = 0; x < buffer.width; ++x) {
            const uint32_t expected = Inside(peak, x, y) ? kPeak : Inside(bar, x, y) ? barImage.Pixel(x, y) : kBackground;
            const uint32_t got = buffer.Pixel(x, y);
            if (got != expected)
                return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") is " + std::to_string(got) +
                       ", expected " + std::to_string(expected);
        }
    return {};
}

struct Size {
    int w = 0, h = 0;
    bool Empty() const { return w <= 0 || h <= 0; }
};

// Left, top, right, bottom with right and bottom excluded.
Rect Ltrb(int left, int top, int right, int bottom) { return {left, top, right, bottom}; }

struct PaintCase {
    const char* name;
    TProgressDirection direction;
    int W, H;
    int64_t min, max, position;
    Size peakSize; // empty: no peak image
    int32_t peakX, peakY;
    Rect bar;  // the pixels copied from the bar
    Rect peak; // the rectangle the peak is drawn into
};

constexpr int64_t kI64Min = std::numeric_limits<int64_t>::min();
constexpr int64_t kI64Max = std::numeric_limits<int64_t>::max();

const PaintCase kPaintCases[] = {
    // total_progress: m = 37 * 566 / 100 = 209, the peak from 209 - 10 - 53 to 209 + 10 - 53.
    {"WorkedExample", pdLeftToRight, 566, 32, 0, 100, 37, {20, 10}, -53, 0, Ltrb(0, 0, 209, 32), Ltrb(146, 11, 166, 21)},
    {"OnePercent", pdLeftToRight, 566, 32, 0, 100, 1, {}, 0, 0, Ltrb(0, 0, 5, 32), {}},
    {"NinetyNinePercent", pdLeftToRight, 566, 32, 0, 100, 99, {}, 0, 0, Ltrb(0, 0, 560, 32), {}},
    {"Beyond32Bits", pdLeftToRight, 566, 32, 0, 5'000'000'000, 2'500'000'000, {20, 10}, 0, 0, Ltrb(0, 0, 283, 32),
     Ltrb(273, 11, 293, 21)},
    // The full 64-bit range: Position - Min and the product overflow 64 bits.
    {"WholeInt64Range", pdLeftToRight, 100, 20, kI64Min, kI64Max, 0, {}, 0, 0, Ltrb(0, 0, 50, 20), {}},
    {"NonZeroMin", pdLeftToRight, 100, 20, 50, 150, 100, {}, 0, 0, Ltrb(0, 0, 50, 20), {}},
    {"RightToLeft", pdRightToLeft, 100, 20, 0, 100, 10, {20, 10}, 0, 0, Ltrb(90, 0, 100, 20), Ltrb(80, 5, 100, 15)},
    {"BottomToTop", pdBottomToTop, 20, 32, 0, 32, 3, {10, 6}, 0, 0, Ltrb(0, 29, 20, 32), Ltrb(5, 26, 15, 32)},
    {"TopToBottom", pdTopToBottom, 20, 32, 0, 32, 16, {10, 6}, 2, -1, Ltrb(0, 0, 20, 16), Ltrb(7, 12, 17, 18)},
    {"PositionAtMin", pdLeftToRight, 100, 20, 0, 100, 0, {20, 10}, 0, 0, {}, {}},
    {"PositionBelowMin", pdLeftToRight, 100, 20, 0, 100, -5, {20, 10}, 0, 0, {}, {}},
    {"PositionAtMax", pdLeftToRight, 100, 20, 0, 100, 100, {20, 10}, 0, 0, Ltrb(0, 0, 100, 20), {}},
    {"PositionBeyondMax", pdBottomToTop, 20, 32, 0, 100, 1000, {10, 6}, 0, 0, Ltrb(0, 0, 20, 32), {}},
    {"MaxEqualsMin", pdLeftToRight, 100, 20, 50, 50, 60, {20, 10}, 0, 0, {}, {}},
    {"MaxBelowMin", pdLeftToRight, 100, 20, 100, 0, 50, {20, 10}, 0, 0, {}, {}},
    // An odd-sized peak gets a rectangle one pixel short along the bar: 5 -> 4.
    {"OddPeak", pdLeftToRight, 100, 20, 0, 100, 50, {5, 5}, 0, 0, Ltrb(0, 0, 50, 20), Ltrb(48, 7, 52, 12)},
    // A 12-pixel peak on a 5-pixel bar spans y = -3 .. 8; shifting it shows both ends.
    {"TallPeak", pdLeftToRight, 100, 5, 0, 100, 50, {4, 12}, 0, 0, Ltrb(0, 0, 50, 5), Ltrb(48, -3, 52, 8)},
    {"TallPeakUp", pdLeftToRight, 100, 5, 0, 100, 50, {4, 12}, 0, -4, Ltrb(0, 0, 50, 5), Ltrb(48, -7, 52, 4)},
    {"TallPeakDown", pdLeftToRight, 100, 5, 0, 100, 50, {4, 12}, 0, 4, Ltrb(0, 0, 50, 5), Ltrb(48, 1, 52, 12)},
    {"PeakFarOutside", pdLeftToRight, 100, 20, 0, 100, 50, {20, 10}, std::numeric_limits<int32_t>::max(), 0,
     Ltrb(0, 0, 50, 20), {}},
};

void PrintTo(const PaintCase& c, std::ostream* os) { *os << c.name; }

class PaintTest : public ::testing::TestWithParam<PaintCase> {};

TEST_P(PaintTest, ComposesBackgroundBarAndPeak)
{
    const PaintCase& c = GetParam();
    ProgressBarModel bar;
    const RgbaImage barImage = BarImage(c.W, c.H);
    bar.SetBackground(Solid(c.W, c.H, kBackground));
    bar.SetBar(barImage);
    if (!c.peakSize.Empty())
        bar.SetPeak(Solid(c.peakSize.w, c.peakSize.h, kPeak));
    bar.SetPeakX(c.peakX);
    bar.SetPeakY(c.peakY);
    bar.SetProgressDirection(c.direction);
    bar.SetMin(c.min);
    bar.SetMax(c.max);
    bar.SetPosition(c.position);

    ASSERT_EQ(bar.Buffer().width, c.W);
    ASSERT_EQ(bar.Buffer().height, c.H);
    EXPECT_EQ(CheckComposition(bar.Buffer(), barImage, c.bar, c.peak), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, PaintTest, ::testing::ValuesIn(kPaintCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ALProgressBar, NewControlHasTheDocumentedDefaults)
{
    ProgressBarModel bar;
    EXPECT_EQ(bar.Width(), 200);
    EXPECT_EQ(bar.Height(), 20);
    EXPECT_EQ(bar.Min(), 0);
    EXPECT_EQ(bar.Max(), 100);
    EXPECT_EQ(bar.Position(), 0);
    EXPECT_EQ(bar.Direction(), pdLeftToRight);
    EXPECT_EQ(bar.PeakOffsetX(), 0);
    EXPECT_EQ(bar.DecorationOffsetY(), 0);
    EXPECT_TRUE(bar.Background().IsNull());
}

TEST(ALProgressBar, EmptyBarImageSkipsTheCopy)
{
    ProgressBarModel bar;
    bar.SetBackground(Solid(50, 10, kBackground));
    bar.SetPeak(Solid(4, 4, kPeak));
    bar.SetPosition(50); // m = 25, peak 23..27
    EXPECT_EQ(CheckComposition(bar.Buffer(), RgbaImage(), {}, Ltrb(23, 3, 27, 7)), "");
}

TEST(ALProgressBar, PeakAndDecorationBlendByAlphaDecorationAlwaysDrawn)
{
    ProgressBarModel bar;
    bar.SetBackground(Solid(20, 8, kBackground));
    // Peak: left half fully transparent, right half opaque.
    RgbaImage peak(4, 4, true);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            peak.SetPixel(x, y, x < 2 ? Argb(0, 255, 0, 0) : kPeak);
    bar.SetPeak(peak);
    RgbaImage decoration(3, 1, true);
    decoration.SetPixel(0, 0, Argb(255, 0, 0, 255));
    decoration.SetPixel(1, 0, Argb(0, 0, 255, 0));
    decoration.SetPixel(2, 0, Argb(128, 210, 220, 230));
    bar.SetDecorX(15);
    bar.SetDecorY(6);
    bar.SetDecoration(decoration);

    // Position at Min: no bar, no peak, but the decoration.
    const RgbaImage& b = bar.Buffer();
    EXPECT_EQ(b.Pixel(15, 6), Rgb(0, 0, 255));
    EXPECT_EQ(b.Pixel(16, 6), kBackground);
    const uint32_t half = b.Pixel(17, 6);
    EXPECT_NEAR(RedOf(half), (210 + 10) / 2, 2);
    EXPECT_NEAR(GreenOf(half), (220 + 20) / 2, 2);
    EXPECT_NEAR(BlueOf(half), (230 + 30) / 2, 2);
    EXPECT_EQ(AlphaOf(half), 255);

    bar.SetPosition(50); // m = 10, peak 8..12, only 10..11 opaque
    EXPECT_EQ(bar.Buffer().Pixel(9, 3), kBackground);
    EXPECT_EQ(bar.Buffer().Pixel(10, 3), kPeak);
    EXPECT_EQ(bar.Buffer().Pixel(11, 3), kPeak);
    EXPECT_EQ(bar.Buffer().Pixel(15, 6), Rgb(0, 0, 255));
}

TEST(ALProgressBar, AnOddPeakIsScaledIntoItsShorterRectangle)
{
    ProgressBarModel bar;
    bar.SetBackground(Solid(20, 5, kBackground));
    // Five columns told apart by red; the rectangle is four wide.
    RgbaImage peak(5, 5, true);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x)
            peak.SetPixel(x, y, Rgb(50 * x, 1, 1));
    bar.SetPeak(peak);
    bar.SetPosition(50); // m = 10, peak from 8 to 12
    std::vector<int> reds;
    for (int x = 8; x < 12; ++x)
        reds.push_back(RedOf(bar.Buffer().Pixel(x, 2)));
    // Nearest pixel under each target pixel's centre: 5 / 4 steps.
    EXPECT_EQ(reds, (std::vector<int>{0, 50, 150, 200}));
}

TEST(ALProgressBar, SettersMakeBackgroundAndBarOpaqueAndBackgroundSizesTheControl)
{
    ProgressBarModel bar;
    int resizedW = -1, resizedH = -1;
    bar.onResized = [&](int w, int h) { resizedW = w, resizedH = h; };
    // Transparent pixels whose colour bytes must survive as they are.
    bar.SetBackground(Solid(661, 5, Argb(0, 200, 100, 50)));
    EXPECT_EQ(bar.Width(), 661);
    EXPECT_EQ(bar.Height(), 5);
    EXPECT_EQ(resizedW, 661);
    EXPECT_EQ(resizedH, 5);
    EXPECT_FALSE(bar.Background().alpha);
    EXPECT_EQ(bar.Background().Pixel(0, 0), Rgb(200, 100, 50));
    bar.SetBar(Solid(661, 5, Argb(7, 1, 2, 3)));
    EXPECT_FALSE(bar.Bar().alpha);
    bar.SetPosition(50);
    EXPECT_EQ(bar.Buffer().width, 661);
    EXPECT_EQ(bar.Buffer().Pixel(329, 2), Rgb(1, 2, 3));
    EXPECT_EQ(bar.Buffer().Pixel(330, 2), Rgb(200, 100, 50));

    // A smaller background shrinks the control as well.
    bar.SetBackground(Solid(30, 4, kBackground));
    EXPECT_EQ(bar.Buffer().width, 30);
    EXPECT_EQ(bar.Buffer().height, 4);

    // An empty one leaves nothing to draw, and nothing breaks.
    bar.SetBackground(RgbaImage());
    EXPECT_EQ(bar.Width(), 0);
    bar.SetPosition(70);
    EXPECT_TRUE(bar.Buffer().IsNull());
}

TEST(ALProgressBar, LoadedImagesAreUsedAsLoadedAndComposedOnTheNextRepaint)
{
    ProgressBarModel bar;
    bar.Resize(60, 6);
    bar.SetPosition(50);
    const RgbaImage before = bar.Buffer();

    bar.LoadBackground(Solid(661, 5, Argb(0, 200, 100, 50)));
    bar.LoadBar(Solid(60, 6, Argb(0, 9, 8, 7)));
    EXPECT_EQ(bar.Width(), 60) << "the form's size stays";
    EXPECT_TRUE(bar.Background().alpha);
    EXPECT_TRUE(bar.Bar().alpha);
    EXPECT_EQ(bar.Buffer(), before) << "nothing is painted until the next repaint";

    // The repaint composes what was loaded: the bar's colour bytes are copied
    // plainly; the transparent background lets the cleared buffer through.
    const RgbaImage& shown = bar.Composed();
    EXPECT_EQ(shown.Pixel(10, 3), Rgb(9, 8, 7));
    EXPECT_EQ(shown.Pixel(40, 3), Rgb(0, 0, 0));
}

TEST(ALProgressBar, EverySetterRepaintsAtOnceAlsoWithTheSameValue)
{
    using Setter = std::function<void(ProgressBarModel&)>;
    const std::pair<const char*, Setter> setters[] = {
        {"SetBackground", [](ProgressBarModel& b) { b.SetBackground(b.Background()); }},
        {"SetBar", [](ProgressBarModel& b) { b.SetBar(b.Bar()); }},
        {"SetPeak", [](ProgressBarModel& b) { b.SetPeak(b.Peak()); }},
        {"SetDecoration", [](ProgressBarModel& b) { b.SetDecoration(b.Decoration()); }},
        {"SetPeakX", [](ProgressBarModel& b) { b.SetPeakX(b.PeakOffsetX()); }},
        {"SetPeakY", [](ProgressBarModel& b) { b.SetPeakY(b.PeakOffsetY()); }},
        {"SetDecorX", [](ProgressBarModel& b) { b.SetDecorX(b.DecorationOffsetX()); }},
        {"SetDecorY", [](ProgressBarModel& b) { b.SetDecorY(b.DecorationOffsetY()); }},
        {"SetMin", [](ProgressBarModel& b) { b.SetMin(b.Min()); }},
        {"SetMax", [](ProgressBarModel& b) { b.SetMax(b.Max()); }},
        {"SetPosition", [](ProgressBarModel& b) { b.SetPosition(b.Position()); }},
        {"SetProgressDirection", [](ProgressBarModel& b) { b.SetProgressDirection(b.Direction()); }},
    };
    for (const auto& [name, set] : setters) {
        SCOPED_TRACE(name);
        ProgressBarModel bar;
        int painted = 0;
        bar.onPainted = [&] { ++painted; };
        bar.SetBackground(Solid(40, 6, kBackground));
        bar.SetBar(Solid(40, 6, Rgb(1, 1, 1)));
        bar.SetPosition(50);
        // A loaded image waits for the next paint; the setter must be that paint.
        bar.LoadBar(Solid(40, 6, Rgb(2, 2, 2)));
        ASSERT_EQ(bar.Buffer().Pixel(5, 3), Rgb(1, 1, 1));
        painted = 0;
        set(bar);
        EXPECT_EQ(bar.Buffer().Pixel(5, 3), Rgb(2, 2, 2));
        EXPECT_EQ(painted, 1);
    }
}

} // namespace
