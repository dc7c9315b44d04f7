/*
 * Pins down which way a label reads and aligns, given the form's settings, the language's
 * direction and the caption itself. One test runs LayoutLabel over a table of labels; the other
 * checks how a language's direction is found from its text block.
 */
#include "TextDirection.h"

#include <gtest/gtest.h>

namespace {

TEST(TextDirection, LabelsReadAndAlignAsTheLanguageIsWritten)
{
    const std::u16string arabic = u"تحميل data\\world.pak", english = u"Downloading data\\world.pak";
    const struct {
        const char* what;
        bool alignRight, bold, mirror, languageRtl;
        std::u16string caption;
        // Either an Arabic caption or a right-to-left language is enough for rightToLeft. The
        // alignment flips only for a bold, mirrored label in such a language: left becomes right,
        // and right becomes left.
        LabelLayout layout; // alignRight, rightToLeft, forceLeftToRight
    } cases[] = {
        {"status in English", false, true, true, false, english, {false, false, true}},
        {"status in Arabic", false, true, true, true, arabic, {true, true, false}},
        {"right-aligned size in Arabic", true, true, true, true, arabic, {false, true, false}},
        {"a label the form keeps", false, true, false, true, arabic, {false, true, false}},
        {"a regular label with Arabic text in English", false, false, true, false, arabic, {false, true, false}},
        {"Latin text in an Arabic window still reads right to left", false, true, true, true, u"12 MB", {true, true, false}},
    };
    for (const auto& c : cases) {
        const LabelLayout l = LayoutLabel(c.alignRight, c.bold, c.mirror, c.languageRtl, c.caption);
        EXPECT_EQ(l.alignRight, c.layout.alignRight) << c.what;
        EXPECT_EQ(l.rightToLeft, c.layout.rightToLeft) << c.what;
        EXPECT_EQ(l.forceLeftToRight, c.layout.forceLeftToRight) << c.what;
    }
}

TEST(TextDirection, ALanguageIsWrittenAsItsFirstStatusText)
{
    // Entry 0 holds the font names, so entry 1 decides. A block without entry 1 counts as left to
    // right.
    EXPECT_TRUE(LanguageReadsRightToLeft(TextList({u"Cambria|Cambria", u"فحص الملفات"})));
    EXPECT_FALSE(LanguageReadsRightToLeft(TextList({u"Cambria|Cambria", u"Checking files, please wait..."})));
    EXPECT_FALSE(LanguageReadsRightToLeft(TextList({u"Cambria|Cambria"}))) << "a block too short";
    EXPECT_TRUE(ReadsRightToLeft(u"שלום"));
    EXPECT_FALSE(ReadsRightToLeft(u"Grüße"));
}

} // namespace
