// launcher.exe behind a proxy that asks for a password it was not given: the
// window asks the player, the run goes on with what they typed, and the system's
// store keeps it for the next run, which asks nothing. The proxy is Debian's
// squid on loopback; the origin answers only what came through a proxy.
#include "LauncherExeWine.h"
#include "SquidProxy.h"

namespace launcher_exe_wine {
namespace {

TEST_F(LauncherExeWine, AProxyThatAsksForAPasswordGetsTheOneThePlayerTypesOnce)
{
    SquidProxy squid("player", "s3cret pass");
    ASSERT_TRUE(squid.Ready()) << squid.Log();
    const std::string proxyAt = "127.0.0.1:" + std::to_string(squid.Port());
    const std::string keep = bin + "/win_keep_credentials.exe", name = "Game launcher: proxy " + proxyAt;
    RunWine(keep, {"forget", name}, scratch.Path());

    ScratchFolder served("launcher-exe-wine-served");
    const std::string world = RandomBytes(200'000, 4);
    TestServer server(PublishSlowWorld(served, world));
    server.OnlyThroughProxy(true);
    ASSERT_EQ(Brand({"--base-address", server.BaseAddress(), "--game-path", "bin\\aurelion.exe", "--no-shortcut",
                     "--proxy", "http://" + proxyAt + "/"}),
              0);

    // A typing error first: the window asks again, saying so.
    const int pid = Start();
    const ProgramResult first = RunWine(bin + "/win_answer_sign_in.exe", {"player", "guess"}, scratch.Path());
    ASSERT_EQ(first.code, 0) << first.err;
    EXPECT_EQ(first.out.rfind("The proxy server " + proxyAt + " asks for a user name and password", 0), 0u) << first.out;
    const ProgramResult second = RunWine(bin + "/win_answer_sign_in.exe", {"player", "s3cret pass"}, scratch.Path());
    ASSERT_EQ(second.code, 0) << second.err;
    EXPECT_EQ(second.out.rfind("The proxy server " + proxyAt + " did not accept", 0), 0u) << second.out;
    ASSERT_TRUE(WaitFor([&] { return fs::exists(folder + "bin/data.dat"); }, std::chrono::seconds(120))) << Messages();
    EXPECT_EQ(ReadFileBytes(folder + "data/world.pak"), world);
    EXPECT_EQ(Messages(), "");
    const ProgramResult kept = RunWine(keep, {"read", name}, scratch.Path());
    EXPECT_EQ(kept.out, "player\n");
    ClickClose();
    EXPECT_EQ(WaitProgram(pid), 0);

    // The next run takes them from the store: nobody is asked.
    fs::remove(folder + "bin/data.dat");
    fs::remove(folder + "data/world.pak");
    const int again = Start();
    ASSERT_TRUE(WaitFor([&] { return fs::exists(folder + "bin/data.dat"); }, std::chrono::seconds(120))) << Messages();
    EXPECT_EQ(ReadFileBytes(folder + "data/world.pak"), world);
    ClickClose();
    EXPECT_EQ(WaitProgram(again), 0);
    RunWine(keep, {"forget", name}, scratch.Path());
}

} // namespace
} // namespace launcher_exe_wine
