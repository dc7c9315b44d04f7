#include "ALProgressBar.h"

#include <QImage>
#include <QPixmap>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <limits>
#include <string>

namespace {

const QRgb kBackground = qRgb(10, 20, 30);
const QRgb kPeak = qRgb(255, 0, 255);

QImage Solid(int w, int h, QRgb colour, QImage::Format format = QImage::Format_ARGB32)
{
    QImage image(w, h, format);
    image.fill(colour);
    return image;
}

// Every pixel of the bar differs from its neighbours and from the background, so
// a pixel of the buffer tells which pixel of the bar it came from.
QImage BarImage(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgb(x % 256, y % 256, 100 + x / 256));
    return image;
}

// Left, top, right, bottom with right and bottom excluded.
QRect Ltrb(int left, int top, int right, int bottom)
{
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

// Checks every pixel: the peak's colour inside `peak`, the bar's own pixel
// inside `bar`, the background elsewhere. Returns the first mismatch.
std::string CheckComposition(const QImage& buffer, const QImage& barImage, const QRect& bar, const QRect& peak)
{
    for (int y = 0; y < buffer.height(); ++y)
        for (int x = 0; x < buffer.width(); ++x) {
            const QRgb expected = peak.contains(x, y) ? kPeak : bar.contains(x, y) ? barImage.pixel(x, y) : kBackground;
            const QRgb got = buffer.pixel(x, y) | 0xff000000u;
            if (got != expected)
                return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") is " + std::to_string(got) +
                       ", expected " + std::to_string(expected);
        }
    return {};
}

struct PaintCase {
    const char* name;
    TProgressDirection direction;
    int W, H;
    int64_t min, max, position;
    QSize peakSize; // empty: no peak image
    int32_t peakX, peakY;
    QRect bar;  // the pixels copied from the bar
    QRect peak; // the rectangle the peak is drawn into, before clipping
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
    TALProgressBar bar;
    const QImage barImage = BarImage(c.W, c.H);
    bar.SetBackground(Solid(c.W, c.H, kBackground));
    bar.SetBar(barImage);
    if (!c.peakSize.isEmpty())
        bar.SetPeak(Solid(c.peakSize.width(), c.peakSize.height(), kPeak));
    bar.SetPeakX(c.peakX);
    bar.SetPeakY(c.peakY);
    bar.SetProgressDirection(c.direction);
    bar.SetMin(c.min);
    bar.SetMax(c.max);
    bar.SetPosition(c.position);

    ASSERT_EQ(bar.Buffer().size(), QSize(c.W, c.H));
    EXPECT_EQ(CheckComposition(bar.Buffer(), barImage, c.bar, c.peak & bar.Buffer().rect()), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, PaintTest, ::testing::ValuesIn(kPaintCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ALProgressBar, NewControlHasTheDocumentedDefaults)
{
    TALProgressBar bar;
    EXPECT_EQ(bar.size(), QSize(200, 20));
    EXPECT_EQ(bar.Min(), 0);
    EXPECT_EQ(bar.Max(), 100);
    EXPECT_EQ(bar.Position(), 0);
    EXPECT_EQ(bar.Direction(), pdLeftToRight);
    EXPECT_EQ(bar.PeakOffsetX(), 0);
    EXPECT_EQ(bar.DecorationOffsetY(), 0);
    EXPECT_TRUE(bar.Background().isNull());
}

TEST(ALProgressBar, EmptyBarImageSkipsTheCopy)
{
    TALProgressBar bar;
    bar.SetBackground(Solid(50, 10, kBackground));
    bar.SetPeak(Solid(4, 4, kPeak));
    bar.SetPosition(50); // m = 25, peak 23..27
    EXPECT_EQ(CheckComposition(bar.Buffer(), QImage(), {}, Ltrb(23, 3, 27, 7)), "");
}

TEST(ALProgressBar, PeakAndDecorationBlendByAlphaDecorationAlwaysDrawn)
{
    TALProgressBar bar;
    bar.SetBackground(Solid(20, 8, kBackground));
    // Peak: left half fully transparent, right half opaque.
    QImage peak(4, 4, QImage::Format_ARGB32);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            peak.setPixel(x, y, x < 2 ? qRgba(255, 0, 0, 0) : kPeak);
    bar.SetPeak(peak);
    QImage decoration(3, 1, QImage::Format_ARGB32);
    decoration.setPixel(0, 0, qRgba(0, 0, 255, 255));
    decoration.setPixel(1, 0, qRgba(0, 255, 0, 0));
    decoration.setPixel(2, 0, qRgba(210, 220, 230, 128));
    bar.SetDecorX(15);
    bar.SetDecorY(6);
    bar.SetDecoration(decoration);

    // Position at Min: no bar, no peak, but the decoration.
    const QImage& b = bar.Buffer();
    EXPECT_EQ(b.pixel(15, 6), qRgb(0, 0, 255));
    EXPECT_EQ(b.pixel(16, 6), kBackground);
    const QRgb half = b.pixel(17, 6);
    EXPECT_NEAR(qRed(half), (210 + 10) / 2, 2);
    EXPECT_NEAR(qGreen(half), (220 + 20) / 2, 2);
    EXPECT_NEAR(qBlue(half), (230 + 30) / 2, 2);

    bar.SetPosition(50); // m = 10, peak 8..12, only 10..11 opaque
    EXPECT_EQ(bar.Buffer().pixel(9, 3), kBackground);
    EXPECT_EQ(bar.Buffer().pixel(10, 3), kPeak);
    EXPECT_EQ(bar.Buffer().pixel(11, 3), kPeak);
    EXPECT_EQ(bar.Buffer().pixel(15, 6), qRgb(0, 0, 255));
}

TEST(ALProgressBar, SettersMakeBackgroundAndBarOpaqueAndBackgroundSizesTheControl)
{
    TALProgressBar bar;
    // Transparent pixels whose colour bytes must survive as they are.
    const QImage background = Solid(661, 5, qRgba(200, 100, 50, 0));
    const QImage barImage = Solid(661, 5, qRgba(1, 2, 3, 7));
    bar.SetBackground(background);
    EXPECT_EQ(bar.size(), QSize(661, 5));
    EXPECT_FALSE(bar.Background().hasAlphaChannel());
    EXPECT_EQ(bar.Background().pixel(0, 0), qRgb(200, 100, 50));
    bar.SetBar(barImage);
    EXPECT_FALSE(bar.Bar().hasAlphaChannel());
    bar.SetPosition(50);
    EXPECT_EQ(bar.Buffer().size(), QSize(661, 5));
    EXPECT_EQ(bar.Buffer().pixel(329, 2), qRgb(1, 2, 3));
    EXPECT_EQ(bar.Buffer().pixel(330, 2), qRgb(200, 100, 50));

    // A smaller background shrinks the control as well.
    bar.SetBackground(Solid(30, 4, kBackground));
    EXPECT_EQ(bar.size(), QSize(30, 4));
    EXPECT_EQ(bar.Buffer().size(), QSize(30, 4));

    // An empty one leaves nothing to draw, and nothing breaks.
    bar.SetBackground(QImage());
    EXPECT_EQ(bar.size(), QSize(0, 0));
    bar.SetPosition(70);
    EXPECT_TRUE(bar.Buffer().isNull());
}

TEST(ALProgressBar, LoadedImagesAreUsedAsLoadedAndComposedOnTheNextRepaint)
{
    TALProgressBar bar;
    bar.resize(60, 6);
    bar.SetPosition(50);
    const QImage before = bar.Buffer();

    bar.LoadBackground(Solid(661, 5, qRgba(200, 100, 50, 0)));
    bar.LoadBar(Solid(60, 6, qRgba(9, 8, 7, 0)));
    EXPECT_EQ(bar.size(), QSize(60, 6)) << "the form's size stays";
    EXPECT_TRUE(bar.Background().hasAlphaChannel());
    EXPECT_TRUE(bar.Bar().hasAlphaChannel());
    EXPECT_EQ(bar.Buffer(), before) << "nothing is painted until the next repaint";

    // The screen copy composes what was loaded: the bar's colour bytes are
    // copied plainly; the transparent background lets the cleared buffer through.
    bar.show();
    const QImage shot = bar.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(bar.Buffer().pixel(10, 3), qRgb(9, 8, 7));
    EXPECT_EQ(bar.Buffer().pixel(40, 3), qRgb(0, 0, 0));
    EXPECT_EQ(shot, bar.Buffer());
}

TEST(ALProgressBar, EverySetterRepaintsAtOnceAlsoWithTheSameValue)
{
    using Setter = std::function<void(TALProgressBar&)>;
    const std::pair<const char*, Setter> setters[] = {
        {"SetBackground", [](TALProgressBar& b) { b.SetBackground(b.Background()); }},
        {"SetBar", [](TALProgressBar& b) { b.SetBar(b.Bar()); }},
        {"SetPeak", [](TALProgressBar& b) { b.SetPeak(b.Peak()); }},
        {"SetDecoration", [](TALProgressBar& b) { b.SetDecoration(b.Decoration()); }},
        {"SetPeakX", [](TALProgressBar& b) { b.SetPeakX(b.PeakOffsetX()); }},
        {"SetPeakY", [](TALProgressBar& b) { b.SetPeakY(b.PeakOffsetY()); }},
        {"SetDecorX", [](TALProgressBar& b) { b.SetDecorX(b.DecorationOffsetX()); }},
        {"SetDecorY", [](TALProgressBar& b) { b.SetDecorY(b.DecorationOffsetY()); }},
        {"SetMin", [](TALProgressBar& b) { b.SetMin(b.Min()); }},
        {"SetMax", [](TALProgressBar& b) { b.SetMax(b.Max()); }},
        {"SetPosition", [](TALProgressBar& b) { b.SetPosition(b.Position()); }},
        {"SetProgressDirection", [](TALProgressBar& b) { b.SetProgressDirection(b.Direction()); }},
        {"IProgressBar::SetPosition",
         [](TALProgressBar& b) { static_cast<IProgressBar&>(b).SetPosition(b.Position()); }},
        {"IProgressBar::SetMax", [](TALProgressBar& b) { static_cast<IProgressBar&>(b).SetMax(b.Max()); }},
    };
    for (const auto& [name, set] : setters) {
        SCOPED_TRACE(name);
        TALProgressBar bar;
        bar.SetBackground(Solid(40, 6, kBackground));
        bar.SetBar(Solid(40, 6, qRgb(1, 1, 1)));
        bar.SetPosition(50);
        // A loaded image waits for the next paint; the setter must be that paint.
        bar.LoadBar(Solid(40, 6, qRgb(2, 2, 2)));
        ASSERT_EQ(bar.Buffer().pixel(5, 3), qRgb(1, 1, 1));
        set(bar);
        EXPECT_EQ(bar.Buffer().pixel(5, 3), qRgb(2, 2, 2));
    }
}

} // namespace
