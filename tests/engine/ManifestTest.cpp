/*
 * Checks how manifests are read, checked and written. Many tests build XML text, pass it through
 * ReadManifest and look at the resulting set, self entry and result. Failures come in two forms, a
 * raised runtime_error or a result whose ok is false, and ReadDoc gathers both into one value.
 * Round-trip tests start from a FileList, write it with WriteManifest and read the text back. The
 * path tests skip the XML and hand entries straight to CheckPathsConfined.
 */
#include "run/DownloaderThread.h"
#include "manifest/PathConfinement.h"
#include "manifest/Manifest.h"
#include "manifest/ManifestWriter.h"
#include "patch/Patch.h"
#include "MessageBox.h"
#include "Text.h"
#include "UiRecorder.h"
#include "unpack/EntryFile.h"

#include <gtest/gtest.h>
#include <stdexcept>

namespace {
// Two different digests of 32 hex digits, which both hash rules accept. Calls to ParseHash repeat
// the digits as UTF-16 literals because it takes that type.
const char* H1 = "0123456789abcdef0123456789abcdef";
const char* H2 = "ffeeddccbbaa99887766554433221100";

// Puts the children into a root without attributes. Tests about the store or the packs write the
// root themselves.
std::string Doc(const std::string& children) { return "<files>\n" + children + "</files>\n"; }

// Outcome of one read. If an error was raised, result was never assigned and says nothing, so
// tests look at error first.
struct Read {
    ManifestResult result;
    FileSet entries;
    File self;
    std::string error; // message of a raised error
};

// Turns a raised runtime_error into text, so one table can hold documents that fail either way.
Read ReadDoc(const std::string& text)
{
    Read r;
    try {
        r.result = ReadManifest(text, r.entries, r.self);
    } catch (const std::runtime_error& e) {
        r.error = e.what();
    }
    return r;
}

// Lists the paths in the order of the set, which ignores letter case and has nothing to do with
// the order in the document.
std::vector<std::u16string> Paths(const FileSet& s)
{
    std::vector<std::u16string> out;
    for (const File& f : s)
        out.push_back(f.path);
    return out;
}
} // namespace

TEST(Manifest, Failures)
{
    // A timestamp element makes the document invalid at any depth tried here, even as the root.
    // Text or CDATA directly under the root ends in the same error as an entry without a digest. A
    // bad timestamp value is quoted with "0x" put in front, so the input 0x10 is reported as
    // 0x0x10.
    struct Case {
        const char* name;
        std::string text;
        std::string expectedError;   // raised
        std::u16string expectedText; // returned, with caption "Error in XML file!"
    } cases[] = {
        {"empty", "", "", u"No document element found"},
        {"not xml", "<files><normal path=\"a\"", "", u"Error parsing start element tag"},
        {"timestamp element", Doc("<timestamp/>\n"), "", u"Invalid XML (contains <timestamp />)!"},
        {"nested timestamp", Doc("<normal path=\"a\" hash=\"" + std::string(H1) + "\"><x><timestamp/></x></normal>\n"),
         "", u"Invalid XML (contains <timestamp />)!"},
        {"root named timestamp", "<timestamp/>", "", u"Invalid XML (contains <timestamp />)!"},
        {"31-digit digest", Doc("<normal path=\"a\" hash=\"" + std::string(H1).substr(0, 31) + "\"/>\n"),
         "Invalid hash: " + std::string(H1).substr(0, 31), u""},
        {"missing digest", Doc("<normal path=\"a\"/>\n"), "Invalid hash: ", u""},
        {"40-digit self digest", Doc("<self path=\"l\" hash=\"" + std::string(H1) + "01234567\"/>\n"),
         "Invalid hash: " + std::string(H1) + "01234567", u""},
        {"text in root", Doc("hello\n"), "Invalid hash: ", u""},
        {"cdata in root", Doc("<![CDATA[x]]>\n"), "Invalid hash: ", u""},
        {"timestamp with prefix",
         Doc("<normal path=\"a\" hash=\"" + std::string(H1) + "\" timestamp=\"0x10\"/>\n"),
         "'0x0x10' is not a valid integer value", u""},
        {"timestamp of 17 digits",
         Doc("<normal path=\"a\" hash=\"" + std::string(H1) + "\" timestamp=\"13FF0000000000000\"/>\n"),
         "'0x13FF0000000000000' is not a valid integer value", u""},
        {"empty timestamp", Doc("<normal path=\"a\" hash=\"" + std::string(H1) + "\" timestamp=\"\"/>\n"),
         "'0x' is not a valid integer value", u""},
        {"timestamp with blank", Doc("<normal path=\"a\" hash=\"" + std::string(H1) + "\" timestamp=\" 1\"/>\n"),
         "'0x 1' is not a valid integer value", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Read r = ReadDoc(c.text);
        // Each row fills one of the two expectation columns. A row that filled neither would land
        // here and demand that no error is raised.
        if (!c.expectedError.empty() || c.expectedText.empty()) {
            EXPECT_EQ(r.error, c.expectedError);
        } else {
            EXPECT_TRUE(r.error.empty()) << r.error;
            EXPECT_FALSE(r.result.ok);
            // Both sides are converted to UTF-8 so that a mismatch prints as readable text.
            EXPECT_EQ(U8(r.result.text), U8(c.expectedText));
            EXPECT_EQ(r.result.caption, u"Error in XML file!");
        }
    }
}

// A size no object can have would wrap the sums and windows sized from it: the
// manifest that gives one is unusable, whichever entry it is on.
TEST(Manifest, SizesNoObjectCanHaveAreRefused)
{
    // The largest size accepted is 2^40 = 1099511627776, so 1099511627777 is the first one too
    // large; 4611686018427387904 is 2^62. Zero, negative numbers and text without a leading number
    // are refused too.
    for (const std::string size : {"-5", "0", "abc", "1099511627777", "4611686018427387904"}) {
        SCOPED_TRACE(size);
        for (const std::string element : {"normal", "self"}) {
            // The digest is valid, so the size is the only reason left for a refusal. It is
            // returned as a result naming the path, not raised.
            const Read r = ReadDoc(Doc("<" + element + " path=\"q\" size=\"" + size + "\" hash=\"" + H1 + "\"/>\n"));
            EXPECT_FALSE(r.result.ok);
            EXPECT_EQ(U8(r.result.text), "Invalid size: q");
            EXPECT_EQ(r.result.caption, u"Error in XML file!");
        }
    }
    // The limit itself still passes, which pins the comparison as inclusive.
    EXPECT_TRUE(ReadDoc(Doc("<normal path=\"q\" size=\"1099511627776\" hash=\"" + std::string(H1) + "\"/>\n"))
                    .result.ok);
}

TEST(Manifest, EntryRules)
{
    // One document with nine children that covers the rules together: two self elements, two paths
    // differing only in case, an element name in the wrong case, and numbers with unusual
    // spelling.
    const std::string doc = Doc(std::string("<self path=\"launcher\" hash=\"") + H2 + "\" size=\"77\"/>\n" +
                                "<normal path=\"b\\Tom &amp; Jerry.txt\" size=\"10\" hash=\"" + H1 +
                                "\" timestamp=\"3FF0000000000000\"/>\n" +
                                "<critical path=\"game.exe\" size=\"20\" hash=\"" + H1 + "\"/>\n" +
                                "<Critical path=\"c1\" size=\"7\" hash=\"" + H1 + "\"/>\n" +
                                "<normal path=\"o\" size=\"5\" hash=\"" + H1 + "\" once=\"\"/>\n" +
                                "<self path=\"second-self\" size=\"1\" hash=\"" + H1 + "\"/>\n" +
                                "<normal path=\"GAME.EXE\" size=\"30\" hash=\"" + H1 + "\"/>\n" +
                                "<normal path=\"upper\" size=\"  42xyz\" hash=\"" +
                                "0123456789ABCDEF0123456789ABCDEF" + "\" timestamp=\"ffffffffffffffff\"/>\n" +
                                "<normal path=\"lead\" size=\"1\" hash=\"" + H1 +
                                "\" timestamp=\"00000000000000000001\"><child timestampx=\"1\"/></normal>\n");
    Read r = ReadDoc(doc);
    ASSERT_TRUE(r.error.empty()) << r.error;
    ASSERT_TRUE(r.result.ok) << U8(r.result.text);

    // The first self element fills the self entry. The later one is read as an ordinary entry,
    // which is why second-self turns up in the set below.
    EXPECT_EQ(r.self.path, u"launcher");
    EXPECT_EQ(r.self.size, 77);
    EXPECT_EQ(r.self.hash, ParseHash(u"ffeeddccbbaa99887766554433221100", HashRule::Self));

    // Seven of the nine children remain: launcher went to the self entry, and GAME.EXE is the same
    // key as game.exe.
    ASSERT_EQ(Paths(r.entries), (std::vector<std::u16string>{u"b\\Tom & Jerry.txt", u"c1", u"game.exe", u"lead",
                                                             u"o", u"second-self", u"upper"}));
    // Dereferences the result of find unchecked, so it may only be asked for paths that the
    // assertion above has confirmed.
    auto get = [&](const std::u16string& p) {
        File key;
        key.path = p;
        return *r.entries.find(key);
    };
    File b = get(u"b\\Tom & Jerry.txt");
    // The timestamp attribute holds the bits of a double in hex; 3FF0000000000000 is 1.0.
    EXPECT_EQ(b.TimestampValue(), 1.0);
    EXPECT_FALSE(b.critical);
    EXPECT_FALSE(b.once);
    EXPECT_EQ(b.size, 10);

    File game = get(u"game.exe"); // the first of the two case variants stays
    EXPECT_TRUE(game.critical);
    EXPECT_EQ(game.size, 20);
    // An entry without a timestamp attribute reads as 0.
    EXPECT_EQ(game.timestamp, 0u);

    File c1 = get(u"c1");
    EXPECT_FALSE(c1.critical); // "Critical" is not "critical"
    EXPECT_EQ(c1.size, 7);

    EXPECT_TRUE(get(u"o").once);
    EXPECT_EQ(get(u"second-self").size, 1);
    File upper = get(u"upper");
    // Upper-case digits give the same digest as lower-case ones.
    EXPECT_EQ(upper.hash, ParseHash(u"0123456789abcdef0123456789abcdef", HashRule::Entry));
    // The size was written as "  42xyz": leading blanks are skipped and reading stops at the first
    // character that is no digit.
    EXPECT_EQ(upper.size, 42);
    // Sixteen hex digits fill all 64 bits, and lower-case digits are accepted.
    EXPECT_EQ(upper.timestamp, 0xffffffffffffffffull);
    // The value has 20 digits but only one that counts. The 17-digit value in the failure table
    // starts with 1 and therefore does not fit into 64 bits.
    EXPECT_EQ(get(u"lead").timestamp, 1u); // leading zeros are not significant
}

TEST(Manifest, SelfDefaultsAndEmptyRoot)
{
    // A root without children is a valid manifest. It yields no entries and leaves the path of the
    // self entry empty.
    Read empty = ReadDoc("<files/>");
    EXPECT_TRUE(empty.result.ok);
    EXPECT_TRUE(empty.entries.empty());
    EXPECT_TRUE(empty.self.path.empty());

    Read selfOnly = ReadDoc(Doc(std::string("<self path=\"l\" hash=\"") + H1 + "\"/>\n"));
    EXPECT_TRUE(selfOnly.result.ok);
    // A missing size is not an error and reads as -1, unlike a size that is given but unusable.
    EXPECT_EQ(selfOnly.self.size, -1);
    EXPECT_TRUE(selfOnly.entries.empty());

    // CR LF line ends and a comment before the first entry change nothing.
    Read crlf = ReadDoc("<?xml version=\"1.0\"?>\r\n<files>\r\n<!-- c -->\r\n<normal path=\"x\" hash=\"" +
                        std::string(H1) + "\" size=\"3\"/>\r\n</files>\r\n");
    // The line breaks between elements are text nodes too, yet they do not trigger the error that
    // "hello" in the root does.
    ASSERT_TRUE(crlf.result.ok);
    ASSERT_EQ(crlf.entries.size(), 1u);
    EXPECT_TRUE(crlf.self.path.empty());
}

TEST(Manifest, RejectedDocumentLeavesTheSetAsItWas)
{
    // The set already holds an entry before the failing read, so both clearing it and adding to it
    // would change the count.
    FileSet entries;
    File kept;
    kept.path = u"kept";
    entries.insert(kept);
    File self;
    EXPECT_FALSE(ReadManifest(Doc("<timestamp/>"), entries, self).ok);
    EXPECT_EQ(entries.size(), 1u);
}

TEST(Manifest, WriterRoundTrip)
{
    // The first two constructor arguments are the critical and once flags, followed by path,
    // digest, size and timestamp bits.
    FileList list;
    list.emplace_back(false, false, u"a b\\Tom & \"Jerry\" <1>.txt", u"0123456789abcdef0123456789abcdef", 10,
                      DoubleToBits(1.0));
    list.emplace_back(true, false, u"game.exe", u"ffeeddccbbaa99887766554433221100", 20, 0);
    list.emplace_back(false, true, u"once.cfg", u"0123456789abcdef0123456789abcdef", 5, 0);
    File self(false, false, u"launcher", u"ffeeddccbbaa99887766554433221100", 7, 0);
    self.size = 7;
    const std::string text = WriteManifest(list, self);
    // The path contains &, quotes and angle brackets, which must be escaped to survive inside an
    // attribute. The timestamp of 1.0 is written as 16 upper-case hex digits.
    EXPECT_NE(text.find("<normal path=\"a b\\Tom &amp; &quot;Jerry&quot; &lt;1&gt;.txt\" size=\"10\" "
                        "hash=\"0123456789abcdef0123456789abcdef\" timestamp=\"3FF0000000000000\"/>\n"),
              std::string::npos)
        << text;
    // The critical flag becomes the element name, and a timestamp of 0 is not written at all.
    EXPECT_NE(text.find("<critical path=\"game.exe\" size=\"20\" hash=\"ffeeddccbbaa99887766554433221100\"/>\n"),
              std::string::npos);
    EXPECT_NE(text.find("<normal path=\"once.cfg\" size=\"5\" hash=\"0123456789abcdef0123456789abcdef\" once=\"once\"/>"),
              std::string::npos);
    // The self entry comes before the ordinary entries. A missing self element fails here as well,
    // because npos is larger than any position.
    EXPECT_LT(text.find("<self path=\"launcher\" size=\"7\""), text.find("<normal"));

    FileSet back;
    File backSelf;
    ASSERT_TRUE(ReadManifest(text, back, backSelf).ok);
    EXPECT_EQ(backSelf.path, u"launcher");
    EXPECT_EQ(backSelf.size, 7);
    ASSERT_EQ(back.size(), 3u);
    for (const File& f : list) {
        // The lookup ignores letter case, so the path is compared separately to show that its
        // spelling survived.
        auto it = back.find(f);
        ASSERT_NE(it, back.end());
        EXPECT_EQ(it->path, f.path);
        EXPECT_EQ(it->hash, f.hash);
        EXPECT_EQ(it->size, f.size);
        EXPECT_EQ(it->timestamp, f.timestamp);
        EXPECT_EQ(it->critical, f.critical);
        EXPECT_EQ(it->once, f.once);
    }
}

// A patch whose kind is left at its default, which PatchKindsBesideTheFirst expects to read back
// as ZstdFrom. Its base is the digest with the digits of H2.
PatchRef SomePatch()
{
    PatchRef p;
    p.base = ParseHash(u"ffeeddccbbaa99887766554433221100", HashRule::Self);
    p.size = 40;
    p.hash = ParseHash(u"00112233445566778899aabbccddeeff", HashRule::Self);
    return p;
}

// Patches travel as child elements of their entry: the entry reads exactly as it
// does without them (which is all a launcher without patches sees), and patches
// that cannot be read are left out rather than failing the manifest.
TEST(Manifest, PatchesAreChildrenOfTheirEntry)
{
    FileList list;
    list.emplace_back(true, true, u"data\\pack.bin", u"0123456789abcdef0123456789abcdef", 1000, DoubleToBits(2.0));
    PatchRef p = SomePatch();
    p.hasSha256 = true;
    p.sha256.fill(0xab);
    // The same patch twice, once with and once without its SHA-256, to show that the flag is kept
    // for each patch.
    list[0].patches = {p, p};
    list[0].patches[1].hasSha256 = false;
    list.emplace_back(false, false, u"z.txt", u"ffeeddccbbaa99887766554433221100", 5, 0);
    // The self entry offers patches from earlier launchers the same way.
    File self;
    self.path = u"launcher";
    self.hash = p.hash;
    self.size = 77;
    self.patches = {p};
    const std::string text = WriteManifest(list, self);

    const Read with = ReadDoc(text);
    ASSERT_TRUE(with.result.ok);
    // Builds the comparison: the same entries with their patches removed, written and read the
    // same way. Apart from the patches, both results must agree field by field.
    File plain = list[0];
    plain.patches.clear();
    FileList withoutPatches{plain, list[1]};
    File plainSelf = self;
    plainSelf.patches.clear();
    const Read without = ReadDoc(WriteManifest(withoutPatches, plainSelf));
    EXPECT_EQ(with.self.path, without.self.path);
    EXPECT_EQ(with.self.hash, without.self.hash);
    EXPECT_EQ(with.self.size, without.self.size);
    ASSERT_EQ(with.self.patches.size(), 1u);
    EXPECT_EQ(with.self.patches[0].base, p.base);
    ASSERT_EQ(Paths(with.entries), Paths(without.entries));
    // Only the first iterator is tested for the end. That is enough because the path lists were
    // just asserted equal, so both sets have the same length.
    for (auto a = with.entries.begin(), b = without.entries.begin(); a != with.entries.end(); ++a, ++b) {
        EXPECT_EQ(a->hash, b->hash);
        EXPECT_EQ(a->size, b->size);
        EXPECT_EQ(a->timestamp, b->timestamp);
        EXPECT_EQ(a->critical, b->critical);
        EXPECT_EQ(a->once, b->once);
    }
    // data\pack.bin sorts before z.txt, so the first entry is the one with patches.
    const File& back = *with.entries.begin();
    ASSERT_EQ(back.patches.size(), 2u);
    EXPECT_EQ(back.patches[0].base, p.base);
    EXPECT_EQ(back.patches[0].size, 40);
    EXPECT_EQ(back.patches[0].hash, p.hash);
    EXPECT_TRUE(back.patches[0].hasSha256);
    EXPECT_EQ(back.patches[0].sha256, p.sha256);
    EXPECT_FALSE(back.patches[1].hasSha256);

    // Three children that give no patch: a base that is no digest, a size of 0 and an unknown
    // element. Each is passed over while the entry itself is kept.
    const Read odd = ReadDoc(Doc(std::string("<normal path=\"a\" size=\"3\" hash=\"") + H1 +
                                 "\">\n<patch base=\"xyz\" size=\"4\" hash=\"" + H2 + "\"/>\n<patch base=\"" + H2 +
                                 "\" size=\"0\" hash=\"" + H2 + "\"/>\n<other/>\n</normal>\n"));
    ASSERT_TRUE(odd.result.ok);
    ASSERT_EQ(odd.entries.size(), 1u);
    EXPECT_TRUE(odd.entries.begin()->patches.empty());
}

// Kinds after the first travel as "delta" elements that name their kind, which
// launchers knowing only "patch" skip; a launcher reads the kinds it applies and
// leaves out the others (the full object serves), without asking for them.
TEST(Manifest, PatchKindsBesideTheFirst)
{
    FileList list;
    list.emplace_back(false, false, u"bin/game", u"0123456789abcdef0123456789abcdef", 1000, DoubleToBits(2.0));
    const PatchRef zstd = SomePatch();
    // Only kind and base differ from the first patch. The different base makes the two elements
    // easy to tell apart in the text.
    PatchRef suffix = zstd;
    suffix.kind = static_cast<int>(PatchKind::SuffixDiff);
    suffix.base = ParseHash(u"aaeeddccbbaa99887766554433221100", HashRule::Self);
    // The kind added later comes first in the list, so the checks after reading also prove that
    // the order is kept across the two element names.
    list[0].patches = {suffix, zstd};
    const std::string text = WriteManifest(list, File{});
    EXPECT_NE(text.find("<delta kind=\"2\" base=\"aaeedd"), std::string::npos) << text;
    EXPECT_NE(text.find("<patch base=\"ffeedd"), std::string::npos) << text;

    const Read back = ReadDoc(text);
    ASSERT_TRUE(back.result.ok);
    const std::vector<PatchRef>& patches = back.entries.begin()->patches;
    ASSERT_EQ(patches.size(), 2u);
    EXPECT_EQ(patches[0].kind, static_cast<int>(PatchKind::SuffixDiff));
    EXPECT_EQ(patches[0].base, suffix.base);
    EXPECT_EQ(patches[1].kind, static_cast<int>(PatchKind::ZstdFrom));

    // The second column is the number of patches read: 1 if the element is understood, 0 if it is
    // left out.
    struct Case {
        const char* element;
        size_t read;
    } cases[] = {
        {"<delta kind=\"2\"", 1},
        {"<delta kind=\"9\"", 0},   // a kind from the future
        {"<delta", 0},                // no kind
        {"<delta kind=\"1\"", 0},   // the first kind only ever comes as "patch"
        {"<patch kind=\"2\"", 1},   // "patch" is the first kind, whatever it says
    };
    for (const Case& c : cases) {
        const Read one = ReadDoc(Doc(std::string("<normal path=\"a\" size=\"300\" hash=\"") + H1 + "\">\n" +
                                     c.element + " base=\"" + H2 + "\" size=\"4\" hash=\"" + H2 +
                                     "\"/>\n</normal>\n"));
        // Leaving out a patch must not fail the manifest, so ok is required in every row.
        ASSERT_TRUE(one.result.ok) << c.element;
        ASSERT_EQ(one.entries.begin()->patches.size(), c.read) << c.element;
        if (c.read) {
            const Digest h2 = ParseHash(u"ffeeddccbbaa99887766554433221100", HashRule::Self);
            // The patch is looked up by the digest it starts from. The element gave H2 as its
            // base, so asking with H2 has to find it.
            EXPECT_NE(OfferedPatch(*one.entries.begin(), h2, false), nullptr) << c.element;
        }
    }
}

// A later run removes whatever it takes for a temporary of the fetch, so no path
// the manifest check lets through may reach the disk under such a name. Where the
// suffixes are plain names (Windows) this takes the check's refusal, letter case
// included; elsewhere their "\" keeps them apart from every file of a manifest.
TEST(Manifest, AcceptedPathsNeverNameAFetchTemporary)
{
    // Folds only ASCII letters, which is enough for the names built here.
    auto upper = [](std::string s) {
        for (char& c : s)
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
        return s;
    };
    for (const std::string& suffix : {std::string(PartialSuffix), std::string(ReceivedSuffix)}) {
        // The suffix is tried on a bare name, below a folder written with a backslash, and in
        // upper case below a folder written with a slash.
        for (const std::string& path : {"data.pak" + suffix, "sub\\data.pak" + suffix, "sub/" + upper("data.pak" + suffix)}) {
            SCOPED_TRACE(path);
            File entry;
            entry.path = Utf8ToUtf16(path);
            FileSet entries{entry};
            std::string refused;
            try {
                // The self entry is a default one, so a refusal can only come from the single
                // entry in the set.
                CheckPathsConfined(entries, File{});
            } catch (const std::runtime_error& e) {
                refused = e.what();
            }
            // Whether a refusal is expected is worked out from the path as it would be on disk, so
            // the same test holds on each platform.
            const std::string disk = DiskPath(entry.path);
            // Keeps what follows the last slash. Without a slash rfind gives npos, and adding 1
            // wraps to 0, which keeps the whole string.
            const std::string name = upper(disk.substr(disk.rfind('/') + 1));
            // The name must be longer than the suffix, so a name made of the suffix alone does not
            // count as a temporary.
            const bool looksTemporary = name.size() > suffix.size() &&
                                        name.compare(name.size() - suffix.size(), suffix.size(), upper(suffix)) == 0;
            // Works in both directions: a name that looks like a temporary must be refused, and
            // one that does not must be let through.
            EXPECT_EQ(!refused.empty(), looksTemporary) << refused;
            if (looksTemporary) {
                EXPECT_EQ(refused, "The update list names a file the launcher keeps for itself: " + path);
            }
        }
    }
}

// Names the launcher refuses, so that no manifest makes it write one of its
// own files or a name that Windows takes for something else.
TEST(Manifest, NamesTheLauncherKeepsForItselfOrWindowsReadsOtherwiseAreRefused)
{
    // The kept names are judged relative to the folder of the game: bin\channel.dat is refused
    // when the game is bin\game.exe, while rollout.dat beside a bin folder holding the game is let
    // through.
    struct Case {
        std::string path;
        std::string gamePath;
        bool refused;        // everywhere
        bool windowsRefused; // by WindowsNameRefusal, which only the Windows launcher applies
    } cases[] = {
        {"installed.dat", "game.exe", true, false},
        {"Incomplete.DAT", "game.exe", true, false},
        {"data.dat", "game.exe", true, false},
        {"bin\\channel.dat", "bin\\game.exe", true, false},
        {"bin/serial-beta.dat", "bin/game.exe", true, false},
        {"speed.dat.tmp", "game.exe", true, false},
        {"rollout.dat", "bin/game.exe", false, false}, // not beside this game's data.dat
        {"maps\\data.dat", "game.exe", false, false},
        {"serial-.dat", "game.exe", false, false},
        {"game.exe:stream", "game.exe", false, true},
        {"CON", "game.exe", false, true},
        {"sub\\nul.txt", "game.exe", false, true},
        {"com1 .log", "game.exe", false, true},
        {"LPT9", "game.exe", false, true},
        {"readme.", "game.exe", false, true},
        {"folder \\a.txt", "game.exe", false, true},
        {"console.txt", "game.exe", false, false},
        {"com10", "game.exe", false, false},
        {".hidden", "game.exe", false, false},
    };
    // The Windows rows cover a colon, device names, and names or folders that end in a dot or
    // blank. A device name counts even with an extension or a blank after it, as in "com1 .log",
    // but com10 and console.txt are ordinary names.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        File entry;
        entry.path = Utf8ToUtf16(c.path);
        const std::u16string gamePath = Utf8ToUtf16(c.gamePath);
        std::string why;
        try {
            // Here the path of the game is passed as well, since the refusal of the kept names
            // depends on its folder.
            CheckPathsConfined(FileSet{entry}, File{}, &gamePath);
        } catch (const std::runtime_error& e) {
            why = e.what();
        }
#ifdef _WIN32
        // Only a Windows build adds the Windows rules to the path check; elsewhere a name such as
        // CON passes it.
        const bool expected = c.refused || c.windowsRefused;
#else
        const bool expected = c.refused;
#endif
        EXPECT_EQ(!why.empty(), expected) << why;
        // The message is compared only for kept names. For the Windows rows it is enough that some
        // error was raised.
        if (c.refused) {
            EXPECT_EQ(why, "The update list names a file the launcher keeps for itself: " + c.path);
        }
        // Called directly, so the Windows rules are tested on other platforms too. It does not
        // report kept names such as installed.dat, which are left to the path check.
        EXPECT_EQ(WindowsNameRefusal(entry.path).has_value(), c.windowsRefused);
    }
}

// The content-addressed store: the root names its folder, entries, the self entry
// and patches their objects; a launcher that reads none of it sees the same entries.
TEST(Manifest, StoreAndObjectsRoundTrip)
{
    // Each object gets its own fill byte, so a mix-up between entry, patch and self entry would
    // show.
    Sha256Digest a{}, b{}, c{};
    a.fill(0x11);
    b.fill(0x22);
    c.fill(0x33);
    FileList list;
    list.emplace_back(false, false, u"x\\y.txt", u"0123456789abcdef0123456789abcdef", 10, DoubleToBits(1.0));
    list[0].object = a;
    PatchRef p;
    p.size = 4;
    p.object = b;
    list[0].patches = {p};
    File self(false, false, u"launcher", u"ffeeddccbbaa99887766554433221100", 7, 0);
    self.object = c;
    const std::string text = WriteManifest(list, self, {}, "store/");
    EXPECT_NE(text.find("<files store=\"store/\">"), std::string::npos) << text;

    FileSet entries;
    File backSelf;
    std::string store;
    // The store folder is returned through an optional pointer; callers that do not need it leave
    // the argument out.
    ASSERT_TRUE(ReadManifest(text, entries, backSelf, nullptr, &store).ok);
    EXPECT_EQ(store, "store/");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries.begin()->object, a);
    ASSERT_EQ(entries.begin()->patches.size(), 1u);
    EXPECT_EQ(entries.begin()->patches[0].object, b);
    EXPECT_EQ(backSelf.object, c);

    // Without the attributes nothing names an object, and the store stays empty.
    store = "left over";
    ASSERT_TRUE(ReadManifest(Doc("<normal path=\"q\" size=\"1\" hash=\"0123456789abcdef0123456789abcdef\"/>\n"), entries,
                             backSelf, nullptr, &store)
                    .ok);
    // The string held "left over" before the call, so this proves that the read resets it instead
    // of leaving it alone.
    EXPECT_TRUE(store.empty());
    // The path q sorts before x\y.txt, so begin() is the newly read entry whether or not the
    // earlier one is still in the set.
    EXPECT_FALSE(entries.begin()->object);
}

TEST(Manifest, StoreFolderMustStayBelowTheManifest)
{
    // A valid folder is a relative path ending in a slash. Parts made of one or two dots, doubled
    // slashes, a scheme, blanks and percent signs are refused.
    const struct {
        const char* store;
        bool valid;
    } cases[] = {
        {"store/", true},        {"cdn/objects-1/", true}, {"store", false},  {"/store/", false},
        {"../store/", false},    {"a/../b/", false},       {"./", false},     {"a//b/", false},
        {"http://x/", false},    {"a b/", false},          {"a%2F/", false},  {"", false},
    };
    // Each value is tried on the check itself and inside a document, so the reader cannot drift
    // away from the check. An invalid folder fails the whole manifest, whereas bad pack data only
    // loses the places.
    for (const auto& c : cases) {
        EXPECT_EQ(StoreFolderValid(c.store), c.valid) << c.store;
        FileSet entries;
        File self;
        const std::string doc = std::string("<files store=\"") + c.store + "\"></files>";
        EXPECT_EQ(ReadManifest(doc, entries, self).ok, c.valid) << c.store;
    }
}

// Packs come from the server: a list or a place that does not hold up leaves
// the entry, or the patch, to its own object, never a read outside its pack.
TEST(Manifest, PackPlacesOutsideTheirPackAreLeftOut)
{
    // Pack names are 64 hex digits, the length of a SHA-256 digest.
    const std::string a(64, 'a'), b(64, 'b');
    // A place is "pack:offset" with packs counted from 0, and everything placed here is 10 bytes
    // long. In a pack of 100 bytes, offset 90 ends at 100 and fits, while 91 would end at 101. In
    // the second pack of 50 bytes, 40 + 10 = 50 just fits. A bad size or name in the list leaves
    // no pack for a place to refer to.
    const struct {
        const char* what;
        std::string packs;
        std::string place;
        bool object;
        std::optional<int64_t> offset; // of the place read; none: left out
        size_t listed;
    } cases[] = {
        {"inside the second pack", a + ":100 " + b + ":50", "1:40", true, 40, 2},
        {"at the very end", a + ":100", "0:90", true, 90, 1},
        {"running past its pack", a + ":100", "0:91", true, std::nullopt, 1},
        {"a pack not listed", a + ":100", "1:0", true, std::nullopt, 1},
        {"a negative offset", a + ":100", "0:-1", true, std::nullopt, 1},
        {"no object to check it by", a + ":100", "0:0", false, std::nullopt, 1},
        {"trailing text", a + ":100", "0:0x", true, std::nullopt, 1},
        {"a list with a bad size", a + ":0", "0:0", true, std::nullopt, 0},
        {"a list with a bad name", "xyz:100", "0:0", true, std::nullopt, 0},
        {"a list with a size past any object", a + ":99999999999999999999", "0:0", true, std::nullopt, 0},
    };
    // Every row runs twice, with the place on an entry and on a patch. Both have size 10, so the
    // same offsets hold.
    for (const bool patch : {false, true})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (patch ? ", a patch's place" : ", an entry's place"));
            const std::string object = c.object ? " object=\"" + std::string(64, 'c') + "\"" : "";
            const std::string place = " pack=\"" + c.place + "\"";
            const std::string entry = std::string("<normal path=\"x\" size=\"10\" hash=\"") + H1 + "\"";
            // For a patch the object and place go on the child element and the entry gets neither;
            // otherwise they go on the entry itself.
            const std::string doc =
                "<files store=\"store/\" packs=\"" + c.packs + "\">\n" +
                (patch ? entry + ">\n<patch base=\"" + H2 + "\" size=\"10\" hash=\"" + H2 + "\"" + object + place +
                             "/>\n</normal>\n"
                       : entry + object + place + "/>\n") +
                "</files>\n";
            FileSet entries;
            File self;
            PackList packs;
            // The read must succeed in every row: a place that cannot be used is dropped without
            // rejecting the document.
            ASSERT_TRUE(ReadManifest(doc, entries, self, nullptr, nullptr, nullptr, &packs).ok);
            EXPECT_EQ(packs.size(), c.listed);
            const File& f = *entries.begin();
            // The patch stays in the list even when its place was left out.
            ASSERT_EQ(f.patches.size(), patch ? 1u : 0u);
            const std::optional<PackPlace>& read = patch ? f.patches[0].packed : f.packed;
            // Reduced to the offset, so that a place left out compares equal to the empty value in
            // the table.
            EXPECT_EQ(read ? std::optional<int64_t>(read->offset) : std::nullopt, c.offset);
            // What is read is written back the same way.
            if (read) {
                FileSet back;
                PackList backPacks;
                // The self entry is both written from and read into here. That works because the
                // text is complete before the read begins.
                ASSERT_TRUE(ReadManifest(WriteManifest(entries, self, {}, "store/", packs), back, self, nullptr, nullptr,
                                         nullptr, &backPacks)
                                .ok);
                const File& again = *back.begin();
                // at(0) raises if the patch was lost on the way, where an index would read past
                // the end of the list.
                const std::optional<PackPlace>& reread = patch ? again.patches.at(0).packed : again.packed;
                ASSERT_TRUE(reread);
                EXPECT_EQ(reread->pack, read->pack);
                EXPECT_EQ(reread->offset, read->offset);
                EXPECT_EQ(backPacks.size(), packs.size());
            }
        }
}
