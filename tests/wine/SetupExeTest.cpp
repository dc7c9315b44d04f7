// The player's installer that setupsmith builds, run under Wine: silently into a
// folder named with blanks and letters beyond ASCII, where the launcher it put
// there updates the game from the loopback server; installed again over that
// folder, where only a newer launcher replaces the one there; and its
// uninstaller, which removes the game's folder, shortcuts and entry, and refuses
// a folder that is not the game's.
#include "TestPublish.h"
#include "TestServer.h"
#include "Text.h"
#include "WineTest.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>

namespace fs = std::filesystem;

namespace {
std::string WinePath(const fs::path& path) { return ::WinePath(path.string()); }

const char kUninstallKey[] = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

class SetupExe : public WineTest {
protected:
    void SetUp() override
    {
        WineTest::SetUp();
        if (IsSkipped())
            return;
        RequireWindowStage(false);
        if (IsSkipped())
            return;
        prefix = fs::path(bin).parent_path() / "wineprefix";
        for (const auto& user : fs::directory_iterator(prefix / "drive_c" / "users"))
            if (user.path().filename() != "Public" && fs::exists(user.path() / "AppData"))
                profile = user.path();
        ASSERT_FALSE(profile.empty());
        messages = scratch / "messages.txt";
        setenv("LAUNCHER_MESSAGE_LOG", WinePath(messages).c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv("LAUNCHER_MESSAGE_LOG");
        if (!name.empty()) {
            RunWine("reg", {"delete", kUninstallKey + name, "/f"}, scratch.Path());
            fs::remove(StartMenuLink());
            fs::remove(DesktopLink());
        }
    }

    // Brands `exe` (placed as launcher.exe in a folder of its own) for `base` and
    // builds the installer of the game `name` around it.
    void BuildInstaller(const std::string& exe, const std::string& base, uint32_t linkTime = 0)
    {
        const std::string launcher = scratch / "brand/launcher.exe";
        fs::create_directories(scratch / "brand");
        fs::copy_file(exe, launcher, fs::copy_options::overwrite_existing);
        if (linkTime)
            SetLinkTime(launcher, linkTime);
        ASSERT_EQ(RunProgram({BRANDSMITH, launcher, "--base-address", base, "--game-path", "bin\\aurelion.exe",
                              "--shortcut", name})
                      .code,
                  0);
        launcherBytes = ReadFileBytes(launcher);
        installer = scratch / "Setup.exe";
        ProgramResult r = RunProgram({SETUPSMITH, launcher, installer, "--name", name, "--publisher", "Aurelion Ltd."});
        ASSERT_EQ(r.code, 0) << r.out << r.err;
    }
    static void SetLinkTime(const std::string& exe, uint32_t linkTime)
    {
        std::string bytes = ReadFileBytes(exe);
        const size_t at = static_cast<unsigned char>(bytes[0x3C]) | static_cast<unsigned char>(bytes[0x3D]) << 8;
        for (int i = 0; i < 4; ++i)
            bytes[at + 8 + i] = static_cast<char>(linkTime >> (8 * i));
        WriteFileBytes(exe, bytes);
    }
    // Runs a command line as Windows passes it, unquoted "/D=" and "_?=" included.
    int RunLine(const std::string& line) { return RunWine(bin + "/win_run_line.exe", {line}, scratch.Path()).code; }
    int InstallSilently(const fs::path& folder)
    {
        return RunLine("\"" + WinePath(installer) + "\" /S /D=" + WinePath(folder));
    }

    // The uninstall entry's values, as reg.exe exports them (UTF-16); empty when
    // there is none.
    std::map<std::string, std::string> Entry()
    {
        const std::string file = scratch / "entry.reg";
        fs::remove(file);
        RunWine("reg", {"export", kUninstallKey + name, WinePath(file), "/y"}, scratch.Path());
        std::map<std::string, std::string> values;
        if (!fs::exists(file))
            return values;
        const std::string raw = ReadFileBytes(file);
        std::u16string wide;
        for (size_t i = 2; i + 1 < raw.size(); i += 2)
            wide += static_cast<char16_t>(static_cast<unsigned char>(raw[i]) | static_cast<unsigned char>(raw[i + 1]) << 8);
        std::string text = Utf16ToUtf8(wide);
        size_t at = 0;
        while ((at = text.find("\n\"", at)) != std::string::npos) {
            const size_t nameEnd = text.find("\"=", at + 2), lineEnd = text.find_first_of("\r\n", at + 2);
            if (nameEnd == std::string::npos || nameEnd > lineEnd)
                break;
            const std::string value = text.substr(nameEnd + 2, lineEnd - nameEnd - 2);
            std::string plain;
            for (size_t i = 0; i < value.size(); ++i) { // a string's "\\" and "\""
                if (value[i] == '\\' && i + 1 < value.size())
                    ++i;
                plain += value[i];
            }
            if (plain.size() >= 2 && plain.front() == '"')
                plain = plain.substr(1, plain.size() - 2);
            values[text.substr(at + 2, nameEnd - at - 2)] = plain;
            at = lineEnd;
        }
        return values;
    }
    fs::path StartMenuLink() const
    {
        return profile / "AppData/Roaming/Microsoft/Windows/Start Menu/Programs" / (name + ".lnk");
    }
    fs::path DesktopLink() const { return fs::canonical(profile / "Desktop") / (name + ".lnk"); }

    ScratchFolder scratch{"setup-exe"};
    fs::path prefix, profile;
    std::string name, installer, launcherBytes, messages;
};
} // namespace

TEST_F(SetupExe, InstallsSilentlyTheLauncherUpdatesAndTheUninstallerRemovesEverything)
{
    name = "Aurelion Setup Ödyssey";
    ScratchFolder served("setup-exe-served");
    Publish(served.Path(), {{.path = "bin\\aurelion.exe", .content = "MZ stand-in", .timestamp = 0x41D8000000000000ull},
                            {.path = "data\\world.pak", .content = RandomBytes(200'000, 5)}});
    TestServer server(served.Path());
    BuildInstaller(bin + "/launcher.exe", server.BaseAddress());

    // The player names the parent; the game gets a folder of its own in it.
    const fs::path parent = scratch / "Spiele für alle";
    const fs::path folder = parent / name;
    ASSERT_EQ(InstallSilently(parent), 0);
    const std::string exe = folder / "launcher.exe";
    EXPECT_EQ(ReadFileBytes(exe), launcherBytes); // settings and all, unchanged
    EXPECT_TRUE(fs::exists(folder / "uninstall.exe"));

    // Both shortcuts start the launcher in its folder.
    for (const fs::path& link : {StartMenuLink(), DesktopLink()}) {
        SCOPED_TRACE(link.string());
        ASSERT_TRUE(fs::exists(link));
        const std::string bytes = ReadFileBytes(link);
        EXPECT_NE(bytes.find(Utf16Le(WinePath(folder)) + std::string(2, '\0')), std::string::npos);
        EXPECT_NE(bytes.find(Utf16Le(WinePath(exe))), std::string::npos);
    }
    std::map<std::string, std::string> entry = Entry();
    EXPECT_EQ(entry["DisplayName"], name);
    EXPECT_EQ(entry["Publisher"], "Aurelion Ltd.");
    EXPECT_EQ(entry["InstallLocation"], WinePath(folder));
    EXPECT_EQ(entry["UninstallString"], "\"" + WinePath(folder / "uninstall.exe") + "\"");
    EXPECT_EQ(entry["DisplayIcon"], WinePath(exe) + ",0");
    EXPECT_EQ(entry["EstimatedSize"].rfind("dword:", 0), 0u) << entry["EstimatedSize"];
    EXPECT_GE(std::stoul(entry["EstimatedSize"].substr(6), nullptr, 16), launcherBytes.size() / 1024);

    // The installed launcher updates the game from the server.
    const int pid = StartWine(exe, {}, scratch.Path(), scratch / "out.txt", scratch / "err.txt");
    EXPECT_TRUE(WaitFor([&] { return fs::exists(folder / "bin/data.dat"); }, std::chrono::seconds(120)))
        << (fs::exists(messages) ? ReadFileBytes(messages) : "");
    EXPECT_EQ(ReadFileBytes(folder / "data/world.pak").size(), 200'000u);
    kill(pid, SIGKILL);
    WaitProgram(pid);

    // The uninstaller copies itself away and removes the folder with what the
    // launcher downloaded, the shortcuts (the launcher's own too) and the entry.
    ASSERT_EQ(RunWine(folder / "uninstall.exe", {"/S"}, scratch.Path()).code, 0);
    EXPECT_TRUE(WaitFor([&] { return !fs::exists(folder); }, std::chrono::seconds(120)));
    EXPECT_TRUE(fs::exists(parent)); // the player's own folder stays
    EXPECT_TRUE(WaitFor([&] { return Entry().empty(); }, std::chrono::seconds(60)));
    EXPECT_FALSE(fs::exists(StartMenuLink()));
    EXPECT_FALSE(fs::exists(DesktopLink()));
}

TEST_F(SetupExe, OverAnInstallationItKeepsTheGameAndReplacesOnlyAnOlderLauncher)
{
    name = "Aurelion Setup Again";
    // A small Windows program stands in for the launcher: only its build time counts.
    constexpr uint32_t kBuilt = 1'700'000'000;
    BuildInstaller(bin + "/win_stand_in_game.exe", "http://127.0.0.1:9/", kBuilt);
    const fs::path folder = fs::path(scratch / "Games") / name;
    struct Case {
        const char* what;
        uint32_t installedBuilt; // 0: no launcher in the folder
        bool replaced;
    } cases[] = {
        {"no launcher", 0, true},
        {"an older launcher", kBuilt - 86'400, true},
        {"the same build", kBuilt, false},
        {"a newer launcher", kBuilt + 86'400, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(folder);
        WriteFileBytes(folder / "data/world.pak", "the game's own");
        if (c.installedBuilt) {
            fs::copy_file(bin + "/win_stand_in_game.exe", folder / "launcher.exe");
            SetLinkTime(folder / "launcher.exe", c.installedBuilt);
        }
        const std::string before = c.installedBuilt ? ReadFileBytes(folder / "launcher.exe") : "";
        ASSERT_EQ(InstallSilently(folder), 0); // already named after the game: nothing appended
        EXPECT_EQ(ReadFileBytes(folder / "launcher.exe"), c.replaced ? launcherBytes : before);
        EXPECT_EQ(ReadFileBytes(folder / "data/world.pak"), "the game's own");
        EXPECT_FALSE(fs::exists(folder / "launcher.exe.new"));
        EXPECT_EQ(Entry()["InstallLocation"], WinePath(folder));
    }
}

TEST_F(SetupExe, TheUninstallerRefusesAFolderThatIsNotTheGamesAndRemovesNothing)
{
    name = "Aurelion Setup Refusal";
    BuildInstaller(bin + "/win_stand_in_game.exe", "http://127.0.0.1:9/");
    const fs::path folder = fs::path(scratch / "Games") / name;
    ASSERT_EQ(InstallSilently(folder), 0);
    const std::string uninstaller = scratch / "uninstall.exe";
    fs::copy_file(folder / "uninstall.exe", uninstaller);
    WriteFileBytes(scratch / "Games/Other/launcher.exe", "another game's");

    // "_?=" runs the uninstaller in place on the folder it names, and waits.
    struct Case {
        const char* what;
        std::string folder;                // as the uninstaller is told it
        std::function<void()> tamper, undo;
    } cases[] = {
        {"the launcher taken out", WinePath(folder), [&] { fs::rename(folder / "launcher.exe", scratch / "away.exe"); },
         [&] { fs::rename(scratch / "away.exe", folder / "launcher.exe"); }},
        {"the entry pointing elsewhere", WinePath(folder),
         [&] {
             RunWine("reg", {"add", kUninstallKey + name, "/v", "InstallLocation", "/d", WinePath(scratch / "Games"), "/f"},
                     scratch.Path());
         },
         [&] {
             RunWine("reg", {"add", kUninstallKey + name, "/v", "InstallLocation", "/d", WinePath(folder), "/f"},
                     scratch.Path());
         }},
        {"another game's folder", WinePath(scratch / "Games/Other"), [] {}, [] {}},
        {"a drive", "Z:\\", [] {}, [] {}},
        {"the player's profile", "C:\\users\\" + profile.filename().string(), [] {}, [] {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.tamper();
        EXPECT_EQ(RunLine("\"" + WinePath(uninstaller) + "\" /S _?=" + c.folder), 2);
        c.undo();
        EXPECT_TRUE(fs::exists(folder / "launcher.exe"));
        EXPECT_TRUE(fs::exists(scratch / "Games/Other/launcher.exe"));
        EXPECT_TRUE(fs::exists(StartMenuLink()));
        EXPECT_EQ(Entry()["DisplayName"], name);
    }
    // Untouched, the same uninstaller removes the game's folder.
    EXPECT_EQ(RunLine("\"" + WinePath(uninstaller) + "\" /S _?=" + WinePath(folder)), 0);
    EXPECT_FALSE(fs::exists(folder / "launcher.exe"));
    EXPECT_TRUE(Entry().empty());
}
