// The player's controls in the window: pause and resume from the context menu
// in the middle of a download (the files end identical, no box), the paused
// text in both languages, the remembered speed limit, and Start offered when
// the server is gone after a complete install. The build keeps a picture of
// each state.
#include "ImgBtn.h"
#include "Label.h"
#include "PlayerMenu.h"
#include "run/DownloaderThread.h"
#include "run/EngineTexts.h"
#include "run/PlayerSpeed.h"
#include "Settings.h"
#include "Text.h"
#include "WindowFixture.h"

#include <QAction>
#include <QMenu>

#include <filesystem>

namespace {

// Thirteen files: a program with a backslash in its path, then data/f0 to data/f11 of 40,000
// bytes, 480,010 bytes together. The order counts, as the channel test changes entry 1, which is
// data/f0.
std::vector<PublishedFile> ManyFiles()
{
    std::vector<PublishedFile> files{
        {.path = "game dir\\aurelion", .content = "#!/bin/sh\n", .timestamp = 0x41D8000000000000ull}};
    for (int i = 0; i < 12; ++i)
        files.push_back({.path = "data/f" + std::to_string(i), .content = RandomBytes(40'000, 500 + i)});
    return files;
}

// Triggers the menu item with this text; false when the menu has none (or it is disabled).
bool ChooseFromMenu(TMainForm& form, const QString& text)
{
    // The caller has to delete the menu it gets. It is asked for again on each call, so the items
    // reflect the form's state at that moment.
    QMenu* menu = form.BuildContextMenu();
    bool found = false;
    for (QAction* action : menu->actions())
        if (action->text() == text && action->isEnabled()) {
            action->trigger();
            found = true;
            break;
        }
    delete menu;
    return found;
}

void Save(const QImage& shot, const std::string& name) { EXPECT_TRUE(shot.save(QString::fromStdString(ArtifactPath(name)))); }

} // namespace

TEST_F(WindowFixture, PauseAndResumeFromTheContextMenuEndWithTheSameFiles)
{
    const std::vector<PublishedFile> files = ManyFiles();
    Serve(files);
    std::vector<uint64_t> cuts;
    // The cuts, 61 of them from 16,384 to 999,424, reach past the 480,010 bytes of content; with
    // 40 ms as the piece delay the run should last long enough to be paused in its middle.
    for (uint64_t at = 16'384; at < 1'000'000; at += 16'384)
        cuts.push_back(at);
    server->AddRule({.method = "POST", .cuts = cuts, .pieceDelay = std::chrono::milliseconds(40)});
    OpenWindow();
    TMainForm& fg = *MainFormFG;
    // Counts the files whose bytes on disk equal the published ones, so a file half written does
    // not count.
    auto inPlace = [&] {
        size_t n = 0;
        for (const PublishedFile& f : files) {
            // The program alone starts with 'g'; its published path has a backslash, its place on
            // disk a slash. A path such as "data/f0" is used as it is.
            const std::string path = launcherDir->Path() + (f.path[0] == 'g' ? "game dir/aurelion" : f.path);
            n += std::filesystem::exists(path) && ReadFileBytes(path) == f.content ? 1 : 0;
        }
        return n;
    };
    // Pausing earlier could catch a run that has put no file in place yet.
    ASSERT_TRUE(WaitUntil([&] { return inPlace() >= 3; }));

    // The menu while the run goes: pause, and the speed limits.
    {
        QMenu* menu = fg.BuildContextMenu();
        // popup returns at once where exec would block, so the test itself can wait for the menu
        // and grab its picture.
        menu->popup(fg.mapToGlobal(QPoint(40, 40)));
        WaitUntil([&] { return menu->isVisible(); });
        Save(menu->grab().toImage(), "launcher-menu.png");
        delete menu;
    }
    ASSERT_TRUE(ChooseFromMenu(fg, "Pause download"));
    ASSERT_TRUE(WaitUntil([&] { return fg.lblStatus->text() == QString::fromStdU16String(PausedText(0)); }));
    // The label alone does not show that the worker has reached its pause; the file checks below
    // need a run at rest.
    ASSERT_TRUE(WaitUntil([&] { return PhaseOf(fg.worker.get()) == RunPhase::Paused; }));
    EXPECT_TRUE(log.With("box:").empty()) << log.With("box:").front();
    EXPECT_FALSE(fg.StartBtn->Enabled());
    // Had all the files arrived before the pause, resuming would prove nothing.
    EXPECT_LT(inPlace(), files.size());
    EXPECT_TRUE(std::filesystem::exists(launcherDir->Path() + "game dir/incomplete.dat"));
    Save(ComposeScreenshot(), "launcher-paused.png");

    // The paused text follows the language.
    fg.secondlangBtnClick();
    EXPECT_EQ(fg.lblStatus->text(), QString::fromStdU16String(PausedText(100)));
    Save(ComposeScreenshot(), "launcher-paused-arabic.png");
    fg.engBtnClick();
    EXPECT_EQ(fg.lblStatus->text(), QString::fromStdU16String(PausedText(0)));
    // While paused, the menu has no enabled pause item, so this call triggers nothing.
    EXPECT_FALSE(ChooseFromMenu(fg, "Pause download"));

    // Drops the cuts and the delay, so the resumed run need not crawl to its end.
    server->ClearRules();
    ASSERT_TRUE(ChooseFromMenu(fg, "Resume download"));
    ASSERT_TRUE(WaitForRunEnd());
    EXPECT_EQ(fg.lblStatus->text(), "Download complete, You may start the game");
    EXPECT_EQ(inPlace(), files.size());
    EXPECT_FALSE(std::filesystem::exists(launcherDir->Path() + "game dir/incomplete.dat"));
    // The newest entry came with the paused run; the resumed one still records it.
    EXPECT_TRUE(std::filesystem::exists(launcherDir->Path() + "game dir/data.dat"));
    EXPECT_TRUE(log.With("box:").empty()) << log.With("box:").front();
    Save(ComposeScreenshot(), "launcher-resumed.png");
}

TEST_F(WindowFixture, TheChosenSpeedLimitIsRememberedBesideDataDat)
{
    Serve(ManyFiles());
    // With no choice of the player's stored yet, the menu marks this value: 3 * 1024 * 1024 bytes
    // is its 3 MB/s.
    GlobalSettings().maxSpeed = 3 * 1024 * 1024; // the operator's, until the player chooses
    OpenWindow();
    ASSERT_TRUE(WaitForRunEnd());
    TMainForm& fg = *MainFormFG;
    auto checked = [&] {
        QMenu* menu = fg.BuildContextMenu();
        QString text;
        for (QAction* action : menu->actions())
            if (action->isChecked())
                text = action->text();
        delete menu;
        return text;
    };
    EXPECT_EQ(checked(), "Limit: 3 MB/s");
    ASSERT_TRUE(ChooseFromMenu(fg, "Limit: 512 KB/s"));
    const std::string file = launcherDir->Path() + "game dir/speed.dat";
    // 512 * 1024 = 524,288, kept as decimal text with a newline.
    EXPECT_EQ(ReadFileBytes(file), "524288\n");
    EXPECT_EQ(checked(), "Limit: 512 KB/s");
    ASSERT_TRUE(ChooseFromMenu(fg, "No speed limit"));
    // Zero is a stored choice of its own, unlike an empty optional: the operator's 3 MB/s must not
    // come back after it.
    EXPECT_EQ(ReadPlayerSpeed(file), std::optional<uint64_t>(0));
    EXPECT_EQ(checked(), "No speed limit");
}

TEST_F(WindowFixture, TheServersChannelsAreOfferedAndTheChoiceIsFollowed)
{
    std::vector<PublishedFile> beta = ManyFiles();
    // Entry 1 is data/f0, which both channels have with different bytes, so the switch must
    // replace a file; beta.txt exists in beta alone, so its arrival shows that the new channel is
    // being followed.
    beta[1].content = "beta's own f0";
    beta.push_back({.path = "beta.txt", .content = "beta only"});
    {
        ScratchFolder scratch("launcher-channel");
        // A channel's objects come from the store its manifest shares with the others.
        const std::string manifest = Publish(scratch.Path(), beta, nullptr, "store/");
        std::filesystem::copy(scratch.Path() + "store", serverDir->Path() + "store",
                              std::filesystem::copy_options::recursive);
        WriteFileBytes(serverDir->Path() + "channels/beta/files.xml", manifest);
    }
    WriteFileBytes(serverDir->Path() + "channels.xml",
                   "<channels><channel name=\"beta\" description=\"Public beta\"/></channels>");
    Serve(ManyFiles());
    OpenWindow();
    ASSERT_TRUE(WaitForRunEnd());
    TMainForm& fg = *MainFormFG;
    // The prefix is needed because a speed limit item can be checked in the same menu.
    auto checkedChannel = [&] {
        QMenu* menu = fg.BuildContextMenu();
        QString text;
        for (QAction* action : menu->actions())
            if (action->isChecked() && action->text().startsWith("Channel: "))
                text = action->text();
        delete menu;
        return text;
    };
    EXPECT_EQ(checkedChannel(), "Channel: Default");
    {
        QMenu* menu = fg.BuildContextMenu();
        menu->popup(fg.mapToGlobal(QPoint(40, 40)));
        WaitUntil([&] { return menu->isVisible(); });
        Save(menu->grab().toImage(), "launcher-menu-channels.png");
        delete menu;
    }
    ASSERT_TRUE(ChooseFromMenu(fg, "Channel: beta (Public beta)"));
    // The choice starts a new run at once, on the new channel.
    ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(launcherDir->Path() + "beta.txt"); }));
    // Comes after the wait for beta.txt, since the first run has already ended and could satisfy
    // this wait too early.
    ASSERT_TRUE(WaitForRunEnd());
    EXPECT_EQ(ReadFileBytes(launcherDir->Path() + "game dir/channel.dat"), "beta\n");
    EXPECT_EQ(ReadFileBytes(launcherDir->Path() + "beta.txt"), "beta only");
    EXPECT_EQ(ReadFileBytes(launcherDir->Path() + "data/f0"), "beta's own f0");
    EXPECT_EQ(checkedChannel(), "Channel: beta (Public beta)");
    EXPECT_TRUE(log.With("box:").empty()) << log.With("box:").front();
}

TEST_F(WindowFixture, StartIsOfferedWhenTheServerIsGoneAfterACompleteInstall)
{
    Serve(ManyFiles());
    OpenWindow();
    ASSERT_TRUE(WaitForRunEnd());
    // The first run has left a complete install; the window goes before the server, so the second
    // window finds the files in place and nobody to ask.
    CloseWindow();
    server.reset();
    OpenWindow();
    TMainForm& fg = *MainFormFG;
    ASSERT_TRUE(WaitUntil([&] { return fg.lblStatus->text() == QString::fromStdU16String(OfflineText); }, 20))
        << statusHistory.join(" / ").toStdString() << testing::PrintToString(log.With("box:"));
    // The button is waited for apart from the label, since the text may appear before Start is
    // enabled.
    ASSERT_TRUE(WaitUntil([&] { return fg.StartBtn->Enabled(); }));
    EXPECT_TRUE(log.With("box:").empty()) << log.With("box:").front();
    Save(ComposeScreenshot(), "launcher-offline.png");
}
