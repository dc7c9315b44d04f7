#pragma once
// The focus as the skin shows it: a dashed ring of black and white just inside
// the edge of a button's picture, following its shape (a round button gets a
// round ring), so that it shows over any skin and within the window's region,
// which cuts the button's transparent pixels away.
#include "RgbaImage.h"

// The picture with the ring drawn on its visible pixels that lie within two
// pixels of a transparent one or of the picture's edge.
RgbaImage WithFocusRing(const RgbaImage& picture);
