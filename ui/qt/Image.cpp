#include "Image.h"

#include <QPainter>

void TImage::SetPicture(const QImage& picture)
{
    picture_ = picture;
    if (autoSize_ && !picture_.isNull())
        resize(picture_.deviceIndependentSize().toSize());
    update();
}

void TImage::paintEvent(QPaintEvent*)
{
    if (picture_.isNull())
        return;
    QPainter p(this);
    // Marked with the ratio it is drawn for (MainForm::ScreenPicture): shown at the form's size.
    p.drawImage(QRectF(QPointF(0, 0), picture_.deviceIndependentSize()), picture_);
}
