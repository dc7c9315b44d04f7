#pragma once
// launcher.exe in a folder of its own under Wine, branded by brandsmith on Linux
// for a loopback server, and the player's clicks on its form: the fixture of the
// tests of the Win32 window.
#include "TestPublish.h"
#include "TestServer.h"
#include "WineTest.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace launcher_exe_wine {
namespace fs = std::filesystem;

inline std::string RequestList(const TestServer& server)
{
    std::string list = "requests:";
    for (const RecordedRequest& r : server.Requests())
        list += " " + r.method + " " + r.path + " (" + std::to_string(r.bodyBytes) + " bytes)";
    return list;
}

class LauncherExeWine : public WineTest {
protected:
    void SetUp() override
    {
        WineTest::SetUp();
        if (IsSkipped())
            return;
        RequireWindowStage(true);
        if (IsSkipped())
            return;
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
    void Click(int x, int y) { ASSERT_TRUE(TryClick(x, y)); }
    // Whether the click reached the form (not once the launcher is gone).
    bool TryClick(int x, int y)
    {
        return RunWine(bin + "/win_click_form.exe", {WinePath(exe), std::to_string(x), std::to_string(y)}, scratch.Path())
                   .code == 0;
    }
    static constexpr int kStartX = 413, kStartY = 561, kStartWidth = 104, kStartHeight = 99;
    void ClickStart() { Click(kStartX + kStartWidth / 2, kStartY + kStartHeight / 2); }
    // Clicks Start until the launcher ends (a disabled Start takes no click); its exit code.
    std::optional<int> ClickStartUntilItEnds(int pid)
    {
        std::optional<int> code;
        WaitFor([&] {
            if (!TryClick(kStartX + kStartWidth / 2, kStartY + kStartHeight / 2))
                return (code = Ended(pid)).has_value();
            // Ended by that click, or still waiting for a Start that was disabled.
            return WaitFor([&] { return (code = Ended(pid)).has_value(); }, std::chrono::seconds(5));
        });
        return code;
    }
    // The exit code once the process has ended (then it is gone), or nothing while it runs.
    static std::optional<int> Ended(int pid)
    {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) != pid)
            return std::nullopt;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // The game and a world of this content, published into `served`; its path.
    static std::string PublishSlowWorld(const ScratchFolder& served, const std::string& world)
    {
        Publish(served.Path(), {{.path = "bin\\aurelion.exe", .content = "G", .timestamp = 0x41D8000000000000ull},
                                {.path = "data\\world.pak", .content = world}});
        return served.Path();
    }
    // The batch answer arrives in slow pieces, so the download lasts a while.
    static void SlowBatches(TestServer& server)
    {
        std::vector<uint64_t> cuts;
        for (uint64_t at = 16'000; at < 1'600'000; at += 16'000)
            cuts.push_back(at);
        server.AddRule(
            {.method = "POST", .path = "download.php", .cuts = cuts, .pieceDelay = std::chrono::milliseconds(60)});
    }
    // The context menu opened by a right click on the status line, and its item `n` chosen.
    void ChooseFromMenu(int n)
    {
        ASSERT_EQ(RunWine(bin + "/win_menu_form.exe", {WinePath(exe), "300", "518", std::to_string(n)}, scratch.Path()).code,
                  0);
    }
    void ClickClose() { Click(523 + 26 / 2, 562 + 26 / 2); }

    // The demo skin hides its language buttons; this form shows them, enabled,
    // on the panel left of the full check button, and the launcher gets it.
    static constexpr int kEnglishX = 165, kSecondX = 188, kLanguageY = 575;
    void ShowLanguageButtons()
    {
        QJsonObject form = QJsonDocument::fromJson(QByteArray::fromStdString(ReadFileBytes(SKIN_FORM))).object();
        QJsonArray controls = form["controls"].toArray();
        for (QJsonValueRef ref : controls) {
            QJsonObject c = ref.toObject();
            const QString name = c["name"].toString();
            if (name != "engBtn" && name != "secondlangBtn")
                continue;
            c["left"] = name == "engBtn" ? kEnglishX : kSecondX;
            c["top"] = kLanguageY;
            c["visible"] = true;
            c["enabled"] = true;
            ref = c;
        }
        form["controls"] = controls;
        WriteFileBytes(scratch / "form.json", QJsonDocument(form).toJson().toStdString());
        ASSERT_EQ(RunProgram({RCAPPEND, exe, "RCDATA:TMAINFORM:" + (scratch / "form.json")}).code, 0);
    }
    void ClickEnglish() { Click(kEnglishX + 19 / 2, kLanguageY + 12 / 2); }
    void ClickSecondLanguage() { Click(kSecondX + 19 / 2, kLanguageY + 12 / 2); }

    // What the screen shows of the form, or of a rectangle of it, as PNG bytes.
    std::string Capture(const std::string& path, std::vector<int> rect = {})
    {
        std::vector<std::string> args = {WinePath(exe), WinePath(path)};
        for (int v : rect)
            args.push_back(std::to_string(v));
        EXPECT_EQ(RunWine(bin + "/win_capture_form.exe", args, scratch.Path()).code, 0);
        return fs::exists(path) ? ReadFileBytes(path) : "";
    }
    void KeepScreenshot(const std::string& name)
    {
        fs::create_directories(LAUNCHER_ARTIFACT_DIR);
        EXPECT_FALSE(Capture(std::string(LAUNCHER_ARTIFACT_DIR) + "/" + name).empty()) << name;
    }
    // What the screen shows of the Start button.
    std::string StartButtonLook() { return Capture(scratch / "start.png", {kStartX, kStartY, kStartWidth, kStartHeight}); }
    // Waits until Start no longer looks as it did while the run went on (disabled):
    // the run is over and the launcher waits for the player.
    bool WaitForStartEnabled(const std::string& disabledLook)
    {
        return WaitFor([&] { return StartButtonLook() != disabledLook; }, std::chrono::seconds(120));
    }
    // The status line's place in the form, and what the screen shows there.
    static std::vector<int> StatusLine() { return {216, 509, 434, 19}; }
    std::string StatusLook() { return Capture(scratch / "status.png", StatusLine()); }

    // Brands the launcher for the server and the game "bin\\aurelion.exe" and starts
    // it; StartUpdated returns the process once the update run wrote "data.dat".
    int StartUpdated(const TestServer& server, const std::string& shortcutName = {})
    {
        const int pid = StartBranded(server, shortcutName);
        EXPECT_TRUE(WaitFor([&] { return fs::exists(folder + "bin/data.dat"); }, std::chrono::seconds(120))) << Messages();
        return pid;
    }
    int StartBranded(const TestServer& server, const std::string& shortcutName = {}, bool languageButtons = false)
    {
        std::vector<std::string> args = {"--base-address", server.BaseAddress(), "--game-path", "bin\\aurelion.exe"};
        if (shortcutName.empty())
            args.push_back("--no-shortcut");
        else
            args.insert(args.end(), {"--shortcut", shortcutName});
        EXPECT_EQ(Brand(args), 0);
        if (languageButtons)
            ShowLanguageButtons();
        return Start();
    }

    ScratchFolder scratch{"launcher-exe-wine"};
    std::string folder, exe, messages;
    fs::path prefix, shortcut;
};
} // namespace launcher_exe_wine
