#include "ALProgressBar.h"

#include <QPainter>
#include <QPaintEvent>
#include <QRectF>

namespace {

// Drops the alpha channel (or the palette's transparent colour) and keeps the
// colour bytes as they are, which is what "opaque" means for the skin: a pixel's
// colour must not change with its former transparency.
QImage WithoutAlpha(const QImage& image)
{
    if (image.isNull())
        return image;
    if (!image.hasAlphaChannel())
        return image.convertToFormat(QImage::Format_RGB32);
    QImage out = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x)
            line[x] |= 0xff000000u;
    }
    out.reinterpretAsFormat(QImage::Format_RGB32);
    return out;
}

// The raster painter blends premultiplied pixels without converting them first.
QImage ForDrawing(const QImage& image)
{
    if (image.isNull())
        return image;
    return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                         : QImage::Format_RGB32);
}

} // namespace

TALProgressBar::TALProgressBar(QWidget* parent) : QWidget(parent)
{
    // Every pixel is painted from the buffer, so Qt need not clear behind it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(200, 20);
}

TALProgressBar::~TALProgressBar() = default;

void TALProgressBar::StoreBackground(const QImage& image)
{
    background_ = image;
    backgroundDraw_ = ForDrawing(image);
}

void TALProgressBar::StoreBar(const QImage& image)
{
    bar_ = image;
    barCopy_ = WithoutAlpha(image);
}

void TALProgressBar::StorePeak(const QImage& image)
{
    peak_ = image;
    peakDraw_ = ForDrawing(image);
}

void TALProgressBar::StoreDecoration(const QImage& image)
{
    decoration_ = image;
    decorationDraw_ = ForDrawing(image);
}

void TALProgressBar::SetBackground(const QImage& image)
{
    StoreBackground(WithoutAlpha(image));
    resize(image.width(), image.height());
    Paint();
}

void TALProgressBar::SetBar(const QImage& image)
{
    StoreBar(WithoutAlpha(image));
    Paint();
}

void TALProgressBar::SetPeak(const QImage& image)
{
    StorePeak(image);
    Paint();
}

void TALProgressBar::SetDecoration(const QImage& image)
{
    StoreDecoration(image);
    Paint();
}

void TALProgressBar::SetPeakX(int32_t x)
{
    peakOffsetX_ = x;
    Paint();
}

void TALProgressBar::SetPeakY(int32_t y)
{
    peakOffsetY_ = y;
    Paint();
}

void TALProgressBar::SetDecorX(int32_t x)
{
    decorationOffsetX_ = x;
    Paint();
}

void TALProgressBar::SetDecorY(int32_t y)
{
    decorationOffsetY_ = y;
    Paint();
}

void TALProgressBar::SetMin(int64_t min)
{
    min_ = min;
    Paint();
}

void TALProgressBar::SetMax(int64_t max)
{
    max_ = max;
    Paint();
}

void TALProgressBar::SetPosition(int64_t position)
{
    position_ = position;
    Paint();
}

void TALProgressBar::SetProgressDirection(TProgressDirection direction)
{
    direction_ = direction;
    Paint();
}

void TALProgressBar::LoadBackground(const QImage& image)
{
    StoreBackground(image);
    composed_ = false;
    update();
}

void TALProgressBar::LoadBar(const QImage& image)
{
    StoreBar(image);
    composed_ = false;
    update();
}

void TALProgressBar::LoadPeak(const QImage& image)
{
    StorePeak(image);
    composed_ = false;
    update();
}

void TALProgressBar::LoadDecoration(const QImage& image)
{
    StoreDecoration(image);
    composed_ = false;
    update();
}

void TALProgressBar::Paint()
{
    Compose();
    update();
}

void TALProgressBar::Compose()
{
    composed_ = true;
    const int W = width();
    const int H = height();
    if (buffer_.size() != QSize(W, H)) {
        buffer_ = W > 0 && H > 0 ? QImage(W, H, QImage::Format_RGB32) : QImage();
        if (!buffer_.isNull())
            buffer_.fill(Qt::black);
    }
    if (buffer_.isNull())
        return;

    // Where the background leaves pixels uncovered or shines through, start from
    // black rather than from the previous composition, which would keep an old
    // bar visible after the position went down.
    const bool backgroundCovers = !backgroundDraw_.isNull() && !backgroundDraw_.hasAlphaChannel()
                                  && backgroundDraw_.width() >= W && backgroundDraw_.height() >= H;
    if (!backgroundCovers)
        buffer_.fill(Qt::black);

    QPainter p(&buffer_);
    if (!backgroundDraw_.isNull())
        p.drawImage(0, 0, backgroundDraw_);

    if (position_ > min_ && max_ > min_) {
        const bool horizontal = direction_ == pdLeftToRight || direction_ == pdRightToLeft;
        const int S = horizontal ? W : H;
        // Position - Min and its product with S can leave the 64-bit range for
        // extreme values; the quotient never does, as it is capped at S.
        const __int128 filled = (static_cast<__int128>(position_) - min_) * S / (static_cast<__int128>(max_) - min_);
        const int m = filled > S ? S : static_cast<int>(filled);

        QRect r;
        switch (direction_) {
        case pdLeftToRight: r = QRect(0, 0, m, H); break;
        case pdRightToLeft: r = QRect(W - m, 0, m, H); break;
        case pdBottomToTop: r = QRect(0, H - m, W, m); break;
        case pdTopToBottom: r = QRect(0, 0, W, m); break;
        }
        if (!barCopy_.isNull()) {
            // A plain copy of the same rectangle: the bar's pixels replace the
            // background's, whatever their former transparency.
            r &= barCopy_.rect();
            if (!r.isEmpty()) {
                p.setCompositionMode(QPainter::CompositionMode_Source);
                p.drawImage(r.topLeft(), barCopy_, r);
                p.setCompositionMode(QPainter::CompositionMode_SourceOver);
            }
        }

        if (!peakDraw_.isNull() && position_ < max_) {
            const int64_t PW = peakDraw_.width();
            const int64_t PH = peakDraw_.height();
            int64_t c = 0;
            switch (direction_) {
            case pdLeftToRight: c = m; break;
            case pdRightToLeft: c = W - m; break;
            case pdBottomToTop: c = H - m; break;
            case pdTopToBottom: c = m; break;
            }
            // C++ division truncates towards zero, as the centring requires.
            int64_t left, top, right, bottom;
            if (horizontal) {
                left = c - PW / 2 + peakOffsetX_;
                right = c + PW / 2 + peakOffsetX_;
                top = (H - PH) / 2 + peakOffsetY_;
                bottom = (H + PH) / 2 + peakOffsetY_;
            } else {
                left = (W - PW) / 2 + peakOffsetX_;
                right = (W + PW) / 2 + peakOffsetX_;
                top = c - PH / 2 + peakOffsetY_;
                bottom = c + PH / 2 + peakOffsetY_;
            }
            // Skip rectangles that miss the buffer: offsets near the 32-bit limits
            // would otherwise ask the painter for absurd scales.
            if (right > left && bottom > top && right > 0 && bottom > 0 && left < W && top < H) {
                const QRectF target(static_cast<qreal>(left), static_cast<qreal>(top),
                                    static_cast<qreal>(right - left), static_cast<qreal>(bottom - top));
                p.drawImage(target, peakDraw_, QRectF(peakDraw_.rect()));
            }
        }
    }

    if (!decorationDraw_.isNull()) {
        const int64_t dx = decorationOffsetX_;
        const int64_t dy = decorationOffsetY_;
        if (dx < W && dy < H && dx + decorationDraw_.width() > 0 && dy + decorationDraw_.height() > 0)
            p.drawImage(QPoint(decorationOffsetX_, decorationOffsetY_), decorationDraw_);
    }
}

void TALProgressBar::paintEvent(QPaintEvent* event)
{
    if (!composed_ || buffer_.size() != size())
        Compose();
    QPainter p(this);
    p.drawImage(event->rect(), buffer_, event->rect());
}

void TALProgressBar::resizeEvent(QResizeEvent* event)
{
    composed_ = false;
    QWidget::resizeEvent(event);
}
