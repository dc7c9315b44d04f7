#include "Skin.h"

namespace skin {

QImage EncodeStrip(const std::vector<QImage>& frames)
{
    if (frames.empty())
        return {};
    const int w = frames[0].width(), h = frames[0].height();
    QImage strip(w, h * static_cast<int>(frames.size()), QImage::Format_ARGB32);
    for (size_t i = 0; i < frames.size(); ++i) {
        const QImage cur = frames[i].convertToFormat(QImage::Format_ARGB32);
        const QImage prev = i ? frames[i - 1].convertToFormat(QImage::Format_ARGB32) : QImage();
        for (int y = 0; y < h; ++y) {
            const QRgb* c = reinterpret_cast<const QRgb*>(cur.constScanLine(y));
            const QRgb* p = i ? reinterpret_cast<const QRgb*>(prev.constScanLine(y)) : nullptr;
            QRgb* out = reinterpret_cast<QRgb*>(strip.scanLine(static_cast<int>(i) * h + y));
            for (int x = 0; x < w; ++x)
                // Alpha below the first frame is never read; keep it opaque so that
                // no encoder is tempted to drop the colour of "invisible" pixels.
                out[x] = i == 0 ? c[x] : (0xff000000u | ((c[x] ^ p[x]) & 0x00ffffffu));
        }
    }
    return strip;
}

} // namespace skin
