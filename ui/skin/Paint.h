#pragma once
// Drawing helpers shared by the skin's pictures: the palette, soft masks and
// metal fills. Every picture is drawn from code so that the skin can be
// restyled by editing numbers, and nothing binary lives in the repository.
#include <QColor>
#include <QImage>
#include <QLinearGradient>
#include <QPainterPath>
#include <QString>

namespace skin {

// Warm bronze on smoked ebony; the label colours of the form come from the same family.
inline const QColor kEbonyTop(0x2c, 0x25, 0x20);
inline const QColor kEbonyBottom(0x12, 0x0e, 0x0c);
inline const QColor kBronzeDark(0x5a, 0x40, 0x22);
inline const QColor kBronze(0xb0, 0x85, 0x48);
inline const QColor kGold(0xe8, 0xc0, 0x72);
inline const QColor kGoldLight(0xff, 0xef, 0xc4);
inline const QColor kParchment(0xc4, 0xb2, 0x9b);

// A transparent ARGB32 picture of the given size.
QImage NewPicture(int width, int height);

// Grey coverage of a path (255 inside), the base of the background's silhouette.
QImage Coverage(const QPainterPath& path, int width, int height);
// Box blur of an 8-bit image, applied `passes` times (three passes look Gaussian).
void Blur(QImage& gray, int radius, int passes = 3);

// A metal gradient along a line, for rings and trims.
QLinearGradient BronzeGradient(QPointF from, QPointF to);
// Metal sweep around a centre, for rings.
void PaintRing(QImage& target, QPointF centre, double inner, double outer);

// Deterministic grain added to opaque pixels inside a rectangle, so that large
// dark areas do not look like flat plastic.
void AddGrain(QImage& image, const QRect& area, int strength, unsigned seed);

// Text drawn with a gold gradient, a dark outline and a soft drop shadow.
void PaintEngravedText(QImage& target, const QString& text, const QFont& font, QPointF centre,
                       double letterSpacing, bool gold);

// Sets every pixel's alpha from a coverage image (straight, not premultiplied).
void ApplyAlpha(QImage& image, const QImage& coverage);

// The Caladea font family the skin is lettered in (registered at start).
QString TitleFamily();
bool RegisterFonts();

} // namespace skin
