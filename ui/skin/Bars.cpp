// Progress bar art: a dark groove, molten gold that fills it, a comet-like peak
// whose bright head sits on the moving edge, and a glass overlay with ticks.
#include "Paint.h"
#include "Skin.h"

#include <QPainter>
#include <QRadialGradient>

namespace skin {

namespace {
// A QImage made this way starts with undefined pixels; the opaque fill over the whole rectangle
// sets them. The two colours are those of the well in PaintBanner, so the bar blends into it.
QImage Groove(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32);
    QPainter p(&img);
    QLinearGradient g(0, 0, 0, h);
    g.setColorAt(0, QColor(4, 3, 3));
    g.setColorAt(1, QColor(22, 18, 15));
    p.fillRect(img.rect(), g);
    return img;
}

// The gold fill over the groove, leaving the groove's rim visible.
QImage Molten(const QImage& groove, QRect inner, bool stripes)
{
    QImage img = groove.copy();
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // QRect::bottom() is the last row inside, so + 1 gives the true lower edge: 26 for the total
    // bar, whose rows are 6 to 25.
    QLinearGradient g(0, inner.top(), 0, inner.bottom() + 1);
    g.setColorAt(0, QColor(0xff, 0xf0, 0xb8));
    g.setColorAt(0.3, QColor(0xf0, 0xb4, 0x48));
    g.setColorAt(0.7, QColor(0xb8, 0x6a, 0x18));
    g.setColorAt(1, QColor(0x6a, 0x34, 0x08));
    p.fillRect(inner, g);
    if (stripes) {
        p.setClipRect(inner);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 26));
        // Bands lean at 45 degrees, 8 pixels wide at steps of 18. Starting one height to the left
        // covers the corner: with left 3 and height 20 the first band stands on x = -17 and
        // reaches x = 3 at the top. The clip keeps the overhang off the rim.
        for (int x = inner.left() - inner.height(); x < inner.right(); x += 18) {
            QPolygonF band;
            band << QPointF(x, inner.bottom() + 1) << QPointF(x + 8, inner.bottom() + 1)
                 << QPointF(x + 8 + inner.height(), inner.top()) << QPointF(x + inner.height(), inner.top());
            p.drawPolygon(band);
        }
    }
    return img;
}
} // namespace

BarArt TotalBarArt()
{
    // The size must stay that of total_progress in Form.cpp.
    constexpr int w = 566, h = 32;
    const QRect inner(3, 6, w - 6, h - 12);
    BarArt art;
    art.background = Groove(w, h);
    {
        QPainter p(&art.background);
        p.setPen(QColor(0x2a, 0x22, 0x1c));
        p.setBrush(QColor(8, 6, 5));
        // Half a pixel outside inner, so the gold, which fills just inner, leaves this outline
        // visible. It has to be drawn before Molten copies the background.
        p.drawRoundedRect(QRectF(inner).adjusted(-0.5, -0.5, 0.5, 0.5), 3, 3);
    }
    art.bar = Molten(art.background, inner, true);

    // The peak spans 106 pixels and ends on the moving edge: a trail that brightens into a spark.
    art.peak = NewPicture(106, h);
    {
        QPainter p(&art.peak);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient trail(0, 0, 106, 0);
        trail.setColorAt(0, QColor(255, 240, 200, 0));
        trail.setColorAt(0.8, QColor(255, 240, 200, 110));
        trail.setColorAt(1, QColor(255, 255, 240, 220));
        p.fillRect(QRect(0, inner.top(), 106, inner.height()), trail);
        // With its centre at 103 and a radius of 14, the spark is cut by the right edge of the
        // picture at 106.
        QRadialGradient spark(QPointF(103, h / 2.0), 14);
        spark.setColorAt(0, QColor(255, 255, 255, 255));
        spark.setColorAt(0.3, QColor(255, 236, 170, 200));
        spark.setColorAt(1, QColor(255, 200, 90, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(spark);
        p.drawEllipse(QPointF(103, h / 2.0), 14, 14);
    }

    art.decoration = NewPicture(w, h);
    {
        QPainter p(&art.decoration);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient glass(0, inner.top(), 0, inner.center().y());
        glass.setColorAt(0, QColor(255, 255, 255, 60));
        glass.setColorAt(1, QColor(255, 255, 255, 0));
        p.fillRect(QRect(inner.left(), inner.top(), inner.width(), inner.height() / 2), glass);
        p.setPen(QColor(0, 0, 0, 90));
        for (int i = 1; i < 10; ++i) {
            // Multiplying before dividing keeps the integer steps even: ticks fall at 59, 115 and
            // so on to 507.
            const int x = inner.left() + inner.width() * i / 10;
            p.drawLine(x, inner.bottom() - 4, x, inner.bottom());
        }
        p.setPen(QPen(QBrush(BronzeGradient(QPointF(0, 0), QPointF(w, h))), 1.2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(1.5, 3.5, w - 3, h - 7), 5, 5);
    }
    return art;
}

BarArt FileBarArt()
{
    constexpr int w = 661, h = 5;
    BarArt art;
    art.background = Groove(w, h);
    // Three rows of gold, 1 to 3, leave one row of groove above and below; the decoration's light
    // line falls on the topmost gold row.
    art.bar = Molten(art.background, QRect(0, 1, w, h - 2), false);
    art.peak = NewPicture(2, h);
    art.peak.fill(QColor(255, 255, 240, 230));
    art.decoration = NewPicture(w, h);
    {
        QPainter p(&art.decoration);
        p.setPen(QColor(255, 255, 255, 40));
        p.drawLine(0, 1, w - 1, 1);
    }
    return art;
}

} // namespace skin
