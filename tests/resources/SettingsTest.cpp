/*
 * Checks the settings resource from its single bytes up to the loaded Settings. Plain builds
 * unscrambled fields by hand, while EncodeSettingsResource and the brandsmith tool make whole
 * resources. Load reads them back from the fixture's file, which FakeExecutable names as the
 * running program. The result lands in GlobalSettings, which outlives a test, so SetUp resets it.
 * Further tests cover data.dat beside the game, and the keys and player options stored after the
 * six fields.
 */
#include "ResourceTable.h"
#include "ResourceTestUtil.h"
#include "ScrambleTable.h"
#include "Settings.h"
#include "Text.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace restest;

namespace {

// A launcher folder holding a file that plays the executable.
class SettingsFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        exe_ = dir_.Path("launcher");
        // The literal is split because E is a hex digit and would otherwise join the \x7F escape.
        WriteAll(exe_, "\x7F" "ELF image");
        GlobalSettings() = Settings();
    }

    // Stores the bytes as given, so text from Plain has to be scrambled first;
    // EncodeSettingsResource output goes in as it is.
    void Embed(const std::string& resource)
    {
        std::string error;
        ASSERT_TRUE(WriteResources(exe_, {{RT_RCDATA, ResName(SettingsResourceId), resource}}, &error)) << error;
    }

    std::string Brand(std::vector<std::string> args)
    {
        args.insert(args.begin(), {ToolPath("brandsmith"), exe_});
        RunResult r = RunProgram(args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return r.out;
    }

    bool Load()
    {
        // The platform is replaced for this one call, in which exe_ is the running program and
        // dir_ the launcher folder.
        FakeExecutable platform(exe_, dir_.Path());
        return LoadSettings();
    }

    TempDir dir_;
    std::string exe_;
};

// A field is a 16-bit count of UTF-16 units, low byte first, then the units in the same byte
// order. "A" with U+0628 becomes 02 00 41 00 28 06, and an empty field is 00 00.
std::string Plain(std::initializer_list<std::u16string> fields)
{
    std::string s;
    for (const auto& f : fields) {
        s.push_back(static_cast<char>(f.size() & 0xFF));
        s.push_back(static_cast<char>(f.size() >> 8));
        for (char16_t c : f) {
            s.push_back(static_cast<char>(c & 0xFF));
            s.push_back(static_cast<char>(c >> 8));
        }
    }
    return s;
}

} // namespace

TEST(ScrambleTable, IsItsOwnInverseAndRepeatsEvery512Bytes)
{
    std::string plain(1500, '\0');
    for (size_t i = 0; i < plain.size(); ++i)
        plain[i] = static_cast<char>(i * 13);
    std::string s = plain;
    Scramble(s);
    EXPECT_NE(s, plain);
    // The XOR of scrambled and plain bytes gives the mask at that place. In 1500 bytes, 988 pairs
    // lie 512 apart, so nearly three periods are compared.
    for (size_t i = 0; i + 512 < s.size(); ++i)
        EXPECT_EQ(static_cast<uint8_t>(s[i] ^ plain[i]), static_cast<uint8_t>(s[i + 512] ^ plain[i + 512]));
    Scramble(s);
    EXPECT_EQ(s, plain);
}

TEST(ReadField, ReadsCountThenUnitsAndAdvancesPastThem)
{
    const std::string bytes = Plain({u"", u"A\u0628", u"x"});
    const auto* cursor = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = cursor + bytes.size();
    // An empty field still moves the cursor by its 2 count bytes. After the third field nothing is
    // left, and a read there must throw, not return an empty text.
    EXPECT_EQ(ReadField(cursor, end), u"");
    EXPECT_EQ(cursor - reinterpret_cast<const unsigned char*>(bytes.data()), 2);
    EXPECT_EQ(ReadField(cursor, end), u"A\u0628");
    EXPECT_EQ(ReadField(cursor, end), u"x");
    EXPECT_EQ(cursor, end);
    EXPECT_THROW(ReadField(cursor, end), std::out_of_range);
}

TEST(FlagText, OnlyTheTextZeroIsFalse)
{
    struct Case {
        std::u16string text;
        bool flag;
    } cases[] = {{u"0", false}, {u"1", true}, {u"", true}, {u"0 ", true}, {u"00", true}, {u"false", true}};
    for (const auto& c : cases) {
        EXPECT_EQ(FlagFromText(c.text), c.flag) << Utf16ToUtf8(c.text);
        Settings s;
        // The text goes in as both the fourth and the fifth field, so one parse checks both flags.
        ASSERT_TRUE(ParseSettingsResource(EncodeSettingsResource(u"", u"b/", u"", c.text, c.text, u"g"), s));
        EXPECT_EQ(s.noShortcut, c.flag) << Utf16ToUtf8(c.text);
        EXPECT_EQ(s.spareFlag, c.flag) << Utf16ToUtf8(c.text);
    }
}

TEST_F(SettingsFixture, RoundTripThroughBrandsmith)
{
    struct Case {
        std::vector<std::string> args;
        Settings want;
    };
    auto S = [](std::u16string r, std::u16string b, std::u16string sc, std::u16string g, bool ns, bool sp) {
        Settings s;
        s.reservedText = r, s.baseAddress = b, s.shortcutName = sc, s.gamePath = g, s.noShortcut = ns, s.spareFlag = sp;
        return s;
    };
    // Leaving an option out and giving it as empty text can differ: without --spare the flag is
    // false, while --spare "" stores an empty text, which is not "0" and so reads as true.
    const std::vector<Case> cases = {
        {{"--base-address", "https://updates.example/game/", "--game-path", "Game.exe"},
         S(u"", u"https://updates.example/game/", u"", u"Game.exe", false, false)},
        {{"--base-address", "http://127.0.0.1:8080/", "--game-path", "bin\\Игра.exe", "--shortcut", "لعبة 游戏 🎮",
          "--no-shortcut", "--reserved", "ψ", "--spare", "1"},
         S(u"ψ", u"http://127.0.0.1:8080/", u"لعبة 游戏 🎮", u"bin\\Игра.exe", true, true)},
        {{"--base-address", "/", "--game-path", "g", "--shortcut", "", "--reserved", "", "--spare", ""},
         S(u"", u"/", u"", u"g", false, true)},
        {{"--base-address", "x/", "--game-path", "g", "--spare", "0 "}, S(u"", u"x/", u"", u"g", false, true)},
    };
    // The same file is branded again for each case, so values of the case before must be gone,
    // such as the shortcut name set in the second and emptied in the third. No data.dat exists
    // here, hence the zero timestamp.
    for (const auto& c : cases) {
        Brand(c.args);
        ASSERT_TRUE(Load());
        const Settings& g = GlobalSettings();
        EXPECT_EQ(g.reservedText, c.want.reservedText);
        EXPECT_EQ(g.baseAddress, c.want.baseAddress);
        EXPECT_EQ(g.shortcutName, c.want.shortcutName);
        EXPECT_EQ(g.gamePath, c.want.gamePath);
        EXPECT_EQ(g.noShortcut, c.want.noShortcut);
        EXPECT_EQ(g.spareFlag, c.want.spareFlag);
        EXPECT_EQ(g.storedTimestamp, 0u);
    }
}

TEST_F(SettingsFixture, BytesAfterTheSixthFieldAreIgnored)
{
    // Read as a seventh field, "tr" would be a count of 29300 units, far past the end, and still
    // the load must succeed.
    std::string plain = Plain({u"r", u"http://h/", u"s", u"0", u"1", u"g.exe"}) + "trailing bytes \x01\x02";
    Scramble(plain);
    Embed(plain);
    ASSERT_TRUE(Load());
    EXPECT_EQ(GlobalSettings().gamePath, u"g.exe");
    EXPECT_EQ(GlobalSettings().baseAddress, u"http://h/");
    EXPECT_TRUE(GlobalSettings().publicKeys.empty());
}

TEST_F(SettingsFixture, PublicKeysFollowTheSixFields)
{
    const std::string withKeys =
        EncodeSettingsResource(u"r", u"http://h/", u"s", u"0", u"1", u"g.exe", {"KEY1=", "KEY2="});
    const std::string without = EncodeSettingsResource(u"r", u"http://h/", u"s", u"0", u"1", u"g.exe");
    // The six fields come first, unchanged, so a reader of six finds them as before.
    ASSERT_GT(withKeys.size(), without.size());
    // The scrambled form of the first bytes does not change with what follows, so a prefix can be
    // compared without unscrambling.
    EXPECT_EQ(withKeys.substr(0, without.size()), without);
    Settings s;
    ASSERT_TRUE(ParseSettingsResource(withKeys, s));
    EXPECT_EQ(s.gamePath, u"g.exe");
    EXPECT_EQ(s.publicKeys, (std::vector<std::string>{"KEY1=", "KEY2="}));
    // s still holds the two keys of the first parse; this one must replace them.
    ASSERT_TRUE(ParseSettingsResource(without, s));
    EXPECT_TRUE(s.publicKeys.empty());
}

TEST_F(SettingsFixture, ShortOrAbsentResourceIsMissingSettings)
{
    std::string full = Plain({u"r", u"http://h/", u"s", u"0", u"1", u"g.exe"});
    // The absent case has to come first: once Embed has run, exe_ carries a resource. The full
    // text is 48 bytes, so the loop adds its 48 prefixes of 0 to 47 bytes.
    std::vector<std::optional<std::string>> resources = {std::nullopt}; // absent
    for (size_t len = 0; len < full.size(); ++len)
        resources.push_back(full.substr(0, len));
    resources.push_back(Plain({u"r", u"b/", u"s", u"0", u"1"}) + "\xFF\xFF" "ab"); // count past the end
    for (std::optional<std::string> r : resources) {
        if (r) {
            Scramble(*r);
            Embed(*r);
        }
        MessageRecorder boxes;
        FakeExecutable platform(exe_, dir_.Path());
        try {
            Settings s(SettingsResourceId, 0);
            ADD_FAILURE() << "loaded a resource of " << r->size() << " bytes";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "No resource!");
        }
        // The constructor must both show a box and throw. A new recorder in each round keeps the
        // expected count at one.
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_EQ(boxes.shown[0].text, u"No settings. Please use Brandsmith.exe");
        EXPECT_EQ(boxes.shown[0].caption, u"Error");
        EXPECT_EQ(boxes.shown[0].icon, MsgIcon::Error);
        EXPECT_FALSE(LoadSettings());
    }
}

TEST_F(SettingsFixture, NoSettingsEndsTheProcessWithCodeOne)
{
    MessageRecorder boxes;
    FakeExecutable platform(exe_, dir_.Path());
    // The statement runs in a child process, so its exit does not end the test run. The empty
    // pattern accepts any error output.
    EXPECT_EXIT(LoadSettingsOrExit(), ::testing::ExitedWithCode(1), "");
}

TEST_F(SettingsFixture, DataDatBesideTheGame)
{
    std::filesystem::create_directories(FsPath(dir_.Path("bin/x64")));
    const std::string eight("\x01\x02\x03\x04\x05\x06\x07\x08", 8);
    // The first 8 bytes are read low byte first, and a shorter file is filled up with zeros: 11 22
    // 33 gives 0x332211. The folder is that of gamePath, so bin\Game.exe does not find a data.dat
    // one level up.
    struct Case {
        std::string gamePath;
        std::string dataFile; // relative to the launcher folder; empty: none
        std::string content;
        uint64_t want;
    } cases[] = {
        {"Game.exe", "", "", 0},
        {"Game.exe", "data.dat", eight, 0x0807060504030201ull},
        {"Game.exe", "data.dat", "\x11\x22\x33", 0x332211ull},
        {"Game.exe", "data.dat", eight + "more bytes", 0x0807060504030201ull},
        {"Game.exe", "data.dat", "", 0},
        {"bin\\x64\\Game.exe", "bin/x64/data.dat", eight, 0x0807060504030201ull},
        {"bin/x64/Game.exe", "bin/x64/data.dat", "\x09", 9},
        {"bin\\Game.exe", "data.dat", eight, 0}, // not beside the game
    };
    for (const auto& c : cases) {
        // The cases share dir_, so a data.dat from an earlier one would be picked up.
        for (const char* f : {"data.dat", "bin/data.dat", "bin/x64/data.dat"})
            std::filesystem::remove(FsPath(dir_.Path(f)));
        if (!c.dataFile.empty())
            WriteAll(dir_.Path(c.dataFile), c.content);
        Brand({"--base-address", "http://h/", "--game-path", c.gamePath});
        ASSERT_TRUE(Load()) << c.gamePath;
        EXPECT_EQ(GlobalSettings().storedTimestamp, c.want) << c.gamePath << " " << c.dataFile;
    }
}

TEST_F(SettingsFixture, UnreadableDataDatFailsTheLoad)
{
    std::filesystem::create_directories(FsPath(dir_.Path("data.dat"))); // exists, cannot be read as a file
    Brand({"--base-address", "http://h/", "--game-path", "Game.exe"});
    // An absent data.dat gives 0, but one that is there and cannot be read must fail the load.
    EXPECT_FALSE(Load());
}

TEST(DataDatPath, FolderPartOfTheGamePath)
{
    // The launcher folder may lack its final "/", and both separators count in the game path; the
    // result has "/" only.
    EXPECT_EQ(DataDatPath("/opt/game/", u"Game.exe"), "/opt/game/data.dat");
    EXPECT_EQ(DataDatPath("/opt/game", u"Game.exe"), "/opt/game/data.dat");
    EXPECT_EQ(DataDatPath("/opt/game/", u"bin\\Game.exe"), "/opt/game/bin/data.dat");
    EXPECT_EQ(DataDatPath("/opt/game/", u"bin/x\\Game.exe"), "/opt/game/bin/x/data.dat");
    EXPECT_EQ(DataDatPath("/opt/game/", u"Папка\\Game.exe"), "/opt/game/Папка/data.dat");
}

TEST_F(SettingsFixture, PlayerOptionsFollowTheKeysAndLeaveOlderFieldsInPlace)
{
    const std::string six = EncodeSettingsResource(u"r", u"http://h/", u"s", u"0", u"1", u"g.exe");
    // Several cases carry options without keys, so the reader must tell the two apart even when
    // the key list is empty.
    struct Case {
        std::vector<std::string> keys;
        PlayerOptions player;
    } cases[] = {{{}, {true, 0, {}}},
                 {{}, {false, 2048, {}}},
                 {{"KEY1="}, {true, 5 * 1024 * 1024, {}}},
                 // A mirror keeps every character, the list's own "," and "%" included.
                 {{}, {false, 0, {"https://m1/a,b%2C/", "http://m2/"}}},
                 {{}, {false, 0, {}, "beta"}},
                 {{}, {false, 0, {}, "", "http://proxy.example:3128/a,b%"}},
                 {{"KEY1="}, {true, 1024, {"http://m/"}, "beta", "socks5h://127.0.0.1:1080"}}};
    for (const Case& c : cases) {
        const std::string encoded = EncodeSettingsResource(u"r", u"http://h/", u"s", u"0", u"1", u"g.exe", c.keys, c.player);
        EXPECT_EQ(encoded.substr(0, six.size()), six);
        // As the launcher loads them from its own executable.
        Embed(encoded);
        ASSERT_TRUE(Load());
        const Settings& s = GlobalSettings();
        EXPECT_EQ(s.publicKeys, c.keys);
        EXPECT_EQ(s.requireUpdate, c.player.requireUpdate);
        EXPECT_EQ(s.maxSpeed, c.player.maxSpeed);
        EXPECT_EQ(s.mirrors, c.player.mirrors);
        EXPECT_EQ(s.channel, c.player.channel);
        EXPECT_EQ(s.proxy, c.player.proxy);
    }
}

TEST(Rate, BytesPerSecondWithBinarySuffixes)
{
    // K is 1024 and M is 1024 * 1024, so 64K is 65536. Bad text gives nullopt, which is distinct
    // from the valid rate 0.
    EXPECT_EQ(ParseRate("0"), std::optional<uint64_t>(0));
    EXPECT_EQ(ParseRate("1500"), std::optional<uint64_t>(1500));
    EXPECT_EQ(ParseRate("64K"), std::optional<uint64_t>(65536));
    EXPECT_EQ(ParseRate("2M"), std::optional<uint64_t>(2097152));
    for (const char* bad : {"", "K", "1.5M", "-1", "10G", "1 M"})
        EXPECT_EQ(ParseRate(bad), std::nullopt) << bad;
}
