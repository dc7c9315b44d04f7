// Staged rollouts: the new version in rollout.xml for a share of the
// installations, files.xml still the version everyone else keeps (and, for the
// default channel, the path-named objects older launchers read), widening, the
// publish that reaches everyone, and what the store keeps meanwhile.
#include "AtomicFile.h"
#include "ReleaseFixture.h"

namespace release_test {
namespace {

using PublishRolloutTest = ReleaseTest;

// The bytes of the path-named object of `path`.
std::string PathNamed(const std::string& out, const std::string& path)
{
    return ReadFileBytes(out + "/" + path + ".bz2");
}

TEST_F(PublishRolloutTest, APartialRolloutLeavesEveryoneElseOnThePreviousVersionUntilItReachesEveryone)
{
    for (const bool sign : {false, true}) {
        SCOPED_TRACE(sign ? "signed" : "unsigned");
        StartAfresh(sign);
        Write("a.txt", "version 1");
        Write("same.txt", "unchanged");
        Write("gone.txt", "only in version 1");
        Run(1000);
        const Served v1 = Read();

        Write("a.txt", "version 2");
        Write("new.txt", "new in version 2");
        fs::remove(game + "/gone.txt");
        Run(2000, {}, 50);
        Served served = Read();
        Served rollout = Read("rollout.xml");
        EXPECT_EQ(Versioned(served), Versioned(v1));
        EXPECT_EQ(served.root["rollout"], "50");
        EXPECT_EQ(served.root["rollout-manifest"], "rollout.xml");
        EXPECT_EQ(served.store, "store/");
        EXPECT_EQ(rollout.root.count("rollout"), 0u);
        EXPECT_EQ(Md5Hex(rollout.Find("a.txt")->hash), Md5Hex(std::string("version 2")));
        EXPECT_NE(rollout.Find("new.txt"), nullptr);
        EXPECT_EQ(rollout.Find("gone.txt"), nullptr);
        EXPECT_EQ(rollout.Find("a.txt")->TimestampValue(), 2000.0);
        EXPECT_EQ(rollout.Find("same.txt")->timestamp, v1.Find("same.txt")->timestamp);
        // Older launchers keep reading the previous version by path.
        EXPECT_EQ(PathNamed(out, "a.txt"), StoreBytes(*v1.Find("a.txt")));
        EXPECT_TRUE(fs::exists(out + "/gone.txt.bz2"));
        EXPECT_FALSE(fs::exists(out + "/new.txt.bz2"));
        EXPECT_FALSE(fs::exists(out + "/" + TempMark + "staging"));
        ExpectInStore(served, "files.xml");
        ExpectInStore(rollout, "rollout.xml");
        if (sign) {
            EXPECT_EQ(served.seal.serial, rollout.seal.serial);
            EXPECT_GT(std::stoull(*rollout.seal.serial), std::stoull(*v1.seal.serial));
            ExpectSigned("files.xml");
            ExpectSigned("rollout.xml");
        }

        // Widened: the same version to more installations.
        Run(3000, {}, 70);
        EXPECT_EQ(Versioned(Read("rollout.xml")), Versioned(rollout));
        served = Read();
        EXPECT_EQ(Versioned(served), Versioned(v1));
        EXPECT_EQ(served.root["rollout"], "70");
        EXPECT_EQ(PathNamed(out, "a.txt"), StoreBytes(*v1.Find("a.txt")));
        if (sign) {
            EXPECT_EQ(Read().seal.serial, Read("rollout.xml").seal.serial);
            ExpectSigned("files.xml");
            ExpectSigned("rollout.xml");
        }

        // Published without --rollout: everyone gets it, older launchers too.
        Run(4000);
        EXPECT_FALSE(fs::exists(out + "/rollout.xml"));
        EXPECT_FALSE(fs::exists(out + "/rollout.xml.sig"));
        served = Read();
        EXPECT_EQ(served.root.count("rollout") + served.root.count("rollout-manifest"), 0u);
        EXPECT_EQ(Versioned(served), Versioned(rollout));
        EXPECT_EQ(PathNamed(out, "a.txt"), StoreBytes(*served.Find("a.txt")));
        EXPECT_EQ(PathNamed(out, "new.txt"), StoreBytes(*served.Find("new.txt")));
        EXPECT_FALSE(fs::exists(out + "/gone.txt.bz2"));
        if (sign) ExpectSigned("files.xml");
    }
}

TEST_F(PublishRolloutTest, AChannelRollsOutOnItsOwn)
{
    Write("a.txt", "default");
    Run(1000);
    const std::string beforeDefault = ReadFileBytes(out + "/files.xml");
    Write("a.txt", "beta 1");
    Run(1100, "beta");
    Write("a.txt", "beta 2");
    Run(1200, "beta", 0);
    const Served served = Read("channels/beta/files.xml");
    EXPECT_EQ(Md5Hex(served.Find("a.txt")->hash), Md5Hex(std::string("beta 1")));
    EXPECT_EQ(served.root.at("rollout"), "0");
    EXPECT_EQ(Md5Hex(Read("channels/beta/rollout.xml").Find("a.txt")->hash), Md5Hex(std::string("beta 2")));
    EXPECT_EQ(ReadFileBytes(out + "/files.xml"), beforeDefault);
    EXPECT_FALSE(fs::exists(out + "/rollout.xml"));
}

TEST_F(PublishRolloutTest, TheStoreKeepsWhatEveryServedManifestNames)
{
    // Only the current version and no grace: what stays, stays because a
    // manifest still served names it.
    keepVersions = 1;
    Write("b.txt", "beta's own");
    Run(1000, "beta");
    fs::remove(game + "/b.txt");
    Write("a.txt", "version 1");
    Run(1000);
    const Served v1 = Read();
    Write("a.txt", "version 2");
    Run(2000, {}, 50);
    const Served v2 = Read("rollout.xml");
    Write("a.txt", "version 3");
    Run(3000, {}, 50);

    ExpectInStore(Read(), "files.xml, still version 1");
    ExpectInStore(Read("rollout.xml"), "rollout.xml, version 3");
    ExpectInStore(Read("channels/beta/files.xml"), "the beta channel");
    EXPECT_FALSE(fs::exists(StoreObjectPath(out, *v2.Find("a.txt")->object))) << "version 2 is served by nobody";
    EXPECT_TRUE(fs::exists(StoreObjectPath(out, *v1.Find("a.txt")->object)));
    // The served manifests' own texts stay in the store for a rollback.
    EXPECT_TRUE(fs::exists(StoreObjectPath(out, Sha256Of(ReadFileBytes(out + "/rollout.xml")))));

    // Once everyone has version 3, version 1 goes.
    Run(4000);
    EXPECT_FALSE(fs::exists(StoreObjectPath(out, *v1.Find("a.txt")->object)));
    ExpectInStore(Read(), "files.xml, version 3");
}

TEST_F(PublishRolloutTest, ThePreviousVersionKeepsItsGraceFromTheEndOfALongRollout)
{
    keepVersions = 1;
    grace = 1000;
    Write("a.txt", "version 1");
    Run(1000);
    const Served v1 = Read();
    Write("a.txt", "version 2");
    Run(2000, {}, 10);
    // Long after the rollout began, it reaches everyone: players who read
    // files.xml just before still find version 1's objects for the grace period.
    Run(50000);
    EXPECT_TRUE(fs::exists(StoreObjectPath(out, *v1.Find("a.txt")->object)));
    Write("a.txt", "version 3");
    Run(51500);
    EXPECT_FALSE(fs::exists(StoreObjectPath(out, *v1.Find("a.txt")->object)));
}

TEST_F(PublishRolloutTest, ARolloutNeedsAVersionThatReachedEveryone)
{
    Write("a.txt", "a");
    std::string err;
    EXPECT_EQ(Tool({game, out, "--rollout", "50"}, &err), 2);
    EXPECT_NE(err.find("publish its first version without --rollout"), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(out));

    Run(1000);
    const auto before = Snapshot(out);
    const std::vector<std::vector<std::string>> refused = {
        {"--rollout", "101"}, {"--rollout", "-1"}, {"--rollout", "half"}, {"--rollout", "50", "--no-store"},
        {"--rollout", "50", "--channel", "fresh"}, // a channel's first publish
    };
    for (const auto& args : refused) {
        SCOPED_TRACE(args[1] + (args.size() > 2 ? " " + args[2] : ""));
        std::vector<std::string> all{game, out};
        all.insert(all.end(), args.begin(), args.end());
        EXPECT_EQ(Tool(all, &err), 2) << err;
        EXPECT_EQ(Snapshot(out), before);
    }
}

} // namespace
} // namespace release_test
