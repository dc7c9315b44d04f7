// publish --rollback: the version before the current one served again with a
// higher serial, the time stamps that make launchers fetch what differs, the
// path-named objects put back, a staged rollout ended, and what it refuses.
#include "ReleaseFixture.h"
#include "StoreHistory.h"

namespace release_test {
namespace {

using PublishRollbackTest = ReleaseTest;

// Three files cover the cases a rollback has to tell apart: a.txt differs between the two
// versions, same.txt is equal in both and dropped.txt exists only in the good one. A fourth,
// added.txt, exists only in the bad one.
TEST_F(PublishRollbackTest, TheVersionBeforeComesBackWithANewSerial)
{
    // Both passes check content and time stamps. The serial and signature checks need the signed
    // pass, since an unsigned manifest carries no serial and reading it would dereference an empty
    // optional.
    for (const bool sign : {false, true}) {
        SCOPED_TRACE(sign ? "signed" : "unsigned");
        StartAfresh(sign);
        Write("a.txt", "good");
        Write("same.txt", "unchanged");
        Write("dropped.txt", "the bad version lacks it");
        Run(1000);
        // The served state is read before the next Run replaces files.xml, because the checks
        // after the rollback compare against it.
        const Served good = Read();
        Write("a.txt", "bad");
        Write("added.txt", "the bad version added it");
        fs::remove(game + "/dropped.txt");
        Run(2000);
        const Served bad = Read();

        const RollbackSummary s = Back(3000);
        const Served back = Read();
        // a.txt changed and dropped.txt was missing from the bad version, which makes two.
        // same.txt keeps its stamp, and added.txt has no entry in the restored version to stamp.
        EXPECT_EQ(s.restamped, 2u);
        // The good version had three entries, so this size together with the lookup of each path
        // in it proves that the two sets of paths are equal.
        ASSERT_EQ(back.entries.size(), 3u);
        for (const File& f : back.entries) {
            const std::string path = Utf16ToUtf8(f.path);
            SCOPED_TRACE(path);
            const File* before = good.Find(path);
            ASSERT_NE(before, nullptr);
            EXPECT_EQ(f.hash, before->hash);
            EXPECT_EQ(f.object, before->object);
            // What the bad version changed or lacked is newer than anything served before.
            EXPECT_EQ(f.TimestampValue(), path == "same.txt" ? before->TimestampValue() : 3000.0);
            EXPECT_EQ(ReadFileBytes(out + "/" + path + ".bz2"), StoreBytes(f)) << "the path-named object is back";
        }
        EXPECT_TRUE(fs::exists(out + "/added.txt.bz2")) << "older launchers never delete; the object stays";
        EXPECT_EQ(back.store, "store/");
        if (sign) {
            EXPECT_GT(std::stoull(*back.seal.serial), std::stoull(*bad.seal.serial));
            ExpectSigned("files.xml");
            // The bad manifest's signature follows for players who fetched it just before.
            const auto signatures = ParseSignatureFile(ReadFileBytes(out + "/files.xml.sig"));
            EXPECT_TRUE(Verify(bad.text, signatures->back(), key->publicKey));
        }

        // A publish after the rollback follows it as usual.
        Write("a.txt", "fixed");
        // The stamp has to move on from the rollback's 3000 to 4000, which shows that the restored
        // version serves as the base of the next publish.
        Run(4000);
        EXPECT_EQ(Md5Hex(Read().Find("a.txt")->hash), Md5Hex(std::string("fixed")));
        EXPECT_EQ(Read().Find("a.txt")->TimestampValue(), 4000.0);
    }
}

// During a partial rollout files.xml still carries the good version and the bad one is only in
// rollout.xml. Going back therefore means withdrawing rollout.xml, not stepping to a version older
// than the good one.
TEST_F(PublishRollbackTest, ARollbackDuringAStagedRolloutEndsIt)
{
    // The key is set before the first publish so that each manifest read below has a serial to
    // compare.
    key = NewKeyPair();
    Write("a.txt", "good");
    Run(1000);
    const Served good = Read();
    Write("a.txt", "bad");
    Run(2000, {}, 30);
    const Served rollout = Read("rollout.xml");

    const RollbackSummary s = Back(2500);
    EXPECT_TRUE(s.endedRollout);
    EXPECT_FALSE(fs::exists(out + "/rollout.xml"));
    EXPECT_FALSE(fs::exists(out + "/rollout.xml.sig"));
    const Served back = Read();
    EXPECT_EQ(Versioned(back), Versioned(good));
    EXPECT_EQ(back.root.count("rollout") + back.root.count("rollout-manifest"), 0u);
    // The comparison is with the rollout's serial because it is the highest served so far; being
    // above the first version's serial alone would prove too little.
    EXPECT_GT(std::stoull(*back.seal.serial), std::stoull(*rollout.seal.serial));
    ExpectSigned("files.xml");
    EXPECT_EQ(ReadFileBytes(out + "/a.txt.bz2"), StoreBytes(*good.Find("a.txt")));
}

// The two channels share one output folder and one store, so the default manifest is compared byte
// for byte to show that a rollback of beta does not rewrite it.
TEST_F(PublishRollbackTest, AChannelRollsBackOnItsOwn)
{
    Write("a.txt", "default");
    Run(1000);
    const std::string defaultManifest = ReadFileBytes(out + "/files.xml");
    Write("a.txt", "beta good");
    Run(1100, "beta");
    Write("a.txt", "beta bad");
    Run(1200, "beta");
    EXPECT_EQ(Tool({"--rollback", out, "--channel", "beta"}), 0);
    EXPECT_EQ(Md5Hex(Read("channels/beta/files.xml").Find("a.txt")->hash), Md5Hex(std::string("beta good")));
    EXPECT_EQ(ReadFileBytes(out + "/files.xml"), defaultManifest);
    // Path-named objects belong to the default channel alone, so a rollback must not create them
    // under a channel's folder.
    EXPECT_FALSE(fs::exists(out + "/channels/beta/a.txt.bz2"));
}

// Each case prepares a folder, damages it if the case has a harm function, and expects exit status
// 2, a message naming the reason and a folder left exactly as it was.
TEST_F(PublishRollbackTest, WithoutAVersionToGoBackToNothingChanges)
{
    struct Case {
        const char* what;
        int versions;                                      // published before the rollback
        std::function<void(const std::string& out)> harm;  // done to the folder afterwards
        const char* message;
    };
    // Versions are listed newest first, so back() is the oldest one, and the empty name stands for
    // the default channel. The lambda returns nothing because ASSERT_TRUE leaves it with a plain
    // return.
    auto removeFirst = [](const std::string& out, bool manifest) {
        // The first version's manifest, or its object of a.txt.
        StoreHistory history;
        ASSERT_TRUE(history.Load(out + "/" + StoreHistoryName));
        const StoreVersion& first = history.Versions("").back();
        if (manifest) {
            fs::remove(StoreObjectPath(out, *ParseSha256Hex(first.manifest)));
            return;
        }
        // The object's hash is known only from the manifest, so that is read from the store first
        // and left in place; only the object goes.
        const Served v1 = ReadServed(StoreObjectPath(out, *ParseSha256Hex(first.manifest)));
        fs::remove(StoreObjectPath(out, *v1.Find("a.txt")->object));
    };
    const Case cases[] = {
        {"nothing published", 0, nullptr, "nothing of the default channel was published"},
        {"only one version", 1, nullptr, "no earlier version"},
        {"the record lost", 2, [](const std::string& out) { fs::remove(out + "/.publish-versions"); },
         "no earlier version"},
        {"the earlier manifest gone from the store", 2, [&](const std::string& out) { removeFirst(out, true); },
         "no longer in the store"},
        {"an object of the earlier version gone", 2, [&](const std::string& out) { removeFirst(out, false); },
         "the store no longer holds 1 object"},
        {"a channel never published", 2, nullptr, "nothing of the channel \"beta\" was published"},
    };
    // The scratch folder is emptied for each case so that no version or record of the previous one
    // can be rolled back to. The output folder is made by hand because the case with no versions
    // never runs a publish.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(scratch.Path());
        fs::create_directories(out);
        for (int v = 1; v <= c.versions; ++v) {
            Write("a.txt", "version " + std::to_string(v));
            Run(1000.0 * v);
        }
        if (c.harm) c.harm(out);
        // Taken after the harm, so a difference later can only come from the refused rollback.
        const auto before = Snapshot(out);
        std::string err;
        std::vector<std::string> args{"--rollback", out};
        if (std::string(c.what) == "a channel never published") args.insert(args.end(), {"--channel", "beta"});
        EXPECT_EQ(Tool(args, &err), 2) << err;
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        EXPECT_EQ(Snapshot(out), before);
    }
}

// Starting from version 4, the rollbacks must serve 3, 2 and 1. If each simply took the manifest
// served before the current one, the second would return to version 4, which the first had
// withdrawn.
TEST_F(PublishRollbackTest, EachRollbackGoesFurtherBackNeverToAWithdrawnVersion)
{
    // Four versions are published and the oldest must still be in the store at the end, so the
    // limit is set well above that.
    keepVersions = 10;
    for (int v = 1; v <= 4; ++v) {
        Write("a.txt", "version " + std::to_string(v));
        Run(1000.0 * v);
    }
    auto servedVersion = [&] { return Md5Hex(Read().Find("a.txt")->hash); };
    for (int expected = 3; expected >= 1; --expected) {
        SCOPED_TRACE(expected);
        Back(10000.0 + expected);
        EXPECT_EQ(servedVersion(), Md5Hex("version " + std::to_string(expected)));
    }
    // Every later version was taken back: there is nothing left to go back to.
    std::string err;
    EXPECT_EQ(Tool({"--rollback", out}, &err), 2) << err;
    EXPECT_NE(err.find("no earlier version"), std::string::npos) << err;
    // The refused attempt must leave version 1 being served.
    EXPECT_EQ(servedVersion(), Md5Hex(std::string("version 1")));
}

// Without the key, a publish or a rollback over a signed channel would serve an
// unsigned manifest that every launcher given the public key refuses.
TEST_F(PublishRollbackTest, NoUnsignedManifestOverASignedChannelUnlessAskedFor)
{
    struct Case {
        const char* what;
        bool rollback;
        bool dropSigning;
    } cases[] = {
        {"a publish", false, false},
        {"a rollback", true, false},
        {"a publish that drops signing", false, true},
        {"a rollback that drops signing", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StartAfresh(true);
        Write("a.txt", "version 1");
        Run(1000);
        Write("a.txt", "version 2");
        Run(2000);
        // Written to the game folder but not published, so the publish cases have a real change to
        // refuse or to serve.
        Write("a.txt", "version 3");
        const auto before = Snapshot(out);
        // A publish names the game and output folders, a rollback only the output folder. Neither
        // passes --sign, which is the situation under test.
        std::vector<std::string> args = c.rollback ? std::vector<std::string>{"--rollback", out}
                                                   : std::vector<std::string>{game, out};
        if (c.dropSigning) args.push_back("--unsigned");
        std::string err;
        const int status = Tool(args, &err);
        // The refusal has to state both the reason and the option that overrides it, and must come
        // before anything in the folder is touched.
        if (!c.dropSigning) {
            EXPECT_EQ(status, 2) << err;
            EXPECT_NE(err.find("is signed"), std::string::npos) << err;
            EXPECT_NE(err.find("--unsigned"), std::string::npos) << err;
            EXPECT_EQ(Snapshot(out), before);
            continue;
        }
        EXPECT_EQ(status, 0) << err;
        EXPECT_FALSE(Read().seal.serial.has_value());
        EXPECT_FALSE(fs::exists(out + "/files.xml.sig")) << "no signature of another manifest stays beside it";
    }
    EXPECT_EQ(Tool({"--rollback", out, "--unsigned", "--sign", "key"}), 2);
}

// Loads a record whose version lines name no channel, then adds a channel and checks that the text
// survives being written and loaded again.
TEST_F(PublishRollbackTest, ARecordFromBeforeChannelsReadsAsTheDefaultChannels)
{
    const std::string path = scratch / "record";
    const std::string object(64, 'a');
    // Each version line gives the manifest's hash and the time it was retired, and the hashes of
    // its objects follow one per line. Here the first is current, with 0 for the time, and the
    // second was retired at 500 with "-" in place of a manifest hash.
    WriteFileBytes(path, "publish-versions 1\nversion " + std::string(64, 'b') + " 0\n" + object +
                             "\nversion - 500\n" + object + "\n");
    StoreHistory history;
    ASSERT_TRUE(history.Load(path));
    ASSERT_EQ(history.Versions("").size(), 2u);
    EXPECT_EQ(history.Current("")->manifest, std::string(64, 'b'));
    EXPECT_EQ(history.Versions("")[1].retired, 500);
    // Written again with channels, it reads back the same.
    history.MakeCurrent("beta", std::string(64, 'c'), {*ParseSha256Hex(object)}, 600);
    WriteFileBytes(path, history.Text());
    StoreHistory again;
    ASSERT_TRUE(again.Load(path));
    // Comparing the whole text covers both channels at once, including the entry without a
    // manifest hash.
    EXPECT_EQ(again.Text(), history.Text());
    EXPECT_EQ(again.Versions("beta").size(), 1u);
}

} // namespace
} // namespace release_test
