// Two launcher-cli processes on one folder at once: the second says that another
// launcher is updating the folder and touches nothing; the first brings the
// folder to the published tree. A killed launcher leaves no lock behind.
#include "ChildProcess.h"
#include "TestPublish.h"
#include "TestServer.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

namespace {

namespace fs = std::filesystem;

bool WaitFor(const std::string& path)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!fs::exists(path) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return fs::exists(path);
}

TEST(TwoLaunchersCli, TheSecondSaysSoAndTouchesNothing)
{
    ScratchFolder game("two-game");
    ScratchFolder served("two-served");
    const std::string big = RandomBytes(2'000'000, 9);
    Publish(served.Path(), {{.path = "big", .content = big, .declaredSize = 9'437'185},
                            {.path = "dir\\small", .content = "new small"}});
    WriteFileBytes(game / "big", "old big");
    TestServer server(served.Path());
    auto start = [&](const std::string& output) {
        return StartProcess({LAUNCHER_CLI, "--base-address", server.BaseAddress(), "--dir", game.Path()}, output);
    };

    // The first stalls inside the large object, with its unpacking under way.
    server.AddRule({.path = "big.bz2", .times = 1, .cuts = {300'000}, .pieceDelay = std::chrono::milliseconds(3000)});
    pid_t first = start(served / "first.out");
    ASSERT_TRUE(WaitFor(game / "big\\partial"));
    server.ClearRequests();
    EXPECT_EQ(WaitProcess(start(served / "second.out")), std::optional<int>(2));
    const std::string said = ReadFileBytes(served / "second.out");
    EXPECT_NE(said.find("Another launcher is updating this folder"), std::string::npos) << said;
    EXPECT_EQ(said.find("FILE IN USE"), std::string::npos) << said;
    EXPECT_TRUE(server.Requests().empty()) << "the second launcher asked the server for "
                                           << server.Requests().front().path;
    EXPECT_EQ(ReadFileBytes(game / "big"), "old big");
    EXPECT_FALSE(fs::exists(game / "dir/small"));

    EXPECT_EQ(WaitProcess(first), std::optional<int>(0)) << ReadFileBytes(served / "first.out");
    EXPECT_EQ(ReadFileBytes(game / "big"), big);
    EXPECT_EQ(ReadFileBytes(game / "dir/small"), "new small");

    // Killed while holding the folder: the next launcher is not kept out.
    WriteFileBytes(game / "big", "old big");
    server.AddRule({.path = "big.bz2", .times = 1, .cuts = {300'000}, .pieceDelay = std::chrono::milliseconds(3000)});
    pid_t killed = start({});
    ASSERT_TRUE(WaitFor(game / "big\\partial"));
    kill(killed, SIGKILL);
    EXPECT_EQ(WaitProcess(killed), std::optional<int>(-SIGKILL));
    EXPECT_EQ(WaitProcess(start(served / "after.out")), std::optional<int>(0)) << ReadFileBytes(served / "after.out");
    EXPECT_EQ(ReadFileBytes(game / "big"), big);
}

} // namespace
