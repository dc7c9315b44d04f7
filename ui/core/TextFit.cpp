/*
 * Shrinks a text one pixel at a time, measuring again after each step, then centres its ink.
 */
#include "TextFit.h"

TextFit FitText(int pixels, int height, const std::function<InkRows(int pixels)>& ink)
{
    InkRows rows = ink(pixels);
    if (rows.bottom <= rows.top || (rows.top >= 0 && rows.bottom <= height))
        return {pixels, 0};
    int size = pixels;
    while (size > pixels / 2 && rows.bottom - rows.top > height)
        rows = ink(--size);
    // Ink rows -4 to 12 in a height of 20 give (20 - 16) / 2 + 4 = 6, so the ink lands on 2 to 18.
    return {size, (height - (rows.bottom - rows.top)) / 2 - rows.top};
}
