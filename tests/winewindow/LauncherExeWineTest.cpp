// launcher.exe, the Win32 window, as a player starts it under Wine: branded by
// brandsmith on Linux, it updates a fresh folder against the loopback server,
// writes its desktop shortcut and waits for the player, whose Start runs the game
// and whose Close ends it; without its settings or with a damaged skin it says so
// and ends with exit code 1.
#include "TestPublish.h"
#include "TestServer.h"
#include "WineTest.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

namespace fs = std::filesystem;

namespace {
// The name Wine gives a path of this machine (its drive Z: is the root).
std::string WinePath(const std::string& path)
{
    std::string out = "Z:" + path;
    for (char& c : out)
        if (c == '/')
            c = '\\';
    if (out.back() == '\\')
        out.pop_back();
    return out;
}

std::string Utf16Le(const std::string& ascii)
{
    std::string out;
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

class LauncherExeWine : public WineTest {
protected:
    void SetUp() override
    {
        WineTest::SetUp();
        if (IsSkipped())
            return;
        // The prefix's session takes its display from the first program it runs, so
        // the window cannot bring its own X server.
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no DISPLAY: scripts/test.sh runs the Wine stage on one X server";
        if (!fs::exists(bin + "/launcher.exe"))
            GTEST_SKIP() << bin << " holds no launcher.exe: the Windows build leaves it out without the Linux build's skin";
        // The launcher lives alone in the game's folder, here one whose name has blanks.
        folder = scratch / "Aurelion game folder/";
        fs::create_directories(folder);
        exe = folder + "launcher.exe";
        fs::copy_file(bin + "/launcher.exe", exe);
        messages = scratch / "messages.txt";
        setenv("LAUNCHER_MESSAGE_LOG", WinePath(messages).c_str(), 1);
        prefix = fs::path(bin).parent_path() / "wineprefix";
    }
    void TearDown() override
    {
        unsetenv("LAUNCHER_MESSAGE_LOG");
        if (!shortcut.empty())
            fs::remove(shortcut);
    }

    int Brand(std::vector<std::string> args)
    {
        args.insert(args.begin(), {BRANDSMITH, exe});
        return RunProgram(args).code;
    }
    int Start() { return StartWine(exe, {}, scratch.Path(), scratch / "out.txt", scratch / "err.txt"); }
    std::string Messages() const { return fs::exists(messages) ? ReadFileBytes(messages) : ""; }

    // The folder Wine shows as the desktop (a link to one of this machine's folders).
    fs::path WineDesktop() const
    {
        for (const auto& user : fs::directory_iterator(prefix / "drive_c" / "users"))
            if (user.path().filename() != "Public" && fs::exists(user.path() / "Desktop"))
                return fs::canonical(user.path() / "Desktop");
        return {};
    }

    // A click of the player at the centre of a button of the form (TMAINFORM.json
    // of the demo skin places them; the form is shown at 96 dots per inch).
    void Click(int x, int y) { ASSERT_EQ(RunWine(bin + "/win_click_form.exe", {WinePath(exe), std::to_string(x), std::to_string(y)}, scratch.Path()).code, 0); }
    void ClickStart() { Click(413 + 104 / 2, 561 + 99 / 2); }
    void ClickClose() { Click(523 + 26 / 2, 562 + 26 / 2); }

    // Brands the launcher for the server and the game "bin\\aurelion.exe" and starts
    // it; StartUpdated returns the process once the update run wrote "data.dat".
    int StartUpdated(const TestServer& server, const std::string& shortcutName = {})
    {
        const int pid = StartBranded(server, shortcutName);
        EXPECT_TRUE(WaitFor([&] { return fs::exists(folder + "bin/data.dat"); }, std::chrono::seconds(120))) << Messages();
        return pid;
    }
    int StartBranded(const TestServer& server, const std::string& shortcutName = {})
    {
        std::vector<std::string> args = {"--base-address", server.BaseAddress(), "--game-path", "bin\\aurelion.exe"};
        if (shortcutName.empty())
            args.push_back("--no-shortcut");
        else
            args.insert(args.end(), {"--shortcut", shortcutName});
        EXPECT_EQ(Brand(args), 0);
        return Start();
    }

    ScratchFolder scratch{"launcher-exe-wine"};
    std::string folder, exe, messages;
    fs::path prefix, shortcut;
};
} // namespace

TEST_F(LauncherExeWine, WithoutSettingsOrWithADamagedSkinItSaysSoAndExitsWithOne)
{
    struct Case {
        const char* name;
        bool brand;
        bool damagePack;
        std::string messages;
    } cases[] = {
        {"no settings", false, false, "Error|No settings. Please use Brandsmith.exe\n"},
        // The damaged pack ends the start-up as on Linux: nothing to show it with.
        {"damaged image pack", true, true, ""},
    };
    const std::string pristine = ReadFileBytes(exe);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFileBytes(exe, pristine);
        fs::remove(messages);
        if (c.brand) {
            ASSERT_EQ(Brand({"--base-address", "http://127.0.0.1:9/", "--game-path", "game.exe", "--no-shortcut"}), 0);
        }
        if (c.damagePack) {
            std::string pack = ReadFileBytes(SKIN_PACK);
            pack[pack.size() / 2] ^= 0x5a;
            WriteFileBytes(scratch / "damaged.pack", pack);
            // brandsmith refuses a damaged pack, so it goes in beside the tools' checks.
            ASSERT_EQ(RunProgram({RCAPPEND, exe, "RCDATA:1:" + (scratch / "damaged.pack")}).code, 0);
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
    // The run is over and the launcher waits for the player.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(kill(pid, 0), 0);
    kill(pid, SIGKILL);
    WaitProgram(pid);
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
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ClickStart();
    EXPECT_EQ(WaitProgram(pid), 0);
    ASSERT_TRUE(WaitFor([&] { return fs::exists(folder + "started.txt"); }, std::chrono::seconds(60)));
    EXPECT_EQ(ReadFileBytes(folder + "started.txt"), "\"" + WinePath(folder) + "\\bin\\aurelion.exe\"\n");

    // Up to date now; Close ends the launcher with exit code 0 and starts nothing.
    fs::remove(folder + "started.txt");
    pid = StartUpdated(server);
    std::this_thread::sleep_for(std::chrono::seconds(1));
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
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ClickClose();
}
