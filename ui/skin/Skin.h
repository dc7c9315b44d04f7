#pragma once
// Every picture of the demo skin, drawn from code.
#include <QImage>
#include <map>

namespace skin {

// 930 x 843, straight alpha.
QImage Background();

struct BarArt {
    QImage background, bar, peak, decoration;
};
BarArt TotalBarArt(); // 566 x 32
BarArt FileBarArt();  // 661 x 5

enum class Look { Up, Over, Down, Disabled };

struct ButtonArt {
    QImage up, over, down, dis;
};
// The buttons whose pictures the form carries, by control name.
std::map<QString, ButtonArt> FormButtons();

// The Start button's animation strips hold this many frames (its FramesCount).
constexpr int kStartFrames = 90;

// The language pictures of one block (ids base + 50 to base + 55): the full check
// button's disabled, normal and hover pictures, then the Start button's. The
// Start button's normal and hover pictures are animation strips of `frames`.
std::map<int, QImage> LanguagePictures(int base, int frames);

// Animation strips: frame 0 as it is, each later frame as the byte-wise XOR of
// its colour bytes with the frame before; every frame takes frame 0's alpha.
QImage EncodeStrip(const std::vector<QImage>& frames);

} // namespace skin
