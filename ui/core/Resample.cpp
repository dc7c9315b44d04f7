/*
 * Resizes pictures by averaging the source area under each output pixel, weighted by alpha. Strips
 * of frames stored as XOR differences are decoded frame by frame, resized in full colour and
 * encoded again, because averaging differences would not give the difference of the averages.
 * PictureAtScale picks between the two ways and works out the target size.
 */
#include "Resample.h"

#include <algorithm>
#include <vector>

int Scaled(int length, int percent) { return RoundedMulDiv(length, percent, 100); }

RgbaImage Resampled(const RgbaImage& picture, int width, int height)
{
    if (picture.IsNull() || width <= 0 || height <= 0)
        return {};
    if (width == picture.width && height == picture.height)
        return picture;
    RgbaImage out(width, height, picture.alpha);
    // Source pixels per output pixel, fractional in general.
    const double sx = static_cast<double>(picture.width) / width, sy = static_cast<double>(picture.height) / height;
    for (int y = 0; y < height; ++y) {
        const double y0 = y * sy, y1 = (y + 1) * sy;
        for (int x = 0; x < width; ++x) {
            const double x0 = x * sx, x1 = (x + 1) * sx;
            double a = 0, r = 0, g = 0, b = 0, area = 0;
            // Each source pixel weighs as much as it overlaps the output pixel. From 3 columns to
            // 2 the step is 1.5, so output column 0 takes column 0 whole and half of column 1.
            for (int py = static_cast<int>(y0); py < std::min<double>(y1, picture.height); ++py) {
                const double h = std::min<double>(py + 1, y1) - std::max<double>(py, y0);
                for (int px = static_cast<int>(x0); px < std::min<double>(x1, picture.width); ++px) {
                    const double w = (std::min<double>(px + 1, x1) - std::max<double>(px, x0)) * h;
                    const uint32_t p = picture.Pixel(px, py);
                    // Colour is weighted by alpha so that invisible pixels do not tint the edges.
                    // Equal parts of opaque red and full transparency give alpha 128 and red still
                    // 255.
                    const double alpha = AlphaOf(p) * w;
                    a += alpha;
                    r += RedOf(p) * alpha;
                    g += GreenOf(p) * alpha;
                    b += BlueOf(p) * alpha;
                    area += w;
                }
            }
            // Nothing visible lies below this pixel, and the colour division by a would have a
            // zero divisor.
            if (area <= 0 || a <= 0) {
                out.SetPixel(x, y, Argb(0, 0, 0, 0));
                continue;
            }
            const auto round = [](double v) { return static_cast<int>(std::clamp(v + 0.5, 0.0, 255.0)); };
            out.SetPixel(x, y, Argb(round(a / area), round(r / a), round(g / a), round(b / a)));
        }
    }
    if (!picture.alpha)
        for (uint32_t& p : out.pixels)
            p |= 0xff000000u;
    return out;
}

RgbaImage ResampledStrip(const RgbaImage& strip, int frames, int width, int height)
{
    // A strip that does not divide evenly into frames is resized as one picture, to the same total
    // height.
    if (strip.IsNull() || frames <= 1 || strip.height % frames != 0)
        return Resampled(strip, width, height * std::max(frames, 1));
    const int frameHeight = strip.height / frames;
    RgbaImage out(width, height * frames, strip.alpha);
    // Holds the current frame in full colour. Each round applies one more difference to it, so the
    // frames must be taken in order.
    RgbaImage frame = strip.Top(strip.width, frameHeight);
    RgbaImage previous;
    for (int i = 0; i < frames; ++i) {
        if (i > 0) {
            // The frame's colour is the frame before XOR the strip's difference; alpha is the first frame's.
            for (int y = 0; y < frameHeight; ++y)
                for (int x = 0; x < strip.width; ++x) {
                    const uint32_t p = frame.Pixel(x, y);
                    const uint32_t d = strip.Pixel(x, i * frameHeight + y);
                    frame.SetPixel(x, y, (p & 0xff000000u) | ((p ^ d) & 0x00ffffffu));
                }
        }
        const RgbaImage scaled = Resampled(frame, width, height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const uint32_t p = scaled.Pixel(x, y);
                // Stored again as the difference to the scaled frame before; alpha from the first frame.
                const uint32_t stored = i == 0 ? p
                                               : (scaled.Pixel(x, y) & 0xff000000u) |
                                                     ((p ^ previous.Pixel(x, y)) & 0x00ffffffu);
                out.SetPixel(x, i * height + y, stored);
            }
        // Every scaled frame takes the first scaled frame's alpha, as the cut gives it.
        previous = scaled;
    }
    return out;
}

RgbaImage PictureAtScale(const RgbaImage& picture, int drawnAt, int percent, int frames)
{
    if (picture.IsNull() || drawnAt == percent || drawnAt <= 0 || percent <= 0)
        return picture;
    const bool strip = frames > 1 && picture.height % frames == 0;
    const int width = RoundedMulDiv(picture.width, percent, drawnAt);
    // A strip's height is rounded per frame, so the total stays a multiple of frames: 3 frames of
    // 20 rows going from 100 to 150 percent become 3 of 30.
    const int height = RoundedMulDiv(strip ? picture.height / frames : picture.height, percent, drawnAt);
    return strip ? ResampledStrip(picture, frames, width, height) : Resampled(picture, width, height);
}
