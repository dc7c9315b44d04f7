/*
 * Builds pictures and combines them pixel by pixel in memory. The functions that return a picture
 * leave their argument untouched, while the two drawing functions write into dst in place, clip to
 * it first and keep its alpha bytes. DrawScaled picks one source pixel for each target pixel and
 * hands it to Blend only when the source has an alpha channel.
 */
#include "RgbaImage.h"

#include <algorithm>

// Negative sizes become 0. The pixel count comes from the clamped members, which works because
// width and height are declared before pixels; a raw negative size would convert to a huge count.
RgbaImage::RgbaImage(int w, int h, bool withAlpha, uint32_t fill)
    : width(w > 0 ? w : 0), height(h > 0 ? h : 0), alpha(withAlpha),
      pixels(static_cast<size_t>(width) * static_cast<size_t>(height), fill)
{
}

void RgbaImage::Fill(uint32_t p) { std::fill(pixels.begin(), pixels.end(), p); }

RgbaImage RgbaImage::Top(int w, int h) const
{
    w = std::clamp(w, 0, width);
    h = std::clamp(h, 0, height);
    RgbaImage out(w, h, alpha);
    for (int y = 0; y < h; ++y)
        std::copy(Row(y), Row(y) + w, out.Row(y));
    return out;
}

int RoundedMulDiv(int a, int b, int c)
{
    if (c == 0)
        return -1;
    // Halves round away from zero.
    const int64_t p = static_cast<int64_t>(a) * b;
    // c is widened before it is negated, since the lowest int has no positive counterpart in an
    // int.
    const int64_t ap = p < 0 ? -p : p, ac = c < 0 ? -static_cast<int64_t>(c) : c;
    // Half the divisor is added to the magnitude and the sign put back afterwards: 5 * 1 / 2 gives
    // (5 + 1) / 2 = 3, and -5 gives -3.
    const int64_t q = (ap + ac / 2) / ac;
    return static_cast<int>((p < 0) != (c < 0) ? -q : q);
}

RgbaImage WithoutAlpha(const RgbaImage& image)
{
    RgbaImage out = image;
    out.alpha = false;
    for (uint32_t& p : out.pixels)
        p |= 0xff000000u;
    return out;
}

RgbaImage Premultiplied(const RgbaImage& image)
{
    RgbaImage out = image;
    for (uint32_t& p : out.pixels) {
        const int a = AlphaOf(p);
        p = Argb(a, RoundedMulDiv(RedOf(p), a, 255), RoundedMulDiv(GreenOf(p), a, 255), RoundedMulDiv(BlueOf(p), a, 255));
    }
    return out;
}

namespace {
inline uint32_t Blend(uint32_t under, uint32_t over)
{
    const int a = AlphaOf(over);
    if (a == 255)
        return (under & 0xff000000u) | (over & 0x00ffffffu);
    if (a == 0)
        return under;
    // The 127 rounds to nearest: s = 100 over d = 0 at a = 129 gives 13027 / 255 = 51, where plain
    // division would give 50.
    auto mix = [a](int d, int s) { return (s * a + d * (255 - a) + 127) / 255; };
    return (under & 0xff000000u) |
           (Argb(0, mix(RedOf(under), RedOf(over)), mix(GreenOf(under), GreenOf(over)), mix(BlueOf(under), BlueOf(over))));
}
} // namespace

void DrawScaled(RgbaImage& dst, const RgbaImage& src, Rect r)
{
    if (src.IsNull() || dst.IsNull() || r.Empty())
        return;
    const int64_t x0 = std::max<int64_t>(r.left, 0), x1 = std::min<int64_t>(r.right, dst.width);
    const int64_t y0 = std::max<int64_t>(r.top, 0), y1 = std::min<int64_t>(r.bottom, dst.height);
    if (x0 >= x1 || y0 >= y1)
        return;
    const int64_t rw = r.right - r.left, rh = r.bottom - r.top;
    for (int64_t y = y0; y < y1; ++y) {
        // The source pixel under the centre of the target pixel.
        const int64_t sy = ((y - r.top) * 2 + 1) * src.height / (rh * 2);
        const uint32_t* from = src.Row(static_cast<int>(sy));
        uint32_t* to = dst.Row(static_cast<int>(y));
        for (int64_t x = x0; x < x1; ++x) {
            // Measured from r.left, not the clipped x0, so a partly hidden picture keeps its
            // scale. Two source columns over four target ones give columns 0, 0, 1, 1.
            const int64_t sx = ((x - r.left) * 2 + 1) * src.width / (rw * 2);
            to[x] = src.alpha ? Blend(to[x], from[sx]) : ((to[x] & 0xff000000u) | (from[sx] & 0x00ffffffu));
        }
    }
}

void CopyColour(RgbaImage& dst, const RgbaImage& src, Rect r)
{
    // Both pictures share coordinates here, so r is clipped to both; an empty overlap simply runs
    // no loop.
    const int64_t x0 = std::max<int64_t>({r.left, 0}), x1 = std::min<int64_t>({r.right, dst.width, src.width});
    const int64_t y0 = std::max<int64_t>({r.top, 0}), y1 = std::min<int64_t>({r.bottom, dst.height, src.height});
    for (int64_t y = y0; y < y1; ++y) {
        const uint32_t* from = src.Row(static_cast<int>(y));
        uint32_t* to = dst.Row(static_cast<int>(y));
        for (int64_t x = x0; x < x1; ++x)
            to[x] = (to[x] & 0xff000000u) | (from[x] & 0x00ffffffu);
    }
}
