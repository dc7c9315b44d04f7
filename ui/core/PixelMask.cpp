#include "PixelMask.h"

#include <algorithm>

PixelMask::PixelMask(int width, int height)
    : width_(std::max(width, 0)), height_(std::max(height, 0)),
      bits_(static_cast<size_t>(width_) * static_cast<size_t>(height_), 0)
{
}

bool PixelMask::Contains(int x, int y) const
{
    return x >= 0 && y >= 0 && x < width_ && y < height_ && bits_[static_cast<size_t>(y) * width_ + x] != 0;
}

template <typename Op>
void PixelMask::ForRect(Rect r, Op op)
{
    const int64_t x0 = std::max<int64_t>(r.left, 0), x1 = std::min<int64_t>(r.right, width_);
    const int64_t y0 = std::max<int64_t>(r.top, 0), y1 = std::min<int64_t>(r.bottom, height_);
    for (int64_t y = y0; y < y1; ++y)
        for (int64_t x = x0; x < x1; ++x)
            op(bits_[static_cast<size_t>(y * width_ + x)]);
}

void PixelMask::XorRect(Rect r)
{
    ForRect(r, [](uint8_t& b) { b ^= 1; });
}

void PixelMask::FillRect(Rect r)
{
    ForRect(r, [](uint8_t& b) { b = 1; });
}

void PixelMask::XorTransparentPixels(const RgbaImage& picture, int left, int top)
{
    for (int y = 0; y < picture.height; ++y) {
        const uint32_t* row = picture.Row(y);
        for (int x = 0; x < picture.width; ++x)
            if (AlphaOf(row[x]) == 0)
                XorRect({left + x, top + y, left + x + 1, top + y + 1});
    }
}

std::vector<Rect> PixelMask::Rects() const
{
    std::vector<Rect> out;
    std::vector<Rect> previous; // the runs of the band above, still open
    size_t bandStart = 0;
    for (int y = 0; y < height_; ++y) {
        std::vector<Rect> runs;
        const uint8_t* row = bits_.data() + static_cast<size_t>(y) * width_;
        for (int x = 0; x < width_;) {
            while (x < width_ && !row[x])
                ++x;
            const int start = x;
            while (x < width_ && row[x])
                ++x;
            if (x > start)
                runs.push_back({start, y, x, y + 1});
        }
        const bool same = runs.size() == previous.size() &&
                          std::equal(runs.begin(), runs.end(), previous.begin(), [](const Rect& a, const Rect& b) {
                              return a.left == b.left && a.right == b.right;
                          });
        if (same && !runs.empty()) {
            for (size_t i = bandStart; i < out.size(); ++i)
                out[i].bottom = y + 1;
        } else {
            bandStart = out.size();
            out.insert(out.end(), runs.begin(), runs.end());
        }
        previous = std::move(runs);
    }
    return out;
}

PixelMask Silhouette(const RgbaImage& picture)
{
    PixelMask mask(picture.width, picture.height);
    for (int y = 0; y < picture.height; ++y) {
        const uint32_t* row = picture.Row(y);
        int x = 0;
        while (x < picture.width) {
            while (x < picture.width && AlphaOf(row[x]) == 0)
                ++x;
            const int start = x;
            while (x < picture.width && AlphaOf(row[x]) != 0)
                ++x;
            if (x > start)
                mask.FillRect({start, y, x, y + 1});
        }
    }
    return mask;
}
