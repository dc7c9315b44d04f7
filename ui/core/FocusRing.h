#pragma once
// The focus as the skin shows it: a dashed ring of black and white just inside
// the edge of a button's picture, following its shape (a round button gets a
// round ring), so that it shows over any skin and within the window's region,
// which cuts the button's transparent pixels away.
#include "RgbaImage.h"

// The ring's two shades. The light one is not pure white: the Win32 face's
// foreground window shows what lies beneath it wherever it is pure white.
inline constexpr uint32_t kFocusRingLight = Argb(255, 244, 244, 244);
inline constexpr uint32_t kFocusRingDark = Argb(255, 0, 0, 0);

// The picture with the ring drawn on its visible pixels that lie within two
// pixels of a transparent one or of the picture's edge.
RgbaImage WithFocusRing(const RgbaImage& picture);
