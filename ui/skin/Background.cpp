// The window's background: a dawn-lit medallion above a bronze-trimmed control
// banner, with swept wings, a cradle for the Start button and a pendant gem.
// Soft alpha edges and a faint amber halo make the silhouette float on the desktop.
#include "Skin.h"
#include "Paint.h"

#include <QPainter>
#include <QRadialGradient>

#include <cmath>
#include <random>

namespace skin {

namespace {
// 930 by 843 is also the client size and the size of the background control in Form.cpp. The
// coordinates below are pixels of this picture, so the two files must change together.
constexpr int W = 930, H = 843;
constexpr double CX = 465;
const QPointF kMedallion(CX, 282);
constexpr double kMedallionR = 262;
const QPointF kCradle(CX, 611);

// An octagon of 698 by 128 pixels whose corners are cut by 20. PaintBanner repeats its bounds
// (146, 474, 844, 602) as literals for its gradients, so a change here must be made there too.
QPainterPath BannerPath()
{
    QPainterPath p;
    const double l = 146, r = 844, t = 474, b = 602, c = 20;
    p.moveTo(l + c, t);
    p.lineTo(r - c, t);
    p.lineTo(r, t + c);
    p.lineTo(r, b - c);
    p.lineTo(r - c, b);
    p.lineTo(l + c, b);
    p.lineTo(l, b - c);
    p.lineTo(l, t + c);
    p.closeSubpath();
    return p;
}

// One swept blade; the right one is the mirror image.
QPainterPath WingPath(bool right)
{
    QPainterPath p;
    p.moveTo(200, 560);
    p.cubicTo(120, 540, 70, 470, 58, 372);
    p.cubicTo(102, 430, 150, 452, 236, 470);
    p.cubicTo(160, 470, 118, 440, 96, 418);
    p.cubicTo(130, 500, 170, 520, 230, 530);
    p.closeSubpath();
    if (right) {
        // Maps x to 930 - x and leaves y alone: the root at x = 200 lands on 730 and the tip at 58
        // on 872.
        QTransform mirror(-1, 0, 0, 1, 2 * CX, 0);
        return mirror.map(p);
    }
    return p;
}

QPainterPath PendantPath()
{
    QPainterPath p;
    p.moveTo(CX - 44, 650);
    p.lineTo(CX + 44, 650);
    p.lineTo(CX, 742);
    p.closeSubpath();
    return p;
}

// The foot at y = 34 lies below the medallion's top edge (282 - 262 = 20), so the crown overlaps
// the disc and joins it in Silhouette().
QPainterPath CrownPath()
{
    QPainterPath p;
    p.moveTo(CX - 40, 34);
    p.lineTo(CX - 24, 10);
    p.lineTo(CX - 10, 24);
    p.lineTo(CX, 4);
    p.lineTo(CX + 10, 24);
    p.lineTo(CX + 24, 10);
    p.lineTo(CX + 40, 34);
    p.closeSubpath();
    return p;
}

QPainterPath Silhouette()
{
    // united() rather than addPath(): the mirrored wing runs the other way round,
    // and a winding fill would cancel it where it overlaps the banner.
    QPainterPath all;
    // Background() takes its alpha from this outline, so paint well outside it does not show. A
    // new or moved part needs its shape in this union as well. The radii 262 and 64 are the ones
    // handed to PaintRing for the medallion and the cradle.
    all.addEllipse(kMedallion, kMedallionR, kMedallionR);
    QPainterPath cradle;
    cradle.addEllipse(kCradle, 64, 64);
    for (const QPainterPath& part : {BannerPath(), cradle, WingPath(false), WingPath(true), PendantPath(), CrownPath()})
        all = all.united(part);
    return all;
}

void PaintSky(QPainter& p)
{
    // This 242 is also the inner radius that PaintMedallionRing uses, so the sky ends where the
    // bronze begins.
    const double r = kMedallionR - 20;
    QPainterPath clip;
    clip.addEllipse(kMedallion, r, r);
    p.save();
    // Until the last restore() the painting is cut to this disc, x 223 to 707 and y 40 to 524, so
    // the shapes below may run past it.
    p.setClipPath(clip);

    QRadialGradient sky(QPointF(CX, 352), r * 1.25);
    sky.setColorAt(0.0, QColor(0xff, 0xe6, 0xa8));
    sky.setColorAt(0.12, QColor(0xf6, 0xb2, 0x5a));
    sky.setColorAt(0.32, QColor(0xc8, 0x5e, 0x3a));
    sky.setColorAt(0.55, QColor(0x6a, 0x2c, 0x52));
    sky.setColorAt(0.8, QColor(0x26, 0x17, 0x3a));
    sky.setColorAt(1.0, QColor(0x10, 0x0b, 0x1c));
    p.fillRect(QRectF(0, 0, W, H), sky);

    // Stars fade in towards the top of the dome.
    std::mt19937 rng(7);
    // The fixed seed gives the same stars from run to run. They fall between the top of the disc
    // and 40 pixels above its centre, y 40 to 242.
    std::uniform_real_distribution<double> ux(CX - r, CX + r), uy(kMedallion.y() - r, kMedallion.y() - 40);
    for (int i = 0; i < 140; ++i) {
        const QPointF s(ux(rng), uy(rng));
        // The fade is squared below: at y = 40 it is 1 and the alpha 220; at y = 242 it is 40 /
        // 242, about 0.17, and the alpha 44.
        const double fade = std::clamp((kMedallion.y() - s.y()) / r, 0.0, 1.0);
        // This pen stays in force to the end of the function: the rays, mountains, towers and
        // windows set just a brush and rely on having no outline.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 240, 220, static_cast<int>(40 + 180 * fade * fade)));
        const double size = (i % 9 == 0) ? 1.6 : 0.8;
        p.drawEllipse(s, size, size);
    }

    // The rising sun and its rays.
    const QPointF sun(CX, 368);
    p.save();
    p.translate(sun);
    // 36 turns of 10 degrees close the circle, with alphas 30 and 18 in turn. The origin sits on
    // the sun meanwhile, hence the save() and restore() around the loop.
    for (int i = 0; i < 36; ++i) {
        QPainterPath ray;
        ray.moveTo(0, 0);
        ray.lineTo(-7, -r);
        ray.lineTo(7, -r);
        ray.closeSubpath();
        p.setBrush(QColor(255, 226, 160, i % 2 ? 18 : 30));
        p.drawPath(ray);
        p.rotate(10);
    }
    p.restore();
    QRadialGradient glow(sun, 120);
    glow.setColorAt(0, QColor(255, 250, 225, 255));
    glow.setColorAt(0.28, QColor(255, 232, 170, 230));
    glow.setColorAt(0.5, QColor(255, 200, 110, 90));
    glow.setColorAt(1, QColor(255, 180, 90, 0));
    p.setBrush(glow);
    p.drawEllipse(sun, 120, 120);

    // Three ranges of mountains, the nearest carrying the citadel.
    struct Range {
        QColor colour;
        double base;
        std::vector<QPointF> peaks;
    };
    const Range ranges[] = {
        {QColor(0x7a, 0x3c, 0x4a), 400, {{190, 400}, {250, 330}, {300, 356}, {360, 300}, {420, 350}, {520, 340}, {580, 296}, {640, 344}, {700, 318}, {760, 380}}},
        {QColor(0x3e, 0x1f, 0x38), 430, {{190, 420}, {240, 370}, {300, 392}, {350, 352}, {420, 400}, {500, 396}, {560, 350}, {630, 384}, {690, 362}, {760, 412}}},
        {QColor(0x19, 0x10, 0x1e), 460, {{190, 450}, {260, 410}, {330, 430}, {400, 388}, {465, 372}, {530, 388}, {600, 428}, {670, 406}, {760, 440}}},
    };
    // Painted far to near, so a nearer range covers the foot of the one behind. The sides at x 150
    // and 780 and the foot at H lie outside the clip and stay hidden.
    for (const Range& range : ranges) {
        QPainterPath m;
        m.moveTo(150, H);
        m.lineTo(150, range.base);
        for (const QPointF& pk : range.peaks)
            m.lineTo(pk);
        m.lineTo(780, range.base);
        m.lineTo(780, H);
        m.closeSubpath();
        // The shade is tied to the range's base: for base 400 it runs from lighter at y 290 to
        // darker at y 460.
        QLinearGradient shade(0, range.base - 110, 0, range.base + 60);
        shade.setColorAt(0, range.colour.lighter(125));
        shade.setColorAt(1, range.colour.darker(130));
        p.setBrush(shade);
        p.drawPath(m);
    }

    // The citadel on the central peak, dark against the sun.
    const QColor keep(0x12, 0x0b, 0x14);
    p.setBrush(keep);
    // Towers stand down to y = 400, while the near ridge there lies at about 372 to 386, so their
    // feet sink into the mountain without a gap. Three merlons of w / 5 at steps of w / 2.5 span
    // the top exactly: for w = 18 they start at 0, 7.2 and 14.4, and the last ends at 18.
    auto tower = [&](double x, double top, double w) {
        p.drawRect(QRectF(x - w / 2, top, w, 400 - top));
        for (int k = 0; k < 3; ++k)
            p.drawRect(QRectF(x - w / 2 + k * (w / 2.5), top - 5, w / 5, 5));
    };
    tower(CX, 300, 18);
    tower(CX - 26, 330, 14);
    tower(CX + 26, 330, 14);
    tower(CX - 48, 352, 12);
    tower(CX + 48, 352, 12);
    p.drawRect(QRectF(CX - 56, 360, 112, 40));
    QPainterPath spire;
    spire.moveTo(CX - 9, 300);
    spire.lineTo(CX, 268);
    spire.lineTo(CX + 9, 300);
    p.drawPath(spire);
    // Lit windows.
    p.setBrush(QColor(255, 200, 110));
    // Each point is a pane's top left corner, so CX - 2 centres the 4 pixel pane on the keep, and
    // CX - 28 on the tower at CX - 26.
    for (QPointF w : {QPointF(CX - 2, 318), QPointF(CX - 28, 346), QPointF(CX + 24, 346), QPointF(CX - 2, 372)})
        p.drawRect(QRectF(w, QSizeF(4, 6)));

    // Mist over the valley floor.
    QLinearGradient mist(0, 420, 0, 520);
    mist.setColorAt(0, QColor(200, 140, 150, 0));
    mist.setColorAt(0.5, QColor(120, 70, 100, 70));
    mist.setColorAt(1, QColor(20, 12, 20, 220));
    p.fillRect(QRectF(150, 420, 630, 110), mist);
    p.restore();
}

void PaintMedallionRing(QImage& art)
{
    // PaintRing gets the image itself, so it runs before a painter is opened here; a QImage takes
    // one painter at a time.
    PaintRing(art, kMedallion, kMedallionR - 20, kMedallionR);
    QPainter p(&art);
    p.setRenderHint(QPainter::Antialiasing);
    // Engraved ticks around the ring, a longer one every fifth.
    p.translate(kMedallion);
    // 120 steps of 3 degrees make a full turn, with a long tick every 15 degrees. Ticks start at
    // radius 258 and reach inward to 247 or 252.
    for (int i = 0; i < 120; ++i) {
        const bool major = i % 5 == 0;
        p.setPen(QPen(QColor(60, 36, 14, major ? 210 : 130), major ? 1.6 : 1.0));
        p.drawLine(QPointF(0, -(kMedallionR - 4)), QPointF(0, -(kMedallionR - (major ? 15 : 10))));
        p.rotate(3);
    }
    // The studs below use picture coordinates, so the shift to the medallion's centre has to be
    // undone first.
    p.resetTransform();
    // Four gem studs at the compass points.
    for (int k = 0; k < 4; ++k) {
        // Since y grows downward, k = 1 is the bottom stud at (465, 534), which the well in
        // PaintBanner later covers. Radius 252 is the middle of the ring.
        const double a = k * M_PI / 2;
        const QPointF c(kMedallion.x() + std::cos(a) * (kMedallionR - 10), kMedallion.y() + std::sin(a) * (kMedallionR - 10));
        QRadialGradient gem(c - QPointF(2, 2), 8);
        gem.setColorAt(0, QColor(255, 190, 170));
        gem.setColorAt(0.4, QColor(190, 30, 40));
        gem.setColorAt(1, QColor(70, 6, 12));
        p.setPen(QPen(kBronzeDark, 1.5));
        p.setBrush(gem);
        p.drawEllipse(c, 7, 7);
    }
}

void PaintBanner(QImage& art)
{
    QPainter p(&art);
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath banner = BannerPath();
    QLinearGradient fill(0, 474, 0, 602);
    fill.setColorAt(0, kEbonyTop);
    fill.setColorAt(0.4, QColor(0x1c, 0x17, 0x14));
    fill.setColorAt(1, kEbonyBottom);
    p.fillPath(banner, fill);
    // The painter is closed while AddGrain has the image. The later begin() starts from default
    // settings, so antialiasing must be asked for again.
    p.end();
    AddGrain(art, QRect(146, 474, 700, 130), 4, 11);

    p.begin(&art);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QBrush(BronzeGradient(QPointF(146, 474), QPointF(844, 602))), 3.2));
    p.drawPath(banner);
    QTransform inset = QTransform::fromTranslate(-CX, -538) * QTransform::fromScale(0.985, 0.91) *
                       QTransform::fromTranslate(CX, 538);
    p.setPen(QPen(QColor(0x4a, 0x3a, 0x2c), 1.0));
    p.drawPath(inset.map(banner));

    // The well in which the total bar sits, and a hairline under the status line.
    const QRectF well(176, 524, 578, 42);
    // Form.cpp puts total_progress at (182, 529) with 566 by 32 pixels, which leaves 6 pixels of
    // the well at either side and 5 above and below. Moving one means moving the other.
    QLinearGradient wellFill(0, well.top(), 0, well.bottom());
    wellFill.setColorAt(0, QColor(4, 3, 3));
    wellFill.setColorAt(1, QColor(22, 18, 15));
    p.setPen(QPen(QBrush(BronzeGradient(well.topLeft(), well.bottomRight())), 1.6));
    p.setBrush(wellFill);
    p.drawRoundedRect(well, 7, 7);

    QLinearGradient hair(200, 0, 730, 0);
    hair.setColorAt(0, QColor(176, 133, 72, 0));
    hair.setColorAt(0.5, QColor(176, 133, 72, 160));
    hair.setColorAt(1, QColor(176, 133, 72, 0));
    p.setPen(QPen(QBrush(hair), 1));
    // At y 503.5 a one pixel pen fills exactly row 503; at a whole number antialiasing would
    // spread it over two rows.
    p.drawLine(QPointF(200, 503.5), QPointF(730, 503.5));

    // Plates behind the two link buttons.
    p.setPen(QPen(kBronzeDark, 1));
    p.setBrush(QColor(10, 8, 7, 230));
    // One plate holds both WebsiteBtn and DiscordBtn, which together cover x 774 to 821 and y 487
    // to 504 in Form.cpp.
    p.drawRoundedRect(QRectF(768, 482, 60, 27), 5, 5);

    // Rivets along the top trim.
    for (double x : {170.0, 820.0}) {
        for (double y : {490.0, 586.0}) {
            QRadialGradient rivet(QPointF(x - 1, y - 1), 4);
            rivet.setColorAt(0, kGoldLight);
            rivet.setColorAt(1, kBronzeDark);
            p.setPen(Qt::NoPen);
            p.setBrush(rivet);
            p.drawEllipse(QPointF(x, y), 3.2, 3.2);
        }
    }
}

void PaintWings(QImage& art)
{
    QPainter p(&art);
    p.setRenderHint(QPainter::Antialiasing);
    for (bool right : {false, true}) {
        const QPainterPath wing = WingPath(right);
        const QRectF box = wing.boundingRect();
        // The gradient runs from top left to bottom right of either wing's own box, so the right
        // wing mirrors the shape but not the shading.
        QLinearGradient g(box.topLeft(), box.bottomRight());
        g.setColorAt(0, kGold);
        g.setColorAt(0.5, kBronzeDark);
        g.setColorAt(1, kBronze);
        p.setPen(QPen(QColor(30, 18, 8), 1.4));
        p.setBrush(g);
        p.drawPath(wing);
    }
}

void PaintCradle(QImage& art)
{
    // The centre has to agree with StartBtn in Form.cpp: 104 by 99 pixels at (413, 561) are
    // centred on (465, 610.5).
    PaintRing(art, kCradle, 54, 64);
    QPainter p(&art);
    p.setRenderHint(QPainter::Antialiasing);
    QRadialGradient socket(kCradle, 54);
    socket.setColorAt(0, QColor(30, 22, 16));
    socket.setColorAt(1, QColor(6, 4, 3));
    p.setPen(Qt::NoPen);
    p.setBrush(socket);
    p.drawEllipse(kCradle, 54, 54);
    p.end();
    // Rings for two round buttons of 26 pixels: FullCheckBtn at (381, 562) and CloseBtn at (523,
    // 562) have their centres on these points, and their radius is the 13 given here.
    for (QPointF s : {QPointF(394, 575), QPointF(536, 575)})
        PaintRing(art, s, 13, 17);

    p.begin(&art);
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath pendant = PendantPath();
    p.setPen(QPen(QColor(30, 18, 8), 1.4));
    p.setBrush(BronzeGradient(QPointF(CX - 44, 650), QPointF(CX + 44, 742)));
    p.drawPath(pendant);
    QRadialGradient gem(QPointF(CX - 3, 684), 16);
    gem.setColorAt(0, QColor(255, 200, 180));
    gem.setColorAt(0.35, QColor(200, 30, 44));
    gem.setColorAt(1, QColor(60, 4, 10));
    QPainterPath stone;
    stone.moveTo(CX, 668);
    stone.lineTo(CX + 13, 688);
    stone.lineTo(CX, 712);
    stone.lineTo(CX - 13, 688);
    stone.closeSubpath();
    p.setBrush(gem);
    p.setPen(QPen(kGold, 1.2));
    p.drawPath(stone);

    p.setBrush(BronzeGradient(QPointF(CX - 40, 10), QPointF(CX + 40, 34)));
    p.setPen(QPen(QColor(30, 18, 8), 1.2));
    p.drawPath(CrownPath());
}

void PaintTitle(QImage& art)
{
    QFont title(TitleFamily());
    title.setPixelSize(74);
    title.setBold(true);
    PaintEngravedText(art, QStringLiteral("AURELION"), title, QPointF(CX, 150), 7, true);
    QFont sub(TitleFamily());
    sub.setPixelSize(17);
    sub.setBold(true);
    PaintEngravedText(art, QStringLiteral("\u2726  THE REALM OF THE GOLDEN DAWN  \u2726"), sub, QPointF(CX, 204), 3, false);
}
} // namespace

QImage Background()
{
    QImage art = NewPicture(W, H);
    {
        // The braces end this painter before the next step gets the image.
        QPainter p(&art);
        p.setRenderHint(QPainter::Antialiasing);
        PaintSky(p);
    }
    // The order is the stacking: the banner covers the roots of the wings and the bottom of the
    // ring, and the cradle lies over the banner.
    PaintMedallionRing(art);
    PaintWings(art);
    PaintBanner(art);
    PaintCradle(art);
    PaintTitle(art);

    // Alpha: the silhouette with a two-pixel soft edge, plus an amber halo outside it.
    const QPainterPath shape = Silhouette();
    QImage edge = Coverage(shape, W, H);
    Blur(edge, 1, 2);
    QImage halo = Coverage(shape, W, H);
    Blur(halo, 9, 3);

    QImage out = NewPicture(W, H);
    for (int y = 0; y < H; ++y) {
        const QRgb* a = reinterpret_cast<const QRgb*>(art.constScanLine(y));
        const uchar* e = edge.constScanLine(y);
        const uchar* h = halo.constScanLine(y);
        QRgb* o = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < W; ++x) {
            const double inside = e[x] / 255.0;
            // The halo gets only the share the silhouette leaves free, so alpha cannot pass 1.
            // With e = 102 and h = 204, inside is 0.4, glow is 0.8 * 0.42 * 0.6 = 0.2016 and alpha
            // 0.6016, stored as 153.
            const double glow = h[x] / 255.0 * 0.42 * (1.0 - inside);
            const double alpha = inside + glow;
            // Leaving here also keeps the divisions by alpha below from dividing by zero.
            if (alpha <= 0.0) {
                o[x] = 0;
                continue;
            }
            // Unpremultiplied mix of the art and the halo's amber by their shares.
            const QColor amber(0xe0, 0xa0, 0x48);
            const double wa = inside / alpha, wg = glow / alpha;
            // The art's own alpha is tested for zero and otherwise ignored; where nothing was
            // painted, black takes the silhouette's share.
            const QRgb c = qAlpha(a[x]) ? a[x] : qRgb(0, 0, 0);
            o[x] = qRgba(static_cast<int>(qRed(c) * wa + amber.red() * wg),
                         static_cast<int>(qGreen(c) * wa + amber.green() * wg),
                         static_cast<int>(qBlue(c) * wa + amber.blue() * wg),
                         std::clamp(static_cast<int>(std::lround(alpha * 255)), 0, 255));
        }
    }
    return out;
}

} // namespace skin
