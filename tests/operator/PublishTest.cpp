// publish against real folders: what it writes, what a republish keeps and
// changes, and what it refuses without writing anything.
#include "Compress.h"
#include "manifest/File.h"
#include "KeyFile.h"
#include "manifest/Manifest.h"
#include "Publish.h"
#include "Text.h"
#include "trust/UtcTime.h"

#include <bzlib.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A file that can't be opened yields an empty string, not an error, so a missing object shows up
// in the comparison that follows instead of here.
std::string ReadAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Creates the parent folders first and replaces what the file held. The stream is a temporary, so
// it is flushed and closed by the end of its statement and the next publish reads complete
// content.
void WriteAll(const fs::path& p, const std::string& data)
{
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << data;
}

std::string Bunzip(const std::string& data)
{
    // Room for 1 MiB of output. Longer content makes libbz2 report a full buffer and fails the
    // check below, so tests unpack small files with this; the 2,000,000-byte file further down is
    // compared through Snapshot instead.
    std::string out(1 << 20, '\0');
    // Goes in as the buffer's capacity and comes back as the length unpacked, which the resize
    // below cuts the string to.
    unsigned len = static_cast<unsigned>(out.size());
    EXPECT_EQ(BZ2_bzBuffToBuffDecompress(out.data(), &len, const_cast<char*>(data.data()),
                                         static_cast<unsigned>(data.size()), 0, 0),
              BZ_OK);
    out.resize(len);
    return out;
}

// A parsed files.xml, with the launcher's own entry kept apart from the others, as ReadManifest
// returns them.
struct Manifest {
    FileSet entries;
    File self;
    // Looks an entry up by a key that has nothing but its path set, so it depends on FileSet
    // ordering entries by path. Paths are the manifest's, with backslashes: u"data\\empty", not
    // data/empty. The pointer leads into this object's set; Read().Find(...)->x works because the
    // temporary lives until the end of the full expression.
    const File* Find(const std::u16string& path) const
    {
        File key;
        key.path = path;
        auto it = entries.find(key);
        return it == entries.end() ? nullptr : &*it;
    }
};

// Every file under a folder, with its content, for "nothing changed" checks.
std::map<std::string, std::string> Snapshot(const fs::path& root)
{
    std::map<std::string, std::string> files;
    // A folder that doesn't exist gives the same empty map as an empty one, so tests that care
    // whether the output folder was created ask fs::exists.
    if (!fs::exists(root)) return files;
    // Folders are recorded too, so one that was left behind or removed makes two snapshots differ.
    // Times are not recorded; a file rewritten with the same bytes looks unchanged here.
    for (const auto& e : fs::recursive_directory_iterator(root))
        files[fs::relative(e.path(), root).string()] = e.is_regular_file() ? ReadAll(e.path()) : "<folder>";
    return files;
}

class PublishTest : public ::testing::Test {
protected:
    // mkdtemp writes the chosen name over the X's, hence the writable array. The output folder is
    // deliberately not created: several tests check that a refused publish doesn't create it
    // either.
    void SetUp() override
    {
        char templ[] = "/tmp/publish-test-XXXXXX";
        root = mkdtemp(templ);
        game = root / "game";
        out = root / "out";
        fs::create_directories(game);
    }
    void TearDown() override
    {
        std::error_code ec;
        // The error code form keeps a failed removal from throwing out of TearDown; the shell's rm
        // then takes over.
        fs::remove_all(root, ec);
        if (ec) std::system(("rm -rf '" + root.string() + "'").c_str()); // paths beyond the system limit
    }

    // Publishes game into out with a made-up clock, so that stamps can be compared with exact
    // numbers. Options not set here keep the defaults of PublishOptions. The parameter self hides
    // the member of the same name: a plain Run publishes no launcher even when the member is set,
    // while RunSigned passes the member on.
    PublishSummary Run(double now = 1000, std::vector<std::string> critical = {}, std::vector<std::string> once = {},
                       std::string self = {}, std::optional<KeyPair> key = {}, int expiresDays = 30)
    {
        PublishOptions o;
        o.signingKey = key;
        o.expiresDays = expiresDays;
        o.gameDir = game;
        o.outDir = out;
        o.now = now;
        o.critical = std::move(critical);
        o.once = std::move(once);
        o.selfFile = std::move(self);
        o.dropSigning = dropSigning;
        return Publish(o);
    }

    bool dropSigning = false; // an unsigned publish over a signed one

    PublishSummary RunSigned(const KeyPair& key, double now, int expiresDays = 30)
    {
        return Run(now, {}, {}, self, key, expiresDays);
    }

    // Reads back what the last publish wrote. A manifest that doesn't parse is recorded as a
    // failure but doesn't stop the test, since the function has to return a value. Pass a seal to
    // get the serial and the expiry as well.
    Manifest Read(ManifestSeal* seal = nullptr)
    {
        Manifest m;
        const ManifestResult r = ReadManifest(ReadAll(out / "files.xml"), m.entries, m.self, seal);
        EXPECT_TRUE(r.ok) << Utf16ToUtf8(r.text);
        return m;
    }

    // Files are written "now"; the digest cache trusts only files older than a few
    // seconds, so age them to let a republish take digests from the cache.
    void Age(const fs::path& p, int seconds = 3600)
    {
        // Moves the time back from where it stands, by an hour unless told otherwise, which is far
        // more than the few seconds the cache asks for.
        fs::last_write_time(p, fs::last_write_time(p) - std::chrono::seconds(seconds));
    }

    fs::path root, game, out;
    // Launcher path for RunSigned; empty means that no launcher is published.
    std::string self;
};

TEST_F(PublishTest, WritesManifestAndOneObjectPerFile)
{
    WriteAll(game / "a.txt", "alpha");
    WriteAll(game / "data" / "b&c.dat", std::string(300000, 'x'));
    // An empty file still gets an object with bytes in it, because a bzip2 stream has a header and
    // a trailer even around nothing. The check for a size above 0 below rests on that.
    WriteAll(game / "data" / "empty", "");
    WriteAll(game / "ünï" / "κ.cfg", "gamma");
    WriteAll(root / "launcher", "launcher binary");
    Run(1000, {"data/*.dat"}, {"**/*.cfg"}, (root / "launcher").string());

    const std::string text = ReadAll(out / "files.xml");
    // Writers' form: self first, one element per line, attributes in order, the store's and the packs' last.
    EXPECT_NE(text.find("<files store=\"store/\" packs=\""), std::string::npos) << text;
    EXPECT_NE(text.find("\">\n<self path=\"launcher\" size=\""), std::string::npos) << text;
    EXPECT_NE(text.find("<critical path=\"data\\b&amp;c.dat\" size=\""), std::string::npos) << text;
    // A timestamp is written as the 16 hex digits of a double's bits. For the clock of 1000: 1000
    // = 1.953125 * 2^9, the exponent field is 1023 + 9 = 0x408 and the fraction 0.953125 is
    // 0xF4/256, which gives 408F4 followed by zeros.
    EXPECT_NE(text.find("\" timestamp=\"408F400000000000\" once=\"once\" object=\""), std::string::npos) << text;

    const Manifest m = Read();
    ASSERT_EQ(m.entries.size(), 4u);
    EXPECT_EQ(m.self.path, u"launcher");
    // Manifest path, then the path on disk and the plain content. The launcher is in this table as
    // well, although it is not among the 4 entries: the loop takes it from m.self.
    const std::map<std::u16string, std::pair<std::string, std::string>> expected = {
        {u"a.txt", {"a.txt", "alpha"}},
        {u"data\\b&c.dat", {"data/b&c.dat", std::string(300000, 'x')}},
        {u"data\\empty", {"data/empty", ""}},
        {u"ünï\\κ.cfg", {"ünï/κ.cfg", "gamma"}},
        {u"launcher", {"launcher", "launcher binary"}},
    };
    for (const auto& [path, disk] : expected) {
        const File* f = path == u"launcher" ? &m.self : m.Find(path);
        ASSERT_NE(f, nullptr) << disk.first;
        const std::string object = ReadAll(out / (disk.first + ".bz2"));
        // The size in the manifest is that of the compressed object, what a player downloads,
        // while the hash checked below is that of the unpacked content.
        EXPECT_EQ(f->size, static_cast<int64_t>(object.size())) << disk.first;
        EXPECT_GT(f->size, 0) << disk.first;
        EXPECT_EQ(Bunzip(object), disk.second) << disk.first;
        Md5 md5{};
        // HashContent takes a file, so the expected content goes into one. It lies beside the game
        // and output folders, where it can't become part of either.
        WriteAll(root / "probe", disk.second);
        md5 = HashContent(root / "probe");
        EXPECT_EQ(f->hash, md5) << disk.first;
        if (path != u"launcher") {
            EXPECT_EQ(f->TimestampValue(), 1000.0) << disk.first;
        }
    }
    EXPECT_TRUE(m.Find(u"data\\b&c.dat")->critical);
    EXPECT_FALSE(m.Find(u"a.txt")->critical);
    EXPECT_TRUE(m.Find(u"ünï\\κ.cfg")->once);
    EXPECT_FALSE(m.Find(u"a.txt")->once);

    // Readable by a web server running as another user; no temporaries left.
    struct stat st;
    ASSERT_EQ(stat((out / "a.txt.bz2").c_str(), &st), 0);
    // 0044 is read permission for group and others. An object left with the 0600 that mkstemp
    // gives its files would fail here.
    EXPECT_EQ(st.st_mode & 0044, 0044u);
    for (const auto& e : fs::recursive_directory_iterator(out))
        EXPECT_EQ(e.path().filename().string().find(".publish-tmp-"), std::string::npos) << e.path();
}

TEST_F(PublishTest, RepublishKeepsUnchangedAndStampsChangedNewerThanAll)
{
    WriteAll(game / "same.txt", "same");
    WriteAll(game / "change.txt", "before");
    WriteAll(game / "gone" / "deep" / "old.txt", "old");
    WriteAll(game / "gone" / "stays.txt", "stays");
    // Stamps all four files 5000, the number the next publish has to exceed.
    Run(5000);
    const Manifest first = Read();
    const auto sameObject = fs::last_write_time(out / "same.txt.bz2");

    // The clock went back: the new stamp must still be greater than every earlier one.
    WriteAll(game / "change.txt", "after!");
    // "after!" is as long as "before", so the size of the source file doesn't give the change
    // away.
    WriteAll(game / "new.txt", "new");
    fs::remove_all(game / "gone" / "deep");
    // With the clock at 10, changed and new files are stamped one above the newest earlier stamp:
    // 5000 + 1 = 5001. Two objects are written, for change.txt and new.txt, and one is removed,
    // for gone/deep/old.txt.
    const PublishSummary s = Run(10);
    EXPECT_EQ(s.written, 2u);
    EXPECT_EQ(s.removed, 1u);
    const Manifest second = Read();
    ASSERT_EQ(second.entries.size(), 4u);
    // Unchanged files must keep their old stamp, for a newer one would tell players to look at
    // them again.
    EXPECT_EQ(second.Find(u"same.txt")->timestamp, first.Find(u"same.txt")->timestamp);
    EXPECT_EQ(second.Find(u"gone\\stays.txt")->timestamp, first.Find(u"gone\\stays.txt")->timestamp);
    EXPECT_EQ(second.Find(u"change.txt")->TimestampValue(), 5001.0);
    EXPECT_EQ(second.Find(u"new.txt")->TimestampValue(), 5001.0);
    EXPECT_EQ(fs::last_write_time(out / "same.txt.bz2"), sameObject);
    EXPECT_EQ(Bunzip(ReadAll(out / "change.txt.bz2")), "after!");
    EXPECT_FALSE(fs::exists(out / "gone" / "deep")); // object and its emptied folders
    EXPECT_TRUE(fs::exists(out / "gone" / "stays.txt.bz2"));

    // Nothing changed: the manifest is not even rewritten.
    const auto manifestTime = fs::last_write_time(out / "files.xml");
    // A clock far ahead of every stamp is no reason to write either: without a change in the
    // content, an unsigned manifest keeps its bytes and its file time.
    const PublishSummary again = Run(20000);
    EXPECT_EQ(again.written, 0u);
    EXPECT_FALSE(again.manifestChanged);
    EXPECT_EQ(fs::last_write_time(out / "files.xml"), manifestTime);
}

TEST_F(PublishTest, RepairsAnObjectThatWasDeletedOrCut)
{
    WriteAll(game / "a.txt", std::string(5000, 'a'));
    WriteAll(game / "b.txt", std::string(5000, 'b'));
    Run(100);
    fs::remove(out / "a.txt.bz2");
    // Shorter than any complete bzip2 stream, the one of an empty file included. The game files
    // stay as they were, so publish can find this damage only by looking at its output.
    fs::resize_file(out / "b.txt.bz2", 10);
    const PublishSummary s = Run(200);
    EXPECT_EQ(s.written, 2u);
    EXPECT_EQ(Bunzip(ReadAll(out / "a.txt.bz2")), std::string(5000, 'a'));
    EXPECT_EQ(Bunzip(ReadAll(out / "b.txt.bz2")), std::string(5000, 'b'));
    // Players who fetched the damaged object get it again on their quick check.
    EXPECT_EQ(Read().Find(u"b.txt")->TimestampValue(), 200.0);
}

TEST_F(PublishTest, DigestCacheSeesAChangeThatKeepsSizeAndTime)
{
    WriteAll(game / "a.bin", "AAAA");
    // Without this the first publish might not trust the file enough to remember its digest, and
    // the test would pass without the cache taking part. The assertion on .publish-cache below
    // makes sure that it does.
    Age(game / "a.bin");
    Run(100);
    ASSERT_NE(ReadAll(out / ".publish-cache").find("a.bin"), std::string::npos);

    // Same size, modification time put back: only the change time tells.
    const auto mtime = fs::last_write_time(game / "a.bin");
    WriteAll(game / "a.bin", "BBBB");
    // Four bytes before and after, and the same modification time. The system sets the change time
    // itself on every write and offers no call to put it back, so a cache that compares it
    // notices.
    fs::last_write_time(game / "a.bin", mtime);
    const PublishSummary s = Run(200);
    EXPECT_EQ(s.written, 1u);
    EXPECT_EQ(Bunzip(ReadAll(out / "a.bin.bz2")), "BBBB");
}

TEST_F(PublishTest, FollowsLinksThatStayInside)
{
    WriteAll(game / "real" / "file.txt", "content");
    // A relative target counts from the folder the link is in. The one real file is thus published
    // under three paths: real/file.txt, link.txt and linkdir/file.txt.
    fs::create_symlink("real/file.txt", game / "link.txt");
    fs::create_directory_symlink("real", game / "linkdir");
    Run();
    EXPECT_EQ(Bunzip(ReadAll(out / "link.txt.bz2")), "content");
    EXPECT_EQ(Bunzip(ReadAll(out / "linkdir" / "file.txt.bz2")), "content");
    // The link is followed, not copied: its object is a file of its own with the content in it.
    EXPECT_FALSE(fs::is_symlink(out / "link.txt.bz2"));
}

// Each case puts one thing in the game folder that must stop the publish before
// anything is written, and names a word the message must hold.
struct RefusalCase {
    // Becomes part of the test's name, so it must be unique and made of letters, digits and
    // underscores.
    const char* name;
    // Gets the scratch root besides the game folder, for cases such as LinkOut that need a target
    // outside the game. The lambdas below capture nothing, which is what lets them convert to a
    // plain function pointer.
    void (*make)(const fs::path& root, const fs::path& game);
    const char* message;
};

// Most cases hold one bad name or link; some need two files that are fine alone. Data.pak and
// data.PAK differ in letter case only, and the file x needs the object x.bz2 where the folder
// x.bz2 needs a folder. ObjectNameTooLong is legal on disk with its 252 characters, but .bz2 makes
// it 256, one more than the usual limit of 255 for a name.
const RefusalCase refusals[] = {
    {"LinkOut", [](const fs::path& r, const fs::path& g) { WriteAll(r / "secret", "s"); fs::create_symlink(r / "secret", g / "x"); }, "leaves the game folder"},
    {"LinkOutRelative", [](const fs::path&, const fs::path& g) { fs::create_directory_symlink("..", g / "up"); }, "leaves the game folder"},
    {"LinkToRoot", [](const fs::path&, const fs::path& g) { fs::create_directory_symlink(".", g / "self"); }, "loop"},
    {"LinkLoop", [](const fs::path&, const fs::path& g) { fs::create_directories(g / "a" / "b"); fs::create_directory_symlink("..", g / "a" / "b" / "loop"); }, "loop"},
    {"DanglingLink", [](const fs::path&, const fs::path& g) { fs::create_symlink("nowhere", g / "x"); }, "leads nowhere"},
    {"Backslash", [](const fs::path&, const fs::path& g) { WriteAll(g / "a\\b", "x"); }, "backslash"},
    {"Star", [](const fs::path&, const fs::path& g) { WriteAll(g / "a*b", "x"); }, "\"*\""},
    {"ControlCharacter", [](const fs::path&, const fs::path& g) { WriteAll(g / "a\nb", "x"); }, "control character"},
    {"ControlInFolder", [](const fs::path&, const fs::path& g) { WriteAll(g / "d\x7f" / "f", "x"); }, "control character"},
    {"InvalidUtf8", [](const fs::path&, const fs::path& g) { WriteAll(g / "a\xff", "x"); }, "UTF-8"},
    {"CaseTwins", [](const fs::path&, const fs::path& g) { WriteAll(g / "Data.pak", "x"); WriteAll(g / "data.PAK", "y"); }, "letter case"},
    {"ObjectNameTooLong", [](const fs::path&, const fs::path& g) { WriteAll(g / std::string(252, 'n'), "x"); }, "too long"},
    {"PathTooLong", [](const fs::path&, const fs::path& g) {
         // Deeper than the system's path limit: built one level at a time.
         int fd = open(g.c_str(), O_RDONLY | O_DIRECTORY);
         // 20 levels of 220 characters and a slash make 4420, beyond Linux's limit of 4096 for a
         // path. mkdirat and openat get one name at a time, relative to the open folder, so no
         // call here meets that limit. The next level has to be opened before the current
         // descriptor is closed.
         for (int i = 0; i < 20; ++i) {
             const std::string name(220, 'd');
             mkdirat(fd, name.c_str(), 0700);
             const int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
             close(fd);
             fd = next;
         }
         close(openat(fd, "f", O_CREAT | O_WRONLY, 0600));
         close(fd); }, "too long"},
    {"ObjectFolderClash", [](const fs::path&, const fs::path& g) { WriteAll(g / "x", "1"); WriteAll(g / "x.bz2" / "y", "2"); }, "named like the folder"},
    {"Fifo", [](const fs::path&, const fs::path& g) { mkfifo((g / "pipe").c_str(), 0600); }, "not a regular file"},
    {"UpdateScript", [](const fs::path&, const fs::path& g) { WriteAll(g / "update.sh", "x"); }, "self-update script"},
    {"BatchScriptAnyCase", [](const fs::path&, const fs::path& g) { WriteAll(g / "Update.BAT", "x"); }, "self-update script"},
    // Windows drops the trailing dot, so the name is refused as every such name is.
    {"BatchScriptTrailingDot", [](const fs::path&, const fs::path& g) { WriteAll(g / "update.bat.", "x"); }, "ending in a dot or a space"},
    {"TrailingSpace", [](const fs::path&, const fs::path& g) { WriteAll(g / "maps " / "a.map", "x"); }, "ending in a dot or a space"},
    {"DeviceName", [](const fs::path&, const fs::path& g) { WriteAll(g / "sound" / "Nul.wav", "x"); }, "device name of Windows"},
    {"DataStream", [](const fs::path&, const fs::path& g) { WriteAll(g / "game.exe:hidden", "x"); }, "\":\""},
    {"LauncherRecord", [](const fs::path&, const fs::path& g) { WriteAll(g / "Installed.dat", "x"); }, "launcher's own files"},
    {"LauncherSerial", [](const fs::path&, const fs::path& g) { WriteAll(g / "serial-beta.dat", "x"); }, "launcher's own files"},
    {"CaseTwinsBeyondLatin1", [](const fs::path&, const fs::path& g) { WriteAll(g / "\xC8\x98ir.txt", "x"); WriteAll(g / "\xC8\x99ir.txt", "y"); }, "letter case"},
};

// PublishTest is already a gtest fixture, so the parameter comes in through WithParamInterface;
// TestWithParam would add a second ::testing::Test base.
class Refusal : public PublishTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(Refusal, WritesNothingAndSaysWhy)
{
    WriteAll(game / "fine.txt", "fine");
    // An earlier publish is in place: a refused one must leave it exactly so.
    Run(100);
    const auto before = Snapshot(out);
    // Made after the first publish and its snapshot, so the second Run meets the bad entry as a
    // change to a folder that was accepted before.
    GetParam().make(root, game);
    try {
        Run(200);
        // FAIL records the failure and returns from the test; it doesn't throw, so the handler
        // below can't swallow it. An exception of another type is not caught here and fails the
        // test too.
        FAIL() << "publish accepted the folder";
    } catch (const PublishError& e) {
        EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos) << e.what();
    }
    EXPECT_EQ(Snapshot(out), before);
}

INSTANTIATE_TEST_SUITE_P(Cases, Refusal, ::testing::ValuesIn(refusals),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PublishTest, RefusalOnAFreshOutputCreatesNothing)
{
    // The target exists, so the link is refused for leading out of the game folder and not for
    // leading nowhere.
    fs::create_symlink("/etc/passwd", game / "passwd");
    EXPECT_THROW(Run(), PublishError);
    EXPECT_FALSE(fs::exists(out));
}

TEST_F(PublishTest, RefusesOverlappingFoldersAndSelfClash)
{
    WriteAll(game / "launcher", "one launcher");
    WriteAll(root / "other" / "launcher", "another launcher");
    PublishOptions o;
    o.gameDir = game;
    // An output folder inside the game folder would make the next publish take its own objects for
    // game files.
    o.outDir = game / "out";
    EXPECT_THROW(Publish(o), PublishError);
    EXPECT_FALSE(fs::exists(game / "out"));
    o.outDir = out;
    // Both files are called launcher and would need the object launcher.bz2, with different
    // content. The output folder must not appear even though the clash involves a file from
    // outside the game folder.
    o.selfFile = root / "other" / "launcher";
    EXPECT_THROW(Publish(o), PublishError);
    EXPECT_FALSE(fs::exists(out));
    // The same launcher inside the game folder and as --self share one object.
    o.selfFile = game / "launcher";
    EXPECT_NO_THROW(Publish(o));
}

// Only the launcher's own folder holds the self-update script, and only POSIX's
// sh names it in one letter case.
TEST_F(PublishTest, UpdateScriptNamesElsewhereArePublished)
{
    // Each name is one step away from a refused one: in a subfolder, in another letter case for
    // the .sh script, or with something after the extension. Update.BAT, in contrast, is among the
    // refusals above.
    for (const char* name : {"bin/update.sh", "bin/update.bat", "Update.sh", "update.sh.txt", "update.bat2"})
        WriteAll(game / name, name);
    Run();
    const Manifest m = Read();
    EXPECT_EQ(m.entries.size(), 5u);
    EXPECT_NE(m.Find(u"Update.sh"), nullptr);
}

TEST_F(PublishTest, RefusesALauncherNamedLikeTheUpdateScript)
{
    WriteAll(game / "fine.txt", "fine");
    WriteAll(root / "launcher" / "update.sh", "a launcher");
    try {
        // The launcher lies outside the game folder, whose only file is harmless, so the refusal
        // has to come from checking the launcher's own name.
        Run(1000, {}, {}, root / "launcher" / "update.sh");
        FAIL() << "publish accepted the launcher";
    } catch (const PublishError& e) {
        EXPECT_NE(std::string(e.what()).find("self-update script"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(fs::exists(out));
}

// The tool itself: a message on standard error, exit status 1, nothing written.
TEST_F(PublishTest, ToolRefusesAnUpdateScriptEntry)
{
    WriteAll(game / "UPDATE.bat", "@echo off");
    const fs::path err = root / "stderr";
    // PUBLISH_EXE is a string literal the build defines, joined to its neighbours by the compiler.
    // Standard error goes to a file beside the output folder, so that the last check can still
    // tell whether the tool created that folder.
    const int status = std::system(("'" PUBLISH_EXE "' --quiet '" + game.string() + "' '" + out.string() + "' 2> '" +
                                    err.string() + "' > /dev/null")
                                       .c_str());
    ASSERT_TRUE(WIFEXITED(status));
    // system returns a wait status, so the exit code has to be taken out of it. A shell that
    // doesn't find the program exits with 127, which keeps a wrong path from passing as a refusal.
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(ReadAll(err).find("\"UPDATE.bat\" is named like the launcher's self-update script"), std::string::npos)
        << ReadAll(err);
    EXPECT_FALSE(fs::exists(out));
}

TEST_F(PublishTest, OnePublishAtATimePerOutputFolder)
{
    WriteAll(game / "a.txt", "a");
    fs::create_directories(out);
    WriteAll(out / ".a.txt.bz2.publish-tmp-XXXXXX", "another publish's temporary");
    // flock belongs to the open file description, so this lock keeps out the publish below
    // although both run in one process. That publish must throw at once; if it waited for the
    // lock, the test would hang.
    const int fd = open(out.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    EXPECT_THROW(Run(), PublishError);
    // Leftovers may be cleared only once the lock is held, for until then such a file can belong
    // to a publish that is still running.
    EXPECT_TRUE(fs::exists(out / ".a.txt.bz2.publish-tmp-XXXXXX"));
    // Closing the only descriptor releases the lock.
    close(fd);
    // Alone, it takes such a file for the leftover of an interrupted publish.
    EXPECT_NO_THROW(Run());
    EXPECT_FALSE(fs::exists(out / ".a.txt.bz2.publish-tmp-XXXXXX"));
}

TEST_F(PublishTest, FailureMidwayLeavesThePreviousPublishIntact)
{
    WriteAll(game / "a.txt", "a1");
    WriteAll(game / "big.bin", std::string(2000000, 'b'));
    Run(100);
    const auto before = Snapshot(out);
    // A new file needs the folder "sub" in the output, where a file stands now.
    WriteAll(out / "sub", "in the way");
    WriteAll(game / "a.txt", "a2");
    WriteAll(game / "big.bin", std::string(2000000, 'c'));
    WriteAll(game / "sub" / "new.txt", "new");
    EXPECT_THROW(Run(200), PublishError);
    auto after = Snapshot(out);
    // The blocking file is the test's own. Everything else must match, so neither temporaries nor
    // new objects may remain.
    after.erase("sub");
    EXPECT_EQ(after, before);
}

TEST_F(PublishTest, BrokenOrHostileOldManifest)
{
    WriteAll(game / "a.txt", "a");
    // The hash is no hex digest. Publish has to stop and leave the file alone, not go on as if
    // there were no earlier manifest.
    WriteAll(out / "files.xml", "<files><normal path=\"x\" hash=\"zz\"/></files>");
    EXPECT_THROW(Run(), PublishError);
    EXPECT_EQ(ReadAll(out / "files.xml"), "<files><normal path=\"x\" hash=\"zz\"/></files>");

    // Removals follow the old manifest's names, but never out of the output folder.
    WriteAll(root / "victim.bz2", "keep me");
    WriteAll(out / "files.xml", "<files>\n<normal path=\"..\\victim\" size=\"7\" hash=\"00000000000000000000000000000000\"/>\n"
                                "<normal path=\"/tmp/x\" size=\"7\" hash=\"00000000000000000000000000000000\"/>\n</files>\n");
    EXPECT_NO_THROW(Run());
    EXPECT_EQ(ReadAll(root / "victim.bz2"), "keep me");
    EXPECT_EQ(Read().entries.size(), 1u);
}

TEST_F(PublishTest, SignedPublishGivesEverySha256ASerialAnExpiryAndASignature)
{
    const KeyPair key = NewKeyPair();
    WriteAll(game / "a.txt", "alpha");
    WriteAll(game / "data" / "b.dat", std::string(300000, 'x'));
    WriteAll(root / "launcher", "launcher binary");
    self = (root / "launcher").string();
    // The last argument is the days until expiry: 7 * 86400 = 604800 seconds after the clock given
    // here.
    const PublishSummary s = RunSigned(key, 1800000000, 7);

    const std::string text = ReadAll(out / "files.xml");
    ManifestSeal seal;
    const Manifest m = Read(&seal);
    EXPECT_EQ(seal.serial, std::to_string(s.serial));
    // The serial starts no lower than the clock; the next test shows that it grows even when the
    // clock doesn't.
    EXPECT_GE(s.serial, 1800000000u);
    EXPECT_EQ(seal.expires, UtcText(1800000000 + 7 * 86400));
    EXPECT_TRUE(m.self.hasSha256);
    EXPECT_EQ(m.self.sha256, Sha256Of("launcher binary"));
    EXPECT_EQ(m.Find(u"a.txt")->sha256, Sha256Of("alpha"));
    EXPECT_EQ(m.Find(u"data\\b.dat")->sha256, Sha256Of(std::string(300000, 'x')));
    EXPECT_NE(text.find("hash=\"" + Md5Hex(m.Find(u"a.txt")->hash) + "\" sha256=\""), std::string::npos) << text;

    const auto signatures = ParseSignatureFile(ReadAll(out / "files.xml.sig"));
    ASSERT_TRUE(signatures);
    ASSERT_EQ(signatures->size(), 1u);
    // The signature covers the exact bytes of files.xml, so the text is verified as read, not as
    // parsed. The fresh key on the next line shows that the check can fail.
    EXPECT_TRUE(Verify(text, signatures->front(), key.publicKey));
    EXPECT_FALSE(Verify(text, signatures->front(), NewKeyPair().publicKey));
}

TEST_F(PublishTest, SignedRepublishGrowsTheSerialAndKeepsThePreviousSignatureSecond)
{
    const KeyPair key = NewKeyPair();
    WriteAll(game / "a.txt", "alpha");
    const uint64_t first = RunSigned(key, 1800000000).serial;
    const std::string firstText = ReadAll(out / "files.xml");
    // Even with the clock set back and nothing changed, the serial grows.
    const uint64_t second = RunSigned(key, 1700000000).serial;
    EXPECT_GT(second, first);
    const std::string secondText = ReadAll(out / "files.xml");
    ASSERT_NE(secondText, firstText);
    const auto signatures = ParseSignatureFile(ReadAll(out / "files.xml.sig"));
    ASSERT_TRUE(signatures);
    // The new signature comes first and the previous one second, so this one signature file fits
    // both the new manifest and the one before it.
    ASSERT_EQ(signatures->size(), 2u);
    EXPECT_TRUE(Verify(secondText, (*signatures)[0], key.publicKey));
    EXPECT_TRUE(Verify(firstText, (*signatures)[1], key.publicKey));

    // A manifest whose digests were changed behind the key's back is not trusted:
    // the SHA-256 is read again from the game folder.
    std::string forged = secondText;
    const std::string good = Sha256Hex(Sha256Of("alpha"));
    // Swaps one 64-digit digest for another, which leaves a well-formed manifest that the key's
    // signatures no longer fit. Had publish taken the SHA-256 from it, it would have signed the
    // forged digest.
    forged.replace(forged.find(good), good.size(), Sha256Hex(Sha256Of("evil")));
    WriteAll(out / "files.xml", forged);
    RunSigned(key, 1800000100);
    EXPECT_EQ(Read().Find(u"a.txt")->sha256, Sha256Of("alpha"));
    const auto after = ParseSignatureFile(ReadAll(out / "files.xml.sig"));
    ASSERT_TRUE(after);
    EXPECT_EQ(after->size(), 1u); // the forged manifest's signature is not carried on

    // Unsigned publishing, asked for, stays as it was: no sha256, no seal.
    dropSigning = true;
    Run(1800000200);
    EXPECT_EQ(ReadAll(out / "files.xml").find("sha256"), std::string::npos);
    EXPECT_EQ(ReadAll(out / "files.xml").find("serial"), std::string::npos);
}

TEST_F(PublishTest, KeyFileIsPrivateAndNeverOverwritten)
{
    const std::string path = (root / "signing.key").string();
    // With an empty mask the file gets exactly the permissions it is created with, so the 0600
    // below must come from CreateKeyFile and not from the tester's own mask. The mask belongs to
    // the whole process, so it is put back right after the call.
    const mode_t oldMask = umask(0);
    const KeyPair made = CreateKeyFile(path);
    umask(oldMask);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string content = ReadAll(path);
    // A second call must throw and leave the first key in place, for a lost signing key can't be
    // made again.
    EXPECT_THROW(CreateKeyFile(path), std::runtime_error);
    EXPECT_EQ(ReadAll(path), content);
    EXPECT_EQ(LoadKeyFile(path).publicKey, made.publicKey);

    std::string warning;
    // A key others can read still loads; the caller gets a warning that names the command to run.
    chmod(path.c_str(), 0644);
    LoadKeyFile(path, &warning);
    EXPECT_NE(warning.find("chmod 600"), std::string::npos);
    // A public key on its own is no signing key and must be refused, as must a missing file.
    WriteAll(root / "other", PublicKeyText(made.publicKey) + "\n");
    EXPECT_THROW(LoadKeyFile((root / "other").string()), std::runtime_error);
    EXPECT_THROW(LoadKeyFile((root / "missing").string()), std::runtime_error);
}

} // namespace
