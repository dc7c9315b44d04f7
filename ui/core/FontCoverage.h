#pragma once
// Which characters a TrueType or OpenType font file has glyphs for (its "cmap"
// table: the Windows Unicode subtables, format 4 for the basic plane and
// format 12 beyond it), so that a text can be given a face that shows all of it.
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

class FontCoverage {
public:
    // Empty (covers nothing) when the bytes are no font file or carry no such table.
    static FontCoverage FromFontFile(std::string_view font);

    bool Covers(char32_t c) const;
    // How many characters of the text the font lacks; characters that draw
    // nothing (controls, direction marks, joiners) need no glyph and never count.
    size_t Missing(std::u16string_view text) const;
    bool Empty() const { return ranges_.empty(); }

private:
    std::vector<std::pair<char32_t, char32_t>> ranges_; // sorted, inclusive
};
