// launcher-cli when the update server cannot be reached: a folder that its last
// run left complete is offered to play (exit 3, nothing changed), unless the
// operator branded --require-update; a folder left half updated never is.
#include "ChildProcess.h"
#include "TestPublish.h"
#include "TestServer.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <memory>

namespace {

namespace fs = std::filesystem;

// Looked for in every case below: it has to appear with exit code 3 and be missing with 2.
constexpr char Offline[] = "The update server cannot be reached. You can play the installed version.";

// Each case first installs from a live server, may then break an update or brand the program, and
// runs once more after the server is gone. Only that last run is under test; the earlier ones are
// asserted, since without them it would prove nothing.
TEST(OfflineCli, OnlyACompleteFolderIsOfferedWithoutTheServer)
{
    struct Case {
        const char* what;
        bool requireUpdate;
        bool lastRunCut; // the last run failed half way through its fetch
        int exitCode;
    } cases[] = {
        {"complete install", false, false, 3},
        {"complete install, branded --require-update", true, false, 2},
        {"half-updated folder", false, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder served("offline-served");
        ScratchFolder game("offline-game");
        Publish(served.Path(), {{.path = "game.bin", .content = "the game", .timestamp = 0x41d0000000000000},
                                {.path = "data\\level.pak", .content = "level one", .timestamp = 0x41d0000000000000}});
        // Branding is done on a copy, so that --require-update cannot reach the built program that
        // other cases and tests start.
        const std::string cli = served / "launcher-cli";
        fs::copy_file(LAUNCHER_CLI, cli);
        // Filled in once the server is up. The lambda captures it by reference, so the last run
        // asks at the same address after the server has gone.
        std::string address;
        const std::string output = served / "run.out";
        auto run = [&] {
            return WaitProcess(StartProcess({cli, "--base-address", address, "--dir", game.Path()}, output));
        };
        {
            // The server lives only in this block; leaving it is what makes the address
            // unreachable.
            auto server = std::make_unique<TestServer>(served.Path());
            address = server->BaseAddress();
            ASSERT_EQ(run(), std::optional<int>(0)) << ReadFileBytes(output);
            if (c.lastRunCut) {
                Publish(served.Path(), {{.path = "game.bin", .content = "the game 2", .timestamp = 0x41e0000000000000},
                                        {.path = "data\\level.pak", .content = "level two", .timestamp = 0x41e0000000000000}});
                // Limited to POST, so the new manifest still arrives and the run knows of the
                // update. The answer carrying the files then breaks off after 20 bytes, which
                // leaves the folder known to be out of date.
                FaultRule cut;
                cut.method = "POST";
                cut.closeAfter = 20;
                server->AddRule(cut);
                ASSERT_EQ(run(), std::optional<int>(2)) << ReadFileBytes(output);
            }
        }
        if (c.requireUpdate) {
            ASSERT_EQ(WaitProcess(StartProcess({BRANDSMITH, cli, "--base-address", address, "--game-path", "game.bin",
                                                "--require-update"},
                                               served / "brand.out")),
                      std::optional<int>(0))
                << ReadFileBytes(served / "brand.out");
        }
        const std::string before = ReadFileBytes(game / "game.bin") + ReadFileBytes(game / "data/level.pak");

        EXPECT_EQ(run(), std::optional<int>(c.exitCode)) << ReadFileBytes(output);
        const std::string said = ReadFileBytes(output);
        // Compares two truths, so it fails both when the offer is missing at exit 3 and when it is
        // made at exit 2.
        EXPECT_EQ(said.find(Offline) != std::string::npos, c.exitCode == 3) << said;
        EXPECT_EQ(ReadFileBytes(game / "game.bin") + ReadFileBytes(game / "data/level.pak"), before);
    }
}

} // namespace
