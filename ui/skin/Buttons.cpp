// The small buttons: round bronze studs with an engraved symbol, tabs for the
// links, and the hidden buttons a skin may show. Pixels outside a button's
// shape are fully transparent, which cuts them out of the window's shape.
#include "Paint.h"
#include "Skin.h"

#include <QPainter>
#include <QRadialGradient>

#include <functional>

namespace skin {

namespace {
using Symbol = std::function<void(QPainter&, QRectF, QColor)>;

QColor SymbolColour(Look look)
{
    switch (look) {
    case Look::Over: return QColor(0xff, 0xf4, 0xd6);
    case Look::Down: return QColor(0xd8, 0xb0, 0x68);
    case Look::Disabled: return QColor(0x6a, 0x62, 0x5a);
    default: return kGold;
    }
}

// A round stud filling the picture; the symbol sits in its face.
QImage RoundButton(int size, Look look, const Symbol& symbol)
{
    QImage img = NewPicture(size, size);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // The half pixel inset keeps the antialiased rim inside the picture: size 26 gives a centre of
    // (13, 13) and a radius of 12.5. The corners stay as NewPicture left them.
    const QRectF outer(0.5, 0.5, size - 1, size - 1);
    const QPointF c = outer.center();
    const double r = outer.width() / 2;
    QLinearGradient rim(0, 0, size, size);
    if (look == Look::Disabled) {
        rim.setColorAt(0, QColor(0x8a, 0x82, 0x78));
        rim.setColorAt(1, QColor(0x3a, 0x36, 0x32));
    } else {
        rim.setColorAt(0, kGoldLight);
        rim.setColorAt(0.5, kBronze);
        rim.setColorAt(1, kBronzeDark);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(rim);
    p.drawEllipse(c, r, r);
    // The light centre is raised by 0.3 of the radius, so the face looks lit from above. The face
    // is drawn 2.2 pixels smaller than the stud, and what remains is the rim.
    QRadialGradient face(c - QPointF(0, r * 0.3), r);
    const bool down = look == Look::Down;
    face.setColorAt(0, look == Look::Over ? QColor(0x6a, 0x48, 0x22) : QColor(0x3a, 0x2e, 0x24));
    face.setColorAt(1, down ? QColor(0x08, 0x06, 0x05) : QColor(0x14, 0x10, 0x0d));
    p.setBrush(face);
    p.drawEllipse(c, r - 2.2, r - 2.2);
    // The symbol gets a square with sides of r around the centre, 12.5 pixels for size 26, shifted
    // by 0.6 when pressed. The painter still holds the face's brush and no pen, so a symbol must
    // set what it draws with.
    const QRectF inner(c.x() - r * 0.5, c.y() - r * 0.5, r, r);
    symbol(p, down ? inner.translated(0.6, 0.6) : inner, SymbolColour(look));
    return img;
}

// A rounded tab for the small link buttons.
QImage TabButton(int w, int h, Look look, const Symbol& symbol)
{
    QImage img = NewPicture(w, h);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(0.5, 0.5, w - 1, h - 1);
    QLinearGradient g(0, 0, 0, h);
    g.setColorAt(0, look == Look::Over ? QColor(0x5a, 0x40, 0x20) : QColor(0x32, 0x28, 0x20));
    g.setColorAt(1, QColor(0x10, 0x0c, 0x0a));
    p.setPen(QPen(look == Look::Disabled ? QColor(0x50, 0x4a, 0x44) : kBronze, 1));
    p.setBrush(g);
    p.drawRoundedRect(r, 4, 4);
    // A square of 0.64 h, centred both ways since 0.18 + 0.64 + 0.18 = 1. For 21 by 17 it is 10.88
    // pixels wide and starts at (5.06, 3.06).
    const QRectF inner(w / 2.0 - h * 0.32, h * 0.18, h * 0.64, h * 0.64);
    symbol(p, look == Look::Down ? inner.translated(0.5, 0.5) : inner, SymbolColour(look));
    return img;
}

// Draws one picture per state. The braces fill ButtonArt by position, so the order here must
// follow its members.
ButtonArt Looks(const std::function<QImage(Look)>& make)
{
    return {make(Look::Up), make(Look::Over), make(Look::Down), make(Look::Disabled)};
}

void Cross(QPainter& p, QRectF r, QColor c)
{
    // Pen widths follow the square, so the symbol scales with the button. Round caps reach past
    // the corners by half the pen, 1.25 pixels on the 26 pixel stud.
    p.setPen(QPen(c, r.width() * 0.2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(r.topLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomLeft());
}

void Dash(QPainter& p, QRectF r, QColor c)
{
    p.setPen(QPen(c, r.height() * 0.25, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(r.left(), r.center().y()), QPointF(r.right(), r.center().y()));
}

void Globe(QPainter& p, QRectF r, QColor c)
{
    p.setPen(QPen(c, 1.1));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(r);
    // Taking 30 percent off either side leaves a narrow ellipse of full height, which reads as a
    // meridian.
    p.drawEllipse(r.adjusted(r.width() * 0.3, 0, -r.width() * 0.3, 0));
    p.drawLine(QPointF(r.left(), r.center().y()), QPointF(r.right(), r.center().y()));
}

void Bubble(QPainter& p, QRectF r, QColor c)
{
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(r.adjusted(-1, 0, 1, -r.height() * 0.2), 3, 3);
    QPainterPath tail;
    // The tail's root lies 25 percent above the bottom and the body ends at 20 percent, so the two
    // overlap and no seam shows.
    tail.moveTo(r.left() + r.width() * 0.25, r.bottom() - r.height() * 0.25);
    tail.lineTo(r.left() + r.width() * 0.2, r.bottom() + 1);
    tail.lineTo(r.left() + r.width() * 0.5, r.bottom() - r.height() * 0.25);
    p.drawPath(tail);
    // The dots use a dark face tone to look like holes, at 0.22, 0.50 and 0.78 of the width.
    p.setBrush(QColor(0x14, 0x10, 0x0d));
    for (int i = 0; i < 3; ++i)
        p.drawEllipse(QPointF(r.left() + r.width() * (0.22 + i * 0.28), r.top() + r.height() * 0.38), 1.1, 1.1);
}

void Heart(QPainter& p, QRectF r, QColor c)
{
    QPainterPath h;
    h.moveTo(r.center().x(), r.bottom());
    // Two mirrored curves: up the left side from the tip to the notch at 30 percent of the height,
    // then back down the right. The control points lie outside the square to swell the lobes.
    h.cubicTo(r.left() - r.width() * 0.3, r.center().y(), r.left() + r.width() * 0.1, r.top() - r.height() * 0.2,
              r.center().x(), r.top() + r.height() * 0.3);
    h.cubicTo(r.right() - r.width() * 0.1, r.top() - r.height() * 0.2, r.right() + r.width() * 0.3, r.center().y(),
              r.center().x(), r.bottom());
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPath(h);
}

void Person(QPainter& p, QRectF r, QColor c)
{
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(QPointF(r.center().x(), r.top() + r.height() * 0.28), r.width() * 0.22, r.width() * 0.22);
    // Pie angles are in sixteenths of a degree, so this is the upper half of the ellipse. Its box
    // is 0.9 high from 0.55 on, which puts the flat side at the bottom of the square.
    p.drawPie(QRectF(r.left(), r.top() + r.height() * 0.55, r.width(), r.height() * 0.9), 0, 180 * 16);
}

void Letters(QPainter& p, QRectF r, QColor c, const QString& text, int px)
{
    QFont f(TitleFamily());
    f.setPixelSize(px);
    f.setBold(true);
    p.setFont(f);
    p.setPen(c);
    // The square is too narrow for a word, so it grows by 20 pixels at either side; it grows
    // evenly, so the text stays centred.
    p.drawText(r.adjusted(-20, -4, 20, 4), Qt::AlignCenter, text);
}
} // namespace

void Magnifier(QPainter& p, QRectF r, QColor c)
{
    p.setPen(QPen(c, r.width() * 0.16, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    const QRectF lens(r.left(), r.top(), r.width() * 0.7, r.height() * 0.7);
    p.drawEllipse(lens);
    // 0.36 of the lens along both axes is about 0.51 from its centre, just past the rim at 0.5, so
    // the handle starts at the ring and not in the glass.
    p.drawLine(lens.center() + QPointF(lens.width() * 0.36, lens.height() * 0.36), r.bottomRight());
}

// The keys are the control names with which FormDescription() looks the art up, and the sizes are
// the widths and heights it gives those controls. A new button needs both to agree.
std::map<QString, ButtonArt> FormButtons()
{
    std::map<QString, ButtonArt> all;
    all["CloseBtn"] = Looks([](Look l) { return RoundButton(26, l, Cross); });
    all["MinBtn"] = Looks([](Look l) { return RoundButton(13, l, Dash); });
    all["WebsiteBtn"] = Looks([](Look l) { return TabButton(21, 17, l, Globe); });
    all["DiscordBtn"] = Looks([](Look l) { return TabButton(21, 17, l, Bubble); });
    all["FbBtn"] = Looks([](Look l) { return RoundButton(36, l, Heart); });
    all["AccountBtn"] = Looks([](Look l) { return RoundButton(24, l, Person); });
    all["ForumBtn"] = Looks([](Look l) {
        return TabButton(93, 28, l, [](QPainter& p, QRectF r, QColor c) { Letters(p, r, c, "FORUM", 15); });
    });
    all["engBtn"] = Looks([](Look l) {
        return TabButton(19, 12, l, [](QPainter& p, QRectF r, QColor c) { Letters(p, r, c, "EN", 8); });
    });
    all["secondlangBtn"] = Looks([](Look l) {
        // The letter is stored in this source as UTF-8, so the file must be saved in that
        // encoding.
        return TabButton(19, 12, l, [](QPainter& p, QRectF r, QColor c) { Letters(p, r, c, QString::fromUtf8("ع"), 9); });
    });
    return all;
}

// The full check button's face, shared by both language blocks (a symbol needs no words).
QImage CheckButton(Look look) { return RoundButton(26, look, Magnifier); }

} // namespace skin
