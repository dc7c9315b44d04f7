// The tools and the probe run as separate processes, as an operator runs them.
#include "FileSystem.h"
#include "PngPack.h"
#include "ResourceTable.h"
#include "ResourceTestUtil.h"
#include "SysError.h"

#include <gtest/gtest.h>

#include <algorithm>

#ifndef _WIN32
#include <sys/stat.h>
#endif

using namespace restest;

namespace {

// Each test works on its own copy of the probe, since branding rewrites the executable. After
// SetUp the folder holds three files: the probe, a.png and b.png. The counts of folder entries at
// the end of several tests build on that, so a file added in SetUp changes them all.
class ToolsFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        probe_ = dir_.Path(ExecutableName("probe"));
        std::filesystem::copy_file(FsPath(ToolPath("resource_probe")), FsPath(probe_));
        WriteAll(dir_.Path("a.png"), MakePng(1));
        WriteAll(dir_.Path("b.png"), MakePng(2));
    }
    RunResult Tool(const std::string& tool, std::vector<std::string> args)
    {
        // The tool is named by its full path beside the test binary. The result goes back
        // unchecked, because many tests expect a failure.
        args.insert(args.begin(), ToolPath(tool));
        return RunProgram(args);
    }
    TempDir dir_;
    std::string probe_;
};

} // namespace

TEST_F(ToolsFixture, BrandedExecutableRunsAndReadsItsOwnSettings)
{
    // An executable without settings must fail by itself, with the reason on stderr as well as in
    // the exit code.
    RunResult unbranded = RunProgram({probe_, "settings"});
    EXPECT_EQ(unbranded.exitCode, 1);
    EXPECT_NE(unbranded.err.find("No settings. Please use Brandsmith.exe"), std::string::npos);

    ASSERT_EQ(Tool("brandsmith", {probe_, "--base-address", "http://127.0.0.1/g/", "--game-path", "bin\\G.exe",
                                  "--shortcut", "Игра"}).exitCode, 0);
    RunResult r = RunProgram({probe_, "settings"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // No --reserved was given, so the output opens with an empty line.
    EXPECT_EQ(r.out, "\nhttp://127.0.0.1/g/\nИгра\nbin\\G.exe\n0\n0\n0000000000000000\n");
}

TEST_F(ToolsFixture, RebrandingNeverGrowsTheExecutable)
{
    std::vector<std::string> args = {probe_, "--base-address", "http://h/", "--game-path", "g", "--image-pack",
                                      dir_.Path("pack")};
    // args already names the pack, but the file has to exist before brandsmith is run with it.
    ASSERT_EQ(Tool("packsmith", {"build", dir_.Path("pack"), "-1=" + dir_.Path("a.png")}).exitCode, 0);
    ASSERT_EQ(Tool("brandsmith", args).exitCode, 0);
    const std::string once = ReadAll(probe_);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(Tool("brandsmith", args).exitCode, 0);
    // Three more runs with the same arguments must leave the same bytes, so the old settings and
    // pack are replaced and not added to.
    EXPECT_EQ(ReadAll(probe_), once);
#ifndef _WIN32 // Windows runs a file by its name, and has no mode bits to lose
    struct stat st {};
    ::stat(probe_.c_str(), &st);
    // Branding must keep the owner's execute permission, or the run below could not start the
    // file.
    EXPECT_TRUE(st.st_mode & S_IXUSR);
#endif
    EXPECT_EQ(RunProgram({probe_, "pack"}).out, "1\n");
}

TEST_F(ToolsFixture, RunningExecutableKeepsRunningWhileRebranded)
{
    ASSERT_EQ(Tool("brandsmith", {probe_, "--base-address", "http://old/", "--game-path", "g"}).exitCode, 0);
    // The probe starts while its file holds the old settings and then waits for a line on stdin,
    // so the rebranding below happens while it runs.
    Child running({probe_, "wait-settings"});
    const std::vector<std::string> rebrand = {probe_, "--base-address", "http://new/", "--game-path", "g"};
#ifdef _WIN32
    // Windows keeps the file of a running program from being replaced: the
    // operator hears so, and the file stays as it was until the program ends.
    const std::string before = ReadAll(probe_);
    RunResult refused = Tool("brandsmith", rebrand);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("nothing was written"), std::string::npos) << refused.err;
    EXPECT_TRUE(ReadAll(probe_) == before);
#else
    ASSERT_EQ(Tool("brandsmith", rebrand).exitCode, 0);
#endif
    // Sent only after the rebranding. Where that succeeded, the path already names the new file,
    // and the probe must still report the old address.
    running.WriteLine("go");
    RunResult r = running.Wait();
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("http://old/"), std::string::npos) << r.out; // it reads the file it runs
#ifdef _WIN32
    // The program has ended, so the command refused above goes through now, and the check that
    // follows holds on both systems.
    ASSERT_EQ(Tool("brandsmith", rebrand).exitCode, 0);
#endif
    EXPECT_NE(RunProgram({probe_, "settings"}).out.find("http://new/"), std::string::npos);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(FsPath(dir_.Path())), {}), 3); // nothing left behind
}

// Paths as an operator gives them: a folder named beyond ASCII and, on Windows,
// "\" between folders. The tools' working files go beside their targets.
TEST_F(ToolsFixture, PathsAsTheSystemWritesThem)
{
    const std::string folder = dir_.Path("Spiel Grüße 名前");
    // MakeFolder returns an error value, so false means the folder was made.
    ASSERT_FALSE(MakeFolder(folder));
    auto native = [](std::string path) {
#ifdef _WIN32
        std::replace(path.begin(), path.end(), '/', '\\');
#endif
        return path;
    };
    const std::string exe = native(folder + "/" + ExecutableName("probe")), pack = native(folder + "/skin.pack");
    std::filesystem::copy_file(FsPath(probe_), FsPath(exe));
    RunResult r = Tool("packsmith", {"build", pack, "-1=" + native(dir_.Path("a.png"))});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = Tool("brandsmith", {exe, "--base-address", "http://h/", "--game-path", "g", "--image-pack", pack});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = RunProgram({exe, "pack"});
    EXPECT_EQ(r.out, "1\n") << r.err;
    r = Tool("packsmith", {"extract", pack, "-1", native(folder + "/out.png")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Extracting must give back the very bytes that were packed, not a picture encoded anew.
    EXPECT_EQ(ReadAll(native(folder + "/out.png")), MakePng(1));
    // The three entries are the probe, skin.pack and out.png. The folder above has its three files
    // from SetUp and this folder, which makes four. A working file left beside a target would
    // raise one of the counts.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(FsPath(folder)), {}), 3);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(FsPath(dir_.Path())), {}), 4);
}

TEST_F(ToolsFixture, BrandsmithChangesNothingWhenItFails)
{
    // The probe is branded once before the failures, so they are also shown to keep settings that
    // are already there.
    ASSERT_EQ(Tool("brandsmith", {probe_, "--base-address", "http://h/", "--game-path", "g"}).exitCode, 0);
    const std::string before = ReadAll(probe_);
    WriteAll(dir_.Path("bad.pack"), "not a pack at all, far too plain");
    // Code 2 stands for options that are missing, unknown, in conflict or given too often, and for
    // a bad channel name. Code 1 stands for other values and files that are refused. The game path
    // of 70000 characters fails because a field's count has 16 bits and ends at 65535. The three
    // equal keys show that the limit goes by the number of options, not of different keys.
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string message;
    } cases[] = {
        {{probe_, "--base-address", "http://h", "--game-path", "g"}, 1, "must end with \"/\""},
        {{probe_, "--base-address", "", "--game-path", "g"}, 1, "must end with \"/\""},
        {{probe_, "--game-path", "g"}, 2, "--base-address is required"},
        {{probe_, "--base-address", "http://h/"}, 2, "--game-path is required"},
        {{probe_, "--base-address", "http://h/", "--game-path", "g", "--image-pack", dir_.Path("bad.pack")}, 1,
         "not a sound image pack"},
        {{probe_, "--base-address", "http://h/", "--game-path", "g", "--image-pack", dir_.Path("none")}, 1,
         SysError{2}.Message()}, // ENOENT and ERROR_FILE_NOT_FOUND alike
        {{probe_, "--base-address", "http://h/", "--game-path", "g", "--colour"}, 2, "unknown option"},
#ifndef _WIN32 // a Windows command line holds at most 32,767 characters
        {{probe_, "--base-address", "http://h/", "--game-path", std::string(70000, 'g')}, 1, "65535"},
#endif
        {{probe_, "--show", "--no-shortcut"}, 2, "--show takes no other option"},
        {{probe_, "--base-address", "http://h/", "--game-path", "g", "--public-key", "c2hvcnQ="}, 1,
         "is not a public key"},
        {{probe_, "--base-address", "http://h/", "--game-path", "g", "--public-key", std::string(44, 'A'),
          "--public-key", std::string(44, 'A'), "--public-key", std::string(44, 'A')},
         2, "at most twice"},
        {{probe_, "--base-address", "http://h/", "--game-path", "g", "--channel", "../beta"}, 2, "--channel takes a name"},
    };
    for (const auto& c : cases) {
        RunResult r = Tool("brandsmith", c.args);
        EXPECT_EQ(r.exitCode, c.code) << c.message << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.message << ": " << r.err;
        EXPECT_TRUE(ReadAll(probe_) == before) << c.message; // a diff of two executables helps nobody
    }
    // The four entries are the three files of SetUp and bad.pack.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(FsPath(dir_.Path())), {}), 4); // nothing left behind
}

TEST_F(ToolsFixture, BrandsmithShowsWhatTheExecutableCarries)
{
    ASSERT_EQ(Tool("packsmith", {"build", dir_.Path("pack"), "-1=" + dir_.Path("a.png"), "50=" + dir_.Path("b.png")})
                  .exitCode, 0);
    ASSERT_EQ(Tool("brandsmith", {probe_, "--base-address", "http://h/", "--game-path", "bin/g", "--no-shortcut",
                                  "--reserved", "ρ", "--image-pack", dir_.Path("pack")}).exitCode, 0);
    RunResult r = Tool("brandsmith", {probe_, "--show"});
    EXPECT_EQ(r.exitCode, 0);
    // Each line is looked up by itself, so their order is left open here. Options not given show
    // what is stored for them: an empty shortcut and a spare of "0".
    for (const char* line : {"reserved: \"ρ\"", "base address: \"http://h/\"", "shortcut: \"\"",
                             "no shortcut: \"1\" (true)", "spare: \"0\" (false)", "game path: \"bin/g\"",
                             "image pack: 2 image(s): -1, 50"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;

    EXPECT_NE(r.out.find("public keys: none"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("channel: default"), std::string::npos) << r.out;

    // The operator's channel.
    ASSERT_EQ(Tool("brandsmith", {probe_, "--base-address", "http://h/", "--game-path", "bin/g", "--channel", "beta"})
                  .exitCode, 0);
    r = Tool("brandsmith", {probe_, "--show"});
    EXPECT_NE(r.out.find("channel: beta\n"), std::string::npos) << r.out;

    // Two keys while rotating; the six fields read as before.
    const std::string oldKey = "ssru6844mvKu5EwZshxDmvRPvy/5TlDIERbcfWfGow8=";
    const std::string newKey = "11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=";
    ASSERT_EQ(Tool("brandsmith", {probe_, "--base-address", "http://h/", "--game-path", "bin/g", "--public-key", oldKey,
                                  "--public-key", newKey}).exitCode, 0);
    r = Tool("brandsmith", {probe_, "--show"});
    // One search text for three lines also fixes their order: the keys come right after the game
    // path, in the order of the command line.
    EXPECT_NE(r.out.find("game path: \"bin/g\"\npublic key: " + oldKey + "\npublic key: " + newKey + "\n"),
              std::string::npos) << r.out;

    // A PNG carries no settings. brandsmith reports that on stdout and still ends with 1, so a
    // script can tell it from a branded file.
    RunResult none = Tool("brandsmith", {dir_.Path("a.png"), "--show"});
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_NE(none.out.find("settings: none"), std::string::npos);
}

TEST_F(ToolsFixture, DamagedOrMissingPackEndsTheExecutableWithStatusOne)
{
    EXPECT_EQ(RunProgram({probe_, "pack"}).exitCode, 1); // no pack
    // brandsmith refuses a damaged pack, so WriteResources puts this one into the executable
    // directly. One flipped bit in the fourth byte must be enough for the probe to refuse the pack
    // when it loads it.
    std::string pack = BuildPngPack({{-1, MakePng(1)}});
    pack[3] ^= 1;
    std::string error;
    ASSERT_TRUE(WriteResources(probe_, {{RT_RCDATA, ResName(PngPackResourceId), pack}}, &error)) << error;
    EXPECT_EQ(RunProgram({probe_, "pack"}).exitCode, 1);
}

TEST_F(ToolsFixture, PacksmithBuildListExtract)
{
    const std::string pack = dir_.Path("skin.pack");
    // A third seed gives a third picture, so an extraction that returns the wrong one of the three
    // is noticed.
    WriteAll(dir_.Path("c.png"), MakePng(3));
    ASSERT_EQ(Tool("packsmith", {"build", pack, "-1=" + dir_.Path("a.png"), "150=" + dir_.Path("b.png"),
                                 "-1@2x=" + dir_.Path("c.png")})
                  .exitCode,
              0);
    RunResult list = Tool("packsmith", {"list", pack});
    EXPECT_EQ(list.exitCode, 0);
    // The picture for high-DPI screens comes first, so that the form's own size is stored last.
    const std::string aSize = std::to_string(MakePng(1).size()), cSize = std::to_string(MakePng(3).size());
    // After the id and the scale come the offset and the size. MakePng(3) has 81 bytes, so the 2x
    // picture lies at 0 with size 81, and the 1x picture of the same id starts at 81.
    EXPECT_NE(list.out.find("-1           2x      0            " + cSize), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("-1           1x      " + cSize), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("150          1x      "), std::string::npos) << list.out;

    // The extractions share one out.png, so each must replace what the one before it wrote.
    ASSERT_EQ(Tool("packsmith", {"extract", pack, "150", dir_.Path("out.png")}).exitCode, 0);
    EXPECT_EQ(ReadAll(dir_.Path("out.png")), MakePng(2));
    ASSERT_EQ(Tool("packsmith", {"extract", pack, "-1@2x", dir_.Path("out.png")}).exitCode, 0);
    EXPECT_EQ(ReadAll(dir_.Path("out.png")), MakePng(3));
    ASSERT_EQ(Tool("packsmith", {"extract", pack, "-1", dir_.Path("out.png")}).exitCode, 0);
    EXPECT_EQ(ReadAll(dir_.Path("out.png")), MakePng(1));
    // Id 150 is in the pack at 1x only. Asking for another scale is an error and does not fall
    // back to the picture that is there.
    RunResult none = Tool("packsmith", {"extract", pack, "150@1.5x", dir_.Path("out.png")});
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_NE(none.err.find("no picture of that id drawn at 1.5x"), std::string::npos) << none.err;
}

TEST_F(ToolsFixture, PacksmithChangesNothingWhenItFails)
{
    const std::string pack = dir_.Path("skin.pack");
    // The text is a marker that is compared after each case. As it is no pack, it also serves the
    // list and extract cases that must refuse it.
    WriteAll(pack, "previous");
    // A whole PNG with one byte after its end, which must be refused and not cut off.
    WriteAll(dir_.Path("tail.png"), MakePng(1) + "x");
    // 2x and 2.0x are the same scale, so that pair counts as given twice. A scale needs its x and
    // must be above zero. The id 4294967296 is 2 to the power of 32, one more than 32 bits can
    // hold. Code 2 is for a command line that cannot be understood, code 1 for files, packs and
    // repeated pictures that are refused.
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string message;
    } cases[] = {
        {{"build", pack, "1=" + probe_}, 1, "not a PNG datastream"},
        {{"build", pack, "1=" + dir_.Path("tail.png")}, 1, "bytes follow"},
        {{"build", pack, "1=" + dir_.Path("a.png"), "1=" + dir_.Path("b.png")}, 1, "given twice"},
        {{"build", pack, "x=" + dir_.Path("a.png")}, 2, "expected ID=PNG"},
        {{"build", pack, "1@2x=" + dir_.Path("a.png"), "1@2.0x=" + dir_.Path("b.png")}, 1, "given twice"},
        {{"build", pack, "1@2=" + dir_.Path("a.png")}, 2, "expected ID=PNG"},
        {{"build", pack, "1@0x=" + dir_.Path("a.png")}, 2, "expected ID=PNG"},
        {{"build", pack, "1@-2x=" + dir_.Path("a.png")}, 2, "expected ID=PNG"},
        {{"build", pack, "4294967296=" + dir_.Path("a.png")}, 2, "expected ID=PNG"},
        {{"build", pack, "1=" + dir_.Path("missing.png")}, 1, "missing.png"},
        {{"build", pack}, 2, "at least one"},
        {{"list", pack}, 1, "not a sound image pack"},
        {{"extract", pack, "1", dir_.Path("out.png")}, 1, "not a sound image pack"},
        {{"frobnicate"}, 2, "unknown command"},
    };
    for (const auto& c : cases) {
        RunResult r = Tool("packsmith", c.args);
        EXPECT_EQ(r.exitCode, c.code) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(ReadAll(pack), "previous");
    }
    // With a valid picture the same path can be written, so the marker stayed because of the
    // failures and not because the file could not be replaced.
    ASSERT_EQ(Tool("packsmith", {"build", pack, "1=" + dir_.Path("a.png")}).exitCode, 0);
    RunResult r = Tool("packsmith", {"extract", pack, "2", dir_.Path("out.png")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("No such image!"), std::string::npos);
    // The id is looked up before the output is made: a failed extraction must not leave even an
    // empty file.
    EXPECT_FALSE(std::filesystem::exists(FsPath(dir_.Path("out.png"))));
    // The five entries are the three files of SetUp, skin.pack and tail.png.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(FsPath(dir_.Path())), {}), 5);
}

TEST(Tools, HelpDescribesUsage)
{
    // Help that was asked for is a success: it goes to stdout with code 0, while the usage errors
    // tested above go to stderr with code 2.
    for (const char* tool : {"brandsmith", "packsmith", "rcappend"}) {
        RunResult r = RunProgram({ToolPath(tool), "--help"});
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_NE(r.out.find("Usage"), std::string::npos) << tool;
    }
}
