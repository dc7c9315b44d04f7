/*
 * Finds a font's tables through its directory, a 12-byte header followed by 16-byte records. The
 * number readers do not check bounds, so callers test the size first, as FontTable does before its
 * loop.
 */
#include "FontTables.h"

uint32_t FontBe16(std::string_view b, size_t at)
{
    // The unsigned casts keep bytes from 0x80 up from turning negative: 0x01 0x90 reads as 400.
    return (static_cast<uint32_t>(static_cast<unsigned char>(b[at])) << 8) | static_cast<unsigned char>(b[at + 1]);
}

uint32_t FontBe32(std::string_view b, size_t at) { return (FontBe16(b, at) << 16) | FontBe16(b, at + 2); }

std::string_view FontTable(std::string_view font, std::string_view tag)
{
    if (font.size() < 12)
        return {};
    const uint32_t tables = FontBe16(font, 4);
    if (12 + static_cast<size_t>(tables) * 16 > font.size())
        return {};
    for (uint32_t t = 0; t < tables; ++t) {
        const size_t record = 12 + static_cast<size_t>(t) * 16;
        if (font.substr(record, 4) != tag)
            continue;
        const size_t offset = FontBe32(font, record + 8), length = FontBe32(font, record + 12);
        if (offset > font.size() || length > font.size() - offset)
            return {};
        return font.substr(offset, length);
    }
    return {};
}
