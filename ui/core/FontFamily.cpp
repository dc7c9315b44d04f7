/*
 * Walks the font's name records in order and returns the first Windows family name, converted from
 * big-endian UTF-16.
 */
#include "FontFamily.h"
#include "FontTables.h"

std::u16string FontFamilyName(std::string_view font)
{
    const std::string_view name = FontTable(font, "name");
    if (name.size() < 6)
        return {};
    const uint32_t count = FontBe16(name, 2), strings = FontBe16(name, 4);
    for (uint32_t i = 0; i < count && 6 + (static_cast<size_t>(i) + 1) * 12 <= name.size(); ++i) {
        const size_t r = 6 + static_cast<size_t>(i) * 12;
        // Windows platform, Unicode BMP encoding, family name.
        if (FontBe16(name, r) != 3 || FontBe16(name, r + 2) != 1 || FontBe16(name, r + 6) != 1)
            continue;
        // A record's offset counts from the string area, not from the table: strings 30 and offset
        // 12 give byte 42.
        const size_t len = FontBe16(name, r + 8), at = strings + FontBe16(name, r + 10);
        if (at > name.size() || len > name.size() - at)
            return {};
        std::u16string family;
        // len counts bytes, so the step is 2 and an odd last byte is dropped.
        for (size_t k = 0; k + 1 < len; k += 2)
            family.push_back(static_cast<char16_t>(FontBe16(name, at + k)));
        return family;
    }
    return {};
}
