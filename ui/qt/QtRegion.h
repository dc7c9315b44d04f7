/*
 * Converts a mask's rectangles to a QRegion.
 */
#pragma once
// The core's pixel masks as Qt regions.
#include "PixelMask.h"

#include <QRect>
#include <QRegion>

#include <vector>

inline QRegion ToRegion(const PixelMask& mask)
{
    // Right and bottom are exclusive: left 10 and right 14 give width 4.
    std::vector<QRect> rects;
    for (const Rect& r : mask.Rects())
        rects.emplace_back(static_cast<int>(r.left), static_cast<int>(r.top), static_cast<int>(r.right - r.left),
                           static_cast<int>(r.bottom - r.top));
    QRegion region;
    // Qt expects these rectangles sorted and not overlapping.
    region.setRects(rects.data(), static_cast<int>(rects.size()));
    return region;
}
