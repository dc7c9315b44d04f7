#include "FontFamily.h"

#include <cstdint>

namespace {
uint32_t Be16(std::string_view b, size_t at)
{
    return (static_cast<uint32_t>(static_cast<unsigned char>(b[at])) << 8) | static_cast<unsigned char>(b[at + 1]);
}
uint32_t Be32(std::string_view b, size_t at) { return (Be16(b, at) << 16) | Be16(b, at + 2); }
} // namespace

std::u16string FontFamilyName(std::string_view font)
{
    if (font.size() < 12)
        return {};
    const uint32_t tables = Be16(font, 4);
    if (12 + static_cast<size_t>(tables) * 16 > font.size())
        return {};
    for (uint32_t t = 0; t < tables; ++t) {
        const size_t record = 12 + static_cast<size_t>(t) * 16;
        if (font.substr(record, 4) != "name")
            continue;
        const size_t offset = Be32(font, record + 8), length = Be32(font, record + 12);
        if (offset > font.size() || length > font.size() - offset || length < 6)
            return {};
        const std::string_view name = font.substr(offset, length);
        const uint32_t count = Be16(name, 2), strings = Be16(name, 4);
        for (uint32_t i = 0; i < count && 6 + (static_cast<size_t>(i) + 1) * 12 <= name.size(); ++i) {
            const size_t r = 6 + static_cast<size_t>(i) * 12;
            // Windows platform, Unicode BMP encoding, family name.
            if (Be16(name, r) != 3 || Be16(name, r + 2) != 1 || Be16(name, r + 6) != 1)
                continue;
            const size_t len = Be16(name, r + 8), at = strings + Be16(name, r + 10);
            if (at > name.size() || len > name.size() - at)
                return {};
            std::u16string family;
            for (size_t k = 0; k + 1 < len; k += 2)
                family.push_back(static_cast<char16_t>(Be16(name, at + k)));
            return family;
        }
        return {};
    }
    return {};
}
