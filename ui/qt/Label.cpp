#include "Label.h"
#include "QtText.h"

#include <QPainter>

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
    if (!forceLtr_)
        setLayoutDirection(text.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    setText(text);
    emit captionChanged(text);
}

std::u16string TLabel::Caption() const { return FromQ(text()); }

void TLabel::SetVisible(bool visible) { setVisible(visible); }

bool TLabel::Visible() const { return !isHidden(); }

void TLabel::paintEvent(QPaintEvent* event)
{
    if (!forceLtr_) {
        QLabel::paintEvent(event);
        return;
    }
    // QLabel would lay out an Arabic caption as a right-to-left paragraph; these
    // labels keep left-to-right reading order (Arabic words still read right to left).
    QPainter p(this);
    p.setFont(font());
    p.setPen(palette().color(foregroundRole()));
    p.drawText(contentsRect(), static_cast<int>(alignment()) | Qt::TextForceLeftToRight | Qt::TextSingleLine, text());
}
