#include "Label.h"
#include "FaceChoice.h"
#include "QtText.h"
#include "TextDirection.h"
#include "TextFit.h"

#include <QAccessible>
#include <QFontMetricsF>
#include <QPainter>
#include <QStyle>
#include <cmath>

TLabel::TLabel(QWidget* parent) : QLabel(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
}

void TLabel::SetCaption(const std::u16string& caption)
{
    const QString text = ToQ(caption);
    const bool changed = text != this->text();
    setText(text);
    ApplyLayout();
    ShowInFace();
    // Readers announce the status line's changes by this event.
    if (changed && QAccessible::isActive()) {
        QAccessibleEvent event(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
    }
    emit captionChanged(text);
}

void TLabel::SetLayoutRules(bool alignRight, bool bold, bool mirror)
{
    alignRight_ = alignRight;
    bold_ = bold;
    mirror_ = mirror;
    ApplyLayout();
}

void TLabel::SetLanguageRightToLeft(bool rightToLeft)
{
    languageRtl_ = rightToLeft;
    ApplyLayout();
}

void TLabel::ApplyLayout()
{
    const LabelLayout layout = LayoutLabel(alignRight_, bold_, mirror_, languageRtl_, FromQ(text()));
    forceLtr_ = layout.forceLeftToRight;
    setLayoutDirection(layout.rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
    // Absolute: the side is decided here, not mirrored again by the direction.
    setAlignment((layout.alignRight ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute | Qt::AlignTop);
    update();
}

void TLabel::SetFace(const std::u16string& face)
{
    face_ = face;
    ShowInFace();
}

void TLabel::ShowInFace()
{
    if (face_.empty())
        return;
    // Qt would find a face for the letters this one lacks among the system's;
    // the embedded fallback makes it the face launcher.exe draws them in.
    const QString family = ToQ(FaceFor(face_, FromQ(text())));
    QFont f = font();
    if (ownPixels_ == 0)
        ownPixels_ = f.pixelSize();
    f.setFamily(family);
    f.setPixelSize(ownPixels_);
    fitShift_ = 0;
    // The fallback face's letters reach beyond the line the label was made for.
    if (FromQ(family) != face_ && ownPixels_ > 0 && height() > 0 && !text().isEmpty()) {
        const TextFit fit = FitText(ownPixels_, height(), [&](int pixels) {
            QFont measured = f;
            measured.setPixelSize(pixels);
            const QFontMetricsF metrics(measured);
            const QRectF ink = metrics.tightBoundingRect(text());
            if (ink.isEmpty())
                return InkRows{};
            return InkRows{static_cast<int>(std::floor(metrics.ascent() + ink.top())),
                           static_cast<int>(std::ceil(metrics.ascent() + ink.bottom()))};
        });
        f.setPixelSize(fit.pixels);
        fitShift_ = fit.shift;
    }
    if (f != font())
        setFont(f);
    update();
}

std::u16string TLabel::Caption() const { return FromQ(text()); }

void TLabel::SetVisible(bool visible) { setVisible(visible); }

bool TLabel::Visible() const { return !isHidden(); }

void TLabel::paintEvent(QPaintEvent* event)
{
    if (!forceLtr_ && fitShift_ == 0) {
        QLabel::paintEvent(event);
        return;
    }
    // QLabel would lay out an Arabic caption as a right-to-left paragraph; the
    // bold labels of a language written left to right keep left-to-right
    // reading order (Arabic words still read right to left). A fitted caption
    // is moved within the label, which still clips it.
    QPainter p(this);
    p.setClipRect(rect());
    p.setFont(font());
    p.setPen(palette().color(foregroundRole()));
    int flags = Qt::TextSingleLine;
    if (forceLtr_) {
        flags |= static_cast<int>(alignment()) | Qt::TextForceLeftToRight;
    } else {
        p.setLayoutDirection(layoutDirection());
        flags |= static_cast<int>(QStyle::visualAlignment(layoutDirection(), alignment()));
    }
    p.drawText(contentsRect().translated(0, fitShift_), flags, text());
}
