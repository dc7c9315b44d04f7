// launcher-cli as a script sees it: its output, its files and its exit code,
// against a published folder served on loopback.
#include "TestPublish.h"
#include "TestServer.h"

#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {
struct CliResult {
    int code = -1;
    std::string out, err;
};

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

class Cli : public ::testing::Test {
protected:
    // Runs the real program in a child process and gathers what a script would see. Both output
    // streams go to files, not pipes, so the child cannot stall on a full pipe while the parent
    // sits in waitpid. The files are truncated on each call, so a second run in one test shows its
    // own output alone.
    CliResult RunCli(std::vector<std::string> args)
    {
        const std::string outFile = scratch / "stdout", errFile = scratch / "stderr";
        pid_t pid = fork();
        if (pid == 0) {
            int o = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int e = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(o, 1);
            dup2(e, 2);
            // execv wants writable pointers ending in a null one. The pointers lead into args,
            // which this call owns by value, so they stay valid until the new program takes over.
            std::vector<char*> argv{const_cast<char*>(LAUNCHER_CLI)};
            for (auto& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(LAUNCHER_CLI, argv.data());
            // Reached only when execv fails. _exit skips the exit handlers and buffered output
            // copied from the test process, and 127 differs from the codes the tests expect (0, 1
            // and 2).
            _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        CliResult r;
        // A child ended by a signal has no exit status; -1 cannot be mistaken for one, since those
        // run from 0 to 255.
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.out = ReadFileBytes(outFile);
        r.err = ReadFileBytes(errFile);
        return r;
    }
    std::vector<std::string> Base() { return {"--dir", game.Path(), "--base-address", server.BaseAddress()}; }

    ScratchFolder scratch{"cli-scratch"};
    ScratchFolder served{"cli-served"};
    ScratchFolder game{"cli-game"};
    // Declared after served because members are built in that order and this one needs the
    // folder's path.
    TestServer server{served.Path()};
};
} // namespace

TEST_F(Cli, FreshInstallThenUpToDateRerun)
{
    std::vector<PublishedFile> files = {{"a.txt", "alpha"}, {"sub dir\\żółw.txt", "turtle"}};
    // The bits of a double. After the run data.dat holds the same eight bytes, lowest first: 22 FF
    // 1A 42 and so on up to 41.
    files[1].timestamp = 0x41DAC84F421AFF22ull;
    PublishedFile self{"launcher", "new launcher"};
    Publish(served.Path(), files, &self);

    CliResult first = RunCli(Base());
    EXPECT_EQ(first.code, 0) << first.err;
    EXPECT_EQ(Lines(first.out),
              (std::vector<std::string>{"Downloading updates list", "",
                                        "Not replacing the launcher's own entry \"launcher\": launcher-cli never "
                                        "replaces itself",
                                        "Checking files, please wait...", "", "Downloading a.txt",
                                        "Downloading sub dir\\żółw.txt", "Download complete, You may start the game"}));
    EXPECT_EQ(first.err, "");
    EXPECT_EQ(ReadFileBytes(game / "a.txt"), "alpha");
    // The manifest's backslash has become a folder level on disk.
    EXPECT_EQ(ReadFileBytes(game / "sub dir/żółw.txt"), "turtle");
    EXPECT_EQ(ReadFileBytes(game / "data.dat"), std::string("\x22\xFF\x1A\x42\x4F\xC8\xDA\x41", 8));
    EXPECT_FALSE(std::filesystem::exists(game / "launcher"));
    EXPECT_FALSE(std::filesystem::exists(game / "launcher.new"));

    // Forgets the first run's requests, so the count below is the second run's alone.
    server.ClearRequests();
    CliResult second = RunCli(Base());
    EXPECT_EQ(second.code, 0) << second.err;
    EXPECT_EQ(Lines(second.out).back(), "All files are up to date, You may start the game");
    EXPECT_EQ(server.Requests().size(), 1u); // the manifest alone

    // A full check finds a changed file although its time stamp is old.
    WriteFileBytes(game / "a.txt", "changed");
    CliResult full = RunCli([&] {
        auto a = Base();
        a.push_back("--full-check");
        return a;
    }());
    EXPECT_EQ(full.code, 0) << full.err;
    EXPECT_EQ(ReadFileBytes(game / "a.txt"), "alpha");
}

TEST_F(Cli, ExitCodes)
{
    Publish(served.Path(), {{"a.txt", "alpha"}});
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int code;
        std::string errStart; // what standard error starts with
    } cases[] = {
        {"no base address", {"--dir", game.Path()}, 1, "launcher-cli: no base address"},
        {"no slash", {"--dir", game.Path(), "--base-address", "http://127.0.0.1:1"}, 1,
         "Error\nAddress is not ending with \"/\"! (Did you use Brandsmith?)\n"},
        {"unknown option", {"--frobnicate"}, 1, "launcher-cli: unknown argument: --frobnicate"},
        {"missing folder", {"--dir", game / "nope", "--base-address", "http://127.0.0.1:1/"}, 1,
         "launcher-cli: cannot enter"},
        {"unreachable", {"--dir", game.Path(), "--base-address", "http://127.0.0.1:1/"}, 2,
         "Unable to download...\n\n"},
        {"help", {"--help"}, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CliResult r = RunCli(c.args);
        EXPECT_EQ(r.code, c.code) << r.err;
        // Compares the beginning only. An empty errStart matches whatever was written, so the help
        // case makes no claim about standard error.
        EXPECT_EQ(r.err.substr(0, c.errStart.size()), c.errStart);
    }
    EXPECT_NE(RunCli({"--help"}).out.find("Exit codes"), std::string::npos);
}

TEST_F(Cli, ManifestThatIsNoManifestGivesTwo)
{
    FaultRule rule;
    rule.path = "files.xml";
    rule.status = 404;
    server.AddRule(rule);
    CliResult r = RunCli(Base());
    EXPECT_EQ(r.code, 2);
    // An error page is not read as a manifest: the run fails as when none came.
    EXPECT_EQ(r.err.rfind("Unable to download...\n", 0), 0u) << r.err;
}

TEST_F(Cli, FailedFetchGivesTwoAndKeepsDataFile)
{
    PublishedFile missing{"gone.txt", "x"};
    // The manifest lists the file but the server has no object for it, so the run gets past the
    // manifest and fails at the fetch. Were the time stamp stored anyway, a later quick check
    // could pass over files that are still out of date.
    missing.storeObject = false;
    missing.timestamp = 0x41DAC84F421AFF22ull;
    Publish(served.Path(), {missing});
    CliResult r = RunCli(Base());
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("Unable to download..."), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(game / "data.dat"));
}
