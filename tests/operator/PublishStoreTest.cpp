// publish's content-addressed store against real folders: what names its
// objects and what they hold, what a republish leaves untouched, when objects
// go, what a lost record keeps, that a folder published without a store is
// what it always was, and the packs that carry new objects together.
#include "manifest/Manifest.h"
#include "patch/Patch.h"
#include "Publish.h"
#include "Release.h"
#include "Store.h"
#include "StoreHistory.h"
#include "TestPublish.h"
#include "Text.h"
#include "trust/Sha256.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// What a manifest names: its store and, for each object, the path-named object
// (relative to the output folder) it stands for.
struct Named {
    std::string store;
    std::map<std::string, Sha256Digest> objects; // path-named object -> store name
    std::set<Sha256Digest> digests;
    size_t unnamed = 0;                          // entries or patches without "object"
};

Named NamedBy(const std::string& manifest)
{
    FileSet entries;
    File self;
    Named named;
    PackList packs;
    const ManifestResult r = ReadManifest(manifest, entries, self, nullptr, &named.store, nullptr, &packs);
    EXPECT_TRUE(r.ok) << Utf16ToUtf8(r.text);
    for (const PackRef& p : packs) named.digests.insert(p.object);
    auto add = [&](const File& f) {
        std::string path = Utf16ToUtf8(f.path);
        for (char& c : path)
            if (c == '\\') c = '/';
        auto note = [&](const std::string& object, const std::optional<Sha256Digest>& digest) {
            if (!digest) {
                ++named.unnamed;
                return;
            }
            named.objects[object] = *digest;
            named.digests.insert(*digest);
        };
        note(path + ".bz2", f.object);
        for (const PatchRef& p : f.patches) note(PatchObjectPath(path, p.base, f.hash), p.object);
    };
    for (const File& f : entries) add(f);
    if (!self.path.empty()) add(self);
    return named;
}

struct Identity {
    ino_t inode = 0;
    int64_t mtimeNs = 0;
    std::string bytes;
    bool operator==(const Identity& o) const
    {
        return inode == o.inode && mtimeNs == o.mtimeNs && bytes == o.bytes;
    }
};

// Every file under a folder with its inode, time and bytes: what "not written
// again" means.
std::map<std::string, Identity> Identities(const fs::path& root)
{
    std::map<std::string, Identity> files;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (!e.is_regular_file()) continue;
        struct stat st{};
        EXPECT_EQ(lstat(e.path().c_str(), &st), 0);
        files[fs::relative(e.path(), root).string()] =
            Identity{st.st_ino, int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec,
                     ReadFileBytes(e.path())};
    }
    return files;
}

class PublishStoreTest : public ::testing::Test {
protected:
    PublishSummary Run(double now, bool store = true)
    {
        PublishOptions o;
        o.gameDir = game;
        o.outDir = out;
        o.now = now;
        o.jobs = 2;
        o.useStatCache = false;
        o.patchMinSize = patchMinSize;
        o.patchMinSaving = patchMinSaving;
        o.store = store;
        o.keepVersions = keepVersions;
        o.gracePeriod = grace;
        o.selfFile = selfFile;
        o.signingKey = key;
        o.packs = packs;
        o.packBytes = packBytes;
        return Publish(o);
    }
    std::string Manifest() const { return ReadFileBytes(out + "/files.xml"); }
    void Write(const std::string& path, const std::string& content) const
    {
        WriteFileBytes(game + "/" + path, content);
    }
    bool Present(const Sha256Digest& object) const { return fs::exists(StoreObjectPath(out, object)); }

    // Every object the manifest names lies in the store under the SHA-256 of its bytes.
    void ExpectAllInStore(const std::string& manifest, const std::string& when)
    {
        const Named named = NamedBy(manifest);
        for (const Sha256Digest& object : named.digests) {
            const std::string path = StoreObjectPath(out, object);
            ASSERT_TRUE(fs::exists(path)) << when << ": " << path;
            EXPECT_EQ(Sha256Of(ReadFileBytes(path)), object) << when << ": " << path;
        }
    }

    ScratchFolder scratch{"publish-store-test"};
    std::string game = scratch / "game";
    std::string out = scratch / "out";
    std::string selfFile;
    std::optional<KeyPair> key;
    int keepVersions = 3;
    int64_t grace = 0;
    bool packs = true;
    int64_t packBytes = 8 << 20;
    std::optional<uint64_t> patchMinSize = 100000; // unset: the defaults for the way patches travel
    std::optional<uint64_t> patchMinSaving;
};

TEST_F(PublishStoreTest, ObjectsLieUnderTheSha256OfTheirBytesBesideThePathNamedOnes)
{
    for (const bool sign : {false, true}) {
        SCOPED_TRACE(sign ? "signed" : "unsigned");
        fs::remove_all(scratch.Path());
        fs::create_directories(scratch.Path());
        key = sign ? std::optional<KeyPair>(NewKeyPair()) : std::nullopt;
        selfFile = scratch / "launcher";
        WriteFileBytes(selfFile, RandomBytes(150000, 1));
        Write("a.txt", "alpha");
        Write("data/empty", "");
        Write("data/pack.bin", RandomBytes(400000, 2));
        Run(1000);
        // A changed pack gets a patch; the launcher changes too.
        std::string pack = ReadFileBytes(game + "/data/pack.bin");
        pack.replace(1000, 100, RandomBytes(100, 3));
        Write("data/pack.bin", pack);
        std::string launcher = ReadFileBytes(selfFile);
        launcher.replace(500, 10, "0123456789");
        WriteFileBytes(selfFile, launcher);
        const PublishSummary s = Run(2000);

        const Named named = NamedBy(Manifest());
        EXPECT_EQ(named.store, "store/");
        EXPECT_EQ(named.unnamed, 0u);
        // The four files' objects, the pack's and the launcher's patches.
        EXPECT_EQ(named.objects.size(), 6u);
        for (const auto& [object, digest] : named.objects) {
            const std::string stored = ReadFileBytes(StoreObjectPath(out, digest));
            EXPECT_EQ(stored, ReadFileBytes(out + "/" + object)) << object;
            EXPECT_EQ(Sha256Of(stored), digest) << object;
        }
        EXPECT_GT(s.storeAdded, 0u);
        EXPECT_EQ(s.storeLinked, s.storeAdded - s.packsAdded) << "this file system has hard links";
    }
}

TEST_F(PublishStoreTest, WhatIsInPlaceIsNeverWrittenAgain)
{
    Write("a.txt", "alpha");
    Write("b.txt", "beta");
    Write("data/pack.bin", RandomBytes(300000, 4));
    // A folder published before the store existed: its objects become the store's by
    // links, not by writing them again.
    Run(1000, false);
    const auto before = Identities(out);
    const PublishSummary first = Run(2000);
    EXPECT_EQ(first.written, 0u);
    EXPECT_EQ(first.storeAdded - first.packsAdded, 3u);
    const auto withStore = Identities(out);
    for (const auto& [path, id] : before) {
        if (path == "files.xml") continue;
        EXPECT_EQ(withStore.at(path), id) << path;
    }
    for (const auto& [object, digest] : NamedBy(Manifest()).objects)
        EXPECT_EQ(withStore.at(fs::relative(StoreObjectPath(out, digest), out).string()).inode,
                  withStore.at(object).inode)
            << object;

    // Nothing changed: nothing written, not even the record.
    const PublishSummary same = Run(3000);
    EXPECT_FALSE(same.manifestChanged);
    EXPECT_EQ(same.storeAdded + same.storeRemoved, 0u);
    EXPECT_EQ(Identities(out), withStore);

    // One file changed: one new object, every other one as it was.
    Write("b.txt", "beta 2");
    const PublishSummary changed = Run(4000);
    EXPECT_EQ(changed.storeAdded - changed.packsAdded, 1u);
    const auto after = Identities(out);
    for (const auto& [path, id] : withStore) {
        if (path.compare(0, 6, "store/") != 0) continue;
        EXPECT_EQ(after.at(path), id) << path;
    }
}

struct RemovalCase {
    const char* what;
    int keepVersions;
    int64_t grace;
    std::vector<std::pair<double, bool>> later; // publishes after the first at 1000: time, content changed
    bool kept;                                  // the first version's object after them
    bool sign = false;
};

TEST_F(PublishStoreTest, ObjectsGoOnlyAfterTheLastKVersionsAndTheGracePeriod)
{
    const RemovalCase cases[] = {
        {"one of the last 3 versions", 3, 0, {{1100, true}, {1200, true}}, true},
        {"beyond the last 3, no grace", 3, 0, {{1100, true}, {1200, true}, {1300, true}}, false},
        {"beyond the last 3, within the grace", 3, 1000, {{1100, true}, {1200, true}, {1300, true}}, true},
        {"the grace over to the second", 3, 200, {{1100, true}, {1200, true}, {1300, true}}, false},
        {"the grace counts from the replacement", 1, 150, {{2000, true}, {2100, true}}, true},
        {"only the current version", 1, 0, {{1100, true}}, false},
        {"a republish with nothing changed removes what expired", 1, 100, {{1050, true}, {1200, false}}, false},
        {"a republish with nothing changed is no version", 2, 0, {{1100, true}, {1200, false}, {1300, false}}, true},
        // Signed anew, the manifest changes but names the same objects.
        {"a signed republish with nothing changed is no version", 2, 0,
         {{1100, true}, {1200, false}, {1300, false}}, true, true},
    };
    for (const RemovalCase& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(scratch.Path());
        fs::create_directories(scratch.Path());
        keepVersions = c.keepVersions;
        grace = c.grace;
        key = c.sign ? std::optional<KeyPair>(NewKeyPair()) : std::nullopt;
        Write("kept.txt", "the same in every version");
        Write("f.txt", "version 0");
        Run(1000);
        const Named first = NamedBy(Manifest());
        const Sha256Digest firstObject = first.objects.at("f.txt.bz2");
        int version = 0;
        for (const auto& [when, change] : c.later) {
            if (change) Write("f.txt", "version " + std::to_string(++version));
            Run(when);
        }
        EXPECT_EQ(Present(firstObject), c.kept);
        EXPECT_TRUE(Present(first.objects.at("kept.txt.bz2")));
        ExpectAllInStore(Manifest(), "the current manifest");
    }
}

TEST_F(PublishStoreTest, APlayerHoldingOneOfTheLastKManifestsFindsEveryObject)
{
    selfFile = scratch / "launcher";
    std::string pack = RandomBytes(300000, 5);
    std::vector<std::string> manifests;
    for (int v = 0; v < 8; ++v) {
        // Files come, change and go; the pack gets patches; the launcher changes now and then.
        Write("always.txt", "unchanged");
        Write("v" + std::to_string(v) + ".txt", "new in " + std::to_string(v));
        if (v >= 2) fs::remove(game + "/v" + std::to_string(v - 2) + ".txt");
        Write("counter.txt", std::to_string(v % 3));
        pack.replace(static_cast<size_t>(v) * 1000, 50, RandomBytes(50, 100 + static_cast<uint32_t>(v)));
        Write("data/pack.bin", pack);
        WriteFileBytes(selfFile, "launcher " + std::to_string(v / 2));
        Run(1000 + 10.0 * v);
        manifests.push_back(Manifest());

        const size_t first = manifests.size() > 3 ? manifests.size() - 3 : 0;
        std::set<Sha256Digest> needed;
        for (size_t m = first; m < manifests.size(); ++m) {
            ExpectAllInStore(manifests[m], "version " + std::to_string(v) + ", manifest " + std::to_string(m));
            const Named named = NamedBy(manifests[m]);
            needed.insert(named.digests.begin(), named.digests.end());
            // The manifest's own text, kept for a rollback.
            needed.insert(Sha256Of(manifests[m]));
        }
        // Without a grace period nothing else stays.
        EXPECT_EQ(ListStore(out), needed) << "version " << v;
    }
}

TEST_F(PublishStoreTest, WhatTheRecordDoesNotKnowStaysUntilItCouldNoLongerBeNamed)
{
    keepVersions = 2;
    for (const std::string damage : {"lost", "damaged"}) {
        SCOPED_TRACE("record " + damage);
        fs::remove_all(scratch.Path());
        fs::create_directories(scratch.Path());
        std::vector<Sha256Digest> objects;
        for (int v = 1; v <= 2; ++v) {
            Write("f.txt", "version " + std::to_string(v));
            Run(1000.0 * v);
            objects.push_back(NamedBy(Manifest()).objects.at("f.txt.bz2"));
        }
        if (damage == "lost") fs::remove(out + "/" + StoreHistoryName);
        else WriteFileBytes(out + "/" + StoreHistoryName, "publish-versions 1\nnonsense\n");
        // An object some failed publish left, and files that are not the store's at all.
        const Sha256Digest stray = Sha256Of("stray");
        WriteFileBytes(StoreObjectPath(out, stray), "stray");
        WriteFileBytes(out + "/store/README", "mine");
        WriteFileBytes(out + "/store/ab/notes.txt", "mine");

        // Version 1 would go by the rule; without the record nothing shows that no
        // manifest of the last two names it.
        Write("f.txt", "version 3");
        Run(3000);
        EXPECT_TRUE(Present(objects[0]));
        EXPECT_TRUE(Present(objects[1]));
        EXPECT_TRUE(Present(stray));
        // One version on, everything the folder held before the record was lost is
        // beyond the last two.
        Write("f.txt", "version 4");
        Run(4000);
        EXPECT_FALSE(Present(objects[0]));
        EXPECT_FALSE(Present(objects[1]));
        EXPECT_FALSE(Present(stray));
        EXPECT_TRUE(fs::exists(out + "/store/README"));
        EXPECT_TRUE(fs::exists(out + "/store/ab/notes.txt"));
        ExpectAllInStore(Manifest(), "version 4");
    }
}

// Every file of a folder with its bytes.
std::map<std::string, std::string> Contents(const fs::path& root)
{
    std::map<std::string, std::string> files;
    for (const auto& [path, id] : Identities(root)) files[path] = id.bytes;
    return files;
}

TEST_F(PublishStoreTest, WithoutAStoreTheFolderIsWhatItAlwaysWas)
{
    selfFile = scratch / "launcher";
    WriteFileBytes(selfFile, "launcher");
    Write("a.txt", "alpha");
    std::string pack = RandomBytes(300000, 6);
    Write("data/pack.bin", pack);
    const std::string withStore = scratch / "with-store";
    const std::string without = scratch / "without";
    for (int v = 0; v < 2; ++v) {
        if (v == 1) {
            pack.replace(100, 50, RandomBytes(50, 7));
            Write("data/pack.bin", pack);
        }
        out = withStore;
        Run(1000 + v);
        out = without;
        Run(1000 + v, false);
    }

    // The store only adds: its folder, its record and its attributes.
    std::map<std::string, std::string> expected = Contents(withStore);
    for (auto it = expected.begin(); it != expected.end();)
        it = it->first.compare(0, 6, "store/") == 0 || it->first == StoreHistoryName ? expected.erase(it) : std::next(it);
    const std::regex storeAttributes(R"( (object="[0-9a-f]{64}"|store="store/"|packs="[0-9a-f: ]+"|pack="[0-9]+:[0-9]+"))");
    expected["files.xml"] = std::regex_replace(expected["files.xml"], storeAttributes, "");
    EXPECT_NE(expected["files.xml"], ReadFileBytes(withStore + "/files.xml"));
    EXPECT_EQ(Contents(without), expected);

    // Turned off later, the store stays for the players that hold its manifests
    // and goes with them.
    out = withStore;
    keepVersions = 1;
    grace = 100;
    const std::set<Sha256Digest> stored = ListStore(out);
    Write("a.txt", "alpha 2");
    Run(1050, false);
    EXPECT_EQ(Manifest().find("object="), std::string::npos);
    EXPECT_EQ(ListStore(out), stored);
    Run(1200, false);
    EXPECT_TRUE(ListStore(out).empty());
}

// Packs (Packs.h): what a pack holds and in which order, what an update adds,
// when an old pack goes, and what the manifest names when packs are off or a
// rollback brings an earlier version back.
class PublishPackTest : public PublishStoreTest {
protected:
    struct Read {
        FileSet entries;
        PackList packs;
    };
    Read Packed() const
    {
        Read r;
        File self;
        const ManifestResult result =
            ReadManifest(Manifest(), r.entries, self, nullptr, nullptr, nullptr, &r.packs);
        EXPECT_TRUE(result.ok) << Utf16ToUtf8(result.text);
        return r;
    }
    std::string StoreBytes(const Sha256Digest& object) const { return ReadFileBytes(StoreObjectPath(out, object)); }
    // The bytes an entry's place in its pack holds.
    std::string AtPlace(const Read& r, const File& f) const
    {
        return StoreBytes(r.packs.at(f.packed->pack).object)
            .substr(static_cast<size_t>(f.packed->offset), static_cast<size_t>(f.size));
    }
    static const File& Entry(const Read& r, const std::string& path)
    {
        for (const File& f : r.entries)
            if (Utf16ToUtf8(f.path) == path) return f;
        throw std::runtime_error("no entry " + path);
    }
};

TEST_F(PublishPackTest, PacksHoldTheSmallObjectsInTheManifestsOrder)
{
    packBytes = 40'000;
    for (int i = 0; i < 30; ++i) Write("data/f" + std::to_string(i), RandomBytes(1000 + 300 * i, i));
    Write("data/copy", RandomBytes(1000, 0)); // the content of data/f0
    Write("large", RandomBytes(9'500'000, 99)); // travels alone
    const PublishSummary s = Run(1000);

    const Read r = Packed();
    ASSERT_GE(r.packs.size(), 3u);
    EXPECT_EQ(s.packsAdded, r.packs.size());
    for (const PackRef& p : r.packs) {
        const std::string bytes = StoreBytes(p.object);
        EXPECT_EQ(Sha256Of(bytes), p.object);
        EXPECT_EQ(static_cast<int64_t>(bytes.size()), p.size);
        EXPECT_LE(p.size, packBytes);
    }
    EXPECT_FALSE(Entry(r, "large").packed);
    std::optional<PackPlace> last;
    std::map<std::pair<uint32_t, int64_t>, int> uses;
    for (const File& f : r.entries) {
        if (!f.packed) continue;
        const std::string path = Utf16ToUtf8(f.path);
        EXPECT_EQ(AtPlace(r, f), StoreBytes(*f.object)) << path;
        ++uses[{f.packed->pack, f.packed->offset}];
        if (last) {
            EXPECT_TRUE(f.packed->pack > last->pack || (f.packed->pack == last->pack && f.packed->offset > last->offset))
                << path;
        }
        last = f.packed;
    }
    // A content under two paths is there twice, each in its path's place in the order.
    EXPECT_EQ(uses.size(), 31u);
}

TEST_F(PublishPackTest, AnUpdatePacksOnlyWhatIsNewAndTheRestKeepsItsPlaces)
{
    for (int i = 0; i < 20; ++i) Write("f" + std::to_string(i), RandomBytes(2000, i));
    Run(1000);
    const Read before = Packed();
    ASSERT_EQ(before.packs.size(), 1u);

    Write("f3", RandomBytes(2100, 103));
    Write("f11", RandomBytes(2200, 111));
    Write("new", RandomBytes(500, 200));
    const PublishSummary s = Run(2000);
    const Read after = Packed();
    ASSERT_EQ(after.packs.size(), 2u);
    EXPECT_EQ(s.packsAdded, 1u);
    EXPECT_EQ(after.packs[0].object, before.packs[0].object);
    int64_t fresh = 0;
    for (const File& f : after.entries) {
        const std::string path = Utf16ToUtf8(f.path);
        ASSERT_TRUE(f.packed) << path;
        const bool changed = path == "f3" || path == "f11" || path == "new";
        EXPECT_EQ(f.packed->pack, changed ? 1u : 0u) << path;
        if (changed)
            fresh += f.size;
        else
            EXPECT_EQ(f.packed->offset, Entry(before, path).packed->offset) << path;
        EXPECT_EQ(AtPlace(after, f), StoreBytes(*f.object)) << path;
    }
    EXPECT_EQ(after.packs[1].size, fresh) << "the new pack holds the new objects and nothing else";

    const PublishSummary again = Run(3000);
    EXPECT_EQ(again.packsAdded, 0u);
    EXPECT_FALSE(again.manifestChanged);
}

// The patches new in a version lie in packs of their own after those of its
// entries' objects, the first patch of every file before the second ones; a
// patch whose entry stays keeps its place, like the entry.
TEST_F(PublishPackTest, PatchesNewInAVersionLieInPacksOfTheirOwn)
{
    patchMinSize.reset();
    std::vector<std::string> content;
    for (int i = 0; i < 6; ++i) {
        content.push_back(RandomBytes(20'000, 300 + static_cast<uint32_t>(i)));
        Write("f" + std::to_string(i), content.back());
    }
    Run(1000);
    auto change = [&](int i, uint32_t seed) {
        content[static_cast<size_t>(i)].replace(500 * static_cast<size_t>(i + 1), 300, RandomBytes(300, seed));
        Write("f" + std::to_string(i), content[static_cast<size_t>(i)]);
    };
    for (int i = 0; i < 4; ++i) change(i, 400 + static_cast<uint32_t>(i));
    Write("f5", RandomBytes(20'000, 500)); // nothing like before: no patch pays
    const PublishSummary s = Run(2000);
    const Read second = Packed();
    ASSERT_EQ(second.packs.size(), 3u) << "the first version's, the new objects', the patches'";
    EXPECT_EQ(s.packsAdded, 2u);
    int64_t patchBytes = 0;
    for (const File& f : second.entries) {
        const std::string path = Utf16ToUtf8(f.path);
        const bool changed = path != "f4";
        ASSERT_TRUE(f.packed) << path;
        EXPECT_EQ(f.packed->pack, changed ? 1u : 0u) << path;
        EXPECT_EQ(f.patches.size(), changed && path != "f5" ? 1u : 0u) << path;
        for (const PatchRef& p : f.patches) {
            ASSERT_TRUE(p.packed && p.object) << path;
            EXPECT_EQ(p.packed->pack, 2u) << path;
            EXPECT_EQ(StoreBytes(second.packs[2].object).substr(static_cast<size_t>(p.packed->offset), static_cast<size_t>(p.size)),
                      StoreBytes(*p.object))
                << path;
            patchBytes += p.size;
        }
    }
    EXPECT_EQ(second.packs[2].size, patchBytes) << "the patches' pack holds them and nothing else";

    // f0 changes again (two patches now), f1 to f3 keep theirs where they lie.
    change(0, 600);
    Run(3000);
    const Read third = Packed();
    ASSERT_EQ(third.packs.size(), 5u);
    const File& f0 = Entry(third, "f0");
    ASSERT_EQ(f0.patches.size(), 2u);
    EXPECT_EQ(f0.packed->pack, 3u);
    EXPECT_EQ(f0.patches[0].packed->pack, 4u);
    EXPECT_EQ(f0.patches[1].packed->pack, 4u);
    EXPECT_LT(f0.patches[0].packed->offset, f0.patches[1].packed->offset);
    for (const char* kept : {"f1", "f2", "f3"}) {
        const PatchRef& now = Entry(third, kept).patches.at(0);
        const PatchRef& before = Entry(second, kept).patches.at(0);
        EXPECT_EQ(third.packs.at(now.packed->pack).object, second.packs.at(before.packed->pack).object) << kept;
        EXPECT_EQ(now.packed->offset, before.packed->offset) << kept;
    }
    const PublishSummary again = Run(4000);
    EXPECT_EQ(again.packsAdded, 0u);
    EXPECT_FALSE(again.manifestChanged);
}

// Whether a small change to a small file gets a patch depends on how patches
// travel: in packs one need only save a little; alone, a request must be worth it.
TEST_F(PublishPackTest, WhatAPatchMustSaveFollowsHowItTravels)
{
    const struct {
        const char* what;
        bool packs;
        size_t size;
        std::optional<uint64_t> minSaving;
        bool patched;
    } cases[] = {
        {"in packs, a small file", true, 20'000, std::nullopt, true},
        {"in packs, under the smallest size for patches", true, 3'000, std::nullopt, false},
        {"in packs, less than the operator's saving", true, 20'000, 25'000, false},
        {"alone, a small file", false, 20'000, std::nullopt, false},
        {"alone, a file worth a request", false, 200'000, std::nullopt, true},
    };
    patchMinSize.reset();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(scratch.Path());
        packs = c.packs;
        patchMinSaving = c.minSaving;
        std::string file = RandomBytes(c.size, 700);
        Write("f", file);
        Run(1000);
        file.replace(1000, 200, RandomBytes(200, 701));
        Write("f", file);
        Run(2000);
        const Read r = Packed();
        EXPECT_EQ(Entry(r, "f").patches.size(), c.patched ? 1u : 0u);
        if (c.patched) {
            EXPECT_EQ(Entry(r, "f").patches[0].packed.has_value(), c.packs);
        }
    }
}

TEST_F(PublishPackTest, APackNoLongerNamedGoesByTheStoresRules)
{
    struct Case {
        const char* what;
        int keepVersions;
        int64_t grace;
        bool kept;
    };
    const Case cases[] = {
        {"the previous version is one of the last two", 2, 0, true},
        {"only the current version, no grace", 1, 0, false},
        {"only the current version, within the grace", 1, 1000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(scratch.Path());
        keepVersions = c.keepVersions;
        grace = c.grace;
        Write("a", "version 1 of a");
        Write("b", "version 1 of b");
        Run(1000);
        const Sha256Digest first = Packed().packs.at(0).object;
        Write("a", "version 2 of a");
        Write("b", "version 2 of b");
        Run(1100);
        EXPECT_EQ(Present(first), c.kept);
        for (const PackRef& p : Packed().packs) EXPECT_TRUE(Present(p.object));
    }
}

TEST_F(PublishPackTest, WhatTheManifestNamesWithoutPacksAndAfterARollback)
{
    packs = false;
    Write("a", "version 1 of a");
    Write("b", "b, the same in every version");
    Run(1000);
    EXPECT_EQ(Manifest().find("pack"), std::string::npos);

    // The first publish with packs packs every object, the older ones too.
    packs = true;
    Write("a", "version 2 of a");
    Run(2000);
    const Read second = Packed();
    ASSERT_EQ(second.packs.size(), 1u);
    EXPECT_TRUE(Entry(second, "a").packed && Entry(second, "b").packed);

    Write("a", "version 3 of a");
    Run(3000);
    ASSERT_EQ(Packed().packs.size(), 2u);

    RollbackOptions back;
    back.outDir = out;
    back.now = 4000;
    Rollback(back);
    const Read restored = Packed();
    ASSERT_EQ(restored.packs.size(), 1u);
    EXPECT_EQ(restored.packs[0].object, second.packs[0].object);
    EXPECT_EQ(AtPlace(restored, Entry(restored, "a")), StoreBytes(*Entry(restored, "a").object));
}

TEST_F(PublishPackTest, ASignedPublishTakesNoPackAnotherKeyNamed)
{
    Write("a", "a");
    Write("b", "b");
    Run(1000);
    const Sha256Digest unsignedPack = Packed().packs.at(0).object;
    key = NewKeyPair();
    Write("c", "c");
    Run(2000);
    const Read r = Packed();
    ASSERT_EQ(r.packs.size(), 1u);
    EXPECT_NE(r.packs[0].object, unsignedPack);
    for (const File& f : r.entries) EXPECT_EQ(f.packed->pack, 0u) << Utf16ToUtf8(f.path);
}

} // namespace
