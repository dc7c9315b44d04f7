// The real launcher executable, started as a player starts it.
#include "TestPublish.h"
#include "TestServer.h"

#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QThread>

#include <filesystem>
#include <gtest/gtest.h>

namespace {
class LauncherExe : public ::testing::Test {
protected:
    // A copy of the launcher in its own folder, as an operator ships it.
    void SetUp() override
    {
        exe = dir.Path() + "launcher";
        std::filesystem::copy_file(LAUNCHER_EXE, exe);
        std::filesystem::create_directories(home.Path() + "Desktop");
    }

    QProcess* Start()
    {
        auto* p = new QProcess;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("LAUNCHER_MESSAGE_LOG", QString::fromStdString(dir.Path() + "messages.txt"));
        env.insert("HOME", QString::fromStdString(home.Path()));
        env.insert("XDG_CONFIG_HOME", QString::fromStdString(home.Path() + ".config"));
        env.remove("DBUS_SESSION_BUS_ADDRESS");
        p->setProcessEnvironment(env);
        p->setWorkingDirectory(QString::fromStdString(home.Path())); // not its own folder
        p->start(QString::fromStdString(exe), {});
        p->waitForStarted();
        return p;
    }

    int Brand(const std::vector<std::string>& args)
    {
        QStringList a{QString::fromStdString(exe)};
        for (const std::string& s : args)
            a << QString::fromStdString(s);
        return QProcess::execute(QStringLiteral(BRANDSMITH_EXE), a);
    }

    std::string Messages() const
    {
        return std::filesystem::exists(dir.Path() + "messages.txt") ? ReadFileBytes(dir.Path() + "messages.txt") : "";
    }

    ScratchFolder dir{"launcher-exe"};
    ScratchFolder home{"launcher-exe-home"};
    std::string exe;
};
} // namespace

TEST_F(LauncherExe, WithoutSettingsItShowsTheMessageAndExitsWithOne)
{
    std::unique_ptr<QProcess> p(Start());
    ASSERT_TRUE(p->waitForFinished(120'000));
    EXPECT_EQ(p->exitCode(), 1);
    EXPECT_EQ(Messages(), "Error|No settings. Please use Brandsmith.exe\n");
}

TEST_F(LauncherExe, WithADamagedImagePackItExitsWithOne)
{
    std::string pack = ReadFileBytes(SKIN_PACK);
    pack[pack.size() / 2] ^= 0x5a;
    WriteFileBytes(dir.Path() + "damaged.pack", pack);
    ASSERT_EQ(Brand({"--base-address", "http://127.0.0.1:9/", "--game-path", "game", "--no-shortcut"}), 0);
    // brandsmith refuses a damaged pack, so it goes in beside the tools' checks.
    ASSERT_EQ(QProcess::execute(QStringLiteral(RCAPPEND_EXE),
                                {QString::fromStdString(exe), QString::fromStdString("RCDATA:1:" + dir.Path() + "damaged.pack")}),
              0);
    std::unique_ptr<QProcess> p(Start());
    ASSERT_TRUE(p->waitForFinished(120'000));
    EXPECT_EQ(p->exitCode(), 1);
    EXPECT_EQ(Messages(), "");
}

TEST_F(LauncherExe, BrandedItUpdatesAFreshFolderAndWaitsForThePlayer)
{
    ScratchFolder served("launcher-exe-server");
    const std::vector<PublishedFile> files = {
        {.path = "bin\\aurelion", .content = "#!/bin/sh\n", .timestamp = 0x41D8000000000000ull},
        {.path = "data\\world.pak", .content = RandomBytes(300'000, 9)},
    };
    Publish(served.Path(), files);
    TestServer server(served.Path());
    ASSERT_EQ(Brand({"--base-address", server.BaseAddress(), "--game-path", "bin\\aurelion", "--shortcut",
                     "Aurelion"}),
              0);

    std::unique_ptr<QProcess> p(Start());
    const std::string dataDat = dir.Path() + "bin/data.dat";
    QElapsedTimer guard;
    guard.start();
    while (!std::filesystem::exists(dataDat) && p->state() == QProcess::Running && guard.elapsed() < 120'000)
        QThread::msleep(20);
    ASSERT_TRUE(std::filesystem::exists(dataDat)) << Messages();
    EXPECT_EQ(ReadFileBytes(dir.Path() + "data/world.pak"), files[1].content);
    EXPECT_EQ(ReadFileBytes(dir.Path() + "bin/aurelion"), files[0].content);
    // The run is over and the launcher waits for the player.
    EXPECT_EQ(p->state(), QProcess::Running);
    EXPECT_EQ(Messages(), "");
    // The shortcut points at the launcher in its folder.
    const std::string shortcut = ReadFileBytes(home.Path() + "Desktop/Aurelion.desktop");
    EXPECT_NE(shortcut.find("Exec=\"" + exe + "\""), std::string::npos);
    EXPECT_NE(shortcut.find("Path=" + dir.Path()), std::string::npos);
    p->terminate();
    p->waitForFinished(30'000);
}

// A failed download ends the launcher as launcher-cli ends: with 2, not with the
// 0 of a run that succeeded, so whatever started it can tell.
TEST_F(LauncherExe, AFailedDownloadShowsWhyThenEndsWithTwo)
{
    ScratchFolder served("launcher-exe-server");
    Publish(served.Path(), {{.path = "game", .content = "G"},
                            {.path = "data\\gone.pak", .content = "lost", .storeObject = false}});
    TestServer server(served.Path());
    ASSERT_EQ(Brand({"--base-address", server.BaseAddress(), "--game-path", "game", "--no-shortcut"}), 0);

    std::unique_ptr<QProcess> p(Start());
    ASSERT_TRUE(p->waitForFinished(120'000)) << Messages();
    EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p->exitCode(), 2);
    EXPECT_EQ(Messages(), "Unable to download...|data\\gone.pak Path is case-sensitive - try to correct it.\n");
    EXPECT_FALSE(std::filesystem::exists(dir.Path() + "data.dat"));
}

// On a screen of another scale Qt lays the window out at it (device pixel
// ratio): both windows that much larger on the X server, their shape with them.
TEST_F(LauncherExe, AtAScreensScaleTheWindowIsThatMuchLarger)
{
    if (QProcess::execute("sh", {"-c", "command -v xdotool >/dev/null"}) != 0)
        GTEST_SKIP() << "xdotool missing (scripts/install-deps.sh)";
    ScratchFolder served("launcher-exe-server");
    Publish(served.Path(), {{.path = "bin\\aurelion", .content = "#!/bin/sh\n", .timestamp = 0x41D8000000000000ull}});
    TestServer server(served.Path());
    ASSERT_EQ(Brand({"--base-address", server.BaseAddress(), "--game-path", "bin\\aurelion", "--no-shortcut"}), 0);
    // The skin's pack with its background drawn for this scale as well, marked
    // with a block of a colour the skin has nowhere.
    const std::filesystem::path preview = std::filesystem::path(SKIN_PACK).parent_path() / "preview";
    QImage drawn = QImage(QString::fromStdString((preview / "-1.png").string()))
                       .scaled(1116, 1012, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                       .convertToFormat(QImage::Format_ARGB32);
    const QRect mark(538, 180, 40, 40);
    for (int y = mark.top(); y <= mark.bottom(); ++y)
        for (int x = mark.left(); x <= mark.right(); ++x)
            drawn.setPixel(x, y, qRgb(255, 0, 255));
    ASSERT_TRUE(drawn.save(QString::fromStdString(dir.Path() + "drawn.png")));
    QStringList pack{"build", QString::fromStdString(dir.Path() + "skin.pack"),
                     QString::fromStdString("-1@1.2x=" + dir.Path() + "drawn.png")};
    for (const auto& file : std::filesystem::directory_iterator(preview))
        pack << QString::fromStdString(file.path().stem().string() + "=" + file.path().string());
    ASSERT_EQ(QProcess::execute(PACKSMITH_EXE, pack), 0);
    ASSERT_EQ(QProcess::execute(RCAPPEND_EXE, {QString::fromStdString(exe),
                                               QString::fromStdString("RCDATA:1:" + dir.Path() + "skin.pack")}),
              0);
    qputenv("QT_SCALE_FACTOR", "1.2");
    std::unique_ptr<QProcess> p(Start());
    qunsetenv("QT_SCALE_FACTOR");
    const auto sizes = [] {
        QProcess xdotool;
        xdotool.start("sh", {"-c", "for w in $(xdotool search --name Aurelion); do "
                                   "xdotool getwindowgeometry $w | sed -n 's/.*Geometry: //p'; done"});
        xdotool.waitForFinished();
        return QString::fromUtf8(xdotool.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    };
    // Both windows that size, once shown (a window first maps at a default size).
    const auto scaled = [](const QStringList& shown) {
        int matching = 0;
        for (const QString& size : shown) {
            const QStringList wh = size.trimmed().split('x');
            matching += std::abs(wh.value(0).toInt() - 1116) <= 1 && std::abs(wh.value(1).toInt() - 1012) <= 1;
        }
        return matching == 2;
    };
    QElapsedTimer guard;
    guard.start();
    QStringList shown;
    while (!scaled(shown = sizes()) && p->state() == QProcess::Running && guard.elapsed() < 120'000)
        QThread::msleep(50);
    EXPECT_TRUE(scaled(shown)) << shown.join(", ").toStdString() << Messages();
    // The pack's picture for this scale shows, not the form's drawn larger.
    std::filesystem::create_directories(LAUNCHER_ARTIFACT_DIR);
    const QString shot = QStringLiteral(LAUNCHER_ARTIFACT_DIR) + "/launcher-qt-scale-120.png";
    QProcess::execute("import", {"-window", "root", shot});
    const QImage screen(shot);
    const QPoint origin((screen.width() - 1116) / 2, (screen.height() - 1012) / 2);
    EXPECT_EQ(screen.pixel(origin + mark.center()) & 0xffffff, 0xff00ffu);
    p->terminate();
    p->waitForFinished(30'000);
}
