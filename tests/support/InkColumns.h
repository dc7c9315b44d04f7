#pragma once
// Where a label's text lies across it on screen, for the tests that tell which
// edge a text is drawn from (left to right or right to left).
#include <QImage>

#include <algorithm>
#include <cstdlib>
#include <utility>

// The columns of text in a picture of a label: from the first to one past the
// last column that holds ink, a pixel far from the background picture beneath
// the label (first > last: none).
inline std::pair<int, int> InkColumns(const QImage& shot, const QImage& beneath)
{
    const QImage a = shot.convertToFormat(QImage::Format_RGB32), b = beneath.convertToFormat(QImage::Format_RGB32);
    int first = a.width(), last = 0;
    for (int y = 0; y < a.height() && y < b.height(); ++y)
        for (int x = 0; x < a.width() && x < b.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            if (std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q)) > 90) {
                first = std::min(first, x);
                last = std::max(last, x + 1);
            }
        }
    return {first, last};
}
