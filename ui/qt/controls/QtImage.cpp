/*
 * Moves pictures between QImage and RgbaImage: ToRgba copies the pixels into new storage, while
 * View only wraps those of its argument.
 */
#include "QtImage.h"

#include <cstring>

RgbaImage ToRgba(const QImage& image)
{
    if (image.isNull())
        return {};
    const bool alpha = image.hasAlphaChannel();
    const QImage argb = image.convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    RgbaImage out(argb.width(), argb.height(), alpha);
    for (int y = 0; y < argb.height(); ++y)
        std::memcpy(out.Row(y), argb.constScanLine(y), static_cast<size_t>(argb.width()) * 4);
    // An RGB32 source may carry anything in its top byte, so opacity is written in here.
    if (!alpha)
        for (uint32_t& p : out.pixels)
            p |= 0xff000000u;
    return out;
}

QImage View(const RgbaImage& image)
{
    if (image.IsNull())
        return QImage();
    // The stride of width * 4 needs rows stored without gaps.
    return QImage(reinterpret_cast<const uchar*>(image.pixels.data()), image.width, image.height, image.width * 4,
                  image.alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
}
