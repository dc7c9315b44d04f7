// launcher.exe, the Win32 window, as a player starts it under Wine: branded by
// brandsmith on Linux, it updates a fresh folder against the loopback server,
// writes its desktop shortcut and waits for the player, whose Start runs the game,
// whose language buttons switch its texts and whose Close ends it; without its
// settings, with a damaged skin or font it says so and ends with exit code 1. What the
// screen shows of it is kept as pictures in build/artifacts.
#include "InkColumns.h"
#include "LauncherExeWine.h"

using namespace launcher_exe_wine;


TEST_F(LauncherExeWine, WithoutSettingsOrWithADamagedSkinOrFontItSaysSoAndExitsWithOne)
{
    std::string damagedPack = ReadFileBytes(SKIN_PACK);
    damagedPack[damagedPack.size() / 2] ^= 0x5a;
    struct Case {
        const char* name;
        bool brand;
        std::string resource; // put in place of the built one; brandsmith would refuse it
        std::string bytes;
        std::string messages;
    } cases[] = {
        {"no settings", false, "", "", "Error|No settings. Please use Brandsmith.exe\n"},
        // The damaged pack ends the start-up as on Linux: nothing to show it with.
        {"damaged image pack", true, "RCDATA:1", damagedPack, ""},
        {"font resource holding no font", true, "RCDATA:Cambria", "not a font at all", "AddFontMemResourceEx|Failure\n"},
    };
    const std::string pristine = ReadFileBytes(exe);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFileBytes(exe, pristine);
        fs::remove(messages);
        if (c.brand) {
            ASSERT_EQ(Brand({"--base-address", "http://127.0.0.1:9/", "--game-path", "game.exe", "--no-shortcut"}), 0);
        }
        if (!c.resource.empty()) {
            WriteFileBytes(scratch / "resource.bin", c.bytes);
            ASSERT_EQ(RunProgram({RCAPPEND, exe, c.resource + ":" + (scratch / "resource.bin")}).code, 0);
        }
        EXPECT_EQ(WaitProgram(Start()), 1);
        EXPECT_EQ(Messages(), c.messages);
    }
}

TEST_F(LauncherExeWine, BrandedItUpdatesAFreshFolderWritesItsShortcutAndWaitsForThePlayer)
{
    ScratchFolder served("launcher-exe-wine-served");
    const std::vector<PublishedFile> files = {
        {.path = "bin\\aurelion.exe", .content = "MZ stand-in", .timestamp = 0x41D8000000000000ull},
        {.path = "data\\world.pak", .content = RandomBytes(300'000, 9)},
    };
    Publish(served.Path(), files);
    TestServer server(served.Path());
    const fs::path desktop = WineDesktop();
    ASSERT_FALSE(desktop.empty());
    shortcut = desktop / "Aurelion wine test.lnk";
    fs::remove(shortcut);

    const int pid = StartUpdated(server, "Aurelion wine test");
    EXPECT_EQ(ReadFileBytes(folder + "data/world.pak"), files[1].content);
    EXPECT_EQ(ReadFileBytes(folder + "bin/aurelion.exe"), files[0].content);
    EXPECT_EQ(Messages(), "");
    // The shortcut starts the launcher from its own folder, both named as Windows names them.
    ASSERT_TRUE(WaitFor([&] { return fs::exists(shortcut); }, std::chrono::seconds(30)));
    const std::string link = ReadFileBytes(shortcut);
    EXPECT_NE(link.find(WinePath(exe)), std::string::npos);
    EXPECT_NE(link.find(Utf16Le(WinePath(folder)) + std::string(2, '\0')), std::string::npos);
    EXPECT_NE(link.find(Utf16Le("Play Aurelion")), std::string::npos);
    // The run is over and the launcher waits for the player, who closes it.
    ClickClose();
    EXPECT_EQ(WaitProgram(pid), 0);
}

TEST_F(LauncherExeWine, StartRunsTheGameFromTheLaunchersFolderAndEndsTheLauncherAndCloseEndsItWithZero)
{
    ScratchFolder served("launcher-exe-wine-served");
    Publish(served.Path(), {{.path = "bin\\aurelion.exe",
                               .content = ReadFileBytes(bin + "/win_stand_in_game.exe"),
                               .timestamp = 0x41D8000000000000ull}});
    TestServer server(served.Path());

    int pid = StartUpdated(server);
    // Start is enabled once the run is over; the game starts without arguments,
    // from the launcher's folder, and the launcher ends.
    EXPECT_EQ(ClickStartUntilItEnds(pid), 0);
    ASSERT_TRUE(WaitFor([&] { return fs::exists(folder + "started.txt"); }, std::chrono::seconds(60)));
    EXPECT_EQ(ReadFileBytes(folder + "started.txt"), "\"" + WinePath(folder) + "\\bin\\aurelion.exe\"\n");

    // Up to date now; Close ends the launcher with exit code 0 and starts nothing.
    fs::remove(folder + "started.txt");
    pid = StartUpdated(server);
    ClickClose();
    EXPECT_EQ(WaitProgram(pid), 0);
    EXPECT_FALSE(fs::exists(folder + "started.txt"));
    EXPECT_EQ(Messages(), "");
}

TEST_F(LauncherExeWine, UpdatesItselfThroughTheScriptAndTheNewLauncherUpdatesTheGame)
{
    // A folder named with blanks and letters beyond ASCII (the script names the
    // launcher relative to it).
    folder = scratch / "Grüße Aurelion game/";
    fs::create_directories(folder);
    fs::copy_file(exe, folder + "launcher.exe");
    exe = folder + "launcher.exe";
    ScratchFolder served("launcher-exe-wine-served");
    TestServer server(served.Path());
    // The new launcher differs from the player's in its settings' unused text.
    const std::string newer = scratch / "newer.exe";
    fs::copy_file(exe, newer);
    ASSERT_EQ(RunProgram({BRANDSMITH, newer, "--base-address", server.BaseAddress(), "--game-path",
                          "bin\\aurelion.exe", "--no-shortcut", "--reserved", "v2"})
                  .code,
              0);
    PublishedFile self{.path = "launcher.exe", .content = ReadFileBytes(newer)};
    Publish(served.Path(), {{.path = "bin\\aurelion.exe", .content = "G", .timestamp = 0x41D8000000000000ull}}, &self);

    // The old launcher ends once it started the script; the script waits until
    // the old file can go, swaps in the new one and starts it, and the new one
    // finds itself current and updates the game.
    EXPECT_EQ(WaitProgram(StartBranded(server)), 0) << Messages();
    EXPECT_TRUE(WaitFor([&] { return fs::exists(folder + "bin/data.dat") && !fs::exists(folder + "update.bat"); },
                        std::chrono::seconds(120)))
        << Messages();
    EXPECT_EQ(ReadFileBytes(exe), self.content);
    EXPECT_EQ(ReadFileBytes(folder + "bin/aurelion.exe"), "G");
    EXPECT_FALSE(fs::exists(exe + ".new"));
    EXPECT_EQ(server.Count("GET", "launcher.exe.bz2"), 1u);
    EXPECT_EQ(Messages(), "");
    // The new launcher waits for the player, who closes it.
    ClickClose();
}

TEST_F(LauncherExeWine, TheLanguageButtonsSwitchItsTextsDuringAndAfterADownload)
{
    ScratchFolder served("launcher-exe-wine-served");
    const std::string world = RandomBytes(1'500'000, 4);
    TestServer server(PublishSlowWorld(served, world));
    SlowBatches(server);

    const int pid = StartBranded(server, {}, true);
    ASSERT_TRUE(WaitFor([&] { return server.BodyBytes("download.php") > 100'000; })) << Messages() << RequestList(server);
    KeepScreenshot("launcher-exe-downloading.png");
    const std::string disabledStart = StartButtonLook();
    // A switch in the middle of the download; the run goes on in the second language.
    const std::string downloading = StatusLook();
    ClickSecondLanguage();
    EXPECT_TRUE(WaitFor([&] { return StatusLook() != downloading; }, std::chrono::seconds(20)));
    KeepScreenshot("launcher-exe-downloading-arabic.png");
    ClickEnglish();

    ASSERT_TRUE(WaitFor([&] { return fs::exists(folder + "bin/data.dat"); }, std::chrono::seconds(120))) << Messages();
    EXPECT_EQ(ReadFileBytes(folder + "data/world.pak"), world);
    EXPECT_TRUE(WaitForStartEnabled(disabledStart));
    KeepScreenshot("launcher-exe.png");

    // The status line in English, then in the second language, then in English
    // again, as the screen shows it.
    const std::vector<int> status = StatusLine();
    const std::string english = Capture(scratch / "english.png", status);
    ASSERT_FALSE(english.empty());
    ClickSecondLanguage();
    EXPECT_TRUE(WaitFor([&] { return Capture(scratch / "second.png", status) != english; }, std::chrono::seconds(20)));
    KeepScreenshot("launcher-exe-arabic.png");
    // English reads from the label's left edge, Arabic from its right edge.
    const QImage beneath =
        QImage(QString::fromStdString((fs::path(SKIN_PACK).parent_path() / "preview" / "-1.png").string()))
            .copy(status[0], status[1], status[2], status[3]);
    const auto [englishFirst, englishLast] = InkColumns(QImage(QString::fromStdString(scratch / "english.png")), beneath);
    const auto [arabicFirst, arabicLast] = InkColumns(QImage(QString::fromStdString(scratch / "second.png")), beneath);
    EXPECT_LT(englishFirst, 4);
    EXPECT_GT(arabicLast, status[2] - 4);
    EXPECT_GT(arabicFirst, status[2] / 3);
    ClickEnglish();
    EXPECT_TRUE(WaitFor([&] { return Capture(scratch / "again.png", status) == english; }, std::chrono::seconds(20)));
    EXPECT_EQ(Messages(), "");

    ClickClose();
    EXPECT_EQ(WaitProgram(pid), 0);
}

// Pause and resume from the form's context menu in the middle of a download:
// the paused run leaves no half-written file and no message, the resumed one
// completes, and the file ends identical.
TEST_F(LauncherExeWine, PauseAndResumeFromTheContextMenu)
{
    ScratchFolder served("launcher-exe-wine-served");
    const std::string world = RandomBytes(1'500'000, 5);
    TestServer server(PublishSlowWorld(served, world));
    SlowBatches(server);

    const int pid = StartBranded(server);
    const std::string partial = folder + "data/world.pak.launcher-partial"; // the Windows build's name
    ASSERT_TRUE(WaitFor([&] { return fs::exists(partial); })) << Messages() << RequestList(server);
    const std::string disabledStart = StartButtonLook();
    const std::string downloading = StatusLook();
    ChooseFromMenu(0); // "Pause download"
    // The paused run removed what it had begun to write, and put nothing in its place.
    ASSERT_TRUE(WaitFor([&] { return !fs::exists(partial); })) << Messages();
    EXPECT_FALSE(fs::exists(folder + "data/world.pak"));
    EXPECT_TRUE(fs::exists(folder + "bin/incomplete.dat"));
    // The picture once the status says so.
    EXPECT_TRUE(WaitFor([&] { return StatusLook() != downloading; }, std::chrono::seconds(20)));
    KeepScreenshot("launcher-exe-paused.png");

    server.ClearRules();
    ChooseFromMenu(0); // "Resume download"
    const bool resumed = WaitFor([&] { return fs::exists(folder + "bin/data.dat"); }, std::chrono::seconds(120));
    if (!resumed)
        KeepScreenshot("launcher-exe-not-resumed.png");
    ASSERT_TRUE(resumed) << Messages() << RequestList(server);
    EXPECT_EQ(ReadFileBytes(folder + "data/world.pak"), world);
    EXPECT_FALSE(fs::exists(folder + "bin/incomplete.dat"));
    EXPECT_EQ(server.Count("POST", "download.php"), 2u);
    EXPECT_EQ(Messages(), "");
    EXPECT_TRUE(WaitForStartEnabled(disabledStart));
    KeepScreenshot("launcher-exe-resumed.png");
    ClickClose();
    EXPECT_EQ(WaitProgram(pid), 0);
}
