/*
 * Pins the exact texts of the progress display and the order in which a batch of display changes
 * reaches the window. The formatting tests are tables: numbers go in, and the returned text is
 * compared as UTF-8. The ApplyUiState test works on a UiRecorder, whose controls write their
 * changes into one log, so that order is checked as well as values. There a UiState collects
 * changes and ApplyUiState hands them to the controls; the log is cleared between steps, while the
 * bars keep their values from one step to the next.
 */
#include "run/Progress.h"
#include "UiRecorder.h"

#include <cmath>
#include <gtest/gtest.h>

TEST(ProgressFormats, Speed)
{
    // Units are decimal and chosen before rounding: 999,999 is still below a million, so it shows
    // as "1000 KB/s" and not as "1.0 MB/s". NaN is below no limit and ends up with the largest
    // unit.
    struct Case {
        double speed;
        const char* text;
    } cases[] = {
        {0, "0 B/s"},           {999.4, "999 B/s"},         {1000, "1 KB/s"},
        {999999, "1000 KB/s"},  {1000000, "1.0 MB/s"},      {12345678, "12.3 MB/s"},
        {std::nan(""), "nan MB/s"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(U8(SpeedText(c.speed)), c.text) << c.speed;
}

TEST(ProgressFormats, RateAndTimeLeft)
{
    // Time left is bytes left divided by rate, rounded up in the unit shown last: 45,500 / 1,000 =
    // 45.5 gives 46 s, and 3,725 s is 1 h 2 min 5 s, shown as 1 h 3 min. Language 100 selects the
    // Arabic wording; the speed part stays the same.
    struct Case {
        double rate;
        int64_t left;
        int language;
        const char* text;
    } cases[] = {
        {12'300'000, 1'476'000'000, 0, "12.3 MB/s, 2 min left"},   // exactly 120 s
        {12'300'000, 1'500'000'000, 0, "12.3 MB/s, 3 min left"},   // a bit over: rounded up
        {1000, 45'500, 0, "1 KB/s, 46 s left"},
        {1'000'000, 3'725'000'000, 0, "1.0 MB/s, 1 h 3 min left"},
        {1000, 0, 0, "1 KB/s"},                                     // nothing left
        {0, 5000, 0, "0 B/s"},                                      // no rate, no guess
        {12'300'000, 1'476'000'000, 100, "12.3 MB/s، متبقٍ 2 دقيقة"},
        {1000, 45'500, 100, "1 KB/s، متبقٍ 46 ثانية"},
        {1'000'000, 3'725'000'000, 100, "1.0 MB/s، متبقٍ 1 ساعة 3 دقيقة"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(U8(RateAndTimeLeftText(c.rate, c.left, c.language)), c.text) << c.rate << " " << c.left;
}

TEST(ProgressFormats, RateIsSmoothed)
{
    // The first sample stands alone; a sudden stall moves the shown rate by a third, not to zero.
    EXPECT_EQ(SmoothedRate(0, 900), 900);
    // The old rate weighs two thirds and the new sample one: (2 * 900 + 0) / 3 = 600, then (2 *
    // 600 + 1500) / 3 = 900.
    EXPECT_EQ(SmoothedRate(900, 0), 600);
    EXPECT_EQ(SmoothedRate(600, 1500), 900);
}

TEST(ProgressFormats, Sizes)
{
    EXPECT_EQ(U8(ManifestSizeText(1234567, 1234567)), "1.2 MB / 1.2 MB");
    EXPECT_EQ(U8(ManifestSizeText(500, 0)), "0.0 MB / 0.0 MB");

    // Each side picks its unit by itself. GB begins above 1,000,000,000, so exactly that many
    // bytes are "1000 MB" and one more is "1.0 GB". MB are whole numbers here, unlike in the
    // manifest's text: 1,500,000 rounds to "2 MB".
    struct Case {
        int64_t received, total;
        const char* text;
    } cases[] = {
        {0, 20000000, "0 MB / 20 MB"},
        {1000000000, 2000000000, "1000 MB / 2.0 GB"},
        {1000000001, 1000000000, "1.0 GB / 1000 MB"},
        {1500000, 1000000001, "2 MB / 1.0 GB"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(U8(FetchSizeText(c.received, c.total)), c.text) << c.received << " of " << c.total;
}

TEST(ProgressFormats, Percent)
{
    EXPECT_EQ(U8(PercentText(5000000, 20000000)), "25%");
    // 99.999995 percent is cut, not rounded, so "100%" cannot appear before the last byte is in.
    EXPECT_EQ(U8(PercentText(19999999, 20000000)), "99%");
    EXPECT_EQ(U8(PercentText(20000000, 20000000)), "100%");
    EXPECT_EQ(U8(PercentText(0, 7)), "0%");
}

TEST(ApplyUiState, FixedOrderAndTaskbarReadBack)
{
    UiRecorder rec;
    DownloadSettings controls = rec.Settings("http://x/");
    // The bar's maximum of 10 is what the taskbar reads back below. Clearing the log afterwards
    // keeps this preparation out of the expected events.
    rec.totalBar.SetMax(10);
    rec.log.Clear();

    UiState ui;
    // Set in an order different from the one they are applied in.
    ui.SetSpeedText(u"s").SetPercentText(u"p").SetSizeText(u"z").SetStatusText(u"t");
    ui.SetTotalMax(200).SetTotalPosition(50).SetFileMax(9).SetFilePosition(3);
    ApplyUiState(ui, controls, rec.taskbar);
    EXPECT_EQ(rec.log.Events(), (std::vector<std::string>{
                                    "fileBar.position=3", "fileBar.max=9", "totalBar.position=50",
                                    "taskbar.value=50/10", // the old maximum: the new one comes next
                                    "totalBar.max=200", "status=t", "size=z", "percent=p", "speed=s"}));

    // Nothing dirty: nothing applied. A value set twice is applied once, with the later value.
    rec.log.Clear();
    // The first call took the dirty marks off ui, so the same object applied again has nothing to
    // do.
    ApplyUiState(ui, controls, rec.taskbar);
    EXPECT_TRUE(rec.log.Events().empty());
    // The taskbar value is 2/200 because the bar kept the maximum the first batch set; it is read
    // from the bar, not from ui.
    ui.SetTotalPosition(1).SetTotalPosition(2);
    ApplyUiState(ui, controls, rec.taskbar);
    EXPECT_EQ(rec.log.Events(), (std::vector<std::string>{"totalBar.position=2", "taskbar.value=2/200"}));

    // Without a taskbar object only the window changes.
    rec.log.Clear();
    ui.SetTotalPosition(3);
    ApplyUiState(ui, controls, nullptr);
    EXPECT_EQ(rec.log.Events(), (std::vector<std::string>{"totalBar.position=3"}));

    rec.log.Clear();
    ApplyButtons(controls, true);
    EXPECT_EQ(rec.log.Events(), (std::vector<std::string>{"start.enabled=1", "check.enabled=1"}));
}

TEST(LangText, ShowsTheBlockTextUnchanged)
{
    TextList list({u"0", u"Checking %s"});
    // The index counts from 0. An index past the end and a missing list both give an empty text,
    // so callers need no check of their own.
    EXPECT_EQ(LangText(&list, 1), u"Checking %s");
    EXPECT_EQ(LangText(&list, 5), u"");
    EXPECT_EQ(LangText(nullptr, 1), u"");
}

TEST(StatusCaption, PutsTheVariablePartWhereTheTemplateHoldsPercentSOrBehindIt)
{
    // A template without "%s" gets the part appended as it is, so the space in "Downloading " has
    // to come from the template. The part itself is never searched for "%s".
    const struct {
        std::u16string templ, part, caption;
    } cases[] = {
        {u"Downloading ", u"maps\\first.map", u"Downloading maps\\first.map"},
        {u"تحميل %s", u"maps\\first.map", u"تحميل maps\\first.map"},
        {u"%s :تحميل", u"a", u"a :تحميل"},
        // Only the first "%s" is a place; a path holding "%s" stays as it is.
        {u"x %s y %s", u"p%s", u"x p%s y %s"},
        {u"", u"p", u"p"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StatusCaption(c.templ, c.part), c.caption);
}
