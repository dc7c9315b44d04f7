// The installer that setupsmith builds, as a player goes through it under Wine
// in each of its languages: the language dialog, the welcome, licence,
// components and folder pages, the progress page and the finish page, whose
// "run" box starts the installed launcher. What the screen shows of each page is
// kept as a picture in build/artifacts.
#include "TestPublish.h"
#include "TestServer.h"
#include "WineTest.h"

#include <QImage>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>

namespace fs = std::filesystem;

namespace {
const char kGame[] = "Aurelion Pages";
const char kUninstallKey[] = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
constexpr int kNext = 1, kLanguageList = 1002, kFolderEdit = 1019;

// A page that really drew: no capture of an unpainted or black window, which
// shows one colour or mostly black, but a dialog's faces, text and edges.
bool ShowsADrawnPage(const std::string& png)
{
    QImage image;
    if (!image.loadFromData(reinterpret_cast<const uchar*>(png.data()), static_cast<int>(png.size()), "PNG"))
        return false;
    image = image.convertToFormat(QImage::Format_RGB32);
    std::set<QRgb> colours;
    size_t black = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y) & 0xffffff;
            colours.insert(p);
            black += p == 0;
        }
    return image.width() >= 100 && image.height() >= 60 && colours.size() >= 8 &&
           black * 2 < static_cast<size_t>(image.width()) * image.height();
}

class SetupPagesWine : public WineTest {
protected:
    void SetUp() override
    {
        WineTest::SetUp();
        if (IsSkipped())
            return;
        RequireWindowStage(true);
        if (IsSkipped())
            return;
        messages = scratch / "messages.txt";
        setenv("LAUNCHER_MESSAGE_LOG", WinePath(messages).c_str(), 1);
        ForgetInstallation();
    }
    void TearDown() override
    {
        unsetenv("LAUNCHER_MESSAGE_LOG");
        if (!IsSkipped())
            ForgetInstallation();
    }
    // The entry holds the language chosen last, which would skip the language
    // dialog next time.
    void ForgetInstallation() { RunWine("reg", {"delete", std::string(kUninstallKey) + kGame, "/f"}, scratch.Path()); }

    int Setup(const std::vector<std::string>& args)
    {
        std::vector<std::string> all = {WinePath(installer)};
        all.insert(all.end(), args.begin(), args.end());
        return RunWine(bin + "/win_setup_window.exe", all, scratch.Path()).code;
    }
    // The visible controls of the installer's dialog as "ID<tab>CLASS<tab>TEXT" lines.
    std::string Texts()
    {
        ProgramResult r = RunWine(bin + "/win_setup_window.exe", {WinePath(installer), "texts"}, scratch.Path());
        return r.code == 0 ? r.out : "";
    }
    bool WaitForText(const std::string& text)
    {
        return WaitFor([&] { return Texts().find(text) != std::string::npos; }, std::chrono::seconds(180));
    }
    // Keeps the page's picture once the screen shows it drawn, and other than
    // the page before.
    void KeepPage(const std::string& page, const std::string& language)
    {
        fs::create_directories(LAUNCHER_ARTIFACT_DIR);
        const std::string file = std::string(LAUNCHER_ARTIFACT_DIR) + "/setup-exe-" + page + "-" + language + ".png";
        std::string shown;
        EXPECT_TRUE(WaitFor(
            [&] {
                fs::remove(file);
                shown = Setup({"capture", WinePath(file)}) == 0 ? ReadFileBytes(file) : "";
                return ShowsADrawnPage(shown) && shown != lastPage;
            },
            std::chrono::seconds(60)))
            << page << " never showed drawn";
        lastPage = shown;
    }

    ScratchFolder scratch{"setup-pages-wine"};
    std::string installer, messages, lastPage;
};
} // namespace

TEST_F(SetupPagesWine, APlayerGoesThroughEveryPageInEachLanguageAndTheFinishPageStartsTheLauncher)
{
    ScratchFolder served("setup-pages-wine-served");
    Publish(served.Path(), {{.path = "bin\\aurelion.exe", .content = "MZ stand-in", .timestamp = 0x41D8000000000000ull}});
    TestServer server(served.Path());
    const std::string launcher = scratch / "brand/launcher.exe";
    fs::create_directories(scratch / "brand");
    fs::copy_file(bin + "/launcher.exe", launcher);
    ASSERT_EQ(RunProgram({BRANDSMITH, launcher, "--base-address", server.BaseAddress(), "--game-path",
                          "bin\\aurelion.exe", "--no-shortcut"})
                  .code,
              0);
    WriteFileBytes(scratch / "licence.txt", "Aurelion Pages licence.\n\nPlay fair.\n");
    installer = scratch / "Setup.exe";
    ProgramResult built = RunProgram({SETUPSMITH, launcher, installer, "--name", kGame, "--license", scratch / "licence.txt"});
    ASSERT_EQ(built.code, 0) << built.out << built.err;

    // The pages' titles as NSIS's language files give them, and our own text on
    // the folder page, in the language the player picks in the first dialog.
    struct Language {
        std::string name;
        int entry; // in the language dialog's list
        std::string welcome, licence, components, folder, ourFolderText, done, finish;
    } languages[] = {
        {"english", 0, "Welcome to Aurelion Pages Setup", "License Agreement", "Choose Components",
         "Choose Install Location", "Setup installs Aurelion Pages into a folder named", "Installation Complete",
         "Completing Aurelion Pages Setup"},
        {"arabic", 1, "مرحبا بك في مرشد إعداد Aurelion Pages", "الترخيص", "إختر المكونات", "إختر موقع التنصيب",
         "يثبّت برنامج الإعداد Aurelion Pages", "إنتهى التنصيب", "إنهاء مرشد إعداد Aurelion Pages"},
    };
    for (const Language& l : languages) {
        SCOPED_TRACE(l.name);
        const fs::path parent = scratch / ("Games " + l.name);
        const fs::path folder = parent / kGame;
        const int pid = StartWine(installer, {}, scratch.Path(), scratch / "out.txt", scratch / "err.txt");

        ASSERT_TRUE(WaitForText("\tComboBox\t"));
        KeepPage("language", l.name);
        ASSERT_EQ(Setup({"choose", std::to_string(kLanguageList), std::to_string(l.entry)}), 0);
        ASSERT_EQ(Setup({"click", std::to_string(kNext)}), 0);
        struct Page {
            const char* name;
            const std::string& shows;
        } pages[] = {{"welcome", l.welcome}, {"licence", l.licence}, {"options", l.components}};
        for (const Page& p : pages) {
            ASSERT_TRUE(WaitForText(p.shows)) << p.name << "\n" << Texts();
            KeepPage(p.name, l.name);
            ASSERT_EQ(Setup({"click", std::to_string(kNext)}), 0);
        }
        // The player names a folder; the game gets one of its own inside it.
        ASSERT_TRUE(WaitForText(l.folder)) << Texts();
        EXPECT_NE(Texts().find(l.ourFolderText), std::string::npos) << Texts();
        ASSERT_EQ(Setup({"type", std::to_string(kFolderEdit), WinePath(parent)}), 0);
        KeepPage("folder", l.name);
        ASSERT_EQ(Setup({"click", std::to_string(kNext)}), 0);
        // The progress page stays, done, until the player goes on.
        ASSERT_TRUE(WaitForText(l.done)) << Texts();
        KeepPage("progress", l.name);
        EXPECT_EQ(ReadFileBytes(folder / "launcher.exe"), ReadFileBytes(launcher));
        ASSERT_EQ(Setup({"click", std::to_string(kNext)}), 0);
        ASSERT_TRUE(WaitForText(l.finish)) << Texts();
        KeepPage("finish", l.name);

        // Finish, with its "run" box ticked as it comes, starts the installed
        // launcher, which updates the game's folder and waits for the player.
        ASSERT_EQ(Setup({"click", std::to_string(kNext)}), 0);
        EXPECT_EQ(WaitProgram(pid), 0);
        EXPECT_TRUE(WaitFor([&] { return fs::exists(folder / "bin/data.dat"); }, std::chrono::seconds(120)))
            << (fs::exists(messages) ? ReadFileBytes(messages) : "");
        EXPECT_EQ(ReadFileBytes(folder / "bin/aurelion.exe"), "MZ stand-in");
        // The player closes it (the demo skin's Close button) and uninstalls.
        const std::string installed = WinePath(folder / "launcher.exe");
        EXPECT_EQ(RunWine(bin + "/win_click_form.exe", {installed, "536", "575"}, scratch.Path()).code, 0);
        EXPECT_TRUE(WaitFor(
            [&] {
                RunWine(folder / "uninstall.exe", {"/S"}, scratch.Path());
                return WaitFor([&] { return !fs::exists(folder); }, std::chrono::seconds(20));
            },
            std::chrono::seconds(180)));
        lastPage.clear();
    }
}
