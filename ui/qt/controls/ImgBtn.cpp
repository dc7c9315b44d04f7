#include "ImgBtn.h"
#include "FocusRing.h"
#include "QtImage.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QtMath>

#include <climits>

namespace {
MouseButton FromQt(Qt::MouseButton b)
{
    return b == Qt::LeftButton ? MouseButton::Left : b == Qt::RightButton ? MouseButton::Right : MouseButton::Middle;
}
} // namespace

TImgBtn::TImgBtn(QWidget* parent) : QWidget(parent)
{
    resize(model_.Width(), model_.Height());
    // No focus policy of its own: the window hands the focus from button to
    // button (Tab), and a click or the window's activation leaves it where it is.
    model_.onShown = [this] { update(); };
    model_.onResized = [this](int w, int h) { resize(ToForm(w), ToForm(h)); };
    model_.onInterval = [this](uint32_t ms) {
        // A zero period would fire whenever the event loop is idle.
        if (ms == 0) {
            timer_.stop();
            return;
        }
        timer_.setInterval(ms > INT_MAX ? INT_MAX : static_cast<int>(ms));
        if (!timer_.isActive())
            timer_.start();
    };
    connect(&timer_, &QTimer::timeout, this, &TImgBtn::OnTimer);
    timer_.setInterval(static_cast<int>(model_.Interval()));
    timer_.start();
}

TImgBtn::~TImgBtn() { timer_.stop(); }

int TImgBtn::ToScreen(int length) const { return RoundedMulDiv(length, percent_, 100); }
int TImgBtn::ToForm(int length) const { return RoundedMulDiv(length, 100, percent_); }

void TImgBtn::SetEnabled(bool enabled)
{
    const bool was = model_.Enabled();
    model_.SetEnabled(enabled);
    if (!enabled && hasFocus() && parentWidget())
        parentWidget()->setFocus(Qt::OtherFocusReason);
    if (was != enabled) {
        QAccessible::State changed;
        changed.disabled = true;
        QAccessibleStateChangeEvent event(this, changed);
        QAccessible::updateAccessibility(&event);
    }
}

void TImgBtn::SetOverPict(const QImage& picture) { model_.SetOverPict(ToRgba(picture)); }
void TImgBtn::SetDownPict(const QImage& picture) { model_.SetDownPict(ToRgba(picture)); }
void TImgBtn::SetUpPict(const QImage& picture) { model_.SetUpPict(ToRgba(picture)); }
void TImgBtn::SetDisPict(const QImage& picture) { model_.SetDisPict(ToRgba(picture)); }
void TImgBtn::SetPicture(const QImage& picture) { model_.SetPicture(ToRgba(picture)); }
QImage TImgBtn::OverPict() const { return ToQImage(model_.OverPict()); }
QImage TImgBtn::DownPict() const { return ToQImage(model_.DownPict()); }
QImage TImgBtn::UpPict() const { return ToQImage(model_.UpPict()); }
QImage TImgBtn::DisPict() const { return ToQImage(model_.DisPict()); }
QImage TImgBtn::Picture() const { return ToQImage(model_.Picture()); }

void TImgBtn::paintEvent(QPaintEvent*)
{
    // Held for the paint, so that a picture change meanwhile cannot free the pixels.
    const ImgBtnModel::Frame shown = model_.Shown();
    if (shown->IsNull())
        return;
    QPainter p(this);
    // The picture is drawn for the screen's scale: one of its pixels to one of the screen's.
    const auto draw = [&](const RgbaImage& picture) {
        p.drawImage(QRectF(0, 0, picture.width * 100.0 / percent_, picture.height * 100.0 / percent_), View(picture));
    };
    if (hasFocus()) {
        draw(WithFocusRing(*shown));
        return;
    }
    draw(*shown);
}

void TImgBtn::keyPressEvent(QKeyEvent* event)
{
    const bool press = !event->isAutoRepeat() && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier &&
                       (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space);
    if (!press) {
        // Tab and the menu keys are the window's.
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    if (model_.Enabled())
        emit clicked();
}

void TImgBtn::focusInEvent(QFocusEvent* event)
{
    update();
    QWidget::focusInEvent(event);
}

void TImgBtn::focusOutEvent(QFocusEvent* event)
{
    update();
    QWidget::focusOutEvent(event);
}

void TImgBtn::mousePressEvent(QMouseEvent* event)
{
    const QPointF pos = event->position() * (percent_ / 100.0);
    model_.MouseDown(FromQt(event->button()), qFloor(pos.x()), qFloor(pos.y()));
    // Taken here so that the press does not travel on to the window, where it
    // would start a drag.
    event->accept();
}

void TImgBtn::mouseReleaseEvent(QMouseEvent* event)
{
    const QPointF pos = event->position() * (percent_ / 100.0);
    const bool click = model_.MouseUp(FromQt(event->button()), qFloor(pos.x()), qFloor(pos.y()));
    event->accept();
    // Last, so that a handler that disables or hides the button sees it settled.
    if (click)
        emit clicked();
}

void TImgBtn::enterEvent(QEnterEvent* event)
{
    model_.OnMouseEnter();
    QWidget::enterEvent(event);
}

void TImgBtn::leaveEvent(QEvent* event)
{
    model_.OnMouseLeave();
    QWidget::leaveEvent(event);
}

void TImgBtn::resizeEvent(QResizeEvent* event)
{
    // A size the core's own picture gave (AutoSize) stays the core's: the form's
    // rounding of an odd number of the screen's pixels must not change it.
    if (ToForm(model_.Width()) != width() || ToForm(model_.Height()) != height())
        model_.Resize(ToScreen(width()), ToScreen(height()));
    QWidget::resizeEvent(event);
}
