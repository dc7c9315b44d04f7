// The real launcher as a player without a mouse meets it: a screen reader reads
// its window over AT-SPI (the buttons by name with whether they can be pressed,
// the progress bars moving, the status line), and real key presses (xdotool)
// pause the run from the menu, and move to Start and press it.
#include "TestPublish.h"
#include "TestServer.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>
#include <QThread>

#include <filesystem>
#include <gtest/gtest.h>
#include <optional>

namespace {
namespace fs = std::filesystem;

// One line of the reader's tree: role, name, description, states, value.
struct Node {
    QString role, name, description, states, value;
};

class PlayerWithoutMouse : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QStandardPathsFind("xdotool").isEmpty() || !fs::exists("/usr/bin/dbus-daemon"))
            GTEST_SKIP() << "xdotool or dbus-daemon missing (scripts/install-deps.sh)";
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "no X server";
        exe = dir.Path() + "launcher";
        fs::copy_file(LAUNCHER_EXE, exe);
        fs::create_directories(home.Path() + "Desktop");
        // A session bus of the test's own, on which the accessibility bus starts.
        bus.start("/usr/bin/dbus-daemon", {"--session", "--nofork", "--print-address=1"});
        ASSERT_TRUE(bus.waitForStarted());
        ASSERT_TRUE(Wait([&] { return bus.canReadLine(); }, [&] { bus.waitForReadyRead(100); }));
        busAddress = QString::fromUtf8(bus.readLine()).trimmed();
    }
    void TearDown() override
    {
        if (launcher.state() != QProcess::NotRunning) {
            launcher.kill();
            launcher.waitForFinished();
        }
        bus.kill();
        bus.waitForFinished();
    }

    static QString QStandardPathsFind(const char* program)
    {
        for (const QString& folder : qEnvironmentVariable("PATH").split(':'))
            if (fs::exists((folder + "/" + program).toStdString()))
                return folder + "/" + program;
        return {};
    }

    QProcessEnvironment Environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", QString::fromStdString(home.Path()));
        env.insert("XDG_CONFIG_HOME", QString::fromStdString(home.Path() + ".config"));
        env.insert("XDG_RUNTIME_DIR", QString::fromStdString(home.Path()));
        env.insert("DBUS_SESSION_BUS_ADDRESS", busAddress);
        env.insert("LAUNCHER_MESSAGE_LOG", QString::fromStdString(dir.Path() + "messages.txt"));
        // Qt's bridge starts when a reader asks for it; a test has no reader running before it.
        env.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
        return env;
    }

    // Serves the event loop of nothing: waits until done() holds, `step` between tries.
    static bool Wait(const std::function<bool()>& done, const std::function<void()>& step = [] { QThread::msleep(50); })
    {
        QElapsedTimer guard;
        guard.start();
        while (!done()) {
            if (guard.elapsed() > 120'000)
                return false;
            step();
        }
        return true;
    }

    // The launcher's tree as the reader reads it now.
    std::vector<Node> Tree()
    {
        QProcess reader;
        reader.setProcessEnvironment(Environment());
        reader.start("/usr/bin/python3", {QStringLiteral(ATSPI_TREE), "launcher", "120"});
        reader.waitForFinished(180'000);
        EXPECT_EQ(reader.exitCode(), 0) << reader.readAllStandardError().toStdString();
        lastRead = QString::fromUtf8(reader.readAllStandardOutput());
        std::vector<Node> nodes;
        for (const QString& line : lastRead.split('\n', Qt::SkipEmptyParts)) {
            const QStringList f = line.split('|');
            if (f.size() == 6)
                nodes.push_back({f[1], f[2], f[3], f[4], f[5]});
        }
        return nodes;
    }
    static std::optional<Node> Find(const std::vector<Node>& tree, const QString& role, const QString& nameOrDescription)
    {
        for (const Node& n : tree)
            if (n.role == role && (n.name == nameOrDescription || n.description == nameOrDescription))
                return n;
        return std::nullopt;
    }
    static bool Has(const Node& n, const char* state) { return n.states.split(',').contains(state); }
    // The launcher's windows the X server shows now: its two, and the menu's while it is open.
    int ShownWindows()
    {
        QProcess search;
        search.start("xdotool", {"search", "--onlyvisible", "--pid", QString::number(launcher.processId())});
        search.waitForFinished();
        return static_cast<int>(QString::fromUtf8(search.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts).size());
    }

    void Key(const QStringList& keys)
    {
        QStringList args{"key", "--delay", "100"};
        args << keys;
        ASSERT_EQ(QProcess::execute("xdotool", args), 0);
    }

    ScratchFolder dir{"launcher-keys"};
    ScratchFolder home{"launcher-keys-home"};
    std::string exe;
    QProcess bus;
    QString busAddress;
    QProcess launcher;
    QString lastRead; // what the reader printed last
};

TEST_F(PlayerWithoutMouse, AReaderHearsEveryControlAndTheKeyboardAloneDoesWhatTheMouseDoes)
{
    ScratchFolder served("launcher-keys-served");
    const std::string world = RandomBytes(1'500'000, 4);
    Publish(served.Path(), {{.path = "bin\\aurelion", .content = "#!/bin/sh\necho started > \"$PWD/started.txt\"\n",
                             .timestamp = 0x41D8000000000000ull},
                            {.path = "data\\world.pak", .content = world}});
    TestServer server(served.Path());
    std::vector<uint64_t> cuts;
    for (uint64_t at = 16'000; at < 1'600'000; at += 16'000)
        cuts.push_back(at);
    server.AddRule({.method = "POST", .path = "download.php", .cuts = cuts, .pieceDelay = std::chrono::milliseconds(60)});
    ASSERT_EQ(QProcess::execute(BRANDSMITH_EXE, {QString::fromStdString(exe), "--base-address",
                                                 QString::fromStdString(server.BaseAddress()), "--game-path",
                                                 "bin\\aurelion", "--no-shortcut"}),
              0);
    launcher.setProcessEnvironment(Environment());
    launcher.setWorkingDirectory(QString::fromStdString(home.Path()));
    launcher.start(QString::fromStdString(exe), {});
    ASSERT_TRUE(launcher.waitForStarted());
    ASSERT_TRUE(Wait([&] { return server.BodyBytes("download.php") > 100'000; }));

    // While it downloads: Start can not be pressed yet, Close can; the bars say how far.
    std::vector<Node> tree = Tree();
    SCOPED_TRACE(lastRead.toStdString());
    const std::optional<Node> start = Find(tree, "push button", "Start the game");
    const std::optional<Node> close = Find(tree, "push button", "Close");
    const std::optional<Node> total = Find(tree, "progress bar", "Total progress");
    const std::optional<Node> status = Find(tree, "status bar", "Status");
    ASSERT_TRUE(start && close && total && status);
    EXPECT_FALSE(Has(*start, "enabled"));
    EXPECT_TRUE(Has(*close, "enabled"));
    EXPECT_TRUE(Find(tree, "push button", "Check all files"));
    EXPECT_TRUE(Find(tree, "progress bar", "File progress"));
    EXPECT_TRUE(Find(tree, "label", "Speed and time left"));
    EXPECT_TRUE(status->name.startsWith("Downloading")) << status->name.toStdString();
    EXPECT_TRUE(total->value.contains("/0..")) << total->value.toStdString();
    // The run moves the total bar, and the reader hears it move.
    const QString first = total->value;
    ASSERT_TRUE(Wait([&] {
        const std::optional<Node> now = Find(Tree(), "progress bar", "Total progress");
        return now && now->value != first;
    }));

    // The menu from the keyboard (the pointer rests on the window, whose status
    // line takes the keys); Escape closes it as the system's menus close.
    ASSERT_EQ(QProcess::execute("xdotool", {"mousemove", "400", "605"}), 0);
    const int windows = ShownWindows();
    Key({"shift+F10"});
    ASSERT_TRUE(Wait([&] { return ShownWindows() == windows + 1; })) << windows;
    Key({"Escape"});
    ASSERT_TRUE(Wait([&] { return ShownWindows() == windows; })) << windows;
    // Opened again, its first item chosen as with the system's menus: the run pauses.
    Key({"shift+F10", "Down", "Return"});
    ASSERT_TRUE(Wait([&] {
        const std::optional<Node> s = Find(Tree(), "status bar", "Status");
        return s && s->name == "Download paused";
    }));
    // Resumed the same way, it runs to its end.
    server.ClearRules();
    Key({"Menu", "Down", "Return"});
    ASSERT_TRUE(Wait([&] { return fs::exists(dir.Path() + "bin/data.dat"); }));
    EXPECT_EQ(ReadFileBytes(dir.Path() + "data/world.pak"), world);

    // The game as the operator published it, made runnable here: the test sees it start.
    fs::permissions(dir.Path() + "bin/aurelion", fs::perms::owner_exec, fs::perm_options::add);

    // Tab goes past Close to Start, which the reader hears focused; Enter presses it.
    ASSERT_TRUE(Wait([&] {
        const std::optional<Node> s = Find(Tree(), "push button", "Start the game");
        return s && Has(*s, "enabled");
    }));
    Key({"Tab", "Tab"});
    ASSERT_TRUE(Wait([&] {
        const std::optional<Node> s = Find(Tree(), "push button", "Start the game");
        return s && Has(*s, "focused");
    }));
    fs::create_directories(LAUNCHER_ARTIFACT_DIR);
    QProcess::execute("import", {"-window", "root", QStringLiteral(LAUNCHER_ARTIFACT_DIR) + "/launcher-keyboard-focus.png"});
    Key({"Return"});
    ASSERT_TRUE(launcher.waitForFinished(120'000));
    EXPECT_EQ(launcher.exitCode(), 0);
    ASSERT_TRUE(Wait([&] { return fs::exists(dir.Path() + "started.txt"); }));
    EXPECT_FALSE(fs::exists(dir.Path() + "messages.txt")) << ReadFileBytes(dir.Path() + "messages.txt");
}

} // namespace
