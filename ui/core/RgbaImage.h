#pragma once
// A picture as both window faces and the controls' composition see it: 8-bit
// colour and alpha per pixel, stored as 0xAARRGGBB words (the byte order of a
// 32-bit DIB and of QImage's ARGB32 on little-endian machines, so a face can
// show the pixels without converting them). Colour is not premultiplied.
#include <cstddef>
#include <cstdint>
#include <vector>

constexpr uint32_t Argb(int a, int r, int g, int b)
{
    return (static_cast<uint32_t>(a & 0xff) << 24) | (static_cast<uint32_t>(r & 0xff) << 16) |
           (static_cast<uint32_t>(g & 0xff) << 8) | static_cast<uint32_t>(b & 0xff);
}
constexpr uint32_t Rgb(int r, int g, int b) { return Argb(255, r, g, b); }
constexpr int AlphaOf(uint32_t p) { return static_cast<int>(p >> 24); }
constexpr int RedOf(uint32_t p) { return static_cast<int>((p >> 16) & 0xff); }
constexpr int GreenOf(uint32_t p) { return static_cast<int>((p >> 8) & 0xff); }
constexpr int BlueOf(uint32_t p) { return static_cast<int>(p & 0xff); }

struct RgbaImage {
    int width = 0;
    int height = 0;
    // The picture has an alpha channel. Without one every alpha byte is 255.
    bool alpha = false;
    std::vector<uint32_t> pixels; // rows from the top, width words each

    RgbaImage() = default;
    RgbaImage(int w, int h, bool withAlpha, uint32_t fill = Argb(255, 0, 0, 0));

    bool IsNull() const { return width <= 0 || height <= 0; }
    uint32_t Pixel(int x, int y) const { return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)]; }
    void SetPixel(int x, int y, uint32_t p) { pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] = p; }
    uint32_t* Row(int y) { return pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(width); }
    const uint32_t* Row(int y) const { return pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(width); }
    void Fill(uint32_t p);
    // The top-left w x h pixels (clipped to the picture), alpha included.
    RgbaImage Top(int w, int h) const;

    bool operator==(const RgbaImage& o) const
    {
        return width == o.width && height == o.height && alpha == o.alpha && pixels == o.pixels;
    }
};

// a * b / c rounded to the nearest integer (halves away from zero), as the
// Win32 MulDiv that the premultiplication is defined with.
int RoundedMulDiv(int a, int b, int c);

// The colour bytes kept, the alpha channel dropped: every pixel opaque.
RgbaImage WithoutAlpha(const RgbaImage& image);

// Colour multiplied by alpha with RoundedMulDiv, alpha kept: what a layered window shows.
RgbaImage Premultiplied(const RgbaImage& image);

// A rectangle given by its left, top, right and bottom edges (right and bottom excluded).
struct Rect {
    int64_t left = 0, top = 0, right = 0, bottom = 0;
    bool Empty() const { return right <= left || bottom <= top; }
};

// Draws src scaled into r of dst, blending by src's alpha (nearest pixel;
// everything outside dst is clipped). dst's alpha is left as it was.
void DrawScaled(RgbaImage& dst, const RgbaImage& src, Rect r);

// Copies the colour bytes of src's rectangle r to the same place of dst,
// without blending; dst's alpha is left as it was.
void CopyColour(RgbaImage& dst, const RgbaImage& src, Rect r);
