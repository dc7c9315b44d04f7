#pragma once
// What the whole screen of the X server shows of the launcher's form, judged
// pixel by pixel against the skin's background picture: the picture wherever it
// is opaque and no control lies, the screen beyond the window wherever it is
// transparent, and no empty box in a label's text.
#include <QImage>
#include <QPoint>
#include <QRect>
#include <string>
#include <vector>

// The root window as the screen shows it (ImageMagick's import), kept as the
// PNG file `png`; a null image when it could not be taken.
QImage CaptureScreen(const std::string& png);

// The skin's background picture at the form's own size, as the build drew it
// (a null image when it cannot be read).
QImage SkinBackground();

// The rectangles of the form's visible controls in form coordinates, the
// background picture and the panel left out (form description in JSON).
std::vector<QRect> ControlRects(const std::string& formJson);

struct CompositionFaults {
    int wrongInside = 0;  // opaque pixels of the picture that show something else
    int blackInside = 0;  // of them, black ones
    int wrongOutside = 0; // transparent pixels that do not show the screen beyond
    QRect where;          // all of them, in form coordinates
    bool Any() const { return wrongInside || wrongOutside; }
    std::string Describe() const;
};

// Compares the screen at `origin` with the picture outside the controls; the
// screen beyond the window is read at the screen's corner.
CompositionFaults CheckComposition(const QImage& screen, QPoint origin, const QImage& picture,
                                   const std::vector<QRect>& controls);

// The boxes a face draws for characters it lacks, in a row, in the text drawn
// over the picture within `label` (form coordinates).
int EmptyBoxes(const QImage& screen, QPoint origin, const QImage& picture, QRect label);
