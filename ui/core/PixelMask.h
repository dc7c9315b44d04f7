#pragma once
// A window's shape as one bit per pixel of its client area: the foreground's
// region (control rectangles combined by exclusive-or, fully transparent button
// pixels cut out), its drag mask, and the background's silhouette. Whatever
// lies outside the client area is clipped, which changes nothing a window
// shows. Each face turns the mask into its own region type through Rects().
#include "RgbaImage.h"

#include <cstdint>
#include <vector>

class PixelMask {
public:
    PixelMask() = default;
    PixelMask(int width, int height);

    int Width() const { return width_; }
    int Height() const { return height_; }
    bool Contains(int x, int y) const;
    bool operator==(const PixelMask& o) const = default;

    void XorRect(Rect r);
    void FillRect(Rect r);
    // Exclusive-or of every pixel of picture (placed at left, top) whose alpha is 0.
    // A picture drawn at `percent` of the form's size (a high-DPI screen's) is
    // laid over the form's pixels: one of them is cut when every pixel of the
    // picture it covers is transparent, so that no visible pixel is cut away.
    void XorTransparentPixels(const RgbaImage& picture, int left, int top, int percent = 100);

    // The set pixels as rectangles: runs of a row, rows with the same runs
    // joined into one band.
    std::vector<Rect> Rects() const;

private:
    template <typename Op>
    void ForRect(Rect r, Op op);
    int width_ = 0;
    int height_ = 0;
    std::vector<uint8_t> bits_;
};

// The pixels of a picture that take part in its window: alpha above 0. For a
// picture drawn at `percent` of the form's size, the form's pixels that cover
// any such pixel of it.
PixelMask Silhouette(const RgbaImage& picture, int percent = 100);
