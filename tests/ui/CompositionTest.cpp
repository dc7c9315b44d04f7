// The two windows as one: shapes, drag areas, moving together.
#include "ALProgressBar.h"
#include "ImgBtn.h"
#include "Label.h"
#include "WindowFixture.h"

#include <QMouseEvent>
#include <QTest>

// Runs the background and foreground windows against a small published folder and checks that they
// behave as one shaped window. Setup opens them and waits for the update run to end, so the tests
// start with that run behind them. The tests then query the region, mask and drag areas, call
// handlers directly or send mouse events, and read what was recorded: opened addresses, logged
// boxes and the drag flag. Window positions are polled, since a move may take effect only after
// further events.
class CompositionTest : public WindowFixture {
protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        // Publishing comes before opening, because opening the window starts the run that is
        // awaited next.
        Serve({{.path = "readme.txt", .content = "hello"}});
        OpenWindow();
        ASSERT_TRUE(WaitForRunEnd());
    }
    // geometry() is in the parent's coordinates, which the region and IsDragArea use;
    // rect().center() would be relative to the control itself.
    static QPoint Centre(QWidget* w) { return w->geometry().center(); }
};

TEST_F(CompositionTest, TheForegroundIsCutToItsControlsAndTheBackgroundToItsPicture)
{
    TMainForm& fg = *MainFormFG;
    const QRegion& region = fg.WindowRegion();
    for (QWidget* w : std::initializer_list<QWidget*>{fg.lblStatus, fg.total_progress, fg.Percentage, fg.CloseBtn,
                                                      fg.WebsiteBtn, fg.DiscordBtn, fg.speedStatus})
        EXPECT_TRUE(region.contains(Centre(w))) << w->objectName().toStdString();
    // Between the controls the foreground has no pixels: the background shows.
    EXPECT_FALSE(region.contains(QPoint(465, 300)));
    // Fully transparent pixels of a button are cut out (the Start seal's corner).
    EXPECT_EQ(qAlpha(fg.StartBtn->Picture().pixel(0, 0)), 0);
    // pos() is where the picture's pixel (0, 0) lands in the form, so the transparency just
    // checked must appear as a gap here.
    EXPECT_FALSE(region.contains(fg.StartBtn->pos()));
    EXPECT_TRUE(region.contains(Centre(fg.StartBtn)));
    // The background window takes no input where its picture is fully transparent.
    EXPECT_FALSE(MainForm->mask().contains(QPoint(2, 2)));
    // The foreground's region leaves out this same point, so the background is what shows and
    // takes the mouse here.
    EXPECT_TRUE(MainForm->mask().contains(QPoint(465, 300)));
}

TEST_F(CompositionTest, OverlappingControlsLeaveAHoleWhereTheyOverlap)
{
    TMainForm& fg = *MainFormFG;
    // A skin that places the percentage over the status line.
    fg.Percentage->move(600, 509);
    // The region is rebuilt for the new position before it is read. Percentage now starts at x =
    // 600, so at y = 515 x = 590 is left of it, 630 is inside both controls and 655 is past the
    // status line's end.
    fg.BuildRegion();
    const QRegion& region = fg.WindowRegion();
    EXPECT_FALSE(region.contains(QPoint(630, 515)));   // both cover it: dropped out
    EXPECT_TRUE(region.contains(QPoint(590, 515)));    // status line alone
    EXPECT_TRUE(region.contains(QPoint(655, 515)));    // percentage alone
}

TEST_F(CompositionTest, LabelsAndBarsDragButtonsClick)
{
    TMainForm& fg = *MainFormFG;
    EXPECT_TRUE(fg.IsDragArea(Centre(fg.lblStatus)));
    EXPECT_TRUE(fg.IsDragArea(Centre(fg.total_progress)));
    EXPECT_FALSE(fg.IsDragArea(Centre(fg.WebsiteBtn)));
    EXPECT_FALSE(fg.IsDragArea(Centre(fg.StartBtn)));
    EXPECT_TRUE(MainForm->IsDragArea(QPoint(465, 300)));

    QTest::mouseClick(fg.WebsiteBtn, Qt::LeftButton, {}, QPoint(10, 8));
    QTest::mouseClick(fg.DiscordBtn, Qt::LeftButton, {}, QPoint(10, 8));
    // Fatal on a mismatch, because the next lines index both entries.
    ASSERT_EQ(openedAddresses.size(), 2u);
    EXPECT_TRUE(openedAddresses[0].startsWith("https://"));
    EXPECT_NE(openedAddresses[0], openedAddresses[1]);
    fg.ForumBtnClick();
    EXPECT_EQ(openedAddresses.back(), QString());
}

TEST_F(CompositionTest, DraggingEitherWindowMovesBoth)
{
    const QPoint start = MainForm->pos();
    // The background moves: the foreground follows.
    MainForm->move(start + QPoint(40, 30));
    ASSERT_TRUE(WaitUntil([&] { return MainFormFG->pos() == start + QPoint(40, 30); }));

    // A press on the status line drags the foreground; the background follows.
    TLabel* label = MainFormFG->lblStatus;
    const QPoint at(20, 8);
    QTest::mousePress(label, Qt::LeftButton, {}, at);
    EXPECT_TRUE(dragFromForeground);
    const QPoint global = label->mapToGlobal(at) + QPoint(-25, 15);
    // A move event has no button of its own, hence NoButton; LeftButton in the held set makes it
    // part of a drag. The pointer goes from (20, 8) to (-5, 23) in the label, so the event is sent
    // to the label directly.
    QMouseEvent moveEvent(QEvent::MouseMove, label->mapFromGlobal(global), global, Qt::NoButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(label, &moveEvent);
    // Mapped afresh, because the label may have moved with its window; the release stays at the
    // same screen point.
    QTest::mouseRelease(label, Qt::LeftButton, {}, label->mapFromGlobal(global));
    // Both moves add up: (40, 30) and (-25, 15) give start + (15, 45).
    const QPoint target = start + QPoint(40, 30) + QPoint(-25, 15);
    ASSERT_TRUE(WaitUntil([&] { return MainFormFG->pos() == target && MainForm->pos() == target; }));
}

TEST_F(CompositionTest, ADisabledWindowNeitherDragsNorMakesTheOtherFollow)
{
    const QPoint start = MainForm->pos();
    MainFormFG->setEnabled(false);
    EXPECT_FALSE(MainFormFG->IsDragArea(Centre(MainFormFG->lblStatus)));
    QTest::mousePress(MainFormFG->lblStatus, Qt::LeftButton, {}, QPoint(20, 8));
    EXPECT_EQ(MainFormFG->pos(), start);
    MainFormFG->setEnabled(true);

    MainForm->setEnabled(false);
    dragFromForeground = false;
    MainForm->move(start + QPoint(50, 0));
    // The background must have arrived before the foreground is checked, or an unmoved foreground
    // would prove nothing.
    ASSERT_TRUE(WaitUntil([&] { return MainForm->pos() == start + QPoint(50, 0); }));
    MainForm->FollowMove();
    QCoreApplication::processEvents();
    EXPECT_EQ(MainFormFG->pos(), start);
    MainForm->setEnabled(true);
}

TEST_F(CompositionTest, TheWebPanelTurnsAwayNavigationOnlyOnceADocumentCompleted)
{
    TMainForm& fg = *MainFormFG;
    bool cancel = false;
    fg.WebBeforeNavigate("https://elsewhere.example/", cancel);
    fg.WebNewWindow(cancel);
    EXPECT_FALSE(cancel);
    EXPECT_TRUE(openedAddresses.empty());
    // The panel without an engine never completes a document.
    fg.WebDocumentComplete();
    EXPECT_FALSE(fg.webReady);

    // Set by hand, since the call above leaves the flag false without an engine.
    fg.webReady = true;
    fg.WebBeforeNavigate("https://elsewhere.example/", cancel);
    EXPECT_TRUE(cancel);
    ASSERT_EQ(openedAddresses.size(), 1u);
    EXPECT_EQ(openedAddresses[0], "https://elsewhere.example/");
    // Reset, or the true left by the previous call would satisfy the next check.
    cancel = false;
    fg.WebNewWindow(cancel);
    EXPECT_TRUE(cancel);
    EXPECT_EQ(log.With("box:").back(), "NewWindow2||info");
}

TEST_F(CompositionTest, CloseEndsTheProcessWithExitCodeZeroAndMinimiseTakesBothWindows)
{
    // The end of the process arrives here as an exception, so both windows are still there to be
    // minimised afterwards.
    try {
        MainFormFG->CloseBtnClick();
        FAIL() << "Close returned";
    } catch (const ProcessExit& e) {
        EXPECT_EQ(e.code, 0);
    }
    MainFormFG->MinBtnClick();
    ASSERT_TRUE(WaitUntil([] { return MainForm->isMinimized() && MainFormFG->isMinimized(); }));
}
