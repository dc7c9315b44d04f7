// Channels published beside the default one into one output folder: where
// their manifests go, what they share, the list of channels, and what is
// refused before anything is written.
#include "AtomicFile.h"
#include "Channel.h"
#include "ChannelList.h"
#include "ReleaseFixture.h"

namespace release_test {
namespace {

using PublishChannelTest = ReleaseTest;

// Publishes the default channel, then beta, then the default again, and checks after each later
// run that the other channel's files kept their bytes.
TEST_F(PublishChannelTest, DefaultAndBetaSideBySideShareTheStore)
{
    Write("common.txt", "the same in both");
    Write("a.txt", "default a");
    Run(1000);
    // Taken before beta is published, as this is the state that the loop below compares against.
    const auto before = Snapshot(out);

    const std::string beta = scratch / "beta";
    // The source folder is switched before the writes, so beta gets its own a.txt and the default
    // channel's source stays available for the third run.
    game = beta;
    Write("common.txt", "the same in both");
    Write("a.txt", "beta a");
    Write("extra/beta-only.txt", "only in beta");
    Run(2000, "beta", std::nullopt, "Public beta");

    // The default channel's files are untouched: only the store, the record, the
    // channel's folder and the list were added.
    for (const auto& [path, bytes] : before) {
        // Folders have no bytes to compare, and the store and the version record are expected to
        // change when a channel is added. Everything else must be identical.
        if (bytes != "<folder>" && path.compare(0, 6, "store/") != 0 && path != ".publish-versions") {
            EXPECT_EQ(ReadFileBytes(out + "/" + path), bytes) << path;
        }
    }
    EXPECT_FALSE(fs::exists(out + "/extra")) << "a channel writes no path-named objects";
    EXPECT_FALSE(fs::exists(out + "/channels/beta/" + std::string(TempMark) + "staging"));

    const Served def = Read();
    const Served chan = Read("channels/beta/files.xml");
    EXPECT_EQ(chan.store, "store/") << "relative to the output folder, not to the channel's";
    EXPECT_EQ(chan.entries.size(), 3u);
    ExpectInStore(chan, "beta");
    // The same content leads to the same object although the two runs had different source
    // folders; a.txt differs between them and gets an object for each version.
    EXPECT_EQ(*chan.Find("common.txt")->object, *def.Find("common.txt")->object) << "one object for both";
    EXPECT_EQ(Md5Hex(chan.Find("a.txt")->hash), Md5Hex(std::string("beta a")));
    EXPECT_NE(*chan.Find("a.txt")->object, *def.Find("a.txt")->object);

    // "--channel default" is the default channel.
    game = scratch / "game";
    Write("a.txt", "default a, second version");
    Run(3000, DefaultChannelName);
    EXPECT_EQ(Md5Hex(Read().Find("a.txt")->hash), Md5Hex(std::string("default a, second version")));
    EXPECT_FALSE(fs::exists(out + "/channels/default"));
    // Compared with the text read before the third run: publishing the default channel must leave
    // beta's manifest byte for byte as it was.
    EXPECT_EQ(ReadFileBytes(out + "/channels/beta/files.xml"), chan.text);
}

TEST_F(PublishChannelTest, TheListKeepsEveryChannelSortedWithItsDescription)
{
    Write("a.txt", "a");
    struct Step {
        const char* channel;
        std::optional<std::string> description;
        const char* list; // the channel lines afterwards
    };
    // The steps build on each other, so their order matters. Leaving out the description keeps the
    // one already listed, and a new channel without one gets an empty text. "alpha-2" is published
    // after "beta" but is listed before it.
    const Step steps[] = {
        {"beta", "Public beta", R"(<channel name="beta" description="Public beta"/>)"},
        {"beta", std::nullopt, R"(<channel name="beta" description="Public beta"/>)"},
        {"alpha-2", std::nullopt,
         R"(<channel name="alpha-2" description=""/><channel name="beta" description="Public beta"/>)"},
        {"beta", "Tests & <fixes> \"now\"",
         R"(<channel name="alpha-2" description=""/><channel name="beta" description="Tests &amp; &lt;fixes&gt; &quot;now&quot;"/>)"},
    };
    double now = 1000;
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string(step.channel) + " " + step.description.value_or("(no description)"));
        Run(now += 100, step.channel, std::nullopt, step.description);
        std::string text = ReadFileBytes(out + "/channels.xml");
        // The line breaks at the start are checked first, because the next step removes them all
        // to compare the channels as one line.
        EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<channels>\n", 0), 0u) << text;
        text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
        EXPECT_EQ(text, std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><channels>") + step.list + "</channels>");
    }
    const ChannelList list = ReadChannelListFile(out + "/channels.xml");
    // Reading undoes the escaping, so the description comes back exactly as it was passed in.
    EXPECT_EQ(list.at("beta"), "Tests & <fixes> \"now\"");
}

TEST_F(PublishChannelTest, WhatCannotBeAChannelIsRefusedBeforeWriting)
{
    Write("a.txt", "a");
    Run(1000);
    Run(1100, "beta");
    const auto before = Snapshot(out);
    // The names fail for capitals, a leading sign, no characters, more than 32 characters, or
    // characters that could form a path. The remaining rows are valid names with options that do
    // not go together, and a description that would break its line.
    const std::vector<std::vector<std::string>> refused = {
        {"--channel", "Beta"},
        {"--channel", "-beta"},
        {"--channel", "_beta"},
        {"--channel", ""},
        {"--channel", std::string(33, 'b')},
        {"--channel", "../beta"},
        {"--channel", "be.ta"},
        {"--channel", "beta", "--no-store"},
        {"--channel-description", "no channel"},
        {"--channel", "default", "--channel-description", "the default channel has none"},
        {"--channel", "beta", "--channel-description", "two\nlines"},
    };
    for (const auto& args : refused) {
        std::vector<std::string> all{game, out};
        all.insert(all.end(), args.begin(), args.end());
        std::string err;
        SCOPED_TRACE(args.front() + " " + (args.size() > 1 ? args[1] : ""));
        EXPECT_EQ(Tool(all, &err), 2) << err;
        EXPECT_NE(err.find("publish: "), std::string::npos);
        // Compared after every row, so a stray file is reported with the arguments that caused it.
        EXPECT_EQ(Snapshot(out), before);
    }
    // A name that is fine but 32 characters long, and every allowed character.
    EXPECT_EQ(Tool({game, out, "--channel", std::string(32, 'z')}), 0);
    // Underscore and hyphen are accepted here but refused at the start of a name in the list
    // above.
    EXPECT_EQ(Tool({game, out, "--channel", "0a_-9"}), 0);

    // The library refuses as the tool does.
    PublishOptions o;
    o.gameDir = game;
    o.outDir = out;
    o.channel = "../escape";
    // Calling the library directly bypasses the tool's argument handling, so the channel name has
    // to be checked there too, with the same status of 2.
    try {
        Publish(o);
        ADD_FAILURE() << "published a channel named \"../escape\"";
    } catch (const PublishError& e) {
        EXPECT_EQ(e.exitStatus, 2);
    }
    EXPECT_FALSE(fs::exists(scratch / "escape"));
}

TEST_F(PublishChannelTest, SignedChannelsEachCarryTheirOwnSignatureAndSerial)
{
    key = NewKeyPair();
    Write("a.txt", "a");
    // The default channel starts at 5000 and beta at 1000. Were the serial shared, beta's would
    // have to exceed 5000.
    Run(5000);
    Run(1000, "beta");
    // Read before the next run replaces the manifest; the last check needs this older text.
    const Served first = Read("channels/beta/files.xml");
    Write("a.txt", "a 2");
    Run(1001, "beta");
    const Served second = Read("channels/beta/files.xml");
    ExpectSigned("files.xml");
    ExpectSigned("channels/beta/files.xml");
    // Each channel counts on its own (from the clock here: both are below the default's).
    EXPECT_EQ(std::stoull(*first.seal.serial), 1000u);
    EXPECT_EQ(std::stoull(*second.seal.serial), 1001u);
    EXPECT_EQ(std::stoull(*Read().seal.serial), 5000u);
    // The previous manifest's signature follows, as for the default channel.
    const auto signatures = ParseSignatureFile(ReadFileBytes(out + "/channels/beta/files.xml.sig"));
    ASSERT_EQ(signatures->size(), 2u);
    // The first signature belongs to the current manifest and the second still verifies the text
    // before it.
    EXPECT_TRUE(Verify(first.text, (*signatures)[1], key->publicKey));
}

} // namespace
} // namespace release_test
