#pragma once
// The image progress bar without its window: the four pictures, the values and
// the composition of background, bar, peak and decoration into an opaque
// buffer of the control's size. A face keeps one, shows its buffer and tells it
// the control's size.
#include "RgbaImage.h"

#include <cstdint>
#include <functional>

enum TProgressDirection {
    pdLeftToRight = 0,
    pdRightToLeft = 1,
    pdBottomToTop = 2,
    pdTopToBottom = 3,
};

class ProgressBarModel {
public:
    // A new control is 200 by 20.
    int Width() const { return width_; }
    int Height() const { return height_; }
    // The face's size changed; the next paint composes at the new size.
    void Resize(int width, int height);

    const RgbaImage& Background() const { return background_; }
    const RgbaImage& Bar() const { return bar_; }
    const RgbaImage& Peak() const { return peak_; }
    const RgbaImage& Decoration() const { return decoration_; }
    int32_t PeakOffsetX() const { return peakOffsetX_; }
    int32_t PeakOffsetY() const { return peakOffsetY_; }
    int32_t DecorationOffsetX() const { return decorationOffsetX_; }
    int32_t DecorationOffsetY() const { return decorationOffsetY_; }
    int64_t Min() const { return min_; }
    int64_t Max() const { return max_; }
    int64_t Position() const { return position_; }
    TProgressDirection Direction() const { return direction_; }

    // Every setter stores its value and composes at once, also when the value did
    // not change. Background and Bar are made opaque here (never per paint), and
    // Background gives the control its size.
    void SetBackground(const RgbaImage& image);
    void SetBar(const RgbaImage& image);
    void SetPeak(const RgbaImage& image);
    void SetDecoration(const RgbaImage& image);
    void SetPeakX(int32_t x);
    void SetPeakY(int32_t y);
    void SetDecorX(int32_t x);
    void SetDecorY(int32_t y);
    void SetMin(int64_t min);
    void SetMax(int64_t max);
    void SetPosition(int64_t position);
    void SetProgressDirection(TProgressDirection direction);

    // The form description's way in: the image is used exactly as loaded
    // (transparency kept), the size stays, and nothing is composed until the
    // next paint.
    void LoadBackground(const RgbaImage& image);
    void LoadBar(const RgbaImage& image);
    void LoadPeak(const RgbaImage& image);
    void LoadDecoration(const RgbaImage& image);

    // Composes the buffer from the current values (a setter's paint).
    void Paint();
    // What a repaint of the face uses: the buffer, composed first when a loaded
    // picture or a new size made it stale.
    const RgbaImage& Composed();
    // The buffer as it stands, always opaque; null when the control has no area.
    const RgbaImage& Buffer() const { return buffer_; }

    // Told after every composition (the face repaints) and when Background sizes
    // the control (the face resizes).
    std::function<void()> onPainted;
    std::function<void(int, int)> onResized;

private:
    void Compose();

    int width_ = 200;
    int height_ = 20;
    RgbaImage background_;
    RgbaImage bar_;
    RgbaImage barColour_; // the bar's colour bytes: it is copied, never blended
    RgbaImage peak_;
    RgbaImage decoration_;
    int32_t peakOffsetX_ = 0;
    int32_t peakOffsetY_ = 0;
    int32_t decorationOffsetX_ = 0;
    int32_t decorationOffsetY_ = 0;
    int64_t min_ = 0;
    int64_t max_ = 100;
    int64_t position_ = 0;
    TProgressDirection direction_ = pdLeftToRight;
    RgbaImage buffer_;
    bool composed_ = false;
};
