// launcher-cli stopped from its terminal (Ctrl-Z, SIGTSTP) in the middle of a
// batch: the run is paused first (no half-written file, the folder marked
// incomplete), then the process stops; continued (fg, SIGCONT), a new run
// brings the rest, asking for no file the paused run had put in place.
#include "ChildProcess.h"
#include "TestPublish.h"
#include "TestServer.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <cstdio>
#include <thread>

namespace {

namespace fs = std::filesystem;

// The process's state letter from /proc ('T': stopped), or 0 once it is gone.
char ProcessState(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() ? text[close + 2] : 0;
}

// The process's TCP connections to this port of the loopback address: while it
// is stopped it must hold none, so that a stop of any length, past the time a
// server keeps an idle connection, leaves nothing to break.
size_t ConnectionsTo(pid_t pid, uint16_t port)
{
    std::set<std::string> sockets;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
        std::error_code error;
        const std::string target = fs::read_symlink(fd.path(), error).string();
        if (!error && target.rfind("socket:[", 0) == 0)
            sockets.insert(target.substr(8, target.size() - 9));
    }
    char remote[16];
    std::snprintf(remote, sizeof remote, ":%04X", port);
    size_t n = 0;
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line); // the heading
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, peer, state, queues, timer, retransmits, uid, timeout, inode;
        fields >> slot >> local >> peer >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
        if (peer.size() > 5 && peer.compare(peer.size() - 5, 5, remote) == 0 && sockets.count(inode))
            ++n;
    }
    return n;
}

bool PollUntil(const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

TEST(StoppedCli, StopPausesTheRunAndContinuingFinishesIt)
{
    ScratchFolder game("cli-game");
    ScratchFolder served("cli-served");
    std::vector<PublishedFile> tree;
    for (int i = 0; i < 12; ++i)
        tree.push_back({.path = "data/f" + std::to_string(i), .content = RandomBytes(40'000, 300 + i)});
    Publish(served.Path(), tree);
    auto inPlace = [&] {
        size_t n = 0;
        for (const PublishedFile& f : tree)
            n += fs::exists(game / f.path) && ReadFileBytes(game / f.path) == f.content ? 1 : 0;
        return n;
    };

    TestServer server(served.Path());
    std::vector<uint64_t> cuts;
    for (uint64_t at = 16'384; at < 1'000'000; at += 16'384)
        cuts.push_back(at);
    server.AddRule({.method = "POST", .cuts = cuts, .pieceDelay = std::chrono::milliseconds(40)});
    const std::string output = game / "output.txt";
    const pid_t cli = StartProcess({LAUNCHER_CLI, "--base-address", server.BaseAddress(), "--dir", game.Path()},
                                   output);
    ASSERT_TRUE(PollUntil([&] { return inPlace() >= 3 || ProcessState(cli) == 'Z'; }));

    kill(cli, SIGTSTP);
    ASSERT_TRUE(PollUntil([&] { return ProcessState(cli) == 'T'; })) << "the process never stopped";
    std::vector<std::string> missingAtStop;
    for (const PublishedFile& f : tree)
        if (!fs::exists(game / f.path) || ReadFileBytes(game / f.path) != f.content)
            missingAtStop.push_back(f.path);
    EXPECT_FALSE(missingAtStop.empty());
    EXPECT_EQ(ConnectionsTo(cli, server.Port()), 0u) << "a connection stays open through the stop";
    EXPECT_TRUE(fs::exists(game / "incomplete.dat"));
    for (const auto& e : fs::recursive_directory_iterator(game.Path()))
        EXPECT_EQ(e.path().filename().string().find("\\partial"), std::string::npos) << e.path();
    const size_t askedWhilePaused = server.Requests().size();

    server.ClearRules();
    kill(cli, SIGCONT);
    EXPECT_EQ(WaitProcess(cli).value_or(-1), 0) << ReadFileBytes(output);
    EXPECT_EQ(inPlace(), tree.size());
    EXPECT_FALSE(fs::exists(game / "incomplete.dat"));
    EXPECT_NE(ReadFileBytes(output).find("Download paused"), std::string::npos) << ReadFileBytes(output);

    // After the stop, every file not in place then is asked for once, and no other.
    const std::vector<RecordedRequest> requests = server.Requests();
    std::multiset<std::string> asked, expected;
    for (size_t i = askedWhilePaused; i < requests.size(); ++i)
        for (const std::string& name : requests[i].batchNames)
            asked.insert(name);
    for (const std::string& path : missingAtStop)
        expected.insert(path + ".bz2");
    EXPECT_EQ(asked, expected);
}

} // namespace
