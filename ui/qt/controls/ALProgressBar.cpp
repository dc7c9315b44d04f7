#include "ALProgressBar.h"
#include "QtImage.h"

#include <QAccessible>
#include <QPainter>
#include <QPaintEvent>

TALProgressBar::TALProgressBar(QWidget* parent) : QWidget(parent)
{
    // Every pixel is painted from the buffer, so Qt need not clear behind it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    model_.onPainted = [this] { update(); };
    model_.onResized = [this](int w, int h) { resize(w, h); };
    resize(model_.Width(), model_.Height());
}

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

void TALProgressBar::paintEvent(QPaintEvent* event)
{
    if (model_.Width() != width() || model_.Height() != height())
        model_.Resize(width(), height());
    const QImage buffer = View(model_.Composed());
    if (buffer.isNull())
        return;
    QPainter p(this);
    // On a screen of another scale (device pixel ratio) the picture is drawn larger: filtered, not blocky.
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(event->rect(), buffer, event->rect());
}

void TALProgressBar::resizeEvent(QResizeEvent* event)
{
    model_.Resize(width(), height());
    QWidget::resizeEvent(event);
}
