/*
 * Joins the progress model to a Qt widget. Setters and picture loads go to the model, whose
 * callbacks ask for a repaint or a resize, and painting copies its composed buffer. The model
 * counts in screen pixels and the widget in form units, with percent_ converting between them.
 */
#include "ALProgressBar.h"
#include "QtImage.h"

#include <QAccessible>
#include <QPainter>

TALProgressBar::TALProgressBar(QWidget* parent) : QWidget(parent)
{
    // Every pixel is painted from the buffer, so Qt need not clear behind it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    model_.onPainted = [this] { update(); };
    model_.onResized = [this](int w, int h) { resize(ToForm(w), ToForm(h)); };
    resize(model_.Width(), model_.Height());
}

// At 150 percent a form length of 200 is 300 screen pixels, and ToForm turns 300 back into 200.
int TALProgressBar::ToScreen(int length) const { return RoundedMulDiv(length, percent_, 100); }
int TALProgressBar::ToForm(int length) const { return RoundedMulDiv(length, 100, percent_); }

TALProgressBar::~TALProgressBar() = default;

namespace {
void TellValue(TALProgressBar* bar, int64_t position)
{
    if (!QAccessible::isActive())
        return;
    QAccessibleValueChangeEvent event(bar, QVariant::fromValue<qlonglong>(position));
    QAccessible::updateAccessibility(&event);
}
} // namespace

void TALProgressBar::SetMax(int64_t max)
{
    model_.SetMax(max);
    TellValue(this, model_.Position());
}

void TALProgressBar::SetPosition(int64_t position)
{
    // Compared before the model takes the new value, so a repeated position is not announced
    // again.
    const bool changed = position != model_.Position();
    model_.SetPosition(position);
    if (changed)
        TellValue(this, position);
}

void TALProgressBar::LoadBackground(const QImage& image)
{
    model_.LoadBackground(ToRgba(image));
    update();
}

void TALProgressBar::LoadBar(const QImage& image)
{
    model_.LoadBar(ToRgba(image));
    update();
}

void TALProgressBar::LoadPeak(const QImage& image)
{
    model_.LoadPeak(ToRgba(image));
    update();
}

void TALProgressBar::LoadDecoration(const QImage& image)
{
    model_.LoadDecoration(ToRgba(image));
    update();
}

QImage TALProgressBar::Buffer() const { return ToQImage(model_.Buffer()); }

void TALProgressBar::paintEvent(QPaintEvent*)
{
    const RgbaImage& composed = model_.Composed();
    if (composed.IsNull())
        return;
    // Dividing by the scale gives the form's size: 300 pixels at 150 percent fill 200 units.
    QPainter p(this);
    // Composed at the screen's scale: one of its pixels to one of the screen's.
    p.drawImage(QRectF(0, 0, composed.width * 100.0 / percent_, composed.height * 100.0 / percent_), View(composed));
}

// Converting back can lose pixels: at 300 percent a picture 100 wide gives a widget 33 wide, which
// would return as 99. The model is therefore resized only when its own size does not already round
// to the widget's.
void TALProgressBar::resizeEvent(QResizeEvent* event)
{
    // A size the background picture gave stays the core's (see ImgBtn).
    if (ToForm(model_.Width()) != width() || ToForm(model_.Height()) != height())
        model_.Resize(ToScreen(width()), ToScreen(height()));
    QWidget::resizeEvent(event);
}
