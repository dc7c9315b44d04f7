#include "FontFamily.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

TEST(FontFamily, TheEmbeddedFaceDeclaresItsFamilyAndOtherBytesDeclareNone)
{
    std::ifstream in(LAUNCHER_FONT_REGULAR, std::ios::binary);
    ASSERT_TRUE(in) << LAUNCHER_FONT_REGULAR;
    std::stringstream bytes;
    bytes << in.rdbuf();
    const std::string font = bytes.str();
    EXPECT_EQ(FontFamilyName(font), u"Caladea");
    // Cut anywhere inside its tables, it yields nothing rather than reading past the end.
    for (size_t cut : {size_t{0}, size_t{11}, size_t{100}, font.size() / 2})
        EXPECT_EQ(FontFamilyName(std::string_view(font).substr(0, cut)), u"") << cut;
    EXPECT_EQ(FontFamilyName("not a font at all, though long enough"), u"");
}
