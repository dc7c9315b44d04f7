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
    // On a screen of another scale (device pixel ratio) the picture is drawn larger: filtered, not blocky.
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(0, 0, picture_);
}
