#include "ImgBtn.h"

#include "MessageBox.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QString>

#include <climits>
#include <stdexcept>
#include <string>

namespace {

std::u16string ToU16(const QString& s)
{
    return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()), static_cast<size_t>(s.size()));
}

} // namespace

TImgBtn::TImgBtn(QWidget* parent) : QWidget(parent)
{
    // The size of a new image control until the form or a picture gives one.
    resize(105, 105);
    connect(&timer_, &QTimer::timeout, this, &TImgBtn::OnTimer);
    timer_.setInterval(static_cast<int>(interval_));
    timer_.start();
}

TImgBtn::~TImgBtn()
{
    timer_.stop();
}

void TImgBtn::SetOverPict(const QImage& picture)
{
    overPict_ = picture;
    OnChange(&overPict_);
}

void TImgBtn::SetDownPict(const QImage& picture)
{
    downPict_ = picture;
    OnChange(&downPict_);
}

void TImgBtn::SetUpPict(const QImage& picture)
{
    upPict_ = picture;
    OnChange(&upPict_);
}

void TImgBtn::SetDisPict(const QImage& picture)
{
    disPict_ = picture;
    OnChange(&disPict_);
}

void TImgBtn::OnChange(const QImage* sender)
{
    if (sender == &overPict_)
        preprocess(overPict_, overFrames_);
    else if (sender == &downPict_)
        preprocess(downPict_, downFrames_);
    else if (sender == &upPict_)
        preprocess(upPict_, upFrames_);
    else if (sender == &disPict_)
        preprocess(disPict_, disFrames_);
    else
        throw std::runtime_error("Invalid picture!");
}

void TImgBtn::SetFramesCount(uint32_t count)
{
    frameIndex_ = 0;
    if (count == 0) {
        framesCount_ = 1;
        return;
    }
    framesCount_ = count;
    framesPrepared_ = false;
}

void TImgBtn::SetInterval(uint32_t milliseconds)
{
    const bool wasStopped = interval_ == 0;
    interval_ = milliseconds;
    if (milliseconds == 0) {
        // A zero period would fire whenever the event loop is idle.
        timer_.stop();
        return;
    }
    timer_.setInterval(milliseconds > INT_MAX ? INT_MAX : static_cast<int>(milliseconds));
    if (wasStopped)
        timer_.start();
}

void TImgBtn::SetEnabled(bool enabled)
{
    enabled_ = enabled;
    EnterState(enabled ? TImgBtnState::Up : TImgBtnState::Disabled);
}

void TImgBtn::SetAutoSize(bool autoSize)
{
    autoSize_ = autoSize;
    if (autoSize_ && !picture_.isNull())
        resize(picture_.size());
}

void TImgBtn::SetPicture(const QImage& picture)
{
    ShowPicture(picture);
}

const std::vector<QImage>& TImgBtn::Frames(TImgBtnState state) const
{
    switch (state) {
    case TImgBtnState::Disabled: return disFrames_;
    case TImgBtnState::Down: return downFrames_;
    case TImgBtnState::Over: return overFrames_;
    case TImgBtnState::Up: break;
    }
    return upFrames_;
}

const QImage& TImgBtn::ShownPicture(TImgBtnState state) const
{
    const std::vector<QImage>& frames = Frames(state);
    if (!frames.empty())
        return frames[frameIndex_ % frames.size()];
    switch (state) {
    case TImgBtnState::Disabled: return disPict_;
    case TImgBtnState::Down: return downPict_;
    case TImgBtnState::Over: return overPict_;
    case TImgBtnState::Up: break;
    }
    return upPict_;
}

void TImgBtn::ShowPicture(const QImage& picture)
{
    picture_ = picture; // shared, not copied: a tick costs no pixel work
    if (autoSize_ && !picture_.isNull() && picture_.size() != size())
        resize(picture_.size());
    update();
}

void TImgBtn::EnterState(TImgBtnState state)
{
    state_ = state;
    ShowPicture(ShownPicture(state_));
}

void TImgBtn::preprocess(const QImage& picture, std::vector<QImage>& frames)
{
    frames.clear();
    if (picture.isNull())
        return;
    const int W = width();
    const int H = height();
    if (picture.width() == W && picture.height() == H)
        return;
    if (picture.width() != W || static_cast<int64_t>(picture.height()) != static_cast<int64_t>(framesCount_) * H) {
        const std::u16string caption = ToU16(QStringLiteral("%1x%2; %3x%4")
                                                 .arg(picture.width())
                                                 .arg(picture.height())
                                                 .arg(W)
                                                 .arg(static_cast<qint64>(H) * framesCount_));
        const std::u16string text = u"Wymiarowości się nie zgadzają w \"" + ToU16(objectName()) + u"\".";
        MessageBox(text, caption, MsgIcon::None);
        return;
    }

    // The cut works on three colour bytes per pixel; palette, grey and 16-bit
    // pictures are brought to 8-bit truecolour first.
    const QImage::Format format = picture.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32;
    const QImage strip = picture.format() == format ? picture : picture.convertToFormat(format);

    frames.reserve(framesCount_);
    frames.push_back(strip.copy(0, 0, W, H));
    for (uint32_t i = 1; i < framesCount_; ++i) {
        QImage frame = frames.back().copy();
        const int base = static_cast<int>(i) * H;
        for (int y = 0; y < H; ++y) {
            const auto* diff = reinterpret_cast<const QRgb*>(strip.constScanLine(base + y));
            auto* line = reinterpret_cast<QRgb*>(frame.scanLine(y));
            // Only the colour bytes: every frame keeps the top frame's alpha.
            for (int x = 0; x < W; ++x)
                line[x] ^= diff[x] & 0x00ffffffu;
        }
        frames.push_back(std::move(frame));
    }
}

void TImgBtn::OnTimer()
{
    if (!framesPrepared_) {
        // Pictures set before FramesCount and the control's size were final get
        // their frames here.
        framesPrepared_ = true;
        preprocess(overPict_, overFrames_);
        preprocess(downPict_, downFrames_);
        preprocess(upPict_, upFrames_);
        preprocess(disPict_, disFrames_);
    }
    ShowPicture(ShownPicture(state_));
    frameIndex_ = (frameIndex_ + 1) % framesCount_;
}

void TImgBtn::MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers, int, int)
{
    if (button != Qt::LeftButton || !enabled_)
        return;
    pressed_ = true;
    EnterState(TImgBtnState::Down);
}

void TImgBtn::MouseUp(Qt::MouseButton button, Qt::KeyboardModifiers, int, int)
{
    if (button != Qt::LeftButton || !enabled_) {
        pressed_ = false;
        return;
    }
    pressed_ = false;
    EnterState(TImgBtnState::Up);
}

void TImgBtn::OnMouseEnter()
{
    if (enabled_ && !pressed_)
        EnterState(TImgBtnState::Over);
}

void TImgBtn::OnMouseLeave()
{
    if (enabled_ && !pressed_)
        EnterState(TImgBtnState::Up);
}

void TImgBtn::paintEvent(QPaintEvent*)
{
    if (picture_.isNull())
        return;
    QPainter p(this);
    p.drawImage(0, 0, picture_);
}

void TImgBtn::mousePressEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    if (event->button() == Qt::LeftButton)
        clickArmed_ = enabled_;
    MouseDown(event->button(), event->modifiers(), pos.x(), pos.y());
    // Taken here so that the press does not travel on to the window, where it
    // would start a drag.
    event->accept();
}

void TImgBtn::mouseReleaseEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    bool click = false;
    if (event->button() == Qt::LeftButton) {
        click = clickArmed_ && enabled_ && rect().contains(pos);
        clickArmed_ = false;
    }
    MouseUp(event->button(), event->modifiers(), pos.x(), pos.y());
    event->accept();
    // Last, so that a handler that disables or hides the button sees it settled.
    if (click)
        emit clicked();
}

void TImgBtn::enterEvent(QEnterEvent* event)
{
    OnMouseEnter();
    QWidget::enterEvent(event);
}

void TImgBtn::leaveEvent(QEvent* event)
{
    OnMouseLeave();
    QWidget::leaveEvent(event);
}
