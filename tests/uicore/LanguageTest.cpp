/*
 * Checks how a language block fills a window, with an in-memory view and string table in place of
 * real controls. Each test sets the status label's tag, caption and variable part, then calls
 * ApplyLanguage and reads back what the view recorded. A language is named by the id of its
 * block's first entry, here 0 or 100. When the language changes, LanguageSwitchSuffix is asked
 * first, because its result is an argument to ApplyLanguage.
 */
#include "Language.h"

#include <gtest/gtest.h>

#include <map>

namespace {

class Label : public ILabel {
public:
    void SetCaption(const std::u16string& c) override { caption = c; }
    std::u16string Caption() const override { return caption; }
    void SetVisible(bool v) override { visible = v; }
    bool Visible() const override { return visible; }
    void SetTag(int t) override { tag = t; }
    int Tag() const override { return tag; }
    void SetVariablePart(const std::u16string& p) override { part = p; }
    std::u16string VariablePart() const override { return part; }
    std::u16string caption, part;
    bool visible = true;
    int tag = 0;
};

class View : public LanguageView {
public:
    ILabel& StatusLabel() override { return status; }
    ILabel& FileProgressLabel() override { return fileProgress; }
    ILabel& TotalProgressLabel() override { return totalProgress; }
    void SetLabelFaces(const std::u16string& f) override { face = f; }
    void SetButtonPictures(LanguageButton b, int dis, int up, int over) override { pictures[b] = {dis, up, over}; }
    Label status, fileProgress, totalProgress;
    // A starting value that no block supplies, so a test can tell that SetLabelFaces was not
    // called.
    std::u16string face = u"unchanged";
    std::map<LanguageButton, std::vector<int>> pictures;
};

// Two blocks as the string table holds them; the second is short.
std::u16string Strings(int id)
{
    // The hyphens fill ids with no text of interest, because a block must run without gaps. An id
    // outside the table yields an empty string: 107 does, so the block at 100 counts seven
    // entries, 100 to 106.
    static const std::map<int, std::u16string> table = {
        {0, u"Cambria|Cambria"}, {1, u"Checking files, please wait..."}, {4, u"Downloading "}, {6, u"Done"},
        {2, u"-"}, {3, u"-"}, {5, u"-"}, {7, u"-"}, {8, u"-"}, {9, u"-"}, {10, u"-"}, {11, u"File"}, {12, u"Total"},
        {100, u"Font|Face"}, {101, u"x"}, {102, u"x"}, {103, u"x"}, {104, u"تحميل %s"}, {105, u"x"}, {106, u"تم"},
    };
    const auto it = table.find(id);
    return it == table.end() ? std::u16string() : it->second;
}

TEST(Language, FontResourcesAndFaceComeFromEntryZero)
{
    EXPECT_EQ(FontResourceNames(Strings), (std::vector<std::u16string>{u"Cambria", u"Font"}));
    EXPECT_EQ(FontResourceName(u"Cambria"), u"");
    EXPECT_EQ(FaceName(u"Cambria"), u"Cambria");
    // Only the first bar separates the resource name from the face; later bars belong to the face.
    EXPECT_EQ(FaceName(u"a|b|c"), u"b|c");
}

TEST(Language, ASwitchDuringADownloadPutsThePathIntoTheNewTemplate)
{
    View view;
    TextList texts;
    // A negative tag names a template entry that takes the variable part: -4 selects entry 4, so
    // block 100 uses id 104 and replaces its %s with the path.
    view.status.tag = -4;
    view.status.part = u"maps\\first.map";
    view.status.caption = u"Downloading maps\\first.map";

    const std::optional<std::u16string> suffix = LanguageSwitchSuffix(100, 0, view.status);
    // This must be an ASSERT, since the next line dereferences the optional.
    ASSERT_TRUE(suffix);
    ApplyLanguage(view, texts, 100, *suffix, Strings);
    EXPECT_EQ(view.status.caption, u"تحميل maps\\first.map");
    EXPECT_EQ(view.status.part, u"maps\\first.map");
    EXPECT_EQ(view.face, u"Face");
    // The block is too short to name the progress captions: they stay.
    EXPECT_EQ(view.fileProgress.caption, u"");
    EXPECT_EQ(texts.Count(), 7u);
    EXPECT_EQ(view.pictures[LanguageButton::FullCheck], (std::vector<int>{150, 151, 152}));
    EXPECT_EQ(view.pictures[LanguageButton::Start], (std::vector<int>{153, 154, 155}));

    // And back: the first language's template takes the path behind it.
    ApplyLanguage(view, texts, 0, *LanguageSwitchSuffix(0, 100, view.status), Strings);
    EXPECT_EQ(view.status.caption, u"Downloading maps\\first.map");
    EXPECT_EQ(view.fileProgress.caption, u"File");
    EXPECT_EQ(view.totalProgress.caption, u"Total");
}

TEST(Language, TheTagDecidesTheStatusCaptionAndTheFaces)
{
    View view;
    TextList texts;
    view.status.caption = u"Loading...";
    ApplyLanguage(view, texts, 0, u"", Strings);
    EXPECT_EQ(view.status.caption, u"Loading...") << "Tag 0 keeps the caption";
    EXPECT_EQ(view.face, u"unchanged") << "and the faces";

    view.status.tag = 6;
    ApplyLanguage(view, texts, 100, u"", Strings);
    EXPECT_EQ(view.status.caption, u"تم");

    // The active language's button does nothing; a positive Tag switches without a suffix.
    EXPECT_FALSE(LanguageSwitchSuffix(100, 100, view.status));
    // An empty optional would not equal an empty string, so this also proves that the switch is
    // allowed.
    EXPECT_EQ(LanguageSwitchSuffix(0, 100, view.status), std::u16string());
}

} // namespace
