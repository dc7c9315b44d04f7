// The Win32 face draws the core's pictures: run under Wine, it puts a composed
// progress bar and every frame of an animated button through GDI and compares
// what GDI holds afterwards with the core's own pixels. It also holds the
// core's rounding beside the system's MulDiv, and the core's masks beside the
// GDI regions made from them.
#include "FocusRing.h"
#include "Gdi.h"
#include "ImgBtnModel.h"
#include "ProgressBarModel.h"
#include "WicPng.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {
// Counted by Check over the whole run; main turns it into the exit code.
int failures = 0;

// A failed check is reported and counted but does not stop the run, so later checks still execute.
void Check(bool ok, const std::string& what)
{
    if (!ok) {
        ++failures;
        std::fprintf(stderr, "FAILED: %s\n", what.c_str());
    }
}

// A memory surface of the given size and colour, drawn on by f, read back.
template <typename F>
RgbaImage ThroughGdi(int width, int height, uint32_t fill, F f)
{
    HDC dc = CreateCompatibleDC(nullptr);
    void* bits = nullptr;
    HBITMAP bitmap = CreateDib(dc, RgbaImage(width, height, false, fill), &bits);
    // The previous bitmap is kept so that it can be put back: a bitmap still selected into a
    // device context cannot be deleted.
    HGDIOBJ old = SelectObject(dc, bitmap);
    f(dc);
    // GDI may batch drawing calls, so they are flushed before the pixels are read back.
    GdiFlush();
    SelectObject(dc, old);
    RgbaImage out = ReadDib(dc, bitmap, width, height);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return out;
}

void RoundingIsMulDivs()
{
    // Covers all 65536 pairs of channel and alpha values. The first mismatch ends the function, so
    // a wrong rounding prints one line instead of thousands.
    for (int a = 0; a < 256; ++a)
        for (int c = 0; c < 256; ++c)
            if (RoundedMulDiv(c, a, 255) != MulDiv(c, a, 255)) {
                Check(false, "MulDiv(" + std::to_string(c) + ", " + std::to_string(a) + ", 255)");
                return;
            }
    // Negative input and ties matter here: -7 * 3 / 2 is -10.5, which shows which way a half below
    // zero goes, while -128 and 1000 come out exact at -192 and 1500.
    for (int v : {-7, -128, 1000})
        Check(RoundedMulDiv(v, 3, 2) == MulDiv(v, 3, 2), "MulDiv with " + std::to_string(v));
}

void BarPaintsTheCoresBuffer()
{
    ProgressBarModel bar;
    RgbaImage background(566, 32, false), fill(566, 32, false), peak(20, 10, true, Argb(128, 255, 0, 255));
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 566; ++x) {
            // The two pictures carry their gradients in different channels, so a pixel taken from
            // the wrong picture or the wrong place tends to show. The largest y * 8 is 31 * 8 =
            // 248, which still fits a channel.
            background.SetPixel(x, y, Rgb(x % 256, y * 8, 40));
            fill.SetPixel(x, y, Rgb(200, x % 256, y * 8));
        }
    bar.SetBackground(background);
    bar.SetBar(fill);
    bar.SetPeak(peak);
    bar.SetPeakX(-53);
    bar.SetPosition(37);
    const RgbaImage& buffer = bar.Buffer();
    const RgbaImage shown = ThroughGdi(566, 32, Rgb(0, 0, 0), [&](HDC dc) { DrawOpaque(dc, 0, 0, buffer); });
    int differing = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 566; ++x)
            differing += (shown.Pixel(x, y) & 0xffffff) != (buffer.Pixel(x, y) & 0xffffff);
    Check(differing == 0, "bar: " + std::to_string(differing) + " pixels differ");
}

void ButtonFramesBlendAsTheCoreDoes()
{
    ImgBtnModel button;
    button.Resize(6, 4);
    button.SetFramesCount(3);
    // Three frames with the top frame's alpha: opaque, half and fully transparent columns.
    RgbaImage strip(6, 12, true);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 6; ++x) {
            const int alpha = x < 2 ? 255 : x < 4 ? 128 : 0;
            // Rows 0 to 3 hold real colours; the rows below hold the XOR difference from the frame
            // before. At x = 1, the first row of the second frame stores (2, 8, 5) over (30, 60,
            // 90), which gives (28, 52, 95). The alpha of 77 in the lower rows must not show, as
            // the frames take theirs from the top one.
            strip.SetPixel(x, y, y < 4 ? Argb(alpha, 30 * x, 60, 90 + y) : Argb(77, 1 + x, 2 * y, 5));
        }
    button.SetUpPict(strip);
    Check(button.Frames(TImgBtnState::Up).size() == 3, "button: three frames");
    for (int tick = 0; tick < 3; ++tick) {
        // The timer runs before the picture is fetched, so each pass compares the frame that this
        // tick has brought up.
        button.OnTimer();
        const RgbaImage& frame = button.Picture();
        RgbaImage expected(6, 4, false, Rgb(255, 255, 255));
        // The target rectangle has the frame's own size, so nothing is scaled: this is the core's
        // blend over white, the same ground that the GDI surface starts with.
        DrawScaled(expected, frame, {0, 0, 6, 4});
        const RgbaImage shown = ThroughGdi(6, 4, Rgb(255, 255, 255), [&](HDC dc) { DrawBlended(dc, 0, 0, frame); });
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 6; ++x) {
                const uint32_t e = expected.Pixel(x, y), s = shown.Pixel(x, y);
                // GDI blends premultiplied pixels: one step of rounding either way.
                const bool within = std::abs(RedOf(e) - RedOf(s)) <= 1 && std::abs(GreenOf(e) - GreenOf(s)) <= 1 &&
                                  std::abs(BlueOf(e) - BlueOf(s)) <= 1;
                Check(within, "button frame " + std::to_string(tick) + " pixel " + std::to_string(x) + "," +
                                std::to_string(y) + ": " + std::to_string(s) + " vs " + std::to_string(e));
            }
    }
}

void TheFocusRingShowsOverWhateverLiesBeneath()
{
    // A round-cornered button: transparent corners, a half transparent glow, an opaque middle.
    RgbaImage picture(12, 12, true, Argb(255, 200, 120, 40));
    // The two outermost pixels on each side alternate between alpha 0 and 60, by whether x + y is
    // odd or even; the 8 x 8 middle stays opaque.
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x)
            if (x < 2 || y < 2 || x > 9 || y > 9)
                picture.SetPixel(x, y, Argb((x + y) % 2 ? 0 : 60, 200, 120, 40));
    // One colour alone could vanish against a similar ground, so both ring colours must show over
    // white and over black.
    for (uint32_t beneath : {Rgb(255, 255, 255), Rgb(0, 0, 0)}) {
        const RgbaImage shown =
            ThroughGdi(12, 12, beneath, [&](HDC dc) { DrawBlended(dc, 0, 0, WithFocusRing(picture)); });
        int light = 0, dark = 0;
        // Only the opaque middle is counted. There the ground does not mix in, so the ring's
        // colours can be compared exactly.
        for (int y = 2; y < 10; ++y)
            for (int x = 2; x < 10; ++x) {
                light += (shown.Pixel(x, y) & 0xffffff) == (kFocusRingLight & 0xffffff);
                dark += (shown.Pixel(x, y) & 0xffffff) == (kFocusRingDark & 0xffffff);
            }
        Check(light > 0 && dark > 0, "focus ring over " + std::to_string(beneath) + ": " + std::to_string(light) +
                                         " light, " + std::to_string(dark) + " dark pixels");
    }
}

void RegionsHoldTheMasksPixels()
{
    // XOR clears the 4 x 2 overlap of the first two rectangles, so the region must reproduce a
    // hole. Right and bottom edges are exclusive, which makes the third rectangle a single pixel.
    // In all, 40 + 32 - 16 + 1 = 57 pixels are set.
    PixelMask mask(40, 30);
    mask.XorRect({2, 2, 12, 6});
    mask.XorRect({8, 4, 16, 8});
    mask.XorRect({20, 20, 21, 21});
    HRGN region = ToRegion(mask);
    Check(region != nullptr, "region made");
    int differing = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            differing += (PtInRegion(region, x, y) != FALSE) != mask.Contains(x, y);
    Check(differing == 0, "region: " + std::to_string(differing) + " pixels differ");
    // The caller owns the region that ToRegion returns and has to delete it.
    DeleteObject(region);
}

void WicReadsPngAndRefusesOtherBytes()
{
    // A 1 x 1 picture with an alpha channel: colour (10, 20, 30), alpha 128.
    static const unsigned char png[] = {
        0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
        0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00, 0x00, 0x00,
        0x0d, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xe0, 0x12, 0x91, 0x6b, 0x00, 0x00, 0x01, 0x25, 0x00, 0xbd,
        0xee, 0x46, 0x39, 0x1e, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
    RgbaImage image;
    // The length is passed explicitly because the data contains zero bytes, which would end a C
    // string early.
    Check(DecodePng(std::string_view(reinterpret_cast<const char*>(png), sizeof png), image), "PNG decoded");
    // Premultiplied output would read about (5, 10, 15) instead of (10, 20, 30), so this tells the
    // two forms apart.
    Check(image.width == 1 && image.height == 1 && image.alpha && image.Pixel(0, 0) == Argb(128, 10, 20, 30),
          "PNG is 1 x 1 with straight alpha");
    Check(!DecodePng("not a picture", image), "garbage refused");
}
} // namespace

int main()
{
    // WIC is reached through COM, so COM has to be initialised on this thread before the PNG check
    // and released only after it.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    RoundingIsMulDivs();
    BarPaintsTheCoresBuffer();
    ButtonFramesBlendAsTheCoreDoes();
    RegionsHoldTheMasksPixels();
    TheFocusRingShowsOverWhateverLiesBeneath();
    WicReadsPngAndRefusesOtherBytes();
    CoUninitialize();
    std::printf("%s\n", failures ? "FAILED" : "PASSED");
    // The count is reduced to 0 or 1, so a large number of failures cannot be cut down to a zero
    // exit status.
    return failures ? 1 : 0;
}
