/*
 * Sets up a launcher window inside the test process, with scratch folders, a local server and
 * recorders in place of the outside world. SetUp installs the fixture's objects behind global
 * hooks, and TearDown takes them out before freeing them. A test normally calls Serve, then
 * OpenWindow, then waits by pumping Qt events on its own thread.
 */
#include "WindowFixture.h"
#include "Environment.h"
#include "ImgBtn.h"
#include "Label.h"
#include "MessageBox.h"
#include "Settings.h"
#include "Text.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPainter>
#include <QThread>

#include <climits>
#include <unistd.h>

namespace {
// Records every ITaskbar call in the fixture's log.
std::unique_ptr<ITaskbar> MakeTaskbar(EventLog& log) { return std::make_unique<RecTaskbar>(log); }
} // namespace

bool WindowPlatform::StartDetached(const std::string& program, const std::vector<std::string>& args,
                                   const std::string& workDir)
{
    // Recorded before the real start, so an attempt that fails is listed too.
    starts.push_back({program, args, workDir});
    return PosixPlatform::StartDetached(program, args, workDir);
}

void WindowFixture::SetUp()
{
    char cwd[PATH_MAX];
    previousDir_ = getcwd(cwd, sizeof cwd) ? cwd : "/";
    launcherDir = std::make_unique<ScratchFolder>("launcher-window");
    serverDir = std::make_unique<ScratchFolder>("launcher-window-server");
    // The launcher folder becomes the process's working directory, so relative paths resolve there
    // until TearDown changes back.
    ASSERT_EQ(chdir(launcherDir->Path().c_str()), 0);
    platform = std::make_unique<WindowPlatform>(launcherDir->Path());
    // The hooks receive raw pointers while the fixture keeps ownership, so they must be cleared
    // before these objects are destroyed.
    SetPlatform(platform.get());
    mainThread = std::make_unique<QtMainThread>();
    SetMainThread(mainThread.get());
    SetMessageBoxHandler(&boxes);
    // Settings are global to the process; resetting them keeps one test's values out of the next.
    GlobalSettings() = Settings();

    WindowEnvironment& env = Environment();
    // Server and game path are read when this runs, not here, so a test can still set them after
    // SetUp. Without a server the address is port 9 on loopback.
    env.loadSettings = [this] {
        Settings& s = GlobalSettings();
        s.baseAddress = Utf8ToUtf16(server ? server->BaseAddress() : "http://127.0.0.1:9/");
        s.gamePath = Utf8ToUtf16(gamePath);
        s.shortcutName = u"Aurelion";
        s.noShortcut = true;
        return true;
    };
    env.openAddress = [this](const QString& a) { openedAddresses.push_back(a); };
    env.createTaskbar = [this] { return MakeTaskbar(log); };
    env.createDesktopIcon = [](const std::u16string&, const std::u16string&, const std::u16string&,
                               const std::u16string&) {};
}

void WindowFixture::TearDown()
{
    // The window goes first, while the platform, main thread and server its worker may use still
    // exist.
    CloseWindow();
    SetMessageBoxHandler(nullptr);
    SetMainThread(nullptr);
    SetPlatform(nullptr);
    mainThread.reset();
    server.reset();
    if (chdir(previousDir_.c_str()) != 0) {
    }
    platform.reset();
    launcherDir.reset();
    serverDir.reset();
}

void WindowFixture::Serve(const std::vector<PublishedFile>& files)
{
    Publish(serverDir->Path(), files);
    // A later call publishes into the same folder and keeps the running server, so its address and
    // request counts carry on.
    if (!server)
        server = std::make_unique<TestServer>(serverDir->Path());
}

void WindowFixture::OpenWindow()
{
    TMainForm::Create(MainForm, nullptr);
    TMainForm::Create(MainFormFG, MainForm);
    ASSERT_NE(MainFormFG, nullptr);
    ASSERT_NE(MainFormFG->lblStatus, nullptr);
    // Connected only after creation, so captions set while the form is built are missing from the
    // history.
    QObject::connect(MainFormFG->lblStatus, &TLabel::captionChanged,
                     [this](const QString& caption) { statusHistory << caption; });
}

void WindowFixture::CloseWindow()
{
    // The foreground first: its destructor waits for the worker.
    delete MainFormFG;
    delete MainForm;
    QCoreApplication::processEvents();
}

bool WindowFixture::WaitUntil(const std::function<bool()>& done, int guardSeconds)
{
    QElapsedTimer guard;
    guard.start();
    // The condition is tested before the clock, so one that already holds returns true without
    // processing any event.
    while (!done()) {
        if (guard.elapsed() > guardSeconds * 1000LL) {
            ADD_FAILURE() << "gave up waiting";
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

bool WindowFixture::WaitForRunEnd()
{
    return WaitUntil([] { return MainFormFG && MainFormFG->StartBtn && MainFormFG->StartBtn->Enabled(); });
}

QImage ComposeScreenshot()
{
    // The extra 120 by 60 pixels leave a margin of 60 at each side and 30 above and below,
    // matching the origin used for both pictures.
    const QSize size(MainForm->width() + 120, MainForm->height() + 60);
    QImage shot(size, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&shot);
    QLinearGradient desk(0, 0, size.width(), size.height());
    desk.setColorAt(0, QColor(0x1d, 0x2b, 0x3a));
    desk.setColorAt(1, QColor(0x3a, 0x4e, 0x5e));
    p.fillRect(shot.rect(), desk);
    const QPoint origin(60, 30);
    p.drawImage(origin, MainForm->LayeredPicture());
    const QPixmap fg = MainFormFG->grab();
    // The grab is a full rectangle; clipping it to the window's region, moved by the same origin,
    // keeps the layered picture visible around it.
    p.setClipRegion(MainFormFG->WindowRegion().translated(origin));
    p.drawPixmap(origin, fg);
    return shot;
}

std::string ArtifactPath(const std::string& name)
{
    QDir().mkpath(QStringLiteral(LAUNCHER_ARTIFACT_DIR));
    return std::string(LAUNCHER_ARTIFACT_DIR) + "/" + name;
}
