/*
 * Checks digest parsing, the case-insensitive order of paths, and the two text conversions that
 * cut long input. The digest and path tests run tables of cases through plain calls. The
 * conversion tests share a fixture that sends message boxes to a recorder, so a warning can be
 * read back as a logged event. The log keeps growing within a test, which is why it is cleared
 * before events are counted again.
 */
#include "manifest/File.h"
#include "MessageBox.h"
#include "Text.h"
#include "UiRecorder.h"

#include <gtest/gtest.h>
#include <stdexcept>

namespace {
// Returns the message ParseHash raises, or an empty string if it raises nothing, so a bad digest
// that gets accepted fails the comparison with "Invalid hash: ...". Other exception types pass
// through to the test.
std::string HashError(const std::u16string& text, HashRule rule)
{
    try {
        ParseHash(text, rule);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return {};
}
} // namespace

TEST(ParseHash, DigestRules)
{
    const std::u16string lower = u"0123456789abcdef0123456789abcdef";
    const std::u16string upper = u"0123456789ABCDEF0123456789ABCDEF";
    const Digest expected = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef,
                             0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
    struct Case {
        std::u16string text;
        HashRule rule;
        bool valid;
    } cases[] = {
        {lower, HashRule::Entry, true},
        {upper, HashRule::Entry, true},
        {lower, HashRule::Self, true},
        {upper + u"01234567", HashRule::Entry, true},  // 40 digits: first 32 used
        {upper + u"01234567", HashRule::Self, false},  // self needs exactly 32
        {lower.substr(0, 31), HashRule::Entry, false},
        {lower.substr(0, 31), HashRule::Self, false},
        {u"", HashRule::Entry, false},
        {u"g123456789abcdef0123456789abcdef", HashRule::Entry, false},
        {u"0123456789abcdef0123456789abcde ", HashRule::Entry, false},
        {lower + u"zz", HashRule::Entry, true}, // characters after the 32nd are not looked at
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(U8(c.text));
        if (c.valid) {
            EXPECT_EQ(ParseHash(c.text, c.rule), expected);
        } else {
            EXPECT_EQ(HashError(c.text, c.rule), "Invalid hash: " + U8(c.text));
        }
    }
}

TEST(FilePathLess, IgnoresCaseAcrossScripts)
{
    // The order compares File objects, so each path is wrapped in one; the other fields keep their
    // defaults.
    auto f = [](const std::u16string& p) {
        File x;
        x.path = p;
        return x;
    };
    FilePathLess less;
    struct Case {
        std::u16string a, b;
    } equal[] = {
        {u"Data\\Music.OGG", u"data\\music.ogg"},
        {u"ÄÖÜ", u"äöü"},
        {u"ŁÓDŹ", u"łódź"},
        {u"ΣΟΦΙΑ", u"σοφια"},
        {u"МОСКВА", u"москва"},
        {u"ЁЖ", u"ёж"},
        // Letters Windows folds beyond Latin Extended-A: Romanian, Latin Extended-B, Georgian.
        {u"ȘȚ.txt", u"șț.txt"},
        {u"ƁƇƊ", u"ɓƈɗ"},
        {u"ǄǇ", u"ǆǉ"}, // not the title-case ǅ: Wine's table leaves it as it is
        {u"ႠႡ", u"ⴀⴁ"},
        {u"ᲐᲑ", u"აბ"},
        {u"ＡＢ", u"ａｂ"},
        {u"", u""},
    };
    for (const Case& c : equal) {
        SCOPED_TRACE(U8(c.a));
        // Two paths count as the same key only if neither sorts before the other, so both
        // directions are asked.
        EXPECT_FALSE(less(f(c.a), f(c.b)));
        EXPECT_FALSE(less(f(c.b), f(c.a)));
    }
    EXPECT_TRUE(less(f(u""), f(u"a")));
    EXPECT_TRUE(less(f(u"a"), f(u"B")));
    EXPECT_TRUE(less(f(u"B"), f(u"c")));
    // Case is folded before length decides: "abc" is a prefix of the folded "abcd" and sorts
    // first.
    EXPECT_TRUE(less(f(u"abc"), f(u"ABCD")));
    // Different letters stay different.
    EXPECT_TRUE(less(f(u"ș"), f(u"ț")) != less(f(u"ț"), f(u"ș")));

    // One key per case-insensitive path: the first inserted stays.
    FileSet set;
    set.insert(f(u"Game.exe"));
    set.insert(f(u"GAME.EXE"));
    ASSERT_EQ(set.size(), 1u);
    EXPECT_EQ(set.begin()->path, u"Game.exe");
}

class ConversionLimits : public ::testing::Test {
protected:
    // The handler points into this fixture, so it has to be taken out again in TearDown, before ui
    // is destroyed.
    void SetUp() override { SetMessageBoxHandler(&ui.boxes); }
    void TearDown() override { SetMessageBoxHandler(nullptr); }
    UiRecorder ui;
};

TEST_F(ConversionLimits, FromUtf8CutsAt8191Units)
{
    EXPECT_EQ(Utf8ToUtf16Truncated(std::string(8190, 'a')).size(), 8190u);
    EXPECT_TRUE(ui.log.Events().empty());

    // Exactly 8191 units lose nothing but already warn, while 8190 stay silent.
    const std::string exact(8191, 'b');
    EXPECT_EQ(Utf8ToUtf16Truncated(exact).size(), 8191u);
    ASSERT_EQ(ui.log.Events().size(), 1u);
    EXPECT_EQ(ui.log.Events()[0], "box:Warning|Too long: \"" + exact + "\"|warning");

    ui.log.Clear();
    const std::string longer(9000, 'c');
    EXPECT_EQ(Utf8ToUtf16Truncated(longer), std::u16string(8191, u'c'));
    EXPECT_EQ(ui.log.Events().size(), 1u);

    // The bytes C5 BC are one letter in UTF-8 and become a single UTF-16 unit.
    EXPECT_EQ(Utf8ToUtf16Truncated("Gra\xC5\xBC"), u"Graż");
}

TEST_F(ConversionLimits, ToUtf8CutsAtTheLastWholeCharacter)
{
    EXPECT_EQ(Utf16ToUtf8Truncated(std::u16string(4094, u'a')).size(), 4094u);
    EXPECT_TRUE(ui.log.Events().empty());

    EXPECT_EQ(Utf16ToUtf8Truncated(std::u16string(4095, u'a')).size(), 4095u); // reaches the limit: warned, kept whole
    EXPECT_EQ(ui.log.Events().size(), 1u);

    // 4094 ASCII bytes and a 2-byte letter need 4096 bytes: the letter does not fit.
    ui.log.Clear();
    // The limit is 4095 bytes. Cutting there would leave the first byte of the letter alone, so
    // the result ends after the 4094 bytes before it.
    std::u16string text(4094, u'a');
    text += u"ż";
    EXPECT_EQ(Utf16ToUtf8Truncated(text), std::string(4094, 'a'));
    EXPECT_EQ(ui.log.Events().size(), 1u);

    EXPECT_EQ(Utf16ToUtf8Truncated(u"Graż"), "Gra\xC5\xBC");
}
