/*
 * Compares a picture of the whole X screen with the skin's background picture, pixel by pixel.
 * CaptureScreen and SkinBackground supply the two images, and ControlRects the areas to leave out,
 * since controls paint over the picture there. CheckComposition then counts the pixels that
 * differ, while EmptyBoxes looks inside one label for the boxes drawn in place of missing letters.
 * Positions are in form coordinates; adding `origin` turns them into screen coordinates. A failed
 * capture or load comes back as a null image, which callers must rule out before the checks.
 */
#include "ScreenChecks.h"

#include "WineProcess.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <cstdlib>
#include <filesystem>
#include <optional>

namespace {
// Sums the differences of the three channels, 0 to 765, and ignores alpha. Two levels off in each
// channel gives 6, still within kSame.
int Distance(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
}

bool InAny(const std::vector<QRect>& rects, QPoint p)
{
    for (const QRect& r : rects)
        if (r.contains(p))
            return true;
    return false;
}

// Rounding in the X server and the compositing manager.
constexpr int kSame = 6;
// A pixel of text: far from the picture beneath it.
constexpr int kInk = 90;
} // namespace

QImage CaptureScreen(const std::string& png)
{
    // Callers poll with the same name, so an earlier picture must not pass for a new one when the
    // capture writes nothing.
    std::filesystem::remove(png);
    if (RunProgram({"import", "-window", "root", png}).code != 0)
        return {};
    QImage image(QString::fromStdString(png));
    return image.isNull() ? image : image.convertToFormat(QImage::Format_RGB32);
}

QImage SkinBackground()
{
    const QImage picture(QString::fromStdString((std::filesystem::path(SKIN_PACK).parent_path() / "preview" / "-1.png").string()));
    // The alpha channel has to survive, as CheckComposition tells the form's inside from its
    // outside by it.
    return picture.isNull() ? picture : picture.convertToFormat(QImage::Format_ARGB32);
}

std::vector<QRect> ControlRects(const std::string& formJson)
{
    std::vector<QRect> rects;
    const QJsonObject form = QJsonDocument::fromJson(QByteArray::fromStdString(formJson)).object();
    for (const QJsonValue& v : form["controls"].toArray()) {
        const QJsonObject c = v.toObject();
        const QString cls = c["class"].toString();
        // Images and panels get no rectangle, so the background picture is still expected where
        // they lie. A control without a "visible" entry counts as visible.
        if (cls == "TImage" || cls == "TPanel" || !c["visible"].toBool(true))
            continue;
        rects.emplace_back(c["left"].toInt(), c["top"].toInt(), c["width"].toInt(), c["height"].toInt());
    }
    return rects;
}

std::string CompositionFaults::Describe() const
{
    return std::to_string(wrongInside) + " pixels of the picture wrong (" + std::to_string(blackInside) +
           " black), " + std::to_string(wrongOutside) + " beside it wrong, within " + std::to_string(where.x()) +
           "," + std::to_string(where.y()) + " " + std::to_string(where.width()) + "x" +
           std::to_string(where.height()) + " of the form";
}

CompositionFaults CheckComposition(const QImage& screen, QPoint origin, const QImage& picture,
                                   const std::vector<QRect>& controls)
{
    CompositionFaults faults;
    // This corner stands for all that surrounds the form, so the form must not cover it and the
    // surroundings must have one colour.
    const QRgb beyond = screen.pixel(0, 0);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QPoint at(x, y);
            const QPoint shown = origin + at;
            if (!screen.rect().contains(shown) || InAny(controls, at))
                continue;
            const QRgb expected = picture.pixel(at);
            const QRgb seen = screen.pixel(shown);
            // Partly transparent pixels depend on how the server blends; left out.
            if (qAlpha(expected) == 255 && Distance(seen, expected) > kSame) {
                ++faults.wrongInside;
                // The mask drops the alpha byte, which is 255 in an opaque pixel and would keep
                // black from equalling 0. Black pixels are counted in wrongInside as well.
                if ((seen & 0xffffff) == 0)
                    ++faults.blackInside;
                faults.where |= QRect(at, QSize(1, 1));
            } else if (qAlpha(expected) == 0 && Distance(seen, beyond) > kSame) {
                ++faults.wrongOutside;
                faults.where |= QRect(at, QSize(1, 1));
            }
        }
    return faults;
}

// The label must lie inside the picture and, moved by `origin`, inside the screen: the pixels are
// read without a bounds check.
int EmptyBoxes(const QImage& screen, QPoint origin, const QImage& picture, QRect label)
{
    const int w = label.width(), h = label.height();
    std::vector<char> ink(static_cast<size_t>(w * h), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const QPoint at = label.topLeft() + QPoint(x, y);
            ink[static_cast<size_t>(y * w + x)] = Distance(screen.pixel(origin + at), picture.pixel(at)) > kInk;
        }
    const auto inked = [&](int x, int y) { return ink[static_cast<size_t>(y * w + x)] != 0; };
    // A box: a straight inked top edge from corner to corner and two inked sides
    // as long as each other, standing alone at its top left corner. Bold
    // letters at this size can look like that one by one; a word the face
    // lacks is a row of equal boxes one after the other.
    struct Box {
        int left, top, width, height;
    };
    std::vector<Box> found;
    for (int top = 0; top < h; ++top)
        for (int left = 0; left < w; ++left) {
            if (!inked(left, top) || (top > 0 && inked(left, top - 1)) || (left > 0 && inked(left - 1, top)))
                continue;
            std::optional<Box> box;
            bool edge = true;
            for (int x = left; x < left + 4 && edge; ++x)
                edge = x < w && inked(x, top);
            // Only the full length of the top edge counts as the width: with 8 inked pixels,
            // widths 5 to 7 are passed over and 8 is tried. An edge longer than 14 gives no box.
            for (int bw = 5; edge && bw <= 14 && !box && left + bw <= w; ++bw) {
                const int right = left + bw - 1;
                if (!inked(right, top))
                    break;
                if (right + 1 < w && inked(right + 1, top))
                    continue;
                for (int bh = 6; bh <= 16 && top + bh <= h; ++bh) {
                    bool sides = true;
                    for (int y = top; y < top + bh && sides; ++y)
                        sides = inked(left, y) && inked(right, y);
                    // Later heights overwrite earlier ones, so the tallest fit stays: sides inked
                    // for 11 rows end as height 11.
                    if (sides)
                        box = Box{left, top, bw, bh};
                }
            }
            if (box)
                found.push_back(*box);
        }
    int boxes = 0;
    // Counts boxes that have an equal one at most three blank columns to their right. A box at 10
    // of width 8 accepts a neighbour starting at up to 21; three in a row give 2, a lone one 0.
    for (const Box& a : found)
        for (const Box& b : found)
            if (b.top == a.top && b.width == a.width && b.height == a.height && b.left > a.left &&
                b.left <= a.left + a.width + 3) {
                ++boxes;
                break;
            }
    return boxes;
}
