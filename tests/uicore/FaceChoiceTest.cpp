/*
 * Checks how the font face for a text is chosen, using two real font files. Registering a face
 * reads which characters its file maps, and FaceFor compares the text with that: the fallback is
 * returned only when the named face lacks characters that the fallback can show. The registrations
 * live outside the fixture and outlast a test, so ResetFaceChoice runs before and after each one.
 */
#include "FaceChoice.h"
#include "FontCoverage.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {
// A file that cannot be opened gives an empty string instead of an error, which the fixture's
// assertions turn into a failure naming the path.
std::string Read(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

class FaceChoiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        caladea = Read(LAUNCHER_FONT_REGULAR);
        dejavu = Read(LAUNCHER_FALLBACK_REGULAR);
        ASSERT_FALSE(caladea.empty()) << LAUNCHER_FONT_REGULAR;
        ASSERT_FALSE(dejavu.empty()) << LAUNCHER_FALLBACK_REGULAR;
        ResetFaceChoice();
    }
    void TearDown() override { ResetFaceChoice(); }
    std::string caladea, dejavu;
};
} // namespace

TEST_F(FaceChoiceTest, ATextTheNamedFaceCannotShowIsDrawnInTheFallbackFace)
{
    RegisterFaceCoverage(u"Cambria", caladea);
    SetFallbackFace(u"DejaVu Sans", dejavu);
    // The face is returned as the caller wrote it, so CAMBRIA keeps its capitals. A face without
    // registered coverage is left alone, as nothing is known about what it lacks.
    struct Case {
        const char* name;
        std::u16string face;
        std::u16string text;
        std::u16string expected;
    } cases[] = {
        {"English status", u"Cambria", u"Checking files, please wait...", u"Cambria"},
        {"names compare without case", u"CAMBRIA", u"Loading...", u"CAMBRIA"},
        {"Arabic status", u"Cambria", u"\u062c\u0627\u0631\u064a \u0627\u0644\u062a\u062d\u0645\u064a\u0644...", u"DejaVu Sans"},
        {"Arabic template with a file name", u"Cambria", u"\u062a\u062d\u0645\u064a\u0644 data\\world.pak", u"DejaVu Sans"},
        {"direction marks and line feeds need no glyph", u"Cambria", u"\u200fFILE IN USE!\n\nok", u"Cambria"},
        {"a character neither face has keeps the face", u"Cambria", u"\u4e2d", u"Cambria"},
        {"a face never registered (a system face)", u"Tahoma", u"\u0641\u0634\u0644", u"Tahoma"},
        {"empty caption", u"Cambria", u"", u"Cambria"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FaceFor(c.face, c.text), c.expected) << c.name;
}

TEST_F(FaceChoiceTest, WithoutAFallbackEveryTextKeepsItsFace)
{
    RegisterFaceCoverage(u"Cambria", caladea);
    // The registered face has none of these letters, but with nothing to switch to its name still
    // comes back.
    EXPECT_EQ(FaceFor(u"Cambria", u"\u0641\u0634\u0644 \u0627\u0644\u062a\u062d\u062f\u064a\u062b"), u"Cambria");
}

TEST_F(FaceChoiceTest, CoverageComesFromTheFilesCharacterMap)
{
    const FontCoverage latin = FontCoverage::FromFontFile(caladea), wide = FontCoverage::FromFontFile(dejavu);
    EXPECT_TRUE(latin.Covers(U'A'));
    EXPECT_FALSE(latin.Covers(U'\u0628'));
    EXPECT_TRUE(wide.Covers(U'\u0628'));
    EXPECT_TRUE(wide.Covers(U'\uFE91')); // the initial form its shaping uses
    // The two Arabic letters are missing, while the space and the b are in the font.
    EXPECT_EQ(latin.Missing(u"\u0628\u0627 b"), 2u);
    // Cut inside its table directory, or no font at all: it covers nothing, reading nothing past the end.
    for (size_t cut : {size_t{0}, size_t{11}, size_t{200}})
        EXPECT_TRUE(FontCoverage::FromFontFile(std::string_view(caladea).substr(0, cut)).Empty()) << cut;
    EXPECT_TRUE(FontCoverage::FromFontFile("not a font at all, though long enough").Empty());
}
