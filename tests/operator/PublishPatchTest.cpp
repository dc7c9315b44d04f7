// publish's patches: a chain of versions with a player at each one, what pays and
// what does not, what is kept and what goes, and their digests in signed manifests.
#include "Compress.h"
#include "KeyFile.h"
#include "manifest/Manifest.h"
#include "patch/Patch.h"
#include "Publish.h"
#include "Release.h"
#include "trust/Sha256.h"
#include "Text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteAll(const fs::path& p, const std::string& data)
{
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << data;
}

std::string Random(size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(gen());
    return s;
}

Md5 Md5Of(const std::string& data)
{
    const fs::path tmp = fs::temp_directory_path() / ("md5-" + std::to_string(getpid()));
    WriteAll(tmp, data);
    const Md5 m = HashContent(tmp.string());
    fs::remove(tmp);
    return m;
}

class PublishPatchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char templ[] = "/tmp/publish-patch-test-XXXXXX";
        root = mkdtemp(templ);
        game = root / "game";
        out = root / "out";
        fs::create_directories(game);
    }
    void TearDown() override { fs::remove_all(root); }

    PublishSummary Run(int keep = 3, std::optional<KeyPair> key = {})
    {
        PublishOptions o;
        o.gameDir = game;
        o.outDir = out;
        o.now = now += 10;
        o.keepPatches = keep;
        o.patchMinSize = 100000;
        o.signingKey = key;
        o.useStatCache = false;
        o.selfFile = selfFile;
        o.patchLevel = 3; // quick; the choice between the kinds does not depend on it
        o.patchMemory = patchMemory;
        o.packs = packs;
        return Publish(o);
    }

    File Entry(const std::string& path)
    {
        FileSet entries;
        File self;
        EXPECT_TRUE(ReadManifest(ReadAll(out / "files.xml"), entries, self).ok);
        File key;
        std::string manifestPath = path; // "\" between folders, as the manifest has it
        for (char& c : manifestPath)
            if (c == '/') c = '\\';
        key.path = Utf8ToUtf16(manifestPath);
        const auto it = entries.find(key);
        EXPECT_NE(it, entries.end()) << path;
        return it == entries.end() ? File() : *it;
    }

    // What a player who has `base` gets from the patch the entry offers for it.
    std::string PlayerResult(const std::string& path, const File& entry, const PatchRef& p, const std::string& base)
    {
        const fs::path object = out / PatchObjectPath(path, p.base, entry.hash);
        const std::string bytes = ReadAll(object);
        EXPECT_EQ(static_cast<int64_t>(bytes.size()), p.size);
        EXPECT_EQ(Md5Of(bytes), p.hash);
        WriteAll(root / "base", base);
        std::string result;
        ApplyPatchFile(object.string(), (root / "base").string(), p.base, [&](const unsigned char* d, size_t n) {
            result.append(reinterpret_cast<const char*>(d), n);
            return true;
        });
        return result;
    }

    File Self()
    {
        FileSet entries;
        File self;
        EXPECT_TRUE(ReadManifest(ReadAll(out / "files.xml"), entries, self).ok);
        return self;
    }

    fs::path root, game, out;
    std::string selfFile;
    uint64_t patchMemory = 0;
    bool packs = true;
    double now = 1000;
};

// Each version: the previous one with a stretch rewritten and a block inserted.
std::vector<std::string> Versions(size_t count)
{
    std::vector<std::string> v{Random(400000, 1)};
    while (v.size() < count) {
        std::string next = v.back();
        const auto k = static_cast<unsigned>(v.size());
        next.replace(k * 50000, 2000, Random(2000, 100 + k));
        next.insert(k * 30000 + 7, Random(5000, 200 + k));
        v.push_back(next);
    }
    return v;
}

TEST_F(PublishPatchTest, ChainOfVersionsWithAPlayerAtEach)
{
    const std::string path = "data/pack.bin";
    const auto v = Versions(5);
    for (size_t n = 0; n < v.size(); ++n) {
        WriteAll(game / path, v[n]);
        WriteAll(game / "small.txt", "small " + std::to_string(n)); // below the size for patches
        const PublishSummary s = Run();
        const File entry = Entry(path);
        EXPECT_EQ(entry.hash, Md5Of(v[n]));
        // Patches from the last three versions, newest first.
        ASSERT_EQ(entry.patches.size(), std::min<size_t>(n, 3)) << "version " << n + 1;
        EXPECT_EQ(s.patchesWritten, entry.patches.size());
        for (size_t k = 0; k < entry.patches.size(); ++k) {
            const std::string& base = v[n - 1 - k];
            EXPECT_EQ(entry.patches[k].base, Md5Of(base));
            EXPECT_LT(entry.patches[k].size, entry.size / 2);
            EXPECT_EQ(PlayerResult(path, entry, entry.patches[k], base), v[n]) << "from version " << n - k;
        }
        EXPECT_TRUE(Entry("small.txt").patches.empty());
        EXPECT_FALSE(fs::exists(out / PatchFolder("small.txt")));
        // What the folder holds is what the manifest names: a patch and a kept
        // version per base.
        size_t held = 0;
        if (fs::exists(out / PatchFolder(path)))
            for (const auto& e : fs::directory_iterator(out / PatchFolder(path))) {
                (void)e;
                ++held;
            }
        EXPECT_EQ(held, 2 * entry.patches.size()) << "version " << n + 1;
    }

    // Publishing again without a change keeps the patches as they are.
    const File before = Entry(path);
    const PublishSummary same = Run();
    EXPECT_EQ(same.patchesWritten, 0u);
    EXPECT_EQ(Entry(path).patches.size(), before.patches.size());

    // A file removed from the game takes its patches and kept versions along.
    fs::remove(game / path);
    Run();
    EXPECT_FALSE(fs::exists(out / PatchFolder(path)));
}

TEST_F(PublishPatchTest, PatchesOnlyWherePay)
{
    const std::string path = "pack.bin";
    const auto v = Versions(2);
    WriteAll(game / path, v[0]);
    Run();
    WriteAll(game / path, v[1]);
    Run();
    ASSERT_EQ(Entry(path).patches.size(), 1u);
    // Content unlike any earlier version: a patch would not be smaller than half
    // the object, so none is offered and the earlier ones go.
    WriteAll(game / path, Random(400000, 77));
    const PublishSummary s = Run();
    EXPECT_EQ(s.patchesWritten, 0u);
    EXPECT_TRUE(Entry(path).patches.empty());
    EXPECT_FALSE(fs::exists(out / PatchFolder(path)));
}

TEST_F(PublishPatchTest, NoPatchesWhenNoneAreKept)
{
    const auto v = Versions(2);
    WriteAll(game / "pack.bin", v[0]);
    Run(0);
    WriteAll(game / "pack.bin", v[1]);
    Run(0);
    EXPECT_TRUE(Entry("pack.bin").patches.empty());
    EXPECT_EQ(ReadAll(out / "files.xml").find("<patch"), std::string::npos);
    EXPECT_FALSE(fs::exists(out / PatchFolder("pack.bin")));
}

TEST_F(PublishPatchTest, SignedManifestGivesThePatchSha256)
{
    const fs::path keyFile = root / "key";
    const KeyPair key = CreateKeyFile(keyFile.string());
    const auto v = Versions(2);
    WriteAll(game / "pack.bin", v[0]);
    Run(3, key);
    WriteAll(game / "pack.bin", v[1]);
    Run(3, key);
    const File entry = Entry("pack.bin");
    ASSERT_EQ(entry.patches.size(), 1u);
    const PatchRef& p = entry.patches[0];
    EXPECT_TRUE(p.hasSha256);
    EXPECT_EQ(p.sha256, Sha256Of(ReadAll(out / PatchObjectPath("pack.bin", p.base, entry.hash))));
}

// The launcher's own executable gets patches like a game file, named by the self
// element, kept while unchanged and pruned with its versions.
TEST_F(PublishPatchTest, SelfEntryHasPatchesToo)
{
    selfFile = (root / "launcher").string();
    WriteAll(game / "game.txt", "G");
    const auto v = Versions(3);
    for (size_t n = 0; n < v.size(); ++n) {
        WriteAll(selfFile, v[n]);
        Run();
        const File self = Self();
        EXPECT_EQ(self.hash, Md5Of(v[n]));
        ASSERT_EQ(self.patches.size(), n) << "version " << n + 1;
        for (size_t k = 0; k < n; ++k)
            EXPECT_EQ(PlayerResult("launcher", self, self.patches[k], v[n - 1 - k]), v[n]);
    }
    Run();
    ASSERT_EQ(Self().patches.size(), 2u);
    EXPECT_TRUE(fs::exists(out / PatchObjectPath("launcher", Self().patches[1].base, Self().hash)));
    WriteAll(selfFile, Random(400000, 99)); // nothing to patch from
    Run();
    EXPECT_TRUE(Self().patches.empty());
    EXPECT_FALSE(fs::exists(out / PatchFolder("launcher")));
}

// A program's next build: code moved by an inserted function shifts every
// address that points past it, a few bytes in each few dozen.
std::string NextBuild(std::string v1)
{
    const size_t at = v1.size() / 3;
    std::string v2 = v1;
    v2.insert(at, Random(300, 5));
    for (size_t i = at + 300; i + 4 <= v2.size(); i += 24) {
        uint32_t w;
        std::memcpy(&w, &v2[i], 4);
        w += 300;
        std::memcpy(&v2[i], &w, 4);
    }
    return v2;
}

// Addresses and text: compresses as code does, unlike random bytes.
std::string FirstBuild()
{
    std::mt19937 gen(11);
    std::string s;
    while (s.size() < 400000) {
        const uint32_t word = gen() % 60000;
        s.append(reinterpret_cast<const char*>(&word), 4);
        s += "call ";
        s += static_cast<char>('a' + gen() % 26);
    }
    return s;
}

// Both kinds are made and the smaller is offered (the suffix diff, for a
// program's next build); the notes say what each came to, and nothing is offered
// where neither pays or, without packs, the object is too small for a patch to
// save a request's worth.
TEST_F(PublishPatchTest, SmallerKindIsOffered)
{
    struct Case {
        const char* name;
        std::string v1, v2;
        int kind;     // offered; 0: none
        bool made;    // patches were made to choose from
        bool packs = true;
    } cases[] = {
        {"program", FirstBuild(), NextBuild(FirstBuild()), static_cast<int>(PatchKind::SuffixDiff), true},
        {"unrelated", Random(400000, 3), Random(400000, 4), 0, true},
        // An object of about 30 KB, its patch a request of its own: any patch
        // would save less than a request is worth.
        {"small object alone", std::string(70000, 'a') + Random(30000, 6), std::string(70000, 'b') + Random(30000, 6),
         0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(out);
        packs = c.packs;
        WriteAll(game / "bin/game", c.v1);
        Run();
        WriteAll(game / "bin/game", c.v2);
        const PublishSummary s = Run();
        ASSERT_EQ(s.patchNotes.size(), c.made ? 1u : 0u);
        if (!c.made) {
            EXPECT_TRUE(Entry("bin/game").patches.empty());
            continue;
        }
        const PatchNote& note = s.patchNotes[0];
        EXPECT_EQ(note.path, "bin/game");
        EXPECT_EQ(note.base, Md5Of(c.v1));
        EXPECT_EQ(note.kind, c.kind);
        EXPECT_FALSE(note.reused);
        EXPECT_FALSE(note.suffixSkipped);
        const File entry = Entry("bin/game");
        if (!c.kind) {
            EXPECT_TRUE(entry.patches.empty());
            continue;
        }
        ASSERT_EQ(entry.patches.size(), 1u);
        EXPECT_EQ(entry.patches[0].kind, c.kind);
        EXPECT_EQ(static_cast<uint64_t>(entry.patches[0].size), note.patchBytes);
        EXPECT_EQ(note.patchBytes, std::min(note.suffixBytes, note.zstdBytes));
        EXPECT_LT(note.suffixBytes, note.zstdBytes);
        EXPECT_EQ(PlayerResult("bin/game", entry, entry.patches[0], c.v1), c.v2);
    }
}

// A base whose suffix array does not fit under the memory ceiling gets the zstd
// kind alone, and the note says so.
TEST_F(PublishPatchTest, MemoryCeilingLeavesTheZstdKind)
{
    patchMemory = 1 << 20;
    WriteAll(game / "bin/game", FirstBuild());
    Run();
    WriteAll(game / "bin/game", NextBuild(FirstBuild()));
    const PublishSummary s = Run();
    ASSERT_EQ(s.patchNotes.size(), 1u);
    EXPECT_TRUE(s.patchNotes[0].suffixSkipped);
    EXPECT_EQ(s.patchNotes[0].kind, static_cast<int>(PatchKind::ZstdFrom));
    const File entry = Entry("bin/game");
    ASSERT_EQ(entry.patches.size(), 1u);
    EXPECT_EQ(PlayerResult("bin/game", entry, entry.patches[0], FirstBuild()), NextBuild(FirstBuild()));
}

// A version taken back and published again: its patches, still in the store,
// are taken from there instead of being made again.
TEST_F(PublishPatchTest, PatchesAreReusedForTheSameBaseAndResult)
{
    const auto v = Versions(2);
    WriteAll(game / "pack.bin", v[0]);
    Run();
    WriteAll(game / "pack.bin", v[1]);
    const PublishSummary first = Run();
    ASSERT_EQ(first.patchNotes.size(), 1u);
    EXPECT_FALSE(first.patchNotes[0].reused);
    ASSERT_NE(first.patchNotes[0].kind, 0);
    RollbackOptions back;
    back.outDir = out.string();
    back.now = now += 10;
    Rollback(back);
    ASSERT_EQ(Entry("pack.bin").hash, Md5Of(v[0]));
    const PublishSummary again = Run();
    ASSERT_EQ(again.patchNotes.size(), 1u);
    EXPECT_TRUE(again.patchNotes[0].reused);
    EXPECT_EQ(again.patchNotes[0].patchBytes, first.patchNotes[0].patchBytes);
    const File entry = Entry("pack.bin");
    ASSERT_EQ(entry.patches.size(), 1u);
    EXPECT_EQ(PlayerResult("pack.bin", entry, entry.patches[0], v[0]), v[1]);
}

} // namespace
