#pragma once
// Pictures between Qt and the window's core: the core's pixels have QImage's
// ARGB32 layout, so a view shares them without a copy.
#include "RgbaImage.h"

#include <QImage>

// Any QImage as 8-bit colour and alpha (palette, grey and 16-bit pictures are
// brought to 8-bit truecolour); a picture without alpha gets alpha 255.
RgbaImage ToRgba(const QImage& image);

// The core's pixels seen as a QImage, valid while the picture lives unchanged.
QImage View(const RgbaImage& image);
// A QImage of its own.
inline QImage ToQImage(const RgbaImage& image) { return View(image).copy(); }
