/*
 * Turns a font file's character map into sorted ranges and counts from them the characters of a
 * text that the font lacks. FromFontFile picks a subtable, Format12 or Format4 reads its ranges,
 * and Missing asks Covers about each character that draws something. A subtable too short for the
 * counts it states yields no ranges.
 */
#include "FontCoverage.h"
#include "FontTables.h"

#include <algorithm>

namespace {
using Ranges = std::vector<std::pair<char32_t, char32_t>>;

// Format 4: segments of the basic plane; a segment whose every code maps to
// glyph 0 (missing) through its delta is left out, the others are taken whole.
Ranges Format4(std::string_view s)
{
    Ranges out;
    if (s.size() < 14)
        return out;
    const size_t segments = FontBe16(s, 6) / 2;
    // Two padding bytes follow the end codes: with 3 segments, ends is 14, starts 22, deltas 28
    // and offsets 34.
    const size_t ends = 14, starts = ends + segments * 2 + 2, deltas = starts + segments * 2,
                 offsets = deltas + segments * 2;
    if (offsets + segments * 2 > s.size())
        return out;
    for (size_t i = 0; i < segments; ++i) {
        const char32_t end = FontBe16(s, ends + i * 2), start = FontBe16(s, starts + i * 2);
        if (start > end || start == 0xffff)
            continue;
        const uint32_t delta = FontBe16(s, deltas + i * 2), rangeOffset = FontBe16(s, offsets + i * 2);
        // The sum wraps at 16 bits: start 0x41 with delta 0xffbf gives 0x10000, so glyph 0.
        if (rangeOffset == 0 && start == end && ((start + delta) & 0xffff) == 0)
            continue;
        out.emplace_back(start, end);
    }
    return out;
}

Ranges Format12(std::string_view s)
{
    Ranges out;
    if (s.size() < 16)
        return out;
    const size_t groups = FontBe32(s, 12);
    // Dividing the room that is left avoids multiplying a huge group count, which could overflow a
    // 32-bit size_t.
    if (groups > (s.size() - 16) / 12)
        return out;
    for (size_t i = 0; i < groups; ++i) {
        const size_t g = 16 + i * 12;
        const char32_t start = FontBe32(s, g), end = FontBe32(s, g + 4);
        if (start <= end)
            out.emplace_back(start, end);
    }
    return out;
}

bool DrawsNothing(char32_t c)
{
    return c < 0x20 || (c >= 0x7f && c < 0xa0) || (c >= 0x200b && c <= 0x200f) || (c >= 0x202a && c <= 0x202e) ||
           (c >= 0x2060 && c <= 0x2069) || c == 0xfeff;
}
} // namespace

FontCoverage FontCoverage::FromFontFile(std::string_view font)
{
    FontCoverage coverage;
    const std::string_view cmap = FontTable(font, "cmap");
    if (cmap.size() < 4)
        return coverage;
    const uint32_t count = FontBe16(cmap, 2);
    std::string_view basic, full;
    for (uint32_t i = 0; i < count && 4 + (static_cast<size_t>(i) + 1) * 8 <= cmap.size(); ++i) {
        const size_t r = 4 + static_cast<size_t>(i) * 8;
        const uint32_t platform = FontBe16(cmap, r), encoding = FontBe16(cmap, r + 2), offset = FontBe32(cmap, r + 4);
        if (platform != 3 || offset + 4 > cmap.size())
            continue;
        const std::string_view sub = cmap.substr(offset);
        if (encoding == 10 && FontBe16(sub, 0) == 12 && sub.size() >= 8)
            full = sub.substr(0, std::min<size_t>(FontBe32(sub, 4), sub.size()));
        else if (encoding == 1 && FontBe16(sub, 0) == 4)
            basic = sub.substr(0, std::min<size_t>(FontBe16(sub, 2), sub.size()));
    }
    // Format 12 also lists the basic plane, so the two subtables are not merged.
    coverage.ranges_ = !full.empty() ? Format12(full) : Format4(basic);
    std::sort(coverage.ranges_.begin(), coverage.ranges_.end());
    return coverage;
}

bool FontCoverage::Covers(char32_t c) const
{
    // This pair sorts after any range starting at or before c, so the range just before the
    // position found is the last one that could hold c. The search relies on the sort in
    // FromFontFile.
    auto it = std::upper_bound(ranges_.begin(), ranges_.end(), std::make_pair(c, char32_t(0xffffffff)));
    return it != ranges_.begin() && std::prev(it)->second >= c;
}

size_t FontCoverage::Missing(std::u16string_view text) const
{
    size_t missing = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // A surrogate pair counts as one character: 0xd83d 0xde00 becomes 0x1f600, and ++i skips
        // its second half. A lone surrogate is looked up as it stands.
        if (c >= 0xd800 && c < 0xdc00 && i + 1 < text.size() && text[i + 1] >= 0xdc00 && text[i + 1] < 0xe000)
            c = 0x10000 + ((c - 0xd800) << 10) + (text[++i] - 0xdc00);
        if (!DrawsNothing(c) && !Covers(c))
            ++missing;
    }
    return missing;
}
