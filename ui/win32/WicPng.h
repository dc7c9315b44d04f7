#pragma once
// PNG pictures decoded by the system's imaging component (WIC) into the core's
// pictures: 8-bit colour and alpha, straight (not premultiplied).
#include "RgbaImage.h"

#include <string_view>

// False when the bytes are no picture WIC can read. COM must be initialised.
bool DecodePng(std::string_view bytes, RgbaImage& out);
