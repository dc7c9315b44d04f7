/*
 * A one-line, plain-text label whose reading direction follows each caption unless forceLtr_ is
 * set; SetCaption emits captionChanged even for an unchanged text.
 */
#include "Label.h"
#include "QtText.h"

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

// isHidden reflects the label's own state, so a hidden parent alone does not matter.
bool TLabel::Visible() const { return !isHidden(); }
