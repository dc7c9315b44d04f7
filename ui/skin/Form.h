#pragma once
#include <QByteArray>
#include <QImage>

namespace skin {
QByteArray PngBytes(const QImage& image);
// The launcher window's form description (JSON), pictures included.
QByteArray FormDescription();
} // namespace skin
