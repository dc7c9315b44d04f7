#include "ProgressBarModel.h"

void ProgressBarModel::Resize(int width, int height)
{
    width_ = width > 0 ? width : 0;
    height_ = height > 0 ? height : 0;
    composed_ = false;
}

void ProgressBarModel::SetBackground(const RgbaImage& image)
{
    background_ = WithoutAlpha(image);
    Resize(image.width, image.height);
    if (onResized)
        onResized(width_, height_);
    Paint();
}

void ProgressBarModel::SetBar(const RgbaImage& image)
{
    bar_ = WithoutAlpha(image);
    barColour_ = bar_;
    Paint();
}

void ProgressBarModel::SetPeak(const RgbaImage& image)
{
    peak_ = image;
    Paint();
}

void ProgressBarModel::SetDecoration(const RgbaImage& image)
{
    decoration_ = image;
    Paint();
}

void ProgressBarModel::SetPeakX(int32_t x) { peakOffsetX_ = x; Paint(); }
void ProgressBarModel::SetPeakY(int32_t y) { peakOffsetY_ = y; Paint(); }
void ProgressBarModel::SetDecorX(int32_t x) { decorationOffsetX_ = x; Paint(); }
void ProgressBarModel::SetDecorY(int32_t y) { decorationOffsetY_ = y; Paint(); }
void ProgressBarModel::SetMin(int64_t min) { min_ = min; Paint(); }
void ProgressBarModel::SetMax(int64_t max) { max_ = max; Paint(); }
void ProgressBarModel::SetPosition(int64_t position) { position_ = position; Paint(); }
void ProgressBarModel::SetProgressDirection(TProgressDirection direction) { direction_ = direction; Paint(); }

void ProgressBarModel::LoadBackground(const RgbaImage& image)
{
    background_ = image;
    composed_ = false;
}

void ProgressBarModel::LoadBar(const RgbaImage& image)
{
    bar_ = image;
    barColour_ = WithoutAlpha(image);
    composed_ = false;
}

void ProgressBarModel::LoadPeak(const RgbaImage& image)
{
    peak_ = image;
    composed_ = false;
}

void ProgressBarModel::LoadDecoration(const RgbaImage& image)
{
    decoration_ = image;
    composed_ = false;
}

void ProgressBarModel::Paint()
{
    Compose();
    if (onPainted)
        onPainted();
}

const RgbaImage& ProgressBarModel::Composed()
{
    if (!composed_ || buffer_.width != width_ || buffer_.height != height_)
        Compose();
    return buffer_;
}

void ProgressBarModel::Compose()
{
    composed_ = true;
    const int W = width_;
    const int H = height_;
    if (buffer_.width != W || buffer_.height != H)
        buffer_ = RgbaImage(W, H, false);
    if (buffer_.IsNull())
        return;

    // Where the background leaves pixels uncovered or shines through, start from
    // black rather than from the previous composition, which would keep an old
    // bar visible after the position went down.
    const bool backgroundCovers = !background_.IsNull() && !background_.alpha && background_.width >= W &&
                                  background_.height >= H;
    if (!backgroundCovers)
        buffer_.Fill(Rgb(0, 0, 0));
    DrawScaled(buffer_, background_, {0, 0, background_.width, background_.height});

    if (position_ > min_ && max_ > min_) {
        const bool horizontal = direction_ == pdLeftToRight || direction_ == pdRightToLeft;
        const int64_t S = horizontal ? W : H;
        // Position - Min and its product with S can leave the 64-bit range for
        // extreme values; the quotient never does, as it is capped at S.
        const __int128 filled =
            (static_cast<__int128>(position_) - min_) * S / (static_cast<__int128>(max_) - min_);
        const int64_t m = filled > S ? S : static_cast<int64_t>(filled);

        Rect r;
        switch (direction_) {
        case pdLeftToRight: r = {0, 0, m, H}; break;
        case pdRightToLeft: r = {W - m, 0, W, H}; break;
        case pdBottomToTop: r = {0, H - m, W, H}; break;
        case pdTopToBottom: r = {0, 0, W, m}; break;
        }
        // A plain copy of the same rectangle: the bar's pixels replace the
        // background's, whatever their former transparency. Without a bar
        // picture there is nothing to copy.
        CopyColour(buffer_, barColour_, r);

        if (!peak_.IsNull() && position_ < max_) {
            const int64_t PW = peak_.width;
            const int64_t PH = peak_.height;
            int64_t c = 0;
            switch (direction_) {
            case pdLeftToRight: c = m; break;
            case pdRightToLeft: c = W - m; break;
            case pdBottomToTop: c = H - m; break;
            case pdTopToBottom: c = m; break;
            }
            // C++ division truncates towards zero, as the centring requires.
            Rect p;
            if (horizontal)
                p = {c - PW / 2 + peakOffsetX_, (H - PH) / 2 + peakOffsetY_, c + PW / 2 + peakOffsetX_,
                     (H + PH) / 2 + peakOffsetY_};
            else
                p = {(W - PW) / 2 + peakOffsetX_, c - PH / 2 + peakOffsetY_, (W + PW) / 2 + peakOffsetX_,
                     c + PH / 2 + peakOffsetY_};
            DrawScaled(buffer_, peak_, p);
        }
    }

    if (!decoration_.IsNull()) {
        const int64_t dx = decorationOffsetX_;
        const int64_t dy = decorationOffsetY_;
        DrawScaled(buffer_, decoration_, {dx, dy, dx + decoration_.width, dy + decoration_.height});
    }
}
