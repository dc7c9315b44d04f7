// launcher-cli under a seeded random mixture of server faults (dropped
// connections, pauses, cut bodies, error pages, wrong bytes, silent servers) and
// SIGKILLs at random moments. The served tree flips between two versions whenever a run
// completes, so every run has files to replace. After every run each file of the
// folder holds one of its two published contents (or is still missing when it
// never was there), never a mix; a run that reports success has brought the
// folder up to date; and a last run without faults brings the folder to the
// published tree.
//
// The seed is printed; LAUNCHER_CHAOS_SEED=N replays a schedule and
// LAUNCHER_CHAOS_RUNS=N sets how many runs it has (default 16).
#include "ChildProcess.h"
#include "TestPublish.h"
#include "TestServer.h"
#include "Text.h"
#include "install/InstallationFiles.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <set>
#include <thread>

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

constexpr int64_t kLarge = 9'437'185; // declared size that makes an entry travel alone
const std::string kPartial = "\\partial";
const std::string kReceived = "\\received"; // a large entry's bytes, kept for the next run

// One path of the game in both versions.
struct Tracked {
    std::string path;          // on disk, "/" separators
    std::string content[2];    // version 0 and version 1
    bool large = false;
    bool initiallyPresent = true;
};

std::vector<Tracked> GameFiles()
{
    std::vector<Tracked> files;
    files.push_back({"bin/game.exe", {"game executable v0", "game executable v1, a longer build"}});
    for (int i = 1; i <= 10; ++i) {
        std::string a, b;
        for (int k = 0; k < 400 * i; ++k) {
            a += std::to_string(k) + "\n";
            b += std::to_string(k * 7 + i) + "\n";
        }
        files.push_back({"data/maps/map" + std::to_string(i) + ".dat", {a, b}});
    }
    files.push_back({"data/static.dat", {"the same in both", "the same in both"}});
    files.push_back({"media/big1.pak", {RandomBytes(1'500'000, 11), RandomBytes(1'600'000, 12)}, true});
    files.push_back({"media/big2.pak", {RandomBytes(1'200'000, 21), RandomBytes(1'100'000, 22)}, true});
    files.push_back({"new/folder/added.txt", {"added v0", "added v1"}, false, false});
    return files;
}

std::string ManifestPath(std::string path)
{
    for (char& c : path)
        if (c == '/')
            c = '\\';
    return path;
}

void PublishVersion(const std::string& root, const std::vector<Tracked>& files, int version)
{
    std::vector<PublishedFile> published;
    for (const auto& f : files)
        published.push_back({.path = ManifestPath(f.path),
                             .content = f.content[version],
                             .declaredSize = f.large ? kLarge : -1});
    Publish(root, published);
}

uint64_t SeedFromEnvironment()
{
    if (const char* s = std::getenv("LAUNCHER_CHAOS_SEED"))
        return std::strtoull(s, nullptr, 10);
    return std::random_device{}();
}

int RunsFromEnvironment()
{
    const char* s = std::getenv("LAUNCHER_CHAOS_RUNS");
    return s ? std::max(1, std::atoi(s)) : 16;
}

class Chaos {
public:
    Chaos(uint64_t seed, const std::string& served) : rng_(seed), served_(served) {}

    // Up to three faults for the next run, each on a request of the run, each
    // hitting once or twice so that the run can get past it. A server that goes
    // silent holds the launcher for its full time-out (a minute), so only runs
    // that will be killed meet one: the player gave up waiting.
    std::vector<FaultRule> Schedule(const std::vector<Tracked>& files, bool killed)
    {
        std::vector<FaultRule> rules;
        const int count = Pick(0, 3);
        for (int i = 0; i < count; ++i) {
            FaultRule rule;
            std::string object; // the served object a GET rule is about, for wrong bytes
            switch (Pick(0, 3)) {
            case 0: rule.method = "GET"; rule.path = "files.xml"; break;
            case 1: rule.method = "POST"; rule.path = "download.php"; break;
            default: {
                const Tracked& f = files[Pick(0, 1) ? files.size() - 2 : files.size() - 3];
                rule.method = "GET";
                rule.path = f.path + ".bz2";
                object = served_ + rule.path;
            }
            }
            rule.skip = Pick(0, 3) == 0 ? 1 : 0;
            rule.times = Pick(1, 2);
            switch (Pick(0, killed ? 6 : 5)) {
            case 6: // a server that stops sending and holds the connection
                rule.silentAfter = static_cast<uint64_t>(Pick(0, 400'000));
                break;
            case 0: // dropped connection
                rule.closeAfter = static_cast<uint64_t>(Pick(0, 400'000));
                break;
            case 1: // a pause before the answer
                rule.delay = milliseconds(Pick(50, 600));
                break;
            case 2: // a body cut into pieces with pauses between them
                for (int k = Pick(1, 5); k > 0; --k)
                    rule.cuts.push_back(static_cast<uint64_t>(Pick(0, 600'000)));
                rule.pieceDelay = milliseconds(Pick(10, 250));
                break;
            case 3: // an error page
                rule.status = std::vector<int>{404, 500, 502, 503}[Pick(0, 3)];
                break;
            default: // wrong bytes
                WrongBytes(rule, object);
                break;
            }
            rules.push_back(rule);
        }
        return rules;
    }

    int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng_); }

private:
    void WrongBytes(FaultRule& rule, const std::string& object)
    {
        switch (Pick(0, 3)) {
        case 0: // not bzip2 at all
            rule.body = RandomBytes(static_cast<size_t>(Pick(1, 5000)), static_cast<uint32_t>(Pick(0, 1 << 30)));
            break;
        case 1: // a whole bzip2 stream of other content
            rule.body = Bz2Compress("content that no manifest describes");
            break;
        case 2: // bytes after the last stream
            rule.append = "<html>trailing</html>";
            break;
        default: // one byte changed inside a stream
            if (object.empty()) {
                rule.append = "x";
            } else {
                std::string bytes = ReadFileBytes(object);
                size_t at = static_cast<size_t>(Pick(20, static_cast<int>(bytes.size()) - 1));
                bytes[at] = static_cast<char>(bytes[at] ^ 0x5a);
                rule.body = bytes;
            }
        }
    }

    std::mt19937_64 rng_;
    std::string served_;
};

// Checks every file of the folder against the table; returns how many it checked.
// Temporaries are allowed only while a killed run may have left them, and kept
// received bytes only after a run that did not complete: a run that completes
// removes every one.
size_t CheckFolder(const std::string& folder, const std::vector<Tracked>& files, bool temporariesAllowed,
                   bool receivedAllowed, const std::string& when)
{
    std::map<std::string, const Tracked*> byPath;
    for (const auto& f : files)
        byPath[f.path] = &f;
    size_t checked = 0;
    std::set<std::string> seen;
    for (auto& e : fs::recursive_directory_iterator(folder)) {
        if (!e.is_regular_file())
            continue;
        const std::string rel = fs::relative(e.path(), folder).generic_string();
        ++checked;
        // The launcher's own state ("incomplete.dat" marks a folder whose last
        // run did not finish, "installed.dat" what the last complete one installed).
        if (IsLauncherOwnFile(Utf8ToUtf16(rel)))
            continue;
        if (rel.size() > kPartial.size() && rel.ends_with(kPartial)) {
            EXPECT_TRUE(temporariesAllowed) << when << ": temporary left behind: " << rel;
            continue;
        }
        if (rel.size() > kReceived.size() && rel.ends_with(kReceived)) {
            EXPECT_TRUE(receivedAllowed) << when << ": received bytes left behind: " << rel;
            continue;
        }
        auto it = byPath.find(rel);
        if (it == byPath.end()) {
            ADD_FAILURE() << when << ": unexpected file " << rel;
            continue;
        }
        seen.insert(rel);
        const std::string content = ReadFileBytes(e.path().string());
        EXPECT_TRUE(content == it->second->content[0] || content == it->second->content[1])
            << when << ": " << rel << " holds neither version (" << content.size() << " bytes, md5 "
            << Md5Hex(content) << ")";
    }
    for (const auto& f : files)
        EXPECT_TRUE(seen.count(f.path) || !f.initiallyPresent) << when << ": " << f.path << " vanished";
    return checked;
}

// Whether every file of the version is in the folder with that version's content.
bool UpToDate(const std::string& folder, const std::vector<Tracked>& files, int version)
{
    for (const auto& f : files) {
        std::error_code ec;
        if (!fs::is_regular_file(folder + f.path, ec) || ReadFileBytes(folder + f.path) != f.content[version])
            return false;
    }
    return true;
}

TEST(ChaosCli, FilesAreOldOrNewUnderRandomFaultsAndKills)
{
    const uint64_t seed = SeedFromEnvironment();
    const int runs = RunsFromEnvironment();
    std::printf("chaos seed %llu (replay with LAUNCHER_CHAOS_SEED=%llu)\n", static_cast<unsigned long long>(seed),
                static_cast<unsigned long long>(seed));
    std::fflush(stdout);

    ScratchFolder game("chaos-game");
    ScratchFolder served("chaos-served");
    ScratchFolder logs("chaos-logs");
    const std::vector<Tracked> files = GameFiles();
    for (const auto& f : files)
        if (f.initiallyPresent)
            WriteFileBytes(game / f.path, f.content[0]);
    int version = 1;
    PublishVersion(served.Path(), files, version);

    Chaos chaos(seed, served.Path());
    TestServer server(served.Path());
    const std::string output = logs / "run.out";
    auto start = [&] {
        return StartProcess({LAUNCHER_CLI, "--base-address", server.BaseAddress(), "--dir", game.Path(),
                             "--full-check"},
                            output);
    };

    int kills = 0, completed = 0;
    bool killedSinceCompleted = false;
    size_t checked = 0;
    for (int run = 1; run <= runs && !testing::Test::HasFailure(); ++run) {
        server.ClearRules();
        const bool kill = chaos.Pick(0, 1) == 0;
        for (auto& rule : chaos.Schedule(files, kill))
            server.AddRule(rule);
        const milliseconds killAfter(chaos.Pick(0, 700));
        const std::string when = "run " + std::to_string(run) + " (seed " + std::to_string(seed) + ")";

        pid_t pid = start();
        if (kill) {
            std::this_thread::sleep_for(killAfter);
            ::kill(pid, SIGKILL);
        }
        std::optional<int> code = WaitProcess(pid, std::chrono::seconds(60));
        ASSERT_TRUE(code.has_value()) << when << ": launcher-cli did not end within a minute\n" << OutputTail(output, 600);
        const bool killed = *code == -SIGKILL;
        EXPECT_TRUE(*code == 0 || *code == 2 || killed) << when << ": exit " << *code << "\n" << OutputTail(output, 600);
        killedSinceCompleted = killedSinceCompleted || killed;
        if (*code == 0)
            killedSinceCompleted = false;
        checked += CheckFolder(game.Path(), files, killedSinceCompleted, *code != 0, when);
        if (killed) {
            ++kills;
        } else if (*code == 0) {
            // A run that says it is done must have brought every file.
            EXPECT_TRUE(UpToDate(game.Path(), files, version)) << when << ": success reported\n" << OutputTail(output, 600);
            ++completed;
            version = 1 - version;
            PublishVersion(served.Path(), files, version);
        }
    }

    // The last run meets no fault and is not killed.
    server.ClearRules();
    std::optional<int> code = WaitProcess(start(), std::chrono::seconds(60));
    EXPECT_EQ(code, std::optional<int>(0)) << OutputTail(output, 600);
    checked += CheckFolder(game.Path(), files, false, false, "last run (seed " + std::to_string(seed) + ")");
    EXPECT_TRUE(UpToDate(game.Path(), files, version)) << "the last run left the folder behind the published tree";

    std::printf("chaos: %d runs (%d completed, the served tree flipped after each), %zu faults injected, "
                "%d kills survived, %zu files checked\n",
                runs + 1, completed, server.FaultsInjected(), kills, checked);
}

} // namespace
