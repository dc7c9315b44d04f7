// The Start button: a sun-gold seal whose rune ring turns and whose core
// breathes, one full turn in the button's 90 frames. The word is per language.
#include "Paint.h"
#include "Skin.h"

#include <QPainter>
#include <QRadialGradient>

#include <cmath>

namespace skin {

QImage CheckButton(Look look);

namespace {
constexpr int ButtonW = 104, ButtonH = 99;
const QPointF C(52, 49.5);
constexpr double R = 48;

QString Word(int base) { return base == 0 ? QStringLiteral("PLAY") : QString::fromUtf8("العب"); }

// The seal's shape; every frame and every look shares it, so the button cuts the
// same holes into the window whatever it shows.
QImage ShapeCoverage()
{
    QPainterPath circle;
    circle.addEllipse(C, R, R);
    return Coverage(circle, ButtonW, ButtonH);
}

// Draws one moment of the animation. Phase runs from 0 up to but not including 1, and every
// movement completes whole cycles in that span, so the last frame leads back into the first.
QImage Frame(int base, Look look, double phase)
{
    QImage img(ButtonW, ButtonH, QImage::Format_ARGB32);
    img.fill(QColor(0, 0, 0));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const bool grey = look == Look::Disabled;
    // Runs between 0 and 1; the hover look breathes twice per turn.
    const double pulse = 0.5 + 0.5 * std::sin(phase * 2 * M_PI * (look == Look::Over ? 2 : 1));
    // Up stays within 0.25 to 0.6 and Over within 0.55 to 1, so hovering looks hotter. The colour
    // formulas below rely on heat not exceeding 1 to stay in range.
    const double heat = grey ? 0 : (look == Look::Over ? 0.55 + 0.45 * pulse : 0.25 + 0.35 * pulse);

    // Rim.
    QConicalGradient rim(C, 90 - phase * 360);
    const QColor light = grey ? QColor(0x9a, 0x92, 0x88) : kGoldLight;
    const QColor dark = grey ? QColor(0x3a, 0x36, 0x32) : kBronzeDark;
    rim.setColorAt(0, light);
    rim.setColorAt(0.25, dark);
    rim.setColorAt(0.5, light);
    rim.setColorAt(0.75, dark);
    rim.setColorAt(1, light);
    p.setPen(Qt::NoPen);
    p.setBrush(rim);
    p.drawEllipse(C, R, R);

    // Face: ember glow that breathes.
    QRadialGradient face(C, R - 6);
    if (grey) {
        face.setColorAt(0, QColor(0x4a, 0x44, 0x3e));
        face.setColorAt(1, QColor(0x16, 0x14, 0x12));
    } else {
        face.setColorAt(0, QColor::fromRgbF(1.0, 0.62 + 0.3 * heat, 0.22 + 0.4 * heat));
        face.setColorAt(0.55, QColor::fromRgbF(0.55 + 0.3 * heat, 0.22 + 0.12 * heat, 0.06));
        face.setColorAt(1, QColor(0x1a, 0x0c, 0x06));
    }
    p.setBrush(face);
    p.drawEllipse(C, R - 6, R - 6);

    // The turning rune ring.
    p.save();
    // With the origin at the seal's centre, rotation turns the ring in place and the marks need
    // only a distance from zero.
    p.translate(C);
    p.rotate(phase * 360);
    const QColor rune = grey ? QColor(0x80, 0x78, 0x70, 160) : QColor(255, 236, 190, static_cast<int>(120 + 120 * heat));
    p.setPen(QPen(rune, 1.3, Qt::SolidLine, Qt::RoundCap));
    // Marks stand 15 degrees apart; every third is a small cross, giving 8 crosses and 16 dots.
    for (int i = 0; i < 24; ++i) {
        const double a = i * 15.0;
        // Saved for each mark so that angles do not add up from one mark to the next.
        p.save();
        p.rotate(a);
        if (i % 3 == 0) {
            p.drawLine(QPointF(0, -(R - 9)), QPointF(0, -(R - 15)));
            p.drawLine(QPointF(-2.5, -(R - 12)), QPointF(2.5, -(R - 12)));
        } else {
            p.drawPoint(QPointF(0, -(R - 12)));
        }
        p.restore();
    }
    p.restore();
    p.setPen(QPen(grey ? QColor(0x5a, 0x54, 0x4e) : QColor(60, 30, 10, 200), 1));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(C, R - 18, R - 18);

    // The word.
    QFont f(base == 0 ? TitleFamily() : QStringLiteral("DejaVu Sans"));
    f.setPixelSize(base == 0 ? 22 : 24);
    f.setBold(true);
    // Only the Latin word is spaced out; extra spacing would pull joined Arabic letters apart.
    if (base == 0)
        f.setLetterSpacing(QFont::AbsoluteSpacing, 2);
    p.setFont(f);
    const QRectF textBox(C.x() - 40, C.y() - 16, 80, 32);
    p.setPen(QColor(20, 8, 2, grey ? 120 : 200));
    p.drawText(textBox.translated(0, 2), Qt::AlignCenter, Word(base));
    p.setPen(grey ? QColor(0x90, 0x88, 0x80) : QColor::fromRgbF(1.0, 0.95, 0.8 + 0.2 * heat));
    p.drawText(textBox, Qt::AlignCenter, Word(base));
    // The shade covers face and word but leaves the rim bright.
    if (look == Look::Down) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 70));
        p.drawEllipse(C, R - 6, R - 6);
    }
    p.end();

    // Replaces whatever alpha the drawing left, so all looks share one outline.
    ApplyAlpha(img, ShapeCoverage());
    // Pixels that are not part of the seal carry no colour either.
    for (int y = 0; y < ButtonH; ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < ButtonW; ++x)
            if (qAlpha(row[x]) == 0)
                row[x] = 0;
    }
    return img;
}

QImage Strip(int base, Look look, int frames)
{
    std::vector<QImage> all;
    // Dividing by the count keeps phase below 1 and avoids showing the first frame twice: 90
    // frames step by 4 degrees and end at 356.
    for (int i = 0; i < frames; ++i)
        all.push_back(Frame(base, look, static_cast<double>(i) / frames));
    return EncodeStrip(all);
}
} // namespace

// Disabled is a single still, while Up and Over are strips. The caller leaves base + 54 and base +
// 55 unscaled by number, so these ids have to stay in step with it.
std::map<int, QImage> LanguagePictures(int base, int frames)
{
    return {
        {base + 50, CheckButton(Look::Disabled)},
        {base + 51, CheckButton(Look::Up)},
        {base + 52, CheckButton(Look::Over)},
        {base + 53, Frame(base, Look::Disabled, 0)},
        {base + 54, Strip(base, Look::Up, frames)},
        {base + 55, Strip(base, Look::Over, frames)},
    };
}

} // namespace skin
