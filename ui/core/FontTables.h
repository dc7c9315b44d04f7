#pragma once
// Reading a TrueType or OpenType font file: its big-endian numbers and the
// tables its directory lists.
#include <cstdint>
#include <string_view>

uint32_t FontBe16(std::string_view bytes, size_t at);
uint32_t FontBe32(std::string_view bytes, size_t at);

// The table with that tag, or empty when the file lists none or its bounds lie
// outside the file.
std::string_view FontTable(std::string_view font, std::string_view tag);
