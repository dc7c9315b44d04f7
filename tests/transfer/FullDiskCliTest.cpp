// launcher-cli on a disk that fills up during the install: the player reads the
// write failure with the system's own words, nothing half-written stays behind,
// the old files are intact, and the next run, once there is room, completes.
// Needs a small tmpfs, and mounting one needs root; elsewhere the test is skipped.
#include "ChildProcess.h"
#include "SmallTmpfs.h"
#include "TestPublish.h"
#include "TestServer.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

std::vector<std::string> Partials(const std::string& folder)
{
    std::vector<std::string> out;
    for (auto& e : fs::recursive_directory_iterator(folder))
        if (e.path().filename().string().ends_with("\\partial"))
            out.push_back(e.path().string());
    return out;
}

TEST(FullDiskCli, WriteFailureNamesTheErrorAndKeepsTheOldFiles)
{
    ScratchFolder mountPoint("full-disk");
    SmallTmpfs disk(mountPoint.Path(), "1m");
    if (!disk.Mounted())
        GTEST_SKIP() << "cannot mount a small tmpfs here (needs root): the full-disk case is not tested";
    const std::string game = mountPoint / "game/";
    WriteFileBytes(game + "small.txt", "old small");
    WriteFileBytes(game + "data/level.pak", "old level");

    ScratchFolder served("full-disk-served");
    // Twice the disk, from a manifest that does not say how large the files are
    // unpacked: the check before the fetch counts the small compressed object
    // and lets it through, so that the write itself meets the full disk.
    const std::string level = std::string(2'000'000, 'L');
    Publish(served.Path(), {{.path = "small.txt", .content = "new small", .declareLength = false},
                            {.path = "data\\level.pak", .content = level, .declareLength = false}});
    TestServer server(served.Path());
    const std::string output = served / "run.out";
    auto run = [&] {
        return WaitProcess(StartProcess({LAUNCHER_CLI, "--base-address", server.BaseAddress(), "--dir", game}, output));
    };

    EXPECT_EQ(run(), std::optional<int>(2));
    const std::string said = ReadFileBytes(output);
    EXPECT_NE(said.find("n = "), std::string::npos) << said;
    EXPECT_NE(said.find("No space left on device"), std::string::npos) << said;
    EXPECT_EQ(ReadFileBytes(game + "data/level.pak"), "old level");
    EXPECT_TRUE(Partials(game).empty()) << testing::PrintToString(Partials(game));
    const std::string small = ReadFileBytes(game + "small.txt");
    EXPECT_TRUE(small == "old small" || small == "new small") << small;

    ASSERT_TRUE(disk.Resize("16m"));
    EXPECT_EQ(run(), std::optional<int>(0)) << ReadFileBytes(output);
    EXPECT_EQ(ReadFileBytes(game + "data/level.pak"), level);
    EXPECT_EQ(ReadFileBytes(game + "small.txt"), "new small");
    EXPECT_TRUE(Partials(game).empty());
}

} // namespace
