// What the whole screen shows of launcher.exe under Wine, as a player sees it:
// the background window's picture around the foreground window's controls,
// while it downloads, in the second language, paused, when done and once
// dragged across the screen's edge and back, on a plain X server and under a
// compositing manager. Screenshots of the root window are
// kept in build/artifacts as the screen showed them.
#include "LauncherExeWine.h"
#include "ScreenChecks.h"

#include "ChildProcess.h"

#include <csignal>
#include <sys/wait.h>

using namespace launcher_exe_wine;

namespace {
// The form's place on the screen: the launcher centres it.
QPoint FormOrigin(const QImage& screen, const QImage& picture)
{
    return {(screen.width() - picture.width()) / 2, (screen.height() - picture.height()) / 2};
}

// A compositing manager on the test's X server for as long as it lives.
class Compositor {
public:
    Compositor() { pid_ = StartProcess({"/usr/bin/xcompmgr"}, {}); }
    ~Compositor()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    Compositor(const Compositor&) = delete;
    Compositor& operator=(const Compositor&) = delete;
    // Whether it runs: it ends at once when the X server lacks what it needs.
    bool Running() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }

private:
    pid_t pid_ = -1;
};

class LauncherExeScreen : public LauncherExeWine {
protected:
    void SetUp() override
    {
        LauncherExeWine::SetUp();
        if (IsSkipped())
            return;
        picture = SkinBackground();
        ASSERT_FALSE(picture.isNull()) << "the skin's background picture";
    }

    // The whole screen, kept as build/artifacts/NAME, and what it shows wrong.
    QImage Screenshot(const std::string& name)
    {
        fs::create_directories(LAUNCHER_ARTIFACT_DIR);
        return CaptureScreen(std::string(LAUNCHER_ARTIFACT_DIR) + "/" + name);
    }
    void ExpectComposed(const std::string& name)
    {
        SCOPED_TRACE(name);
        const QImage screen = Screenshot(name);
        ASSERT_FALSE(screen.isNull());
        const CompositionFaults faults =
            CheckComposition(screen, FormOrigin(screen, picture), picture, ControlRects(ReadFileBytes(scratch / "form.json")));
        EXPECT_FALSE(faults.Any()) << faults.Describe();
    }
    // As ExpectComposed, once the screen has caught up with a change (a fault
    // that stays fails at the deadline).
    void ExpectComposedSoon(const std::string& name)
    {
        SCOPED_TRACE(name);
        CompositionFaults faults;
        const std::vector<QRect> controls = ControlRects(ReadFileBytes(scratch / "form.json"));
        const bool composed = WaitFor(
            [&] {
                const QImage screen = Screenshot(name);
                faults = screen.isNull() ? CompositionFaults{.wrongInside = 1}
                                         : CheckComposition(screen, FormOrigin(screen, picture), picture, controls);
                return !faults.Any();
            },
            std::chrono::seconds(20));
        EXPECT_TRUE(composed) << faults.Describe();
    }
    void MoveForm(int x, int y)
    {
        ASSERT_EQ(RunWine(bin + "/win_move_form.exe", {WinePath(exe), std::to_string(x), std::to_string(y)}, scratch.Path())
                      .code,
                  0);
    }
    // The status line as the screen shows it, in form coordinates.
    static QRect StatusRect() { return {216, 509, 434, 19}; }
    QImage StatusOnScreen()
    {
        const QImage screen = CaptureScreen(scratch / "status.png");
        return screen.isNull() ? screen : screen.copy(StatusRect().translated(FormOrigin(screen, picture)));
    }

    QImage picture; // the skin's background picture, the form's size
};
} // namespace

TEST_F(LauncherExeScreen, TheWholeScreenShowsTheBackgroundPictureAroundTheControlsInEveryState)
{
    struct Case {
        const char* name;
        bool composited;
        const char* suffix; // of the screenshots' names
    } cases[] = {{"plain X server", false, ""}, {"under a compositing manager", true, "-composited"}};
    const std::string pristine = ReadFileBytes(exe);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto shot = [&](const std::string& state) { return "launcher-exe-screen-" + state + c.suffix + ".png"; };
        std::optional<Compositor> compositor;
        if (c.composited) {
            compositor.emplace();
            ASSERT_TRUE(compositor->Running()) << "xcompmgr";
        }
        // A fresh folder each time, so that there is something to download.
        folder = scratch / (std::string("game ") + c.suffix + "/");
        fs::create_directories(folder);
        exe = folder + "launcher.exe";
        WriteFileBytes(exe, pristine);
        ScratchFolder served("launcher-exe-screen-served");
        const std::string world = RandomBytes(1'500'000, 6);
        TestServer server(PublishSlowWorld(served, world));
        SlowBatches(server);

        const int pid = StartBranded(server, {}, true);
        ASSERT_TRUE(WaitFor([&] { return server.BodyBytes("download.php") > 100'000; })) << Messages();
        ExpectComposed(shot("downloading"));

        // The status in the second language: shaped letters in the fallback face, no boxes.
        const QImage english = StatusOnScreen();
        ClickSecondLanguage();
        QImage screen;
        ASSERT_TRUE(WaitFor([&] {
            screen = Screenshot(shot("downloading-arabic"));
            return !screen.isNull() && screen.copy(StatusRect().translated(FormOrigin(screen, picture))) != english;
        }));
        EXPECT_EQ(EmptyBoxes(screen, FormOrigin(screen, picture), picture, StatusRect()), 0);
        ExpectComposed(shot("downloading-arabic"));

        const std::string partial = folder + "data/world.pak.launcher-partial";
        ChooseFromMenu(0); // "Pause download"
        ASSERT_TRUE(WaitFor([&] { return !fs::exists(partial); })) << Messages();
        ExpectComposed(shot("paused"));

        ClickEnglish();
        server.ClearRules();
        ChooseFromMenu(0); // "Resume download"
        ASSERT_TRUE(WaitFor([&] { return fs::exists(folder + "bin/data.dat"); }, std::chrono::seconds(120))) << Messages();
        EXPECT_EQ(ReadFileBytes(folder + "data/world.pak"), world);
        ExpectComposed(shot("done"));

        // Dragged partly off the screen and back: Wine draws the window anew.
        const QPoint home = FormOrigin(Screenshot(shot("done")), picture);
        MoveForm(-200, home.y());
        MoveForm(home.x(), home.y());
        ExpectComposedSoon(shot("moved-back"));

        ClickClose();
        EXPECT_EQ(WaitProgram(pid), 0);
    }
}
