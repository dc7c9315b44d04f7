/*
 * Checks how a control's name and class become a role and a string number, and how that number
 * becomes a name in the current language. AccessibleName adds the language block to the number,
 * asks the caller's loader and falls back to the built-in strings, so Start, number 20, is string
 * 120 in block 100.
 */
#include "Accessibility.h"
#include "BuiltinStrings.h"

#include <gtest/gtest.h>

#include <map>

namespace {

TEST(Accessibility, ControlsSayWhatTheyAre)
{
    // The class alone does not settle a label's role, since only lblStatus is status text. Number
    // 0 means there is no name to offer, which a button with an unknown name gets while keeping
    // its role.
    const struct {
        const char* name;
        const char* cls;
        AccessibleRole role;
        int nameIndex;
    } cases[] = {
        {"StartBtn", "TImgBtn", AccessibleRole::Button, 20},
        {"secondlangBtn", "TImgBtn", AccessibleRole::Button, 30},
        {"OperatorsOwnBtn", "TImgBtn", AccessibleRole::Button, 0},
        {"total_progress", "TALProgressBar", AccessibleRole::ProgressBar, 36},
        {"lblStatus", "TLabel", AccessibleRole::StatusText, 31},
        {"speedStatus", "TLabel", AccessibleRole::Text, 33},
        {"background", "TImage", AccessibleRole::None, 0},
        {"Panel1", "TPanel", AccessibleRole::None, 0},
    };
    for (const auto& c : cases) {
        const AccessibleControl a = AccessibleControlFor(c.name, c.cls);
        EXPECT_EQ(a.role, c.role) << c.name;
        EXPECT_EQ(a.nameIndex, c.nameIndex) << c.name;
    }
}

TEST(Accessibility, NamesComeFromTheTableInTheLanguageAndFallBackToTheBuiltInText)
{
    const AccessibleControl start = AccessibleControlFor("StartBtn", "TImgBtn");
    // An operator's table that renamed Start in English and has no entry for it in Arabic.
    const std::map<int, std::u16string> operators = {{20, u"Play now"}};
    // An empty string is how the loader says it has no entry, and this is what starts the
    // fallback.
    const auto load = [&](int id) {
        const auto it = operators.find(id);
        return it == operators.end() ? std::u16string() : it->second;
    };
    EXPECT_EQ(AccessibleName(start, 0, load), u"Play now");
    EXPECT_EQ(AccessibleName(start, 100, load), BuiltinString(120));
    EXPECT_EQ(AccessibleName(start, 100, load), u"ابدأ اللعبة");
    EXPECT_EQ(AccessibleName(start, 200, load), u"Start the game") << "a block the build does not know";
    EXPECT_EQ(AccessibleName(AccessibleControlFor("Panel1", "TPanel"), 0, load), u"");
    EXPECT_EQ(AccessibleWindowName(0, load), u"Launcher");
}

TEST(Accessibility, TheNamesLieBeyondTheLanguageBlocksEnd)
{
    // The worker's text list ends at the first empty string of a block.
    EXPECT_EQ(LanguageBlock(0, BuiltinString).size(), 18u);
    EXPECT_EQ(LanguageBlock(100, BuiltinString).size(), 18u);
}

} // namespace
