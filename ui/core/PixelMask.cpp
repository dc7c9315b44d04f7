/*
 * Builds and edits a mask held row by row, one byte of 0 or 1 per pixel. Rectangle edits share one
 * clipping loop. Pictures are first reduced to a table saying which form pixels are wholly
 * transparent, and that table either toggles mask pixels or leaves the gaps in a silhouette. Rects
 * reads the result back as bands.
 */
#include "PixelMask.h"

#include <algorithm>

// Negative sizes count as 0. bits_ is sized from width_ and height_, so those two must stay
// declared before it.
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
    // Edges are half-open and clipped in 64 bits: left -2, right 3 touches columns 0 to 2. An
    // inverted or wholly outside rectangle leaves both loops without a step.
    const int64_t x0 = std::max<int64_t>(r.left, 0), x1 = std::min<int64_t>(r.right, width_);
    const int64_t y0 = std::max<int64_t>(r.top, 0), y1 = std::min<int64_t>(r.bottom, height_);
    for (int64_t y = y0; y < y1; ++y)
        for (int64_t x = x0; x < x1; ++x)
            op(bits_[static_cast<size_t>(y * width_ + x)]);
}

void PixelMask::XorRect(Rect r)
{
    // Toggling keeps each byte at 0 or 1, and the same rectangle applied twice restores the mask.
    ForRect(r, [](uint8_t& b) { b ^= 1; });
}

void PixelMask::FillRect(Rect r)
{
    ForRect(r, [](uint8_t& b) { b = 1; });
}

namespace {
// The picture's pixels seen from the form's: for every pixel of the form that
// the picture (drawn at `percent`) covers, whether all it covers is transparent.
struct FormPixels {
    int width = 0, height = 0;
    std::vector<uint8_t> clear;
};

FormPixels ClearAtForm(const RgbaImage& picture, int percent)
{
    FormPixels out;
    if (picture.IsNull() || percent <= 0)
        return out;
    const int64_t p = percent;
    // Rounded up so that a partly covered last column still gets a form pixel: 5 picture pixels at
    // 150 percent give (500 + 149) / 150 = 4.
    out.width = static_cast<int>((picture.width * int64_t{100} + p - 1) / p);
    out.height = static_cast<int>((picture.height * int64_t{100} + p - 1) / p);
    out.clear.assign(static_cast<size_t>(out.width) * static_cast<size_t>(out.height), 0);
    for (int fy = 0; fy < out.height; ++fy) {
        const int y0 = static_cast<int>(fy * p / 100);
        // The start is rounded down and the end up, so neighbours may share a picture row: at 150
        // percent form row 0 reads rows 0 and 1, form row 1 reads rows 1 and 2.
        const int y1 = static_cast<int>(std::min<int64_t>(picture.height, ((fy + 1) * p + 99) / 100));
        for (int fx = 0; fx < out.width; ++fx) {
            const int x0 = static_cast<int>(fx * p / 100);
            const int x1 = static_cast<int>(std::min<int64_t>(picture.width, ((fx + 1) * p + 99) / 100));
            // A form pixel that covers nothing counts as not clear. The first visible picture
            // pixel ends both loops.
            bool clear = y1 > y0 && x1 > x0;
            for (int y = y0; clear && y < y1; ++y)
                for (int x = x0; clear && x < x1; ++x)
                    clear = AlphaOf(picture.Pixel(x, y)) == 0;
            out.clear[static_cast<size_t>(fy) * static_cast<size_t>(out.width) + static_cast<size_t>(fx)] = clear;
        }
    }
    return out;
}
} // namespace

void PixelMask::XorTransparentPixels(const RgbaImage& picture, int left, int top, int percent)
{
    const FormPixels form = ClearAtForm(picture, percent);
    for (int y = 0; y < form.height; ++y)
        for (int x = 0; x < form.width; ++x)
            if (form.clear[static_cast<size_t>(y) * static_cast<size_t>(form.width) + static_cast<size_t>(x)])
                XorRect({left + x, top + y, left + x + 1, top + y + 1});
}

std::vector<Rect> PixelMask::Rects() const
{
    std::vector<Rect> out;
    std::vector<Rect> previous; // the runs of the band above, still open
    // Index in out of the first rectangle of the band still growing; everything from there on is
    // stretched together.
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
        // Rows with equal left and right edges extend the band: a run 2 to 5 in rows 0 and 1
        // becomes {2, 0, 5, 2}. An empty row leaves previous empty, so equal runs below a gap
        // start new rectangles.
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

PixelMask Silhouette(const RgbaImage& picture, int percent)
{
    const FormPixels form = ClearAtForm(picture, percent);
    PixelMask mask(form.width, form.height);
    for (int y = 0; y < form.height; ++y) {
        const uint8_t* row = form.clear.data() + static_cast<size_t>(y) * static_cast<size_t>(form.width);
        int x = 0;
        while (x < form.width) {
            while (x < form.width && row[x])
                ++x;
            const int start = x;
            while (x < form.width && !row[x])
                ++x;
            if (x > start)
                mask.FillRect({start, y, x, y + 1});
        }
    }
    return mask;
}
