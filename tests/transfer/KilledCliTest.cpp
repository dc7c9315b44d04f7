// launcher-cli killed while it unpacks a file: the folder keeps the old file,
// and the next run removes the leftover and brings everything up to date.
#include "ChildProcess.h"
#include "TestPublish.h"
#include "TestServer.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

namespace {

pid_t StartCli(const std::string& base, const std::string& dir)
{
    return StartProcess({LAUNCHER_CLI, "--base-address", base, "--dir", dir});
}

int Wait(pid_t pid) { return WaitProcess(pid).value_or(-1); }

TEST(KilledCli, NextRunRepairs)
{
    namespace fs = std::filesystem;
    ScratchFolder game("cli-game");
    ScratchFolder served("cli-served");
    const std::string big = RandomBytes(2'000'000, 7);
    Publish(served.Path(), {{.path = "big", .content = big, .declaredSize = 9'437'185},
                            {.path = "small", .content = "new small"}});
    WriteFileBytes(game / "big", "old big");
    WriteFileBytes(game / "small", "old small");

    {
        TestServer server(served.Path());
        // The large object stalls after its first part, with the unpacking under way.
        server.AddRule({.path = "big.bz2", .cuts = {300'000}, .pieceDelay = std::chrono::milliseconds(3000)});
        pid_t cli = StartCli(server.BaseAddress(), game.Path());
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!fs::exists(game / "big\\partial") && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_TRUE(fs::exists(game / "big\\partial"));
        kill(cli, SIGKILL);
        EXPECT_EQ(Wait(cli), -SIGKILL);
    }
    EXPECT_EQ(ReadFileBytes(game / "big"), "old big");
    EXPECT_EQ(ReadFileBytes(game / "small"), "old small");

    TestServer server(served.Path());
    EXPECT_EQ(Wait(StartCli(server.BaseAddress(), game.Path())), 0);
    EXPECT_EQ(ReadFileBytes(game / "big"), big);
    EXPECT_EQ(ReadFileBytes(game / "small"), "new small");
    EXPECT_FALSE(fs::exists(game / "big\\partial"));
}

} // namespace
