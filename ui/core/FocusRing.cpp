#include "FocusRing.h"

namespace {
constexpr int kThickness = 2;
// Half transparent or less: the window's region treats only alpha 0 as a hole,
// but a ring on a faint fringe would hardly show.
bool Visible(const RgbaImage& p, int x, int y) { return !p.alpha || AlphaOf(p.Pixel(x, y)) >= 128; }

bool NearEdge(const RgbaImage& p, int x, int y)
{
    for (int dy = -kThickness; dy <= kThickness; ++dy)
        for (int dx = -kThickness; dx <= kThickness; ++dx) {
            const int nx = x + dx, ny = y + dy;
            if (nx < 0 || ny < 0 || nx >= p.width || ny >= p.height || !Visible(p, nx, ny))
                return true;
        }
    return false;
}
} // namespace

RgbaImage WithFocusRing(const RgbaImage& picture)
{
    RgbaImage out = picture;
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            if (!Visible(picture, x, y) || !NearEdge(picture, x, y))
                continue;
            // Dashes of three pixels, so that the ring reads on light and dark skins alike.
            const bool light = ((x + y) / 3) % 2 == 0;
            out.SetPixel(x, y, light ? kFocusRingLight : kFocusRingDark);
        }
    return out;
}
