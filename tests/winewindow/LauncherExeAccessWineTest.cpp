// launcher.exe under Wine as a player without a mouse meets it: a screen
// reader's view of the form through MSAA from another process (the buttons by
// name with whether they can be pressed, the bars moving, the status line),
// and real key presses (xdotool) that pause the run from the menu, move the
// focus to Start and press it.
#include "LauncherExeWine.h"

#include <QString>
#include <csignal>
#include <memory>
#include <QStringList>

using namespace launcher_exe_wine;

namespace {
struct Node {
    std::string role, name, description, states, value;
    bool Has(const std::string& state) const
    {
        return QString::fromStdString(states).split(',').contains(QString::fromStdString(state));
    }
};

class LauncherExeAccess : public LauncherExeWine {
protected:
    // The form as the reader reads it now.
    std::vector<Node> Tree()
    {
        const ProgramResult r = RunWine(bin + "/win_read_form.exe", {WinePath(exe)}, scratch.Path());
        EXPECT_EQ(r.code, 0) << r.err;
        lastRead = r.out;
        std::vector<Node> nodes;
        for (const QString& line : QString::fromStdString(r.out).split('\n', Qt::SkipEmptyParts)) {
            const QStringList f = line.split('|');
            if (f.size() == 5)
                nodes.push_back({f[0].toStdString(), f[1].toStdString(), f[2].toStdString(), f[3].toStdString(),
                                 f[4].toStdString()});
        }
        return nodes;
    }
    static std::optional<Node> Find(const std::vector<Node>& tree, const std::string& role, const std::string& name)
    {
        for (const Node& n : tree)
            if (n.role == role && (n.name == name || n.description == name))
                return n;
        return std::nullopt;
    }
    std::optional<Node> Now(const std::string& role, const std::string& name) { return Find(Tree(), role, name); }

    void Key(const std::vector<std::string>& keys)
    {
        std::vector<std::string> args{"xdotool", "key", "--delay", "100"};
        args.insert(args.end(), keys.begin(), keys.end());
        ASSERT_EQ(RunProgram(args).code, 0);
    }
    // The form's top left corner on the screen: the launcher centres it.
    static std::pair<int, int> FormOrigin()
    {
        const ProgramResult r = RunProgram({"xdotool", "getdisplaygeometry"});
        const QStringList wh = QString::fromStdString(r.out).trimmed().split(' ');
        return {(wh.value(0).toInt() - 930) / 2, (wh.value(1).toInt() - 843) / 2};
    }

    std::string lastRead; // what the reader printed last
};
} // namespace

TEST_F(LauncherExeAccess, AReaderHearsTheFormAndTheKeyboardAloneWorksIt)
{
    if (RunProgram({"sh", "-c", "command -v xdotool"}).code != 0)
        GTEST_SKIP() << "xdotool missing (scripts/install-deps.sh)";
    ScratchFolder served("launcher-exe-access-served");
    const std::string world = RandomBytes(1'500'000, 8);
    Publish(served.Path(), {{.path = "bin\\aurelion.exe",
                             .content = ReadFileBytes(bin + "/win_stand_in_game.exe"),
                             .timestamp = 0x41D8000000000000ull},
                            {.path = "data\\world.pak", .content = world}});
    TestServer server(served.Path());
    SlowBatches(server);
    const int pid = StartBranded(server);
    // A launcher left behind by a failure would lie over the next test's windows.
    bool reaped = false;
    const std::shared_ptr<void> endIt(nullptr, [pid, &reaped](void*) {
        if (!reaped && !Ended(pid)) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    });
    ASSERT_TRUE(WaitFor([&] { return server.BodyBytes("download.php") > 100'000; })) << Messages();

    // While it downloads: Start cannot be pressed yet, Close can; the bars say how far.
    {
        const std::vector<Node> tree = Tree();
        SCOPED_TRACE(lastRead);
        const std::optional<Node> start = Find(tree, "push button", "Start the game");
        const std::optional<Node> close = Find(tree, "push button", "Close");
        const std::optional<Node> total = Find(tree, "progress bar", "Total progress");
        const std::optional<Node> status = Find(tree, "status bar", "Status");
        ASSERT_TRUE(start && close && total && status);
        EXPECT_TRUE(start->Has("unavailable"));
        EXPECT_TRUE(close->Has("focusable"));
        EXPECT_FALSE(close->Has("unavailable"));
        EXPECT_TRUE(Find(tree, "push button", "Check all files"));
        EXPECT_TRUE(Find(tree, "progress bar", "File progress"));
        EXPECT_TRUE(Find(tree, "static text", "Speed and time left"));
        EXPECT_EQ(status->name.rfind("Downloading", 0), 0u) << status->name;
        EXPECT_EQ(tree.front().role, "client");
        EXPECT_EQ(tree.front().name, "Launcher");
        // The run moves the total bar, and the reader hears it move.
        const std::string first = total->value;
        EXPECT_NE(first.find('%'), std::string::npos) << first;
        ASSERT_TRUE(WaitFor([&] {
            const std::optional<Node> now = Now("progress bar", "Total progress");
            return now && now->value != first;
        }));
    }

    // The form has the keys from its start (the pointer rests on its status line,
    // where a desktop without a window manager sends them): a first Tab lands
    // on the first button that takes the focus.
    const auto [x, y] = FormOrigin();
    ASSERT_EQ(RunProgram({"xdotool", "mousemove", std::to_string(x + 300), std::to_string(y + 518)}).code, 0);
    Key({"Tab"});
    ASSERT_TRUE(WaitFor([&] {
        const std::optional<Node> close = Now("push button", "Close");
        return close && close->Has("focused");
    })) << lastRead;

    // The form takes the focus as a reader asks for it; the menu from the
    // keyboard, which Escape closes as the system's menus close.
    ASSERT_EQ(RunWine(bin + "/win_read_form.exe", {WinePath(exe), "focus"}, scratch.Path()).code, 0);
    Key({"shift+F10"});
    ASSERT_TRUE(WaitFor([&] { return Now("popup menu", "").has_value(); })) << lastRead;
    Key({"Escape"});
    ASSERT_TRUE(WaitFor([&] { return !Now("popup menu", ""); })) << lastRead;
    // Opened again, its first item chosen: the run pauses.
    Key({"shift+F10", "Down", "Return"});
    ASSERT_TRUE(WaitFor([&] {
        const std::optional<Node> s = Now("status bar", "Status");
        return s && s->name == "Download paused";
    })) << Messages();
    server.ClearRules();
    Key({"Menu", "Down", "Return"});
    ASSERT_TRUE(WaitFor([&] { return fs::exists(folder + "bin/data.dat"); }, std::chrono::seconds(120))) << Messages();
    EXPECT_EQ(ReadFileBytes(folder + "data/world.pak"), world);

    // Tab goes on from Close to Start, which the reader hears focused; Enter presses it.
    ASSERT_TRUE(WaitFor([&] {
        const std::optional<Node> s = Now("push button", "Start the game");
        return s && !s->Has("unavailable");
    }));
    Key({"Tab"});
    ASSERT_TRUE(WaitFor([&] {
        const std::optional<Node> s = Now("push button", "Start the game");
        return s && s->Has("focused");
    }));
    KeepScreenshot("launcher-exe-keyboard-focus.png");
    Key({"Return"});
    EXPECT_EQ(WaitProgram(pid), 0);
    reaped = true;
    ASSERT_TRUE(WaitFor([&] { return fs::exists(folder + "started.txt"); }));
    EXPECT_EQ(Messages(), "");
}
