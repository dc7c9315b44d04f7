#pragma once
// The skinned progress bar: a background image, the part of a bar image that the
// progress covers, a peak image on the bar's moving end and a decoration on top.
// Everything is composed in an off-screen buffer and put on screen in one copy, so
// that frequent progress reports do not flicker.
#include "Controls.h"

#include <QImage>
#include <QWidget>

#include <cstdint>

enum TProgressDirection {
    pdLeftToRight = 0,
    pdRightToLeft = 1,
    pdBottomToTop = 2,
    pdTopToBottom = 3,
};

class TALProgressBar : public QWidget, public IProgressBar {
    Q_OBJECT

public:
    explicit TALProgressBar(QWidget* parent = nullptr);
    ~TALProgressBar() override;

    const QImage& Background() const { return background_; }
    const QImage& Bar() const { return bar_; }
    const QImage& Peak() const { return peak_; }
    const QImage& Decoration() const { return decoration_; }
    int32_t PeakOffsetX() const { return peakOffsetX_; }
    int32_t PeakOffsetY() const { return peakOffsetY_; }
    int32_t DecorationOffsetX() const { return decorationOffsetX_; }
    int32_t DecorationOffsetY() const { return decorationOffsetY_; }
    int64_t Min() const { return min_; }
    int64_t Max() const override { return max_; }
    int64_t Position() const override { return position_; }
    TProgressDirection Direction() const { return direction_; }

    // Every setter stores its value and composes the control at once, also when
    // the value did not change. Background and Bar are made opaque here (never
    // per paint), and Background gives the control its size.
    void SetBackground(const QImage& image);
    void SetBar(const QImage& image);
    void SetPeak(const QImage& image);
    void SetDecoration(const QImage& image);
    void SetPeakX(int32_t x);
    void SetPeakY(int32_t y);
    void SetDecorX(int32_t x);
    void SetDecorY(int32_t y);
    void SetMin(int64_t min);
    void SetMax(int64_t max) override;
    void SetPosition(int64_t position) override;
    void SetProgressDirection(TProgressDirection direction);

    // The form description's way in: the image is used exactly as loaded
    // (transparency kept), the control keeps the size the form gives it, and the
    // composition waits for the next repaint.
    void LoadBackground(const QImage& image);
    void LoadBar(const QImage& image);
    void LoadPeak(const QImage& image);
    void LoadDecoration(const QImage& image);

    // Composes the off-screen buffer from the current values and schedules its
    // copy to the screen.
    void Paint();

    // The composed picture, the control's size, always opaque.
    const QImage& Buffer() const { return buffer_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void Compose();
    void StoreBackground(const QImage& image);
    void StoreBar(const QImage& image);
    void StorePeak(const QImage& image);
    void StoreDecoration(const QImage& image);

    QImage background_;
    QImage bar_;
    QImage peak_;
    QImage decoration_;
    // The same pictures in the formats the raster painter draws fastest; made when
    // an image is stored so that a paint converts nothing.
    QImage backgroundDraw_;
    QImage barCopy_; // colour bytes only: the bar is copied, never blended
    QImage peakDraw_;
    QImage decorationDraw_;

    int32_t peakOffsetX_ = 0;
    int32_t peakOffsetY_ = 0;
    int32_t decorationOffsetX_ = 0;
    int32_t decorationOffsetY_ = 0;
    int64_t min_ = 0;
    int64_t max_ = 100;
    int64_t position_ = 0;
    TProgressDirection direction_ = pdLeftToRight;

    QImage buffer_;
    bool composed_ = false; // buffer_ matches the current values
};
