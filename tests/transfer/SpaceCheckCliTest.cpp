// launcher-cli on a volume too small for the update: the run stops before it
// asks the server for any object, names what it needs and what is free, and
// leaves the folder as it was, the player's own files included.
// Needs a small tmpfs, and mounting one needs root; elsewhere the test is skipped.
#include "ChildProcess.h"
#include "SmallTmpfs.h"
#include "TestPublish.h"
#include "TestServer.h"

#include <filesystem>
#include <map>
#include <gtest/gtest.h>
#include <regex>

namespace {

namespace fs = std::filesystem;

std::map<std::string, std::string> FolderContents(const std::string& folder)
{
    std::map<std::string, std::string> out;
    for (auto& e : fs::recursive_directory_iterator(folder))
        out[e.path().string()] = e.is_regular_file() ? ReadFileBytes(e.path().string()) : "<folder>";
    return out;
}

TEST(SpaceCheckCli, StopsBeforeAnyObjectIsRequestedAndNamesBothFigures)
{
    ScratchFolder mountPoint("small-volume");
    SmallTmpfs volume(mountPoint.Path(), "4m");
    if (!volume.Mounted())
        GTEST_SKIP() << "cannot mount a small tmpfs here (needs root): the space check is not tested";
    const std::string game = mountPoint / "game";
    WriteFileBytes(game + "/small.txt", "old small");
    WriteFileBytes(game + "/saves/player.sav", "the player's own progress");
    const auto before = FolderContents(game);

    ScratchFolder served("small-volume-served");
    // Three large files, each alone well within the volume, together beyond it.
    Publish(served.Path(), {{.path = "small.txt", .content = "new small"},
                            {.path = "data\\a.pak", .content = RandomBytes(1'500'000, 1)},
                            {.path = "data\\b.pak", .content = RandomBytes(1'500'000, 2)},
                            {.path = "data\\c.pak", .content = RandomBytes(1'500'000, 3)}});
    TestServer server(served.Path());
    const std::string output = served / "run.out";

    const std::optional<int> code =
        WaitProcess(StartProcess({LAUNCHER_CLI, "--base-address", server.BaseAddress(), "--dir", game}, output));
    const std::string said = ReadFileBytes(output);
    EXPECT_EQ(code, std::optional<int>(2)) << said;

    std::smatch figures;
    ASSERT_TRUE(std::regex_search(said, figures,
                                  std::regex("Not enough disk space: the update needs ([0-9.]+) MB, ([0-9.]+) MB "
                                             "are free on " + game + "\\.")))
        << said;
    EXPECT_GE(std::stod(figures[1]), 4.5) << said; // the three files, whatever else the run keeps beside them
    EXPECT_LE(std::stod(figures[2]), 4.2) << said;
    EXPECT_GT(std::stod(figures[2]), 3.0) << said;

    for (const RecordedRequest& r : server.Requests())
        EXPECT_EQ(r.path, "files.xml") << r.method << " " << r.target;
    EXPECT_EQ(FolderContents(game), before);
}

} // namespace
