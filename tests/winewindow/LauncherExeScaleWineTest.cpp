// launcher.exe under Wine at 100 %, 150 % and 200 % display scale (Wine's
// LogPixels), on an X server of its own large enough for the form at 200 %:
// the window's size follows the scale, its shape is the picture's silhouette
// at that scale, the status text is drawn by the font at the scaled size (its
// glyphs that much taller, not a stretched bitmap), and Close answers a click
// at its scaled place. The screen at each scale is kept in build/artifacts.
#include "LauncherExeWine.h"
#include "ScreenChecks.h"

#include "ChildProcess.h"

#include <csignal>
#include <cstdlib>
#include <sys/wait.h>

using namespace launcher_exe_wine;

namespace {
int Scaled(int length, int percent) { return (length * percent + 50) / 100; }

int Distance(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
}

class LauncherExeScale : public LauncherExeWine {
protected:
    void SetUp() override
    {
        LauncherExeWine::SetUp();
        if (IsSkipped())
            return;
        // Wine's session keeps the display of the program that started it: this
        // test's server gets a session of its own, and the next test a fresh one.
        RunProgram({"wineserver", "-k"});
        previousDisplay = std::getenv("DISPLAY");
        const std::string number = scratch / "display.txt";
        xvfb = StartProcess({"/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0", "2048x1800x24", "-nolisten", "tcp"},
                            number);
        ASSERT_TRUE(WaitFor([&] { return fs::exists(number) && ReadFileBytes(number).find('\n') != std::string::npos; }));
        setenv("DISPLAY", (":" + ReadFileBytes(number).substr(0, ReadFileBytes(number).find('\n'))).c_str(), 1);
    }
    void TearDown() override
    {
        if (xvfb > 0) {
            // A launcher a failure left behind goes with the session, before the
            // setting (whose wait for the session would wait for it).
            RunProgram({"wineserver", "-k"});
            SetLogPixels(96);
            RunProgram({"wineserver", "-k"});
            kill(xvfb, SIGTERM);
            waitpid(xvfb, nullptr, 0);
            setenv("DISPLAY", previousDisplay.c_str(), 1);
        }
        LauncherExeWine::TearDown();
    }
    static void SetLogPixels(int dpi)
    {
        RunProgram({"wine", "reg", "add", "HKCU\\Control Panel\\Desktop", "/v", "LogPixels", "/t", "REG_DWORD", "/d",
                    std::to_string(dpi), "/f"});
        RunProgram({"wineserver", "-w"});
    }
    // The size xdotool reports for each of the launcher's two windows.
    static std::vector<std::string> WindowSizes()
    {
        const ProgramResult r = RunProgram({"sh", "-c",
                                            "for w in $(xdotool search --name Aurelion); do "
                                            "xdotool getwindowgeometry $w | sed -n 's/.*Geometry: //p'; done"});
        std::vector<std::string> sizes;
        for (const QString& s : QString::fromStdString(r.out).split('\n', Qt::SkipEmptyParts))
            sizes.push_back(s.trimmed().toStdString());
        return sizes;
    }

    int ExpectLaidOutAt(int percent, const QImage& picture, const std::string& name);
    // The form's corner: the launcher centres it, and a move keeps the corner.
    QPoint FormOrigin(const QImage& screen, int width, int height)
    {
        if (!origin_)
            origin_ = QPoint((screen.width() - width) / 2, (screen.height() - height) / 2);
        return *origin_;
    }

    pid_t xvfb = -1;
    std::string previousDisplay;
    std::optional<QPoint> origin_; // where the window showed first; reset for each start
};
} // namespace

// What the screen shows of the launcher laid out at `percent`: both windows
// that size, and the shape the picture's silhouette at that scale; kept as
// build/artifacts/NAME. The rows the status text spans, once it shows.
int LauncherExeScale::ExpectLaidOutAt(int percent, const QImage& picture, const std::string& name)
{
    const int width = Scaled(930, percent), height = Scaled(843, percent);
    EXPECT_TRUE(WaitFor([&] {
        const std::vector<std::string> sizes = WindowSizes();
        return sizes.size() == 2 && sizes[0] == sizes[1] && sizes[0] == std::to_string(width) + "x" + std::to_string(height);
    })) << testing::PrintToString(WindowSizes());

    QImage screen;
    fs::create_directories(LAUNCHER_ARTIFACT_DIR);
    const QRect status(Scaled(216, percent), Scaled(509, percent), Scaled(434, percent), Scaled(19, percent));
    const QRgb textColour = qRgb(0xC4, 0xB2, 0x9B);
    int textRows = 0;
    QPoint origin;
    EXPECT_TRUE(WaitFor([&] {
        screen = CaptureScreen(std::string(LAUNCHER_ARTIFACT_DIR) + "/" + name);
        if (screen.isNull())
            return false;
        origin = FormOrigin(screen, width, height);
        textRows = 0;
        for (int y = status.top(); y <= status.bottom(); ++y)
            for (int x = status.left(); x <= status.right(); ++x)
                if (Distance(screen.pixel(origin + QPoint(x, y)), textColour) < 60) {
                    ++textRows;
                    break;
                }
        return textRows > 0;
    }));
    if (screen.isNull())
        return 0;

    // The shape: where the picture is wholly transparent the screen beyond
    // shows (its corner's colour), where it is wholly opaque the picture does.
    const QRgb beyond = screen.pixel(0, 0);
    int judged = 0, wrong = 0;
    for (int y = 0; y < height; y += 3)
        for (int x = 0; x < width; x += 3) {
            const int px = x * 100 / percent, py = y * 100 / percent;
            bool clear = true, solid = true;
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx) {
                    const QPoint p(std::clamp(px + dx, 0, picture.width() - 1), std::clamp(py + dy, 0, picture.height() - 1));
                    const int alpha = qAlpha(picture.pixel(p));
                    clear = clear && alpha == 0;
                    solid = solid && alpha == 255;
                }
            if (!clear && !(solid && Distance(picture.pixel(px, py), beyond) > 40))
                continue;
            ++judged;
            const bool showsBeyond = Distance(screen.pixel(origin + QPoint(x, y)), beyond) <= 6;
            wrong += clear != showsBeyond;
        }
    EXPECT_GT(judged, 1000);
    EXPECT_LT(wrong, judged / 200) << wrong << " of " << judged << " points of the shape wrong";
    return textRows;
}

TEST_F(LauncherExeScale, AtEachScaleTheWindowItsShapeItsTextAndItsButtonsFollowTheScale)
{
    const QImage picture = SkinBackground();
    ASSERT_FALSE(picture.isNull()) << "the skin's background picture";
    ScratchFolder served("launcher-exe-scale-served");
    Publish(served.Path(), {{.path = "bin\\aurelion.exe", .content = "G", .timestamp = 0x41D8000000000000ull}});
    TestServer server(served.Path());
    const std::string pristine = ReadFileBytes(exe);
    int textRows100 = 0;
    for (int percent : {100, 150, 200}) {
        SCOPED_TRACE(std::to_string(percent) + " %");
        SetLogPixels(96 * percent / 100);
        folder = scratch / ("game " + std::to_string(percent) + "/");
        fs::create_directories(folder);
        exe = folder + "launcher.exe";
        WriteFileBytes(exe, pristine);
        const int pid = StartUpdated(server);
        origin_.reset();
        const int textRows = ExpectLaidOutAt(percent, picture, "launcher-exe-scale-" + std::to_string(percent) + ".png");
        // The text is drawn at the scaled size: its glyphs span that many more rows.
        if (percent == 100)
            textRows100 = textRows;
        else
            EXPECT_NEAR(textRows, textRows100 * percent / 100.0, 2.5) << textRows << " rows at 100 %: " << textRows100;

        // Close, at its scaled place, ends the launcher.
        Click(Scaled(523 + 13, percent), Scaled(562 + 13, percent));
        EXPECT_EQ(WaitProgram(pid), 0);
        EXPECT_EQ(Messages(), "");
    }
}

// A pack that holds the background drawn for 200 % takes it there, not the
// picture at the form's size drawn larger: the screen shows what only it has.
TEST_F(LauncherExeScale, AtTwiceTheScaleThePacksPictureForItIsShown)
{
    const fs::path preview = fs::path(SKIN_PACK).parent_path() / "preview";
    QImage twice = SkinBackground().scaled(1860, 1686, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // A block of a colour the skin has nowhere, on the medallion's opaque sky.
    const QRect mark(930 - 20, 300, 40, 40);
    for (int y = mark.top(); y <= mark.bottom(); ++y)
        for (int x = mark.left(); x <= mark.right(); ++x)
            twice.setPixel(x, y, qRgb(255, 0, 255));
    ASSERT_TRUE(twice.save(QString::fromStdString(scratch / "twice.png")));
    std::vector<std::string> args = {PACKSMITH, "build", scratch / "skin.pack", "-1@2x=" + (scratch / "twice.png")};
    for (const auto& file : fs::directory_iterator(preview))
        args.push_back(file.path().stem().string() + "=" + file.path().string());
    ASSERT_EQ(RunProgram(args).code, 0);
    ASSERT_EQ(RunProgram({RCAPPEND, exe, "RCDATA:1:" + (scratch / "skin.pack")}).code, 0);

    ScratchFolder served("launcher-exe-scale-served");
    Publish(served.Path(), {{.path = "bin\\aurelion.exe", .content = "G", .timestamp = 0x41D8000000000000ull}});
    TestServer server(served.Path());
    SetLogPixels(192);
    const int pid = StartUpdated(server);
    ExpectLaidOutAt(200, SkinBackground(), "launcher-exe-scale-200-own-picture.png");
    const QImage screen = CaptureScreen(scratch / "screen.png");
    ASSERT_FALSE(screen.isNull());
    const QPoint origin = FormOrigin(screen, 1860, 1686);
    EXPECT_EQ(screen.pixel(origin + mark.center()) & 0xffffff, 0xff00ffu);
    Click(Scaled(523 + 13, 200), Scaled(562 + 13, 200));
    EXPECT_EQ(WaitProgram(pid), 0);
    EXPECT_EQ(Messages(), "");
}

TEST_F(LauncherExeScale, OnAMonitorOfAnotherScaleTheWindowIsLaidOutAnew)
{
    const QImage picture = SkinBackground();
    ASSERT_FALSE(picture.isNull()) << "the skin's background picture";
    ScratchFolder served("launcher-exe-scale-served");
    Publish(served.Path(), {{.path = "bin\\aurelion.exe", .content = "G", .timestamp = 0x41D8000000000000ull}});
    TestServer server(served.Path());
    SetLogPixels(96);
    const int pid = StartUpdated(server);
    ExpectLaidOutAt(100, picture, "launcher-exe-scale-before-move.png");
    ASSERT_EQ(RunWine(bin + "/win_scale_form.exe", {WinePath(exe), "144"}, scratch.Path()).code, 0);
    ExpectLaidOutAt(150, picture, "launcher-exe-scale-after-move.png");
    Click(Scaled(523 + 13, 150), Scaled(562 + 13, 150));
    EXPECT_EQ(WaitProgram(pid), 0);
    EXPECT_EQ(Messages(), "");
}
