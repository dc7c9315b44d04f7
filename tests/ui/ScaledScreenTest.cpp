// The real launcher on screens of another scale (Qt's device pixel ratio), on
// an X server of its own, large enough for the window drawn twice as large:
// buttons and bars show the pack's pictures drawn for the scale, or the form's
// drawn again with the core's area filter where the pack holds none, one
// picture pixel to one screen pixel; and a click lands where a button shows.
#include "FormDescription.h"
#include "ImgBtnModel.h"
#include "ProgressBarModel.h"
#include "QtImage.h"
#include "Resample.h"
#include "TestPublish.h"
#include "TestServer.h"

#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QThread>

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <stdexcept>

namespace {
namespace fs = std::filesystem;

bool HasProgram(const char* program)
{
    return QProcess::execute("sh", {"-c", QStringLiteral("command -v %1 >/dev/null").arg(program)}) == 0;
}

RgbaImage Decoded(const std::string& png)
{
    QImage image;
    image.loadFromData(reinterpret_cast<const uchar*>(png.data()), static_cast<int>(png.size()), "PNG");
    return ToRgba(image);
}

// The skin's picture of that id at the form's size, as the build drew it.
RgbaImage SkinPicture(int id)
{
    const fs::path preview = fs::path(SKIN_PACK).parent_path() / "preview";
    return ToRgba(QImage(QString::fromStdString((preview / (std::to_string(id) + ".png")).string())));
}

// How many of the picture's opaque pixels the screen shows otherwise at `at`
// (an X server without a compositor shows a translucent window's opaque
// pixels as they are); -1 when the picture has none or lies off the screen.
int Differences(const QImage& screen, QPoint at, const RgbaImage& picture)
{
    if (!screen.rect().contains(QRect(at, QSize(picture.width, picture.height))))
        return -1;
    int opaque = 0, differing = 0;
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            const uint32_t p = picture.Pixel(x, y);
            if (AlphaOf(p) != 255)
                continue;
            ++opaque;
            differing += (screen.pixel(at.x() + x, at.y() + y) & 0xffffffu) != (p & 0xffffffu);
        }
    return opaque == 0 ? -1 : differing;
}

const ControlDescription& Control(const FormDescription& form, const std::string& name)
{
    for (const ControlDescription& c : form.controls)
        if (c.name == name)
            return c;
    throw std::runtime_error("no control " + name);
}

// Two screens side by side (RandR monitors of the server's one screen), the second of twice the scale.
const QStringList kTwoScreens = {"A=1280x1024+0+0", "B=2000x1800+1280+0"};
const QString kTwoScreensScales = "A=1;B=2";
const QPoint kSecondScreen(1280, 0);

class ScaledScreen : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!HasProgram("Xvfb") || !HasProgram("xdotool") || !HasProgram("import"))
            GTEST_SKIP() << "Xvfb, xdotool or ImageMagick's import missing (scripts/install-deps.sh)";
        exe = dir.Path() + "launcher";
        fs::copy_file(LAUNCHER_EXE, exe);
        fs::create_directories(LAUNCHER_ARTIFACT_DIR);
    }
    void TearDown() override
    {
        for (QProcess* p : {&launcher, &xserver})
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished();
            }
    }

    // A private X server with these screens; it says its display number once it listens.
    // Without resets: a server resets when its last client leaves, which would drop the monitors.
    void StartServer(const QString& size)
    {
        xserver.start("Xvfb", {"-displayfd", "1", "-nolisten", "tcp", "-noreset", "-screen", "0", size});
        ASSERT_TRUE(xserver.waitForStarted());
        QElapsedTimer guard;
        guard.start();
        while (!xserver.canReadLine() && xserver.state() == QProcess::Running && guard.elapsed() < 60'000)
            xserver.waitForReadyRead(100);
        display = ":" + QString::fromUtf8(xserver.readLine()).trimmed();
        ASSERT_NE(display, ":") << xserver.readAllStandardError().toStdString();
    }

    // The server's screen cut into monitors, NAME=WxH+X+Y each; false where RandR cannot.
    bool SetMonitors(const QStringList& monitors)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display);
        p.setProcessEnvironment(env);
        p.start("/usr/bin/python3", QStringList{QStringLiteral(SET_MONITORS)} + monitors);
        p.waitForFinished(60'000);
        return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

    // Runs a program on the private server; its standard output.
    QString OnServer(const QString& program, const QStringList& args)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display);
        p.setProcessEnvironment(env);
        p.start(program, args);
        p.waitForFinished(60'000);
        return QString::fromUtf8(p.readAllStandardOutput());
    }

    // The launcher branded for a loopback server, its pack made of the skin's
    // pictures at the form's size plus `scaled` (ID@SCALE=PNG arguments).
    void Prepare(const TestServer& server, const QStringList& scaled)
    {
        const fs::path preview = fs::path(SKIN_PACK).parent_path() / "preview";
        QStringList pack{"build", QString::fromStdString(dir.Path() + "skin.pack")};
        pack << scaled;
        for (const auto& file : fs::directory_iterator(preview))
            pack << QString::fromStdString(file.path().stem().string() + "=" + file.path().string());
        ASSERT_EQ(QProcess::execute(PACKSMITH_EXE, pack), 0);
        ASSERT_EQ(QProcess::execute(RCAPPEND_EXE, {QString::fromStdString(exe),
                                                   QString::fromStdString("RCDATA:1:" + dir.Path() + "skin.pack")}),
                  0);
        ASSERT_EQ(QProcess::execute(BRANDSMITH_EXE, {QString::fromStdString(exe), "--base-address",
                                                     QString::fromStdString(server.BaseAddress()), "--game-path",
                                                     "bin\\aurelion", "--no-shortcut"}),
                  0);
    }

    void StartLauncher(const std::map<QString, QString>& scaleVariables)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display);
        env.insert("HOME", QString::fromStdString(home.Path()));
        env.insert("XDG_CONFIG_HOME", QString::fromStdString(home.Path() + ".config"));
        env.insert("LAUNCHER_MESSAGE_LOG", QString::fromStdString(dir.Path() + "messages.txt"));
        env.remove("DBUS_SESSION_BUS_ADDRESS");
        for (const auto& [name, value] : scaleVariables)
            env.insert(name, value);
        launcher.setProcessEnvironment(env);
        launcher.setWorkingDirectory(QString::fromStdString(home.Path()));
        launcher.start(QString::fromStdString(exe), {});
        ASSERT_TRUE(launcher.waitForStarted());
    }

    // The whole screen now, kept among the build's artefacts under `name`.
    QImage Screenshot(const QString& name)
    {
        const QString path = QStringLiteral(LAUNCHER_ARTIFACT_DIR) + "/" + name;
        OnServer("import", {"-window", "root", path});
        return QImage(path);
    }

    // Takes screenshots until `shows` holds for one (or the launcher ends).
    QImage ScreenshotWhen(const QString& name, const std::function<bool(const QImage&)>& shows)
    {
        QElapsedTimer guard;
        guard.start();
        QImage screen = Screenshot(name);
        while (!shows(screen) && launcher.state() == QProcess::Running && guard.elapsed() < 120'000) {
            QThread::msleep(200);
            screen = Screenshot(name);
        }
        return screen;
    }

    // Where the foreground window lies on the screen, in the screen's pixels.
    QPoint WindowOrigin()
    {
        const QStringList places =
            OnServer("sh", {"-c", "for w in $(xdotool search --onlyvisible --name Aurelion); do "
                                  "xdotool getwindowgeometry $w | sed -n 's/.*Position: \\([0-9]*\\),\\([0-9]*\\).*/\\1 \\2/p'; done"})
                .split('\n', Qt::SkipEmptyParts);
        const QStringList xy = places.value(0).split(' ');
        return {xy.value(0).toInt(), xy.value(1).toInt()};
    }

    std::string Messages() const
    {
        return fs::exists(dir.Path() + "messages.txt") ? ReadFileBytes(dir.Path() + "messages.txt") : "";
    }

    ScratchFolder dir{"launcher-scaled"};
    ScratchFolder home{"launcher-scaled-home"};
    std::string exe;
    QProcess xserver;
    QProcess launcher;
    QString display;
};

// The full check button's pictures drawn for 200 % by the operator: the form's
// drawn larger, with a mark of a colour the skin has nowhere, so that only the
// pack's own picture can show it. The Start button's pictures have none.
RgbaImage MarkedAtTwice(int id)
{
    RgbaImage picture = PictureAtScale(SkinPicture(id), 100, 200, 1);
    for (int y = picture.height / 2 - 3; y < picture.height / 2 + 3; ++y)
        for (int x = picture.width / 2 - 3; x < picture.width / 2 + 3; ++x)
            if (AlphaOf(picture.Pixel(x, y)) == 255)
                picture.SetPixel(x, y, Rgb(255, 0, 255));
    return picture;
}

// The pack's arguments for the full check button's pictures drawn for 200 %.
QStringList MarkedPictures(const std::string& folder)
{
    QStringList scaled;
    for (int id : {50, 51, 52}) {
        const QString png = QString::fromStdString(folder + std::to_string(id) + "@2x.png");
        EXPECT_TRUE(ToQImage(MarkedAtTwice(id)).save(png));
        scaled << QStringLiteral("%1@2x=%2").arg(id).arg(png);
    }
    return scaled;
}

TEST_F(ScaledScreen, AtTwiceTheScaleButtonsAndBarsShowPicturesDrawnForItAndClicksLandOnThem)
{
    ScratchFolder served("launcher-scaled-served");
    Publish(served.Path(), {{.path = "bin\\aurelion", .content = "#!/bin/sh\n", .timestamp = 0x41D8000000000000ull}});
    TestServer server(served.Path());
    ASSERT_NO_FATAL_FAILURE(Prepare(server, MarkedPictures(dir.Path())));
    ASSERT_NO_FATAL_FAILURE(StartServer("2000x1800x24"));
    ASSERT_NO_FATAL_FAILURE(StartLauncher({{"QT_SCALE_FACTOR", "2"}}));

    const FormDescription form = LoadFormDescription();
    const auto at = [](const ControlDescription& c) { return QPoint(2 * c.left, 2 * c.top); };
    const ControlDescription& check = Control(form, "FullCheckBtn");
    const ControlDescription& start = Control(form, "StartBtn");
    const ControlDescription& close = Control(form, "CloseBtn");
    const ControlDescription& total = Control(form, "total_progress");

    // Once the run is over, the full check button shows its normal picture: the pack's for this scale.
    const RgbaImage checkUp = MarkedAtTwice(51);
    QPoint origin;
    const QImage screen = ScreenshotWhen("launcher-qt-scale-200.png", [&](const QImage& shot) {
        origin = WindowOrigin();
        return Differences(shot, origin + at(check), checkUp) == 0;
    });
    ASSERT_EQ(Differences(screen, origin + at(check), checkUp), 0) << Messages();

    // Start has no picture for this scale in the pack: its strip drawn again frame by
    // frame, and the frame the screenshot caught is one of those.
    ImgBtnModel startModel;
    startModel.Resize(2 * start.width, 2 * start.height);
    startModel.SetFramesCount(static_cast<uint32_t>(start.framesCount));
    startModel.SetUpPict(PictureAtScale(SkinPicture(54), 100, 200, start.framesCount));
    const std::vector<ImgBtnModel::Frame>& frames = startModel.Frames(TImgBtnState::Up);
    ASSERT_EQ(frames.size(), static_cast<size_t>(start.framesCount));
    int fewest = -1;
    for (const ImgBtnModel::Frame& frame : frames) {
        const int d = Differences(screen, origin + at(start), *frame);
        if (d >= 0 && (fewest < 0 || d < fewest))
            fewest = d;
    }
    EXPECT_EQ(fewest, 0);

    // The total bar composed at this scale from the form's pictures drawn again: full.
    ProgressBarModel bar;
    bar.Resize(2 * total.width, 2 * total.height);
    const auto picture = [&](const char* property) {
        const auto it = total.pictures.find(property);
        return it == total.pictures.end() ? RgbaImage() : PictureAtScale(Decoded(it->second), 100, 200, 1);
    };
    bar.LoadBackground(picture("Background"));
    bar.LoadBar(picture("Bar"));
    bar.LoadPeak(picture("Peak"));
    bar.LoadDecoration(picture("Decoration"));
    bar.SetPeakX(Scaled(total.peakOffsetX, 200));
    bar.SetMax(100);
    bar.SetPosition(100);
    EXPECT_EQ(Differences(screen, origin + at(total), bar.Composed()), 0);

    // A click at the close button's place at this scale closes the launcher.
    const QPoint closeAt = origin + at(close) + QPoint(close.width, close.height);
    OnServer("xdotool", {"mousemove", QString::number(closeAt.x()), QString::number(closeAt.y()), "click", "1"});
    ASSERT_TRUE(launcher.waitForFinished(60'000));
    EXPECT_EQ(launcher.exitCode(), 0);
}

// Moved onto a screen of twice the scale, the window lays itself out again
// there: the full check button then shows the pack's picture drawn for it.
// (On a bare X server the background window, moved by another program, keeps
// its pixels; only the foreground is judged here.)
TEST_F(ScaledScreen, MovedToAScreenOfAnotherScaleTheWindowIsLaidOutAgainAtIt)
{
    ScratchFolder served("launcher-scaled-served");
    Publish(served.Path(), {{.path = "bin\\aurelion", .content = "#!/bin/sh\n", .timestamp = 0x41D8000000000000ull}});
    TestServer server(served.Path());
    ASSERT_NO_FATAL_FAILURE(Prepare(server, MarkedPictures(dir.Path())));
    ASSERT_NO_FATAL_FAILURE(StartServer("3280x1800x24"));
    if (!SetMonitors(kTwoScreens))
        GTEST_SKIP() << "the X server cannot be cut into monitors (RandR 1.5)";
    ASSERT_NO_FATAL_FAILURE(StartLauncher({{"QT_SCREEN_SCALE_FACTORS", kTwoScreensScales}}));

    const FormDescription form = LoadFormDescription();
    const ControlDescription& check = Control(form, "FullCheckBtn");
    const QPoint place(check.left, check.top);
    QPoint origin;
    QImage screen = ScreenshotWhen("launcher-qt-screen-100.png", [&](const QImage& shot) {
        origin = WindowOrigin();
        return Differences(shot, origin + place, SkinPicture(51)) == 0;
    });
    ASSERT_EQ(Differences(screen, origin + place, SkinPicture(51)), 0) << Messages();

    // Both windows onto the second screen, as a window manager moves them.
    OnServer("sh", {"-c", QStringLiteral("for w in $(xdotool search --onlyvisible --name Aurelion); do xdotool windowmove $w %1 %2; done")
                              .arg(kSecondScreen.x() + 40)
                              .arg(kSecondScreen.y() + 40)});
    const RgbaImage twice = MarkedAtTwice(51);
    screen = ScreenshotWhen("launcher-qt-screen-200.png", [&](const QImage& shot) {
        origin = WindowOrigin();
        return Differences(shot, origin + 2 * place, twice) == 0;
    });
    EXPECT_EQ(Differences(screen, origin + 2 * place, twice), 0) << Messages();
}

} // namespace
