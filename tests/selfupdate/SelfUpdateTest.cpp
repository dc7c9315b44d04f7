// The launcher replacing its own executable: when it does, what it downloads,
// the hand-over script, refusals, and a real swap of two builds of one program.
#include "SelfUpdatePlatform.h"
#include "selfupdate/BatchScript.h"
#include "selfupdate/ShellScript.h"
#include "trust/Sha256.h"
#include "TestSigning.h"
#include "TransferFixture.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using Strings = std::vector<std::string>;

class SelfUpdate : public TransferFixture {
protected:
    void SetUp() override
    {
        TransferFixture::SetUp();
        fake = SelfUpdatePlatform::Install(platform, folder);
        WriteFile("launcher", "running launcher");
    }
    Strings ScriptLines() const
    {
        Strings lines;
        std::istringstream in(ReadFile("update.sh"));
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    SelfUpdatePlatform* fake = nullptr;
};

TEST_F(SelfUpdate, SameDigestDoesNothing)
{
    PublishedFile self{.path = "launcher", .content = "running launcher"};
    Publish(served.Path(), {{.path = "game", .content = "G"}}, &self);
    EXPECT_EQ(RunUpdate(), std::nullopt);
    EXPECT_EQ(server->Count("GET", "launcher.bz2"), 0u);
    EXPECT_FALSE(Exists("launcher.new"));
    EXPECT_FALSE(Exists("update.sh"));
    EXPECT_TRUE(fake->started.empty());
    EXPECT_EQ(ReadFile("game"), "G");
}

TEST_F(SelfUpdate, NewExecutableBesideItselfThenHandOver)
{
    PublishedFile self{.path = "launcher", .content = "new launcher"};
    Publish(served.Path(), {{.path = "game", .content = "G"}}, &self);
    EXPECT_EQ(RunUpdate(), std::nullopt);

    EXPECT_EQ(ReadFile("launcher.new"), "new launcher");
    EXPECT_EQ(ReadFile("launcher"), "running launcher");
    const std::string pid = std::to_string(getpid());
    EXPECT_EQ(ScriptLines(), (Strings{"#!/bin/sh", "kill " + pid + " 2>/dev/null", "sleep 2",
                                      "if mv -f -- './launcher.new' './launcher'; then", "  chmod +x -- './launcher'",
                                      "  setsid './launcher' </dev/null >/dev/null 2>&1 &", "fi",
                                      "rm -f -- './update.sh'"}));
    EXPECT_EQ(fake->started, (std::vector<Strings>{{"/bin/sh", folder + "update.sh", folder}}));
    EXPECT_TRUE(fake->terminateRequested);
    // The run stops there: no verification, no game file, no closing steps.
    // (The self-update and the first piece of its transfer each show the path.)
    EXPECT_EQ(StatusTexts(),
              (Strings{"Downloading updates list", "", "Downloading launcher", "Downloading launcher"}));
    EXPECT_FALSE(Exists("game"));
    EXPECT_TRUE(ui.log.With("start.enabled=1").empty());
}

// From the manifest's store the new launcher comes by its object's name, and
// from a static host that refuses POST as from any other.
TEST_F(SelfUpdate, NewExecutableFromTheStore)
{
    server->AddRule({.method = "POST", .status = 405});
    PublishedFile self{.path = "launcher", .content = "new launcher"};
    Publish(served.Path(), {{.path = "game", .content = "G"}}, &self, "store/");
    EXPECT_EQ(RunUpdate(), std::nullopt);
    EXPECT_EQ(ReadFile("launcher.new"), "new launcher");
    EXPECT_EQ(server->Count("GET", "store/" + StoreObjectName(Bz2Compress("new launcher"))), 1u);
    EXPECT_EQ(server->Count("GET", "launcher.bz2"), 0u);
    EXPECT_TRUE(fake->terminateRequested);
}

TEST_F(SelfUpdate, OtherPathInASubFolder)
{
    PublishedFile self{.path = "bin\\new launcher", .content = "new launcher"};
    Publish(served.Path(), {}, &self);
    std::filesystem::create_directories(folder + "bin");
    // Left by something else: the launcher came straight into its place, so this
    // file must not be moved over it.
    WriteFile("bin/new launcher.new", "stale, unchecked");
    EXPECT_EQ(RunUpdate(), std::nullopt);

    auto requests = server->Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].target, "/bin/new%20launcher.bz2"); // as every other object, "/" unescaped
    EXPECT_EQ(ReadFile("bin/new launcher"), "new launcher");
    EXPECT_EQ(ScriptLines(), (Strings{"#!/bin/sh", "kill " + std::to_string(getpid()) + " 2>/dev/null", "sleep 2",
                                      "rm -f -- './launcher'", "chmod +x -- './bin/new launcher'",
                                      "setsid './bin/new launcher' </dev/null >/dev/null 2>&1 &",
                                      "rm -f -- './update.sh'"}));
}

// A failed or mismatching download replaces nothing, starts nothing, and the
// run ends with its closing steps.
TEST_F(SelfUpdate, RefusedDownloads)
{
    struct Case {
        const char* name;
        const char* served; // the content the served object unpacks to; nullptr: no object
        Strings boxes;
    } cases[] = {
        {"missing object", nullptr, {"Unable to download...|launcher|error"}},
        // Of the declared size: only the digest tells it apart.
        {"digest differs", "NEW LAUNCHER", {"launcher|Hashes mismatch!|error", "Unable to download...|launcher|error"}},
        {"longer than declared", "evil launcher", {"Unable to download...|launcher|error"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PublishedFile self{.path = "launcher", .content = "new launcher", .storeObject = c.served != nullptr};
        std::filesystem::remove(served / "launcher.bz2");
        Publish(served.Path(), {{.path = "game", .content = "G"}}, &self);
        if (c.served)
            WriteFileBytes(served / "launcher.bz2", Bz2Compress(c.served));

        EXPECT_EQ(RunUpdate(), std::nullopt);
        EXPECT_EQ(Boxes(), c.boxes);
        EXPECT_EQ(StatusTexts().back(), "Could not update files");
        EXPECT_FALSE(Exists("launcher.new"));
        EXPECT_TRUE(Partials().empty());
        EXPECT_FALSE(Exists("update.sh"));
        EXPECT_TRUE(fake->started.empty());
        EXPECT_FALSE(fake->terminateRequested);
        EXPECT_EQ(ui.log.Events().back(), "check.enabled=1");
        EXPECT_FALSE(Exists("game"));
    }
}

// With a public key, a new launcher comes only from a verified manifest and only
// when its bytes have the SHA-256 that manifest names.
TEST_F(SelfUpdate, SignedManifestDecidesTheNewLauncher)
{
    const KeyPair key = NewKeyPair();
    auto run = [&] {
        ui.log.Clear();
        server->ClearRequests();
        return RunWorker(server->BaseAddress(), "", false,
                         [&](TDownloaderThread& w) { w.settings.publicKeys = {PublicKeyText(key.publicKey)}; });
    };
    const PublishedFile self{.path = "launcher", .content = "new launcher"};
    const std::vector<PublishedFile> game{{.path = "game", .content = "G"}};

    // Signed by someone else: refused before the launcher is even asked for.
    PublishSigned(served.Path(), game, NewKeyPair(), 10, Tomorrow(), &self);
    EXPECT_EQ(run(), 2);
    EXPECT_EQ(server->Count("GET", "launcher.bz2"), 0u);

    // Signed, but the bytes served are not the SHA-256 it names (their MD5 is).
    std::string m = PublishSigned(served.Path(), game, key, 11, Tomorrow(), &self);
    const std::string named = Sha256Hex(Sha256Of("new launcher"));
    m.replace(m.find(named), named.size(), Sha256Hex(Sha256Of("another launcher")));
    WriteSigned(served.Path(), m, key);
    EXPECT_EQ(run(), std::nullopt);
    EXPECT_EQ(Boxes(), (Strings{"launcher|Hashes mismatch!|error", "Unable to download...|launcher|error"}));
    EXPECT_FALSE(Exists("launcher.new"));
    EXPECT_TRUE(fake->started.empty());

    PublishSigned(served.Path(), game, key, 12, Tomorrow(), &self);
    EXPECT_EQ(run(), std::nullopt);
    EXPECT_EQ(ReadFile("launcher.new"), "new launcher");
    EXPECT_EQ(fake->started.size(), 1u);
    EXPECT_TRUE(fake->terminateRequested);
}

// Runs `sh -c command` and returns what it printed.
std::string ShellOutput(const std::string& command)
{
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string out;
    char buf[256];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        out.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    return out;
}

TEST(UpdateScript, EveryNameIsTakenLiterally)
{
    const char* names[] = {"it's", "a$b", "$(touch pwned)", "`id`", "new\nline", "semi;colon & x", "-rf",
                           "back\\slash", "\"quoted\"", "*", "tab\there"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        Strings lines = UpdateScriptLines(1, name, name, true);
        ASSERT_EQ(lines.size(), 8u);
        // The chmod line names the file once; printing in its place shows what sh makes of it.
        const std::string chmod = "  chmod +x -- ";
        ASSERT_EQ(lines[4].rfind(chmod, 0), 0u);
        EXPECT_EQ(ShellOutput("printf %s " + lines[4].substr(chmod.size())), std::string("./") + name);
    }
}

// A real executable updates itself to a second build of itself, which starts,
// finds itself current and brings the game folder up to date.
TEST(SelfUpdateEndToEnd, SwapsAndStartsTheNewBuild)
{
    ScratchFolder app("selfupdate-app");
    ScratchFolder served("selfupdate-served");
    TestServer server(served.Path());
    const std::string v2 = ReadFileBytes(PROBE_V2);
    WriteFileBytes(app / "probe-launcher", ReadFileBytes(PROBE_V1));
    chmod((app / "probe-launcher").c_str(), 0755);
    WriteFileBytes(app / "probe.cfg", server.BaseAddress() + "\n");
    PublishedFile self{.path = "probe-launcher", .content = v2};
    Publish(served.Path(), {{.path = "game.txt", .content = "G"}}, &self);

    pid_t old = fork();
    if (old == 0) {
        if (chdir(app.Path().c_str()) == 0)
            execl((app / "probe-launcher").c_str(), "probe-launcher", static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(old, 0);
    int status = 0;
    ASSERT_EQ(waitpid(old, &status, 0), old);
    // It ended by itself or by the script's kill.
    EXPECT_TRUE((WIFEXITED(status) && WEXITSTATUS(status) == 0) || (WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM));
    EXPECT_EQ(kill(old, 0), -1);

    // The script sleeps about two seconds before the swap; wait generously.
    namespace fs = std::filesystem;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while ((!fs::exists(app / "marker-2") || fs::exists(app / "update.sh")) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));

    ASSERT_TRUE(fs::exists(app / "marker-2"));
    EXPECT_EQ(ReadFileBytes(app / "marker-2"), "tag=6 handover=0\n");
    EXPECT_EQ(ReadFileBytes(app / "probe-launcher"), v2);
    EXPECT_FALSE(fs::exists(app / "probe-launcher.new"));
    EXPECT_FALSE(fs::exists(app / "update.sh"));
    EXPECT_EQ(ReadFileBytes(app / "game.txt"), "G");
    // The new build downloaded nothing of itself: it was current.
    EXPECT_EQ(server.Count("GET", "probe-launcher.bz2"), 1u);
}

} // namespace
