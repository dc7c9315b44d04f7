// The sh hand-over script run for real in a scratch folder: it swaps the
// launchers when it can, and leaves a launcher in place when the swap fails.
#include "selfupdate/ShellScript.h"
#include "TestPublish.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// A launcher that only leaves a mark when it starts.
const std::string NewLauncher = "#!/bin/sh\necho started > started\n";

class ShellScriptRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The script waits two seconds for the launcher to end; this `sleep`, found
        // first on its PATH, does not.
        WriteFileBytes(tools / "sleep", "#!/bin/sh\nexit 0\n");
        chmod((tools / "sleep").c_str(), 0755);
        // The process the script ends in place of the launcher.
        launcher = fork();
        if (launcher == 0) {
            pause();
            _exit(0);
        }
        ASSERT_GT(launcher, 0);
    }
    void TearDown() override
    {
        kill(launcher, SIGKILL);
        waitpid(launcher, nullptr, 0);
    }

    // Writes the lines as update.sh in the app folder and runs it with sh there,
    // as the launcher does; returns sh's exit status once it has ended.
    int Run(const std::string& executableName, const std::string& selfPath, bool renameNew)
    {
        std::string text;
        for (const std::string& line : UpdateScriptLines(static_cast<int>(launcher), executableName, selfPath, renameNew))
            text += line + "\n";
        WriteFileBytes(app / UpdateScriptName, text);
        const std::string path = tools.Path() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
        const pid_t sh = fork();
        if (sh == 0) {
            if (chdir(app.Path().c_str()) == 0 && setenv("PATH", path.c_str(), 1) == 0)
                execl("/bin/sh", "sh", UpdateScriptName, static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = -1;
        waitpid(sh, &status, 0);
        return status;
    }

    // The new launcher leaves its mark shortly after the script started it.
    bool Started() const
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!fs::exists(app / "started") && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return fs::exists(app / "started");
    }

    void Place(const std::string& name, const std::string& content)
    {
        WriteFileBytes(app / name, content);
        chmod((app / name).c_str(), 0644);
    }
    // A folder where the new launcher should be: no `mv` can put it over a file.
    void PlaceUnmovable(const std::string& name) { fs::create_directories(app / (name + "/inside")); }

    ScratchFolder app{"shellscript-app"};
    ScratchFolder tools{"shellscript-tools"};
    pid_t launcher = -1;
};

TEST_F(ShellScriptRun, SwapsTheLauncherAndStartsIt)
{
    Place("launcher", "old launcher");
    Place("launcher.new", NewLauncher);
    EXPECT_EQ(Run("launcher", "launcher", true), 0);
    EXPECT_TRUE(Started());
    EXPECT_EQ(ReadFileBytes(app / "launcher"), NewLauncher);
    EXPECT_FALSE(fs::exists(app / "launcher.new"));
    EXPECT_FALSE(fs::exists(app / UpdateScriptName));
    // The script ended the running launcher first.
    int status = 0;
    ASSERT_EQ(waitpid(launcher, &status, 0), launcher);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
}

TEST_F(ShellScriptRun, RenamedLauncherGoesOnceTheNewOneIsInPlace)
{
    // Downloaded straight to its place (another file than the running one).
    Place("my launcher", "old launcher");
    Place("bin/launcher", NewLauncher);
    EXPECT_EQ(Run("my launcher", "bin/launcher", false), 0);
    EXPECT_TRUE(Started());
    EXPECT_FALSE(fs::exists(app / "my launcher"));
    EXPECT_EQ(ReadFileBytes(app / "bin/launcher"), NewLauncher);
    EXPECT_FALSE(fs::exists(app / UpdateScriptName));

    // Beside a ".new" that replaces the published name.
    Place("my launcher", "old launcher");
    Place("launcher", "published launcher");
    Place("launcher.new", NewLauncher);
    EXPECT_EQ(Run("my launcher", "launcher", true), 0);
    EXPECT_FALSE(fs::exists(app / "my launcher"));
    EXPECT_EQ(ReadFileBytes(app / "launcher"), NewLauncher);
}

TEST_F(ShellScriptRun, FailedMoveLeavesTheOldLauncher)
{
    Place("launcher", "old launcher");
    PlaceUnmovable("launcher.new");
    Run("launcher", "launcher", true);
    ASSERT_TRUE(fs::is_regular_file(app / "launcher"));
    EXPECT_EQ(ReadFileBytes(app / "launcher"), "old launcher");
    EXPECT_FALSE(fs::exists(app / UpdateScriptName));
}

TEST_F(ShellScriptRun, FailedMoveKeepsARenamedLauncher)
{
    Place("my launcher", "old launcher");
    Place("launcher", "published launcher");
    PlaceUnmovable("launcher.new");
    Run("my launcher", "launcher", true);
    ASSERT_TRUE(fs::is_regular_file(app / "my launcher"));
    EXPECT_EQ(ReadFileBytes(app / "my launcher"), "old launcher");
    EXPECT_EQ(ReadFileBytes(app / "launcher"), "published launcher");
}

} // namespace
