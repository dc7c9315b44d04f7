// A seeded campaign of releases against one installation: rounds of publish,
// rollback, a switch of channel and a staged rollout widened or narrowed, each
// followed by a launcher-cli run that is killed at a moment drawn from the seed
// (as it writes its mark, while an object of the manifest it follows is on its
// way, or as it removes what the publisher dropped) or left to finish, then by
// a plain run. After every run:
// - exit 0 means the folder holds exactly the entries of the manifest the
//   installation follows (by digest), nothing else but the launcher's own files;
// - a folder the last run left without its mark is exactly what the install
//   record names, so offline play is never offered on a mixed folder;
// - the plain run exits 0 and reaches the followed manifest.
//
// The seed is printed; LAUNCHER_CAMPAIGN_SEED=N replays a campaign and
// LAUNCHER_CAMPAIGN_ROUNDS=N sets its length (default 6). Which object stalls
// and which kill comes follow from the seed; a kill waits for its event, never
// for a time.
#include "ChildProcess.h"
#include "TestPublish.h"
#include "TestServer.h"
#include "install/InstallationFiles.h"
#include "manifest/Manifest.h"
#include "manifest/ManifestWriter.h"
#include "Text.h"
#include "trust/Sha256.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using Tree = std::map<std::string, std::string>;  // path ("/" separators) -> content
using Digests = std::map<std::string, std::string>; // path -> MD5 in hex

constexpr int InstallationNumber = 5000; // takes a rollout of more than 50 percent

uint64_t FromEnvironment(const char* name, uint64_t otherwise)
{
    const char* s = std::getenv(name);
    return s ? std::strtoull(s, nullptr, 10) : otherwise;
}

std::string Md5HexOf(const Digest& d)
{
    std::string hex;
    AppendHash(hex, d);
    return hex;
}

// The entries of a manifest text by path, and the store objects it names.
struct Followed {
    Digests entries;
    std::map<std::string, std::vector<std::string>> objects; // by path: served paths of its object, pack and patches
};

Followed ReadFollowed(const std::string& text)
{
    FileSet entries;
    File self;
    std::string store;
    PackList packs;
    Followed f;
    EXPECT_TRUE(ReadManifest(text, entries, self, nullptr, &store, nullptr, &packs).ok);
    auto objectPath = [&](const Sha256Digest& object) {
        const std::string hex = Sha256Hex(object);
        return store + hex.substr(0, 2) + "/" + hex;
    };
    for (const File& e : entries) {
        std::string path = Utf16ToUtf8(e.path);
        std::replace(path.begin(), path.end(), '\\', '/');
        f.entries[path] = Md5HexOf(e.hash);
        if (e.object)
            f.objects[path].push_back(objectPath(*e.object));
        if (e.packed)
            f.objects[path].push_back(objectPath(packs.at(e.packed->pack).object));
        for (const PatchRef& p : e.patches)
            if (p.object)
                f.objects[path].push_back(objectPath(*p.object));
    }
    return f;
}

// What the folder holds apart from the launcher's own files beside data.dat,
// which lies at the top here.
Digests FolderDigests(const std::string& folder)
{
    Digests found;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        if (!e.is_regular_file())
            continue;
        const std::string rel = fs::relative(e.path(), folder).generic_string();
        if (rel.find('/') == std::string::npos && IsLauncherOwnFile(Utf8ToUtf16(rel)))
            continue;
        found[rel] = Md5Hex(ReadFileBytes(e.path()));
    }
    return found;
}

// Every difference between the folder and what it should hold, one a line.
std::string Differences(const Digests& expected, const Digests& found)
{
    std::string out;
    for (const auto& [path, md5] : expected) {
        const auto it = found.find(path);
        if (it == found.end())
            out += "  missing " + path + "\n";
        else if (it->second != md5)
            out += "  other content in " + path + "\n";
    }
    for (const auto& [path, md5] : found)
        if (!expected.count(path))
            out += "  extra file " + path + "\n";
    return out;
}

// "installed.dat": the manifest's SHA-256, then "MD5 path" a line.
Digests RecordedDigests(const std::string& path)
{
    Digests d;
    std::istringstream in(ReadFileBytes(path));
    std::string line;
    for (int i = 0; std::getline(in, line); ++i) {
        if (i < 2 || line.size() < 34)
            continue;
        std::string rel = line.substr(33);
        std::replace(rel.begin(), rel.end(), '\\', '/');
        d[rel] = line.substr(0, 32);
    }
    return d;
}

enum class Kill { None, AtMark, AtObject, AtRemoval };
const char* const KillNames[] = {"left to finish", "at the mark", "during a transfer", "during the removal"};

class Campaign {
public:
    explicit Campaign(uint64_t seed) : rng_(seed)
    {
        defaultTree_ = {{"bin/game.exe", RandomBytes(24'000, Draw())},
                        {"data/a.pak", RandomBytes(40'000, Draw())},
                        {"data/b.txt", Text(200)},
                        {"maps/m1.map", Text(1000)},
                        {"maps/m2.map", Text(1500)},
                        {"readme.txt", Text(300)}};
    }

    int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng_); }

    // The first version, installed whole.
    void Start()
    {
        ASSERT_EQ(PublishTree(defaultTree_, game_.Path(), {}), 0);
        WriteFileBytes(install_ / "rollout.dat", std::to_string(InstallationNumber) + "\n");
        ASSERT_EQ(RunLauncher(Kill::None), 0) << OutputTail(log_);
    }

    // One operator action, drawn; returns what it did.
    std::string Operate()
    {
        switch (Pick(0, 4)) {
        case 0:
            Mutate(defaultTree_);
            return PublishTree(defaultTree_, game_.Path(), {}) == 0 ? "publish" : "publish (refused)";
        case 1:
            return Tool({"--rollback", served_.Path()}) == 0 ? "rollback" : "rollback (none left)";
        case 2:
            if (channel_ == "beta") {
                channel_ = "default";
                WriteFileBytes(install_ / "channel.dat", "default\n");
                return "back to the default channel";
            }
            if (betaTree_.empty())
                betaTree_ = defaultTree_;
            Mutate(betaTree_);
            if (PublishTree(betaTree_, beta_.Path(), {"--channel", "beta"}) != 0)
                return "beta publish (refused)";
            channel_ = "beta";
            WriteFileBytes(install_ / "channel.dat", "beta\n");
            return "switch to the beta channel";
        case 3: {
            Mutate(defaultTree_);
            const int percent = Pick(0, 4) * 25;
            return PublishTree(defaultTree_, game_.Path(), {"--rollout", std::to_string(percent)}) == 0
                       ? "rollout to " + std::to_string(percent) + "%"
                       : "rollout (refused)";
        }
        default: {
            // The same rollout, narrowed (or widened): no new content.
            if (!fs::exists(served_ / "rollout.xml"))
                return "nothing (no rollout to narrow)";
            const int percent = Pick(0, 4) * 25;
            return PublishTree(defaultTree_, game_.Path(), {"--rollout", std::to_string(percent)}) == 0
                       ? "rollout narrowed or widened to " + std::to_string(percent) + "%"
                       : "rollout change (refused)";
        }
        }
    }

    // The manifest this installation follows now: its channel's, or the
    // rollout's when its number lies within the share.
    Followed FollowedNow() const
    {
        if (channel_ == "beta")
            return ReadFollowed(ReadFileBytes(served_ / "channels/beta/files.xml"));
        const std::string text = ReadFileBytes(served_ / "files.xml");
        FileSet entries;
        File self;
        ManifestRollout rollout;
        ReadManifest(text, entries, self, nullptr, nullptr, &rollout);
        if (rollout.Offered() && InstallationNumber < rollout.percent * 100)
            return ReadFollowed(ReadFileBytes(served_ / rollout.manifest));
        return ReadFollowed(text);
    }

    // A run of launcher-cli, killed at its event when there is one; its exit
    // code, or minus SIGKILL when the kill came first.
    int RunLauncher(Kill kill)
    {
        server_.ClearRules();
        server_.ClearRequests();
        const Followed followed = FollowedNow();
        const Digests before = FolderDigests(install_.Path());
        // The entries the run fetches: those the folder lacks or holds with
        // another content. One of them stalls, whichever of its objects (a patch
        // or the whole) the run asks for.
        std::vector<std::string> wanted;
        for (const auto& [path, md5] : followed.entries) {
            const auto it = before.find(path);
            if (it == before.end() || it->second != md5)
                wanted.push_back(path);
        }
        std::set<std::string> stalled;
        if (kill == Kill::AtObject && !wanted.empty()) {
            const std::string& path = wanted[static_cast<size_t>(Pick(0, static_cast<int>(wanted.size()) - 1))];
            const auto silentAfter = static_cast<uint64_t>(Pick(0, 3000));
            for (const std::string& object : followed.objects.at(path)) {
                stalled.insert(object);
                server_.AddRule({.method = "GET", .path = object, .times = 1, .silentAfter = silentAfter});
            }
        }
        std::vector<std::string> dropped;
        for (const auto& [path, md5] : before)
            if (!followed.entries.count(path))
                dropped.push_back(path);
        auto happened = [&] {
            switch (kill) {
            case Kill::None:
                return false;
            case Kill::AtMark:
                return fs::exists(install_ / "incomplete.dat");
            case Kill::AtObject:
                for (const RecordedRequest& r : server_.Requests())
                    if (stalled.count(r.path))
                        return true;
                return false;
            case Kill::AtRemoval:
                for (const std::string& path : dropped)
                    if (!fs::exists(install_ / path))
                        return true;
                return false;
            }
            return false;
        };
        const pid_t pid = StartProcess(
            {LAUNCHER_CLI, "--base-address", server_.BaseAddress(), "--dir", install_.Path()}, log_);
        for (;;) {
            if (const std::optional<int> code = EndedProcess(pid))
                return *code;
            if (happened()) {
                ::kill(pid, SIGKILL);
                return WaitProcess(pid).value_or(-1000);
            }
            // Polled, not timed: the run goes on at its own pace between looks.
            std::this_thread::yield();
        }
    }

    // Empty when the folder holds exactly the followed manifest.
    std::string AgainstFollowed() const
    {
        return Differences(FollowedNow().entries, FolderDigests(install_.Path()));
    }
    // Empty when the folder is not offered as complete, or holds exactly what its record names.
    std::string OfferedAsComplete() const
    {
        if (!fs::exists(install_ / "data.dat") || fs::exists(install_ / "incomplete.dat"))
            return {};
        return Differences(RecordedDigests(install_ / "installed.dat"), FolderDigests(install_.Path()));
    }
    const std::string& Log() const { return log_; }

private:
    uint32_t Draw() { return static_cast<uint32_t>(Pick(0, 1 << 30)); }

    std::string Text(size_t n)
    {
        std::string s;
        while (s.size() < n)
            s += std::to_string(Pick(0, 1 << 20)) + " ";
        return s;
    }

    // One to three changes: a file edited (a few bytes of a large one, so that
    // a patch pays), added or removed.
    void Mutate(Tree& tree)
    {
        for (int n = Pick(1, 3); n > 0; --n) {
            auto it = std::next(tree.begin(), Pick(0, static_cast<int>(tree.size()) - 1));
            switch (Pick(0, 3)) {
            case 0:
            case 1:
                if (it->second.size() > 8000) {
                    for (int k = Pick(1, 4); k > 0; --k)
                        it->second[static_cast<size_t>(Pick(0, static_cast<int>(it->second.size()) - 1))] ^= 0x5a;
                } else {
                    it->second = Text(static_cast<size_t>(Pick(50, 3000)));
                }
                break;
            case 2: {
                const int k = Pick(1, 40);
                const std::string path =
                    k % 3 == 0 ? "new" + std::to_string(k) + "/deep/f.bin" : "data/extra" + std::to_string(k) + ".txt";
                tree[path] = Text(static_cast<size_t>(Pick(10, 2000)));
                break;
            }
            default:
                if (tree.size() > 3)
                    tree.erase(it);
            }
        }
    }

    // The tree written as the game folder, then published into the served folder.
    int PublishTree(const Tree& tree, const std::string& dir, std::vector<std::string> options)
    {
        fs::remove_all(dir);
        for (const auto& [path, content] : tree)
            WriteFileBytes(dir + path, content);
        std::vector<std::string> args{dir, served_.Path(), "--patch-min-size", "4096"};
        args.insert(args.end(), options.begin(), options.end());
        return Tool(args);
    }

    int Tool(std::vector<std::string> args)
    {
        args.insert(args.begin(), {PUBLISH_EXE, "--quiet"});
        const int code = WaitProcess(StartProcess(args, publishLog_)).value_or(-1);
        EXPECT_TRUE(code == 0 || code == 2) << OutputTail(publishLog_);
        return code;
    }

    std::mt19937_64 rng_;
    ScratchFolder game_{"campaign-game"};
    ScratchFolder beta_{"campaign-beta"};
    ScratchFolder served_{"campaign-served"};
    ScratchFolder install_{"campaign-install"};
    ScratchFolder logs_{"campaign-logs"};
    std::string log_ = logs_ / "launcher.out";
    std::string publishLog_ = logs_ / "publish.out";
    TestServer server_{served_.Path()};
    Tree defaultTree_, betaTree_;
    std::string channel_ = "default";
};

TEST(ReleaseCampaignCli, EveryRunEndsOnExactlyOnePublishedVersion)
{
    const uint64_t seed = FromEnvironment("LAUNCHER_CAMPAIGN_SEED", std::random_device{}());
    const int rounds = static_cast<int>(FromEnvironment("LAUNCHER_CAMPAIGN_ROUNDS", 6));
    std::printf("campaign seed %llu (replay with LAUNCHER_CAMPAIGN_SEED=%llu)\n",
                static_cast<unsigned long long>(seed), static_cast<unsigned long long>(seed));
    std::fflush(stdout);

    Campaign campaign(seed);
    campaign.Start();
    ASSERT_FALSE(testing::Test::HasFailure());
    int runs = 1, killed = 0, finished = 0;
    std::map<std::string, int> kills;
    for (int round = 1; round <= rounds && !testing::Test::HasFailure(); ++round) {
        const std::string did = campaign.Operate();
        const auto kill = static_cast<Kill>(campaign.Pick(0, 3));
        const std::string when = "seed " + std::to_string(seed) + ", round " + std::to_string(round) + " (" + did +
                                 ", " + KillNames[static_cast<int>(kill)] + ")";

        const int code = campaign.RunLauncher(kill);
        ++runs;
        if (std::getenv("LAUNCHER_CAMPAIGN_VERBOSE"))
            std::printf("%s: exit %d\n", when.c_str(), code);
        if (code == -SIGKILL) {
            ++killed;
            ++kills[KillNames[static_cast<int>(kill)]];
        } else {
            EXPECT_EQ(code, 0) << when << "\n" << OutputTail(campaign.Log());
            ++finished;
        }
        if (code == 0) {
            EXPECT_EQ(campaign.AgainstFollowed(), "") << when << ": exit 0 on another folder";
        }
        EXPECT_EQ(campaign.OfferedAsComplete(), "") << when << ": offered as complete";

        const int plain = campaign.RunLauncher(Kill::None);
        ++runs;
        EXPECT_EQ(plain, 0) << when << ", the plain run\n" << OutputTail(campaign.Log());
        EXPECT_EQ(campaign.AgainstFollowed(), "") << when << ", the plain run";
    }
    std::printf("campaign: %d rounds, %d launcher runs, %d killed (", rounds, runs, killed);
    for (const auto& [what, n] : kills)
        std::printf(" %s %d;", what.c_str(), n);
    std::printf(" ) and %d left to finish before their plain run\n", finished);
}

} // namespace
