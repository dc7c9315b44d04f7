// A launcher-cli branded with brandsmith runs without options: everything it
// is not told comes from its own executable.
#include "ResourceTestUtil.h"
#include "TestPublish.h"
#include "TestSigning.h"
#include "TestServer.h"

#include <gtest/gtest.h>

using namespace restest;

namespace {

// Each test gets its own copy of launcher-cli, because brandsmith writes into the executable it is
// given and the built tool has to stay unbranded for the next test.
class BrandedCli : public ::testing::Test {
protected:
    void SetUp() override
    {
        cli_ = bin_.Path("launcher-cli");
        std::filesystem::copy_file(ToolPath("launcher-cli"), cli_);
    }
    TempDir bin_;
    ScratchFolder served_{"branded-served"};
    ScratchFolder game_{"branded-game"};
    // Has to stay below served_: members are initialised in the order they are declared, and this
    // one takes the path of that folder.
    TestServer server_{served_.Path()};
    std::string cli_;
};

} // namespace

TEST_F(BrandedCli, RunsFromItsEmbeddedSettings)
{
    PublishedFile f;
    f.path = "bin\\Game.exe";
    f.content = "game";
    // Low byte first this is 00 00 00 00 00 00 D0 41, the eight bytes expected in data.dat below.
    f.timestamp = 0x41D0000000000000ull;
    Publish(served_.Path(), {f});
    RunResult brand = RunProgram({ToolPath("brandsmith"), cli_, "--base-address", server_.BaseAddress(), "--game-path",
                           "bin\\Game.exe"});
    ASSERT_EQ(brand.exitCode, 0) << brand.err;

    // Only the target folder is given, so the address and the game path can come from nowhere but
    // the branding.
    RunResult r = RunProgram({cli_, "--dir", game_.Path()});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(ReadAll(game_.Path() + "bin/Game.exe"), "game");
    // "data.dat" lies beside the game the settings name.
    EXPECT_EQ(ReadAll(game_.Path() + "bin/data.dat"), std::string("\0\0\0\0\0\0\xD0\x41", 8));
    EXPECT_GE(server_.Count("GET", "files.xml"), 1u);
}

TEST_F(BrandedCli, OptionsOverrideTheEmbeddedSettings)
{
    Publish(served_.Path(), {PublishedFile{.path = "a.txt", .content = "a"}});
    // Nothing is published under this embedded address, so a.txt can arrive only if the address on
    // the command line wins.
    ASSERT_EQ(RunProgram({ToolPath("brandsmith"), cli_, "--base-address", "http://127.0.0.1:1/nowhere/", "--game-path",
                   "G.exe"}).exitCode, 0);
    RunResult r = RunProgram({cli_, "--dir", game_.Path(), "--base-address", server_.BaseAddress()});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(ReadAll(game_.Path() + "a.txt"), "a");
}

// Embedded keys hold even when the address comes from the command line;
// --public-key replaces them.
TEST_F(BrandedCli, EmbeddedKeysHoldAndTheOptionReplacesThem)
{
    const KeyPair publisher = NewKeyPair(), other = NewKeyPair();
    // Signed by publisher, while the executable is branded with the key of other, so the embedded
    // key cannot accept it. The 5 is the serial that serial.dat holds after the accepted run.
    PublishSigned(served_.Path(), {PublishedFile{.path = "a.txt", .content = "a"}}, publisher, 5, Tomorrow());
    ASSERT_EQ(RunProgram({ToolPath("brandsmith"), cli_, "--base-address", "http://127.0.0.1:1/nowhere/", "--game-path",
                          "G.exe", "--public-key", PublicKeyText(other.publicKey)}).exitCode, 0);

    // Exit code 2 tells a refused update from a launcher without settings, which ends with 1.
    RunResult refused = RunProgram({cli_, "--dir", game_.Path(), "--base-address", server_.BaseAddress()});
    EXPECT_EQ(refused.exitCode, 2) << refused.out << refused.err;
    EXPECT_NE(refused.err.find("Update refused"), std::string::npos) << refused.err;
    EXPECT_FALSE(std::filesystem::exists(game_.Path() + "a.txt"));

    RunResult r = RunProgram({cli_, "--dir", game_.Path(), "--base-address", server_.BaseAddress(), "--public-key",
                              PublicKeyText(publisher.publicKey)});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(ReadAll(game_.Path() + "a.txt"), "a");
    EXPECT_EQ(ReadAll(game_.Path() + "serial.dat"), "5\n");
}

TEST_F(BrandedCli, WithoutSettingsOrBaseAddressItRefusesToStart)
{
    // The copy was never branded. The count of zero GET requests shows that it stops before it
    // asks the server for anything.
    RunResult r = RunProgram({cli_, "--dir", game_.Path()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("No settings. Please use Brandsmith.exe"), std::string::npos) << r.err;
    EXPECT_EQ(server_.Count("GET"), 0u);
}
