#include "Label.h"
#include "FaceChoice.h"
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
    ShowInFace();
    emit captionChanged(text);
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
    if (font().family() == family)
        return;
    QFont f = font();
    f.setFamily(family);
    setFont(f);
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
