// A server that answers with its headers and then sends nothing: the transfer
// fails once the silence lasts the time-out, the same way any failed transfer does.
#include "TransferFixture.h"

#include <arpa/inet.h>
#include <cerrno>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Strings = std::vector<std::string>;

class SilentServer : public TransferFixture {
protected:
    // Silence is the run's own clock: a short limit ends a silent transfer at once.
    SilentServer()
    {
        SetTransferLimits({.connectMilliseconds = 2'000, .silentMilliseconds = 500, .retries = 1,
                           .backoffMilliseconds = 10});
    }
    ~SilentServer() override { SetTransferLimits(DefaultTransferLimits); }
};

TEST_F(SilentServer, FailsTheTransferItStalls)
{
    const std::string big = RandomBytes(300'000, 9);
    const std::vector<PublishedFile> files = {
        {.path = "big", .content = big, .declaredSize = LargeFileSize + 1},
        {.path = "small", .content = "small one"},
    };
    const std::string hint = "\nPath is case-sensitive - try to correct it.";
    struct Case {
        const char* name;
        FaultRule rule;
        std::optional<int> exitCode; // a failed manifest ends the run, a failed fetch the launcher
        Strings boxes;
    } cases[] = {
        {"manifest", {.path = "files.xml", .silentAfter = 0}, std::nullopt, {"Unable to download...||error"}},
        {"single object, in the middle", {.path = "big.bz2", .silentAfter = 100'000}, 2,
         {"Unable to download...|big|error"}},
        {"batch", {.method = "POST", .silentAfter = 0}, 2, {"Unable to download...|" + hint + "|error"}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Publish(served.Path(), files);
        server->ClearRules();
        server->AddRule(c.rule);
        EXPECT_EQ(RunUpdate(), c.exitCode);
        EXPECT_EQ(Boxes(), c.boxes);
        EXPECT_EQ(StatusTexts().back(), "Could not update files");
        EXPECT_FALSE(Exists("small"));
        EXPECT_TRUE(Partials().empty());
    }
}

// Objects of the store wait for one of the few connections a host gets; until
// their request goes out they wait on this side, not on a silent server. Slow
// answers queue them far longer than the silence limit, and each answer comes
// within it: the install completes without a retry.
TEST_F(SilentServer, ObjectsWaitingForAConnectionAreNotSilent)
{
    SetTransferLimits({.connectMilliseconds = 2'000, .silentMilliseconds = 400, .retries = 0,
                       .backoffMilliseconds = 10});
    std::vector<PublishedFile> files;
    for (int i = 0; i < 40; ++i)
        files.push_back({.path = "f" + std::to_string(i), .content = "file " + std::to_string(i)});
    Publish(served.Path(), files, nullptr, "store/");
    server->AddRule({.method = "GET", .path = "", .skip = 1, .delay = std::chrono::milliseconds(100)});
    EXPECT_EQ(RunUpdate(), std::nullopt) << testing::PrintToString(Boxes());
    EXPECT_TRUE(Boxes().empty()) << testing::PrintToString(Boxes());
    ExpectTree(files);
}

// A pause or a stop ends a run at once while a server holds its answer open
// without a byte, far longer than any time-out of the run's or the library's:
// the held request is asked once (no time-out ended it first), nothing is
// half-written and no box is shown. Under a speed limit too, whose pieces are
// held back on this side meanwhile.
TEST_F(SilentServer, PauseAndStopEndARunItHolds)
{
    SetTransferLimits({.connectMilliseconds = 2'000, .silentMilliseconds = 3'600'000, .retries = 2,
                       .backoffMilliseconds = 10});
    const std::string big = RandomBytes(300'000, 9);
    const std::vector<PublishedFile> files = {
        {.path = "big", .content = big, .declaredSize = LargeFileSize + 1},
        {.path = "small", .content = "small one"},
    };
    const std::string smallObject = "store/" + StoreObjectName(Bz2Compress("small one"));
    struct Case {
        const char* name;
        FaultRule rule;
        bool store;
        uint64_t maxSpeed;
        bool pause; // else a stop
        RunEnd end;
    } cases[] = {
        {"manifest, stopped", {.path = "files.xml", .silentAfter = 0}, false, 0, false, RunEnd::Stopped},
        {"single object, in the middle, paused", {.path = "big.bz2", .silentAfter = 100'000}, false, 0, true,
         RunEnd::Paused},
        {"single object under a speed limit, paused", {.path = "big.bz2", .silentAfter = 100'000}, false,
         64 * 1024, true, RunEnd::Paused},
        {"batch, paused", {.method = "POST", .silentAfter = 0}, false, 0, true, RunEnd::Paused},
        {"store object, stopped", {.path = smallObject, .silentAfter = 0}, true, 0, false, RunEnd::Stopped},
        {"store object under a speed limit, paused", {.path = smallObject, .silentAfter = 0}, true, 4096, true,
         RunEnd::Paused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(folder + "data.dat");
        Publish(served.Path(), files, nullptr, c.store ? "store/" : "");
        server->ClearRules();
        server->AddRule(c.rule);
        server->ClearRequests();
        ui.log.Clear();
        auto worker = MakeWorker(server->BaseAddress());
        worker->settings.maxSpeed = c.maxSpeed;
        worker->Start();
        mainThread->RunUntil([&] { return worker->Finished() || server->HeldSilent() > 0; });
        ASSERT_FALSE(worker->Finished()) << testing::PrintToString(Boxes());
        if (c.pause)
            worker->Pause();
        else
            worker->Terminate();
        mainThread->RunUntil([&] { return worker->Finished(); });
        worker->WaitFor();
        EXPECT_EQ(worker->Outcome().end, c.end);
        EXPECT_TRUE(Boxes().empty()) << testing::PrintToString(Boxes());
        EXPECT_EQ(server->Count(c.rule.method.empty() ? "GET" : c.rule.method, c.rule.path), 1u);
        EXPECT_FALSE(Exists("small"));
        EXPECT_TRUE(Partials().empty()) << testing::PrintToString(Partials());
        worker.reset();
        // The run left: the server's held answer sees its client go.
        mainThread->RunUntil([&] { return server->HeldSilent() == 0; });
    }
}

// A loopback port whose queue of connections waiting to be accepted is full, so
// that the system drops every further connection attempt unanswered: the
// connection of a transfer is never made.
class UnansweredPort {
public:
    UnansweredPort()
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(listener_, 0) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("cannot listen on loopback");
        port_ = ntohs(address.sin_port);
        // Connections that are never accepted fill the queue; one that is still
        // not made after a while means the queue is full.
        for (int i = 0; i < 8; ++i) {
            const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            fillers_.push_back(s);
            if (::connect(s, reinterpret_cast<sockaddr*>(&address), length) == 0)
                continue;
            if (errno != EINPROGRESS)
                break;
            pollfd made{.fd = s, .events = POLLOUT, .revents = 0};
            if (::poll(&made, 1, 300) == 0)
                return;
        }
        throw std::runtime_error("the loopback queue of connections never filled");
    }
    ~UnansweredPort()
    {
        for (int s : fillers_)
            ::close(s);
        ::close(listener_);
    }
    std::string BaseAddress() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

private:
    int listener_ = -1;
    int port_ = 0;
    std::vector<int> fillers_;
};

TEST_F(SilentServer, FailsTheRunWhoseConnectionIsNeverMade)
{
    SetTransferLimits({.connectMilliseconds = 300, .silentMilliseconds = 1'000, .retries = 0, .backoffMilliseconds = 10});
    const UnansweredPort port;
    ui.log.Clear();
    // Without the time-out the library would wait minutes here, and the test time out.
    EXPECT_EQ(RunWorker(port.BaseAddress()), std::nullopt);
    EXPECT_EQ(Boxes(), (Strings{"Unable to download...||error"}));
    EXPECT_EQ(StatusTexts().back(), "Could not update files");
}

} // namespace
