// A whole update run in the window, the Start button and the full check.
#include "ALProgressBar.h"
#include "run/DownloaderThread.h"
#include "ImgBtn.h"
#include "Label.h"
#include "Settings.h"
#include "Text.h"
#include "WindowFixture.h"

#include <QFile>
#include <QTest>

#include <filesystem>
#include <fstream>

namespace {
// A stand-in game: records that it ran, and in which folder.
const char kGame[] = "#!/bin/sh\npwd > started.txt\n";

std::vector<PublishedFile> GameFiles()
{
    return {
        {.path = "game dir\\aurelion", .content = kGame, .timestamp = 0x41D8000000000000ull},
        {.path = "data\\world.pak", .content = RandomBytes(600'000, 1)},
        {.path = "data/maps/ridge.map", .content = RandomBytes(120'000, 2)},
        {.path = "readme.txt", .content = "Welcome to Aurelion.\n"},
    };
}
} // namespace

TEST_F(WindowFixture, AWholeRunShowsItsStatusesMovesBothBarsAndEnablesStartAndFullCheck)
{
    Serve(GameFiles());
    OpenWindow();
    TMainForm& fg = *MainFormFG;
    // The form's Tag 1 shows text 1 at once, before the worker's first report.
    EXPECT_EQ(fg.lblStatus->text(), "Checking files, please wait...");
    EXPECT_FALSE(fg.StartBtn->Enabled());
    EXPECT_FALSE(fg.FullCheckBtn->Enabled());

    std::vector<int64_t> totalPositions, filePositions;
    QObject::connect(fg.lblStatus, &TLabel::captionChanged, [&](const QString&) {});
    auto sample = [&] {
        if (totalPositions.empty() || totalPositions.back() != fg.total_progress->Position())
            totalPositions.push_back(fg.total_progress->Position());
        if (filePositions.empty() || filePositions.back() != fg.file_progress->Position())
            filePositions.push_back(fg.file_progress->Position());
        return fg.StartBtn->Enabled();
    };
    ASSERT_TRUE(WaitUntil(sample));

    EXPECT_EQ(statusHistory.first(), "Downloading updates list");
    EXPECT_TRUE(statusHistory.contains("Checking files, please wait..."));
    EXPECT_TRUE(statusHistory.contains("Downloading data/maps/ridge.map") ||
                statusHistory.contains("Downloading data\\maps\\ridge.map"))
        << statusHistory.join(" / ").toStdString();
    EXPECT_EQ(statusHistory.last(), "Download complete, You may start the game");
    EXPECT_EQ(fg.lblStatus->Tag(), 6);
    EXPECT_TRUE(fg.FullCheckBtn->Enabled());
    // Both bars end full; they passed through values between.
    EXPECT_EQ(fg.total_progress->Position(), fg.total_progress->Max());
    EXPECT_EQ(fg.file_progress->Position(), fg.file_progress->Max());
    EXPECT_GT(totalPositions.size(), 2u);
    EXPECT_GT(filePositions.size(), 2u);
    EXPECT_FALSE(fg.downloadStatus->Visible());
    // The taskbar followed the total bar and ends without progress.
    EXPECT_FALSE(log.With("taskbar.value=").empty());
    EXPECT_EQ(log.With("taskbar.state=").back(), "none");
    EXPECT_TRUE(log.With("box:").empty()) << log.With("box:").front();

    EXPECT_EQ(ReadFileBytes(launcherDir->Path() + "data/world.pak"), GameFiles()[1].content);
    EXPECT_TRUE(std::filesystem::exists(launcherDir->Path() + "game dir/data.dat"));

    // The build keeps a picture of the finished window.
    const QImage shot = ComposeScreenshot();
    EXPECT_TRUE(shot.save(QString::fromStdString(ArtifactPath("launcher.png"))));
}

TEST_F(WindowFixture, StartRunsTheGameFromTheLaunchersFolderAndEndsTheLauncher)
{
    Serve(GameFiles());
    OpenWindow();
    ASSERT_TRUE(WaitForRunEnd());
    std::filesystem::permissions(launcherDir->Path() + "game dir/aurelion", std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add);

    QTest::mouseClick(MainFormFG->StartBtn, Qt::LeftButton, {}, QPoint(52, 50));

    ASSERT_EQ(platform->starts.size(), 1u);
    EXPECT_EQ(platform->starts[0].program, launcherDir->Path() + "game dir/aurelion");
    EXPECT_TRUE(platform->starts[0].args.empty());
    EXPECT_EQ(platform->starts[0].workDir, launcherDir->Path());
    EXPECT_TRUE(MainForm->isHidden()); // the main form closed: the loop ends
    // The stand-in game really ran, in the launcher's folder (whose name has a blank).
    const std::string marker = launcherDir->Path() + "started.txt";
    ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(marker) && std::filesystem::file_size(marker) > 0; }));
    std::string pwd = ReadFileBytes(marker);
    EXPECT_EQ(pwd, launcherDir->Path().substr(0, launcherDir->Path().size() - 1) + "\n");
}

TEST_F(WindowFixture, StartStartsNothingWhenTheGamePathNamesTheLauncherItself)
{
    Serve(GameFiles());
    OpenWindow();
    ASSERT_TRUE(WaitForRunEnd());
    // This executable plays the launcher: point the game path at it.
    const std::filesystem::path exe = std::filesystem::canonical("/proc/self/exe");
    std::filesystem::create_symlink(exe, launcherDir->Path() + "self");
    GlobalSettings().gamePath = u"self";

    MainFormFG->StartBtnClick();

    EXPECT_TRUE(platform->starts.empty());
    EXPECT_TRUE(MainForm->isHidden());
}

TEST_F(WindowFixture, FullCheckDisablesBothButtonsAndRunsAgainCheckingEveryFile)
{
    Serve(GameFiles());
    OpenWindow();
    ASSERT_TRUE(WaitForRunEnd());
    const size_t manifests = server->Count("GET", "files.xml");
    // A file damaged after the first run is found by the full check's digests.
    {
        std::ofstream damage(launcherDir->Path() + "readme.txt", std::ios::trunc);
        damage << "changed";
    }
    statusHistory.clear();

    QTest::mouseClick(MainFormFG->FullCheckBtn, Qt::LeftButton, {}, QPoint(13, 13));
    EXPECT_FALSE(MainFormFG->StartBtn->Enabled());
    EXPECT_FALSE(MainFormFG->FullCheckBtn->Enabled());
    ASSERT_TRUE(WaitForRunEnd());

    EXPECT_EQ(server->Count("GET", "files.xml"), manifests + 1);
    EXPECT_EQ(ReadFileBytes(launcherDir->Path() + "readme.txt"), "Welcome to Aurelion.\n");
    EXPECT_EQ(statusHistory.last(), "Download complete, You may start the game");
    EXPECT_TRUE(MainFormFG->FullCheckBtn->Enabled());
}

TEST_F(WindowFixture, ANewWorkerReplacesOneThatWaitsForTheMainThreadWithoutDeadlock)
{
    Serve(GameFiles());
    OpenWindow();
    // Without serving the event loop, the first worker soon waits in Synchronize
    // for its first report; replacing it must serve that wait, not hang on it.
    MainFormFG->StartWorker(true);
    ASSERT_TRUE(WaitForRunEnd());
    // The replaced worker's transfer ends as soon as it is asked to stop, before
    // or after its request went out; the new worker's run is whole.
    EXPECT_GE(server->Count("GET", "files.xml"), 1u);
    EXPECT_LE(server->Count("GET", "files.xml"), 2u);
    EXPECT_EQ(statusHistory.last(), "Download complete, You may start the game");
}
