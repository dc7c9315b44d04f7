/*
 * Turns paths and text into painted metal, soft shadows and grain on QImages. A path becomes an
 * 8-bit mask in Coverage, Blur softens such a mask in place, and ApplyAlpha puts it back as the
 * alpha of a coloured picture; PaintEngravedText chains the three for its shadow. The font family
 * is shared state: RegisterFonts stores it and TitleFamily hands it out, so fonts have to be
 * registered before anything is lettered.
 */
#include "Paint.h"

#include <QConicalGradient>
#include <QFontDatabase>
#include <QPainter>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <vector>

namespace skin {

namespace {
// Stands until RegisterFonts replaces it with the name Qt reports for a loaded file; when both
// files load, the later one decides.
QString g_family = QStringLiteral("Caladea");
}

QImage NewPicture(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, so it has to be cleared before anything is blended onto
    // it.
    image.fill(Qt::transparent);
    return image;
}

// Paints the path in white on a transparent picture and keeps only the alpha, so antialiased edges
// come out as values between 0 and 255.
QImage Coverage(const QPainterPath& path, int width, int height)
{
    QImage argb(width, height, QImage::Format_ARGB32_Premultiplied);
    argb.fill(Qt::transparent);
    QPainter p(&argb);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(path, Qt::white);
    p.end();
    QImage gray(width, height, QImage::Format_Grayscale8);
    for (int y = 0; y < height; ++y) {
        const QRgb* src = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        uchar* dst = gray.scanLine(y);
        for (int x = 0; x < width; ++x)
            dst[x] = static_cast<uchar>(qAlpha(src[x]));
    }
    return gray;
}

// A running sum makes the cost per pixel the same for every radius. Each pass averages along the
// rows, then along the columns, and pixels beyond an edge count as copies of the edge pixel. With
// radius 1, the row 0 0 255 0 0 becomes 0 85 85 85 0.
void Blur(QImage& gray, int radius, int passes)
{
    const int w = gray.width(), h = gray.height();
    // Holds the unblurred row or column, because the image is overwritten while old values are
    // still needed for the sum.
    std::vector<int> line(static_cast<size_t>(std::max(w, h)));
    const int span = 2 * radius + 1;
    for (int pass = 0; pass < passes; ++pass) {
        for (int y = 0; y < h; ++y) {
            uchar* row = gray.scanLine(y);
            for (int x = 0; x < w; ++x)
                line[static_cast<size_t>(x)] = row[x];
            int sum = 0;
            for (int k = -radius; k <= radius; ++k)
                sum += line[static_cast<size_t>(std::clamp(k, 0, w - 1))];
            for (int x = 0; x < w; ++x) {
                row[x] = static_cast<uchar>(sum / span);
                // Slides the window one pixel on: the value entering on the right is added, the
                // one leaving on the left is taken off.
                sum += line[static_cast<size_t>(std::min(x + radius + 1, w - 1))];
                sum -= line[static_cast<size_t>(std::max(x - radius, 0))];
            }
        }
        for (int x = 0; x < w; ++x) {
            for (int y = 0; y < h; ++y)
                line[static_cast<size_t>(y)] = gray.scanLine(y)[x];
            int sum = 0;
            for (int k = -radius; k <= radius; ++k)
                sum += line[static_cast<size_t>(std::clamp(k, 0, h - 1))];
            for (int y = 0; y < h; ++y) {
                gray.scanLine(y)[x] = static_cast<uchar>(sum / span);
                sum += line[static_cast<size_t>(std::min(y + radius + 1, h - 1))];
                sum -= line[static_cast<size_t>(std::max(y - radius, 0))];
            }
        }
    }
}

// Light and dark stops alternate to look like reflections on polished metal. Beyond the two points
// the end colours simply continue.
QLinearGradient BronzeGradient(QPointF from, QPointF to)
{
    QLinearGradient g(from, to);
    g.setColorAt(0.0, kGoldLight);
    g.setColorAt(0.18, kGold);
    g.setColorAt(0.45, kBronzeDark);
    g.setColorAt(0.62, kBronze);
    g.setColorAt(0.85, kGold);
    g.setColorAt(1.0, kBronzeDark);
    return g;
}

void PaintRing(QImage& target, QPointF centre, double inner, double outer)
{
    QPainter p(&target);
    p.setRenderHint(QPainter::Antialiasing);
    QConicalGradient sweep(centre, 120);
    const QColor stops[] = {kGoldLight, kBronze, kBronzeDark, kGold, kGoldLight, kBronzeDark, kBronze, kGoldLight};
    // Eight stops spread evenly from 0 to 1; the first and last are the same colour, so the sweep
    // closes without a seam.
    for (int i = 0; i < 8; ++i)
        sweep.setColorAt(i / 7.0, stops[i]);
    QPainterPath ring;
    ring.addEllipse(centre, outer, outer);
    // The second circle cuts the hole: a painter path fills by the odd-even rule, so the area
    // inside both circles stays empty.
    ring.addEllipse(centre, inner, inner);
    p.fillPath(ring, sweep);
    p.setPen(QPen(QColor(20, 12, 6, 200), 1.2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(centre, outer - 0.6, outer - 0.6);
    p.drawEllipse(centre, inner + 0.6, inner + 0.6);
    // A thin highlight just inside the outer edge catches the light from above.
    QLinearGradient shine(centre.x(), centre.y() - outer, centre.x(), centre.y() + outer);
    shine.setColorAt(0, QColor(255, 248, 220, 150));
    shine.setColorAt(0.5, QColor(255, 248, 220, 0));
    p.setPen(QPen(QBrush(shine), 1.0));
    p.drawEllipse(centre, outer - 2.0, outer - 2.0);
}

// The same seed, area and strength give the same noise on every run. One offset goes to all three
// channels, so grain changes brightness rather than tint. Pixels are read and written as straight
// ARGB32.
void AddGrain(QImage& image, const QRect& area, int strength, unsigned seed)
{
    unsigned state = seed * 2654435761u + 1u;
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = r.left(); x <= r.right(); ++x) {
            // Stepped before the transparency test, so a pixel's noise depends on its place in the
            // area and not on which neighbours are transparent.
            state = state * 1664525u + 1013904223u;
            // Taken from the high bits, as the low bits of such a generator repeat quickly.
            // Strength 4 gives a remainder of 0 to 8, hence an offset of -4 to 4.
            const int n = static_cast<int>((state >> 24) % static_cast<unsigned>(2 * strength + 1)) - strength;
            const QRgb c = row[x];
            if (qAlpha(c) == 0)
                continue;
            row[x] = qRgba(std::clamp(qRed(c) + n, 0, 255), std::clamp(qGreen(c) + n, 0, 255),
                           std::clamp(qBlue(c) + n, 0, 255), qAlpha(c));
        }
    }
}

void PaintEngravedText(QImage& target, const QString& text, const QFont& font, QPointF centre,
                       double letterSpacing, bool gold)
{
    QFont f = font;
    f.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    QPainterPath path;
    const QFontMetricsF fm(f);
    // The advance includes spacing after the last letter, which would push the word left of
    // centre.
    const double width = fm.horizontalAdvance(text) - letterSpacing;
    // addText wants the baseline; half the capital height below the centre puts capitals in the
    // middle.
    path.addText(QPointF(centre.x() - width / 2, centre.y() + fm.capHeight() / 2), f, text);

    // Drop shadow: the glyphs blurred on their own layer, offset downwards.
    QImage shadow(target.size(), QImage::Format_Grayscale8);
    shadow.fill(0);
    {
        QImage cov = Coverage(path.translated(0, 3), target.width(), target.height());
        shadow = cov;
        Blur(shadow, 3, 2);
    }
    QPainter p(&target);
    p.setRenderHint(QPainter::Antialiasing);
    QImage shade = NewPicture(target.width(), target.height());
    shade.fill(QColor(0, 0, 0));
    ApplyAlpha(shade, shadow);
    p.setOpacity(0.85);
    p.drawImage(0, 0, shade);
    p.setOpacity(1.0);

    const QRectF box = path.boundingRect();
    QLinearGradient fill(box.topLeft(), box.bottomLeft());
    if (gold) {
        fill.setColorAt(0.0, kGoldLight);
        fill.setColorAt(0.45, kGold);
        fill.setColorAt(0.55, QColor(0xb8, 0x80, 0x38));
        fill.setColorAt(1.0, QColor(0xf2, 0xd0, 0x8a));
    } else {
        fill.setColorAt(0.0, QColor(0xe8, 0xdc, 0xc4));
        fill.setColorAt(1.0, kParchment);
    }
    // The first pass strokes the outline across the glyph edge; the second, without a pen, covers
    // its inner half so the letters keep their full weight.
    p.setPen(QPen(QColor(40, 22, 8, 230), gold ? 2.2 : 1.0));
    p.setBrush(fill);
    p.drawPath(path);
    p.setPen(Qt::NoPen);
    p.drawPath(path);
}

// Replaces the alpha and leaves the colours alone, so the image must be straight ARGB32 and the
// coverage at least as large as the image.
void ApplyAlpha(QImage& image, const QImage& coverage)
{
    for (int y = 0; y < image.height(); ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        const uchar* a = coverage.constScanLine(y);
        for (int x = 0; x < image.width(); ++x)
            row[x] = qRgba(qRed(row[x]), qGreen(row[x]), qBlue(row[x]), a[x]);
    }
}

QString TitleFamily() { return g_family; }

// Needs a running QGuiApplication. One missing file makes the result false, but the other is still
// tried.
bool RegisterFonts()
{
    bool ok = true;
    for (const char* file : {"/usr/share/fonts/truetype/crosextra/Caladea-Bold.ttf",
                             "/usr/share/fonts/truetype/crosextra/Caladea-Regular.ttf"}) {
        const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(file));
        if (id < 0) {
            ok = false;
            continue;
        }
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        if (!families.isEmpty())
            g_family = families.first();
    }
    return ok;
}

} // namespace skin
