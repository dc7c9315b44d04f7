// launcher-cli behind a proxy (Debian's squid on loopback) in front of an origin
// that answers only requests that came through a proxy: the proxy given on the
// command line, embedded with brandsmith, or named by the environment; one that
// asks for credentials, given in its address; wrong ones end the run with words
// about the proxy, after a bounded number of asks.
#include "ChildProcess.h"
#include "SquidProxy.h"
#include "TestPublish.h"
#include "TestServer.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

constexpr char ProxyRefused[] = "The proxy server of this network asks for a user name and password";

const std::vector<PublishedFile> Game = {{.path = "game.bin", .content = "the game"},
                                         {.path = "data\\level.pak", .content = RandomBytes(300'000, 7)},
                                         {.path = "data\\intro.txt", .content = "welcome"}};

// The environment variable set for the processes started meanwhile.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::string& value) : name_(name) { setenv(name, value.c_str(), 1); }
    ~ScopedVariable() { unsetenv(name_); }

private:
    const char* name_;
};

TEST(ProxyCli, EveryRequestGoesThroughTheProxyTheRunIsGiven)
{
    SquidProxy open;
    SquidProxy guarded("player", "s3cret pass");
    ASSERT_TRUE(open.Ready()) << open.Log();
    ASSERT_TRUE(guarded.Ready()) << guarded.Log();
    struct Case {
        const char* what;
        const SquidProxy* proxy;
        std::string option;      // --proxy's value; empty: none
        std::string environment; // http_proxy's value; empty: unset
        bool brand;              // the option embedded with brandsmith instead
        int exitCode;
    } cases[] = {
        {"no proxy: the origin refuses", nullptr, "", "", false, 2},
        {"--proxy", &open, open.Address(), "", false, 0},
        {"http_proxy", &open, "", open.Address(), false, 0},
        {"embedded with brandsmith", &open, open.Address(), "", true, 0},
        {"--proxy over http_proxy", &open, open.Address(), "http://127.0.0.1:1/", false, 0},
        {"credentials in --proxy", &guarded, guarded.Address("player", "s3cret%20pass"), "", false, 0},
        {"credentials in http_proxy", &guarded, "", guarded.Address("player", "s3cret%20pass"), false, 0},
        {"a wrong password", &guarded, guarded.Address("player", "wrong"), "", false, 2},
        {"no credentials", &guarded, guarded.Address(), "", false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder served("proxy-served");
        ScratchFolder game("proxy-game");
        Publish(served.Path(), Game, nullptr, "store/");
        TestServer origin(served.Path());
        origin.OnlyThroughProxy(true);
        const std::string cli = served / "launcher-cli";
        fs::copy_file(LAUNCHER_CLI, cli);
        std::vector<std::string> args = {cli, "--base-address", origin.BaseAddress(), "--dir", game.Path()};
        if (c.brand) {
            ASSERT_EQ(WaitProcess(StartProcess({BRANDSMITH, cli, "--base-address", origin.BaseAddress(), "--game-path",
                                                "game.bin", "--proxy", c.option},
                                               served / "brand.out")),
                      std::optional<int>(0))
                << ReadFileBytes(served / "brand.out");
        } else if (!c.option.empty()) {
            args.insert(args.end(), {"--proxy", c.option});
        }
        std::optional<ScopedVariable> environment;
        if (!c.environment.empty())
            environment.emplace("http_proxy", c.environment);
        const size_t refusedBefore = c.proxy ? c.proxy->Answered("407") : 0;

        const std::string output = served / "run.out";
        EXPECT_EQ(WaitProcess(StartProcess(args, output)), std::optional<int>(c.exitCode)) << ReadFileBytes(output);
        const std::string said = ReadFileBytes(output);
        if (c.exitCode == 0) {
            for (const PublishedFile& f : Game) {
                std::string path = f.path;
                std::replace(path.begin(), path.end(), '\\', '/');
                EXPECT_EQ(ReadFileBytes(game / path), f.content) << path;
            }
            for (const RecordedRequest& r : origin.Requests())
                EXPECT_TRUE(r.viaProxy) << r.path;
        } else if (c.proxy) {
            EXPECT_NE(said.find(ProxyRefused), std::string::npos) << said;
            // Asked again a few times at most, not in a loop.
            EXPECT_LE(c.proxy->Answered("407") - refusedBefore, 8u);
            EXPECT_EQ(origin.Requests().size(), 0u);
        }
        // The password is never shown.
        EXPECT_EQ(said.find("s3cret"), std::string::npos) << said;
        EXPECT_EQ(said.find("wrong"), std::string::npos) << said;
    }
}

TEST(ProxyCli, BrandsmithWritesNoCredentialsIntoTheExecutable)
{
    ScratchFolder folder("proxy-brand");
    const std::string cli = folder / "launcher-cli";
    fs::copy_file(LAUNCHER_CLI, cli);
    const std::string before = ReadFileBytes(cli);
    const std::string output = folder / "brand.out";
    EXPECT_EQ(WaitProcess(StartProcess({BRANDSMITH, cli, "--base-address", "http://127.0.0.1:1/", "--game-path",
                                        "game.bin", "--proxy", "http://op:hunter2@proxy.example:3128/"},
                                       output)),
              std::optional<int>(1));
    EXPECT_EQ(ReadFileBytes(output).find("hunter2"), std::string::npos) << ReadFileBytes(output);
    EXPECT_EQ(ReadFileBytes(cli), before);
}

} // namespace
