// Updates that bring a changed file as its patch: a chain of versions published
// with publish, a player at each version, and every way a patch can fail falling
// back to the full object in the same run; the launcher's own executable too.
#include "Publish.h"
#include "SelfUpdatePlatform.h"
#include "Text.h"
#include "manifest/Manifest.h"
#include "trust/Sha256.h"
#include "trust/Signature.h"
#include "TransferFixture.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <regex>
#include <sys/mount.h>
#include <unistd.h>

namespace {

using Strings = std::vector<std::string>;

enum class Fault { None, Damaged, Missing, Cut };

// Each version: the previous one with a stretch rewritten and a block inserted.
std::vector<std::string> Versions(size_t count, uint32_t seed)
{
    std::vector<std::string> v{RandomBytes(600'000, seed)};
    while (v.size() < count) {
        std::string next = v.back();
        const auto k = static_cast<uint32_t>(v.size());
        next.replace(k * 70'000, 3'000, RandomBytes(3'000, seed + 100 + k));
        next.insert(k * 40'000 + 7, RandomBytes(5'000, seed + 200 + k));
        v.push_back(next);
    }
    return v;
}

// Where publish puts the patch from one content to another.
std::string PatchPath(const std::string& path, const std::string& from, const std::string& to)
{
    return path + ".bz2.patches/" + Md5Hex(from) + "-" + Md5Hex(to) + ".patch";
}

class PatchUpdate : public TransferFixture {
protected:
    void PublishGame(const std::string& selfFile = {})
    {
        PublishOptions o;
        o.gameDir = game.Path();
        o.outDir = served.Path();
        o.selfFile = selfFile;
        o.patchMinSize = 100'000;
        o.useStatCache = false;
        o.store = !pathLayout;
        o.packs = packs; // without packs a full object is its own request, which the chain's cases count
        o.patchKinds = kinds;
        o.patchLevel = 3; // quick; the kinds' formats do not depend on it
        if (signedRun)
            o.signingKey = key;
        Publish(o);
    }
    std::optional<int> Update(bool fullCheck = false)
    {
        ui.log.Clear();
        server->ClearRequests();
        return RunWorker(server->BaseAddress(), "", fullCheck, [this](TDownloaderThread& w) {
            if (signedRun)
                w.settings.publicKeys = {PublicKeyText(key.publicKey)};
        });
    }
    // The player at v[0], the server at v[1]: the path of the patch between them.
    std::string PlayerBehindByOne(const std::string& path, const std::vector<std::string>& v)
    {
        WriteFileBytes(game / path, v[0]);
        PublishGame();
        EXPECT_EQ(Update(), std::nullopt);
        WriteFileBytes(game / path, v[1]);
        PublishGame();
        return PatchPath(path, v[0], v[1]);
    }
    // What the launcher asks for to get a published object: its name in the
    // store, or its path in the path layout.
    std::string Asked(const std::string& object) const
    {
        return pathLayout ? object : "store/" + StoreObjectName(ReadFileBytes(served / object));
    }
    void AddFault(Fault fault, const std::string& object)
    {
        if (fault == Fault::None)
            return;
        const std::string path = Asked(object);
        switch (fault) {
        case Fault::None:
            break;
        case Fault::Damaged: {
            // Near its end, so that every byte of it arrives before the damage shows.
            std::string damaged = ReadFileBytes(served / object);
            for (size_t i = damaged.size() - 24; i < damaged.size() - 8; ++i)
                damaged[i] = static_cast<char>(~damaged[i]);
            server->AddRule({.method = "GET", .path = path, .body = damaged});
            break;
        }
        case Fault::Missing:
            server->AddRule({.method = "GET", .path = path, .status = 404});
            break;
        case Fault::Cut:
            server->AddRule({.method = "GET", .path = path, .closeAfter = ReadFileBytes(served / object).size() / 2});
            break;
        }
    }
    // Body bytes the server sent for objects and patches, error pages left out.
    uint64_t ObjectBytesSent(Fault fault, const std::string& patch) const
    {
        uint64_t sum = 0;
        for (const RecordedRequest& r : server->Requests())
            if (r.path != "files.xml" && r.path != "files.xml.sig" && !(fault == Fault::Missing && r.path == patch))
                sum += r.bodyBytes;
        return sum;
    }
    size_t FullObjectRequests(const std::string& manifestPath, const std::string& object) const
    {
        size_t n = 0;
        for (const RecordedRequest& r : server->Requests()) {
            if (r.method == "GET" && r.path == object)
                ++n;
            for (const std::string& name : r.batchNames)
                n += name == manifestPath + ".bz2";
        }
        return n;
    }
    // The total bar's last maximum and position before the closing steps fill it.
    std::pair<std::string, std::string> TotalBarAtEnd() const
    {
        auto last = [this](const std::string& prefix) {
            std::string value;
            for (const std::string& v : ui.log.With(prefix))
                if (v != "1")
                    value = v;
            return value;
        };
        return {last("totalBar.max="), last("totalBar.position=")};
    }

    ScratchFolder game{"launcher-game"};
    bool signedRun = false;
    bool pathLayout = false; // published without a store: objects by path, batches from download.php
    bool packs = false;
    PatchKinds kinds;
    KeyPair key = NewKeyPair();
};

// One player, one game: where the player stands, how the launcher checks, and
// what goes wrong with the patch on the way.
struct ChainCase {
    const char* name;
    int playerAt;  // the version the player has (1 to 4)
    bool fullCheck;
    bool signedRun;
    bool localEdit; // the player changed the file after installing it
    Fault fault;
    bool byPatch;   // the file arrives by its patch
    bool pathLayout = false; // published without a store
    PatchKind kind = PatchKind::ZstdFrom; // the only kind published
};

void PrintTo(const ChainCase& c, std::ostream* os) { *os << c.name; }

class PatchChain : public PatchUpdate, public ::testing::WithParamInterface<ChainCase> {};

TEST_P(PatchChain, PlayerEndsAtTheLastVersion)
{
    const ChainCase& c = GetParam();
    signedRun = c.signedRun;
    pathLayout = c.pathLayout;
    kinds = {c.kind == PatchKind::ZstdFrom, c.kind == PatchKind::SuffixDiff};
    const std::string pak = "data/world.pak";
    const auto v = Versions(4, 1);
    for (int n = 1; n <= 4; ++n) {
        WriteFileBytes(game / pak, v[n - 1]);
        WriteFileBytes(game / "readme.txt", "readme " + std::to_string(n)); // too small for patches
        PublishGame();
        if (n == c.playerAt) {
            ASSERT_EQ(Update(), std::nullopt);
            ASSERT_EQ(ReadFile(pak), v[n - 1]);
        }
    }
    if (c.localEdit) {
        std::string edited = v[c.playerAt - 1];
        edited[1234] = static_cast<char>(~edited[1234]);
        WriteFile(pak, edited);
    }
    const std::string patch = PatchPath(pak, v[c.playerAt - 1], v[3]);
    if (c.playerAt < 4) {
        ASSERT_TRUE(std::filesystem::exists(served / patch)) << patch;
        // The manifest names the suffix diff where launchers that know only the first kind skip it.
        const bool delta = ReadFileBytes(served / "files.xml").find("<delta kind=\"2\"") != std::string::npos;
        EXPECT_EQ(delta, c.kind == PatchKind::SuffixDiff);
    }
    AddFault(c.fault, patch);

    EXPECT_EQ(Update(c.fullCheck), std::nullopt);

    EXPECT_EQ(ReadFile(pak), v[3]);
    EXPECT_EQ(ReadFile("readme.txt"), "readme 4");
    EXPECT_TRUE(Boxes().empty()) << testing::PrintToString(Boxes());
    EXPECT_TRUE(Partials().empty());
    if (c.playerAt == 4) {
        EXPECT_EQ(StatusTexts().back(), "All files are up to date, You may start the game");
        EXPECT_EQ(server->Requests().size(), signedRun ? 2u : 1u);
        return;
    }
    EXPECT_EQ(StatusTexts().back(), "Download complete, You may start the game");
    const bool patchAsked = !c.localEdit;
    EXPECT_EQ(server->Count("GET", Asked(patch)), patchAsked ? 1u : 0u);
    EXPECT_EQ(FullObjectRequests("data\\world.pak", Asked(pak + ".bz2")), c.byPatch ? 0u : 1u);
    EXPECT_EQ(server->Count("POST"), c.pathLayout ? 1u : 0u); // readme.txt
    const Strings downloading = Downloading();
    EXPECT_EQ(std::count(downloading.begin(), downloading.end(), "data\\world.pak"), patchAsked && !c.byPatch ? 2 : 1);
    // The progress counts what was fetched: the patch (as far as it came) and the objects.
    const auto [max, position] = TotalBarAtEnd();
    EXPECT_EQ(max, std::to_string(ObjectBytesSent(c.fault, Asked(patch))));
    EXPECT_EQ(position, max);
    EXPECT_EQ(ui.log.With("percent=").back(), "100%");
}

const ChainCase chainCases[] = {
    {"FromV1", 1, false, false, false, Fault::None, true},
    {"FromV2", 2, false, false, false, Fault::None, true},
    {"FromV3", 3, false, false, false, Fault::None, true},
    {"AtV4", 4, false, false, false, Fault::None, false},
    {"FullCheckFromV2", 2, true, false, false, Fault::None, true},
    {"SignedFromV1", 1, false, true, false, Fault::None, true},
    {"LocallyModified", 2, false, false, true, Fault::None, false},
    {"LocallyModifiedFullCheck", 2, true, false, true, Fault::None, false},
    {"DamagedPatch", 3, false, false, false, Fault::Damaged, false},
    {"DamagedPatchSigned", 3, false, true, false, Fault::Damaged, false},
    {"MissingPatch", 3, false, false, false, Fault::Missing, false},
    {"CutPatch", 1, false, false, false, Fault::Cut, false},
    // Published without a store: patches and objects by path, the rest from download.php.
    {"FromV2PathLayout", 2, false, false, false, Fault::None, true, true},
    {"MissingPatchPathLayout", 3, false, false, false, Fault::Missing, false, true},
    // Suffix diffs, through the same steps.
    {"SuffixDiffFromV1", 1, false, false, false, Fault::None, true, false, PatchKind::SuffixDiff},
    {"SuffixDiffSigned", 2, false, true, false, Fault::None, true, false, PatchKind::SuffixDiff},
    {"SuffixDiffPathLayout", 3, false, false, false, Fault::None, true, true, PatchKind::SuffixDiff},
    {"SuffixDiffDamaged", 3, false, false, false, Fault::Damaged, false, false, PatchKind::SuffixDiff},
    {"SuffixDiffCut", 1, false, false, false, Fault::Cut, false, false, PatchKind::SuffixDiff},
    {"SuffixDiffLocallyModified", 2, false, false, true, Fault::None, false, false, PatchKind::SuffixDiff},
};

INSTANTIATE_TEST_SUITE_P(Cases, PatchChain, ::testing::ValuesIn(chainCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A patch of a kind the launcher does not know: named in the manifest as a later
// kind, it is not even asked for; disguised as the first kind (as a suffix diff
// is to launchers from before it), it is refused at its header. Either way the
// full object comes in the same run, without a message.
TEST_F(PatchUpdate, KindUnknownToTheLauncherBringsTheFullObject)
{
    struct Case {
        const char* name;
        bool inManifest; // the manifest says the kind; else only the patch's header does
    } cases[] = {{"named in the manifest", true}, {"only in its header", false}};
    pathLayout = true; // the patch by its path, so that the server can answer another body for it
    const std::string pak = "data/world.pak";
    const auto v = Versions(2, 31);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string patch = PlayerBehindByOne(pak, v);
        ASSERT_TRUE(std::filesystem::exists(served / patch));
        if (c.inManifest) {
            const std::string manifest = ReadFileBytes(served / "files.xml");
            WriteFileBytes(served / "files.xml", std::regex_replace(manifest, std::regex("<patch "), "<delta kind=\"9\" "));
        } else {
            std::string later = ReadFileBytes(served / patch);
            later.replace(13, 3, "009");
            server->AddRule({.method = "GET", .path = patch, .body = later});
        }

        EXPECT_EQ(Update(), std::nullopt);

        EXPECT_EQ(ReadFile(pak), v[1]);
        EXPECT_TRUE(Boxes().empty()) << testing::PrintToString(Boxes());
        EXPECT_TRUE(Partials().empty());
        EXPECT_EQ(server->Count("GET", patch), c.inManifest ? 0u : 1u);
        EXPECT_EQ(FullObjectRequests("data\\world.pak", pak + ".bz2"), 1u);
        const auto [max, position] = TotalBarAtEnd();
        EXPECT_EQ(position, max);
        server->ClearRules();
        // The next case starts from the first version again.
        WriteFile(pak, v[0]);
    }
}

// Patches that lie in packs come with the store's other objects, many in one
// request; one that its pack cannot bring comes alone, and one that cannot come
// at all leaves its file to the full object, in the same run. A manifest whose
// patches name no place in a pack (what a launcher from before packed patches
// reads of it) brings each patch alone, as before.
TEST_F(PatchUpdate, PatchesInPacksComeTogetherAndAloneWhereThePackFails)
{
    enum class PackFault { None, Damaged, Missing, MissingWithItsPatch, PlacesLeftOut };
    constexpr size_t files = 6;
    const struct {
        const char* what;
        PackFault fault;
        bool signedRun;
        size_t patchesAlone; // patch objects asked for on their own
    } cases[] = {
        {"all from the pack", PackFault::None, false, 0},
        {"all from the pack, signed", PackFault::None, true, 0},
        {"a patch damaged in its pack comes alone", PackFault::Damaged, false, 1},
        {"a pack that is missing leaves every patch alone", PackFault::Missing, false, files},
        {"and a patch missing too its file's full object", PackFault::MissingWithItsPatch, false, files},
        {"places left out of the manifest", PackFault::PlacesLeftOut, false, files},
    };
    const ShortTransferLimits limits;
    packs = true;
    auto name = [](size_t i) { return "data/f" + std::to_string(i) + ".pak"; };
    std::vector<std::string> v1, v2;
    for (size_t i = 0; i < files; ++i) {
        v1.push_back(RandomBytes(150'000, 40 + static_cast<uint32_t>(i)));
        v2.push_back(v1.back());
        v2.back().replace(1000 * (i + 1), 2'000, RandomBytes(2'000, 60 + static_cast<uint32_t>(i)));
    }
    const std::string victim = name(files - 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& e : std::filesystem::directory_iterator(folder)) std::filesystem::remove_all(e.path());
        std::filesystem::remove_all(served.Path());
        std::filesystem::remove_all(game.Path());
        server->ClearRules();
        signedRun = c.signedRun;
        for (size_t i = 0; i < files; ++i) WriteFileBytes(game / name(i), v1[i]);
        WriteFileBytes(game / "readme.txt", "the same in both versions");
        PublishGame();
        ASSERT_EQ(Update(), std::nullopt);
        for (size_t i = 0; i < files; ++i) WriteFileBytes(game / name(i), v2[i]);
        WriteFileBytes(game / "data/new.txt", "new in the second version");
        PublishGame();

        FileSet entries;
        File self;
        PackList packList;
        ASSERT_TRUE(ReadManifest(ReadFileBytes(served / "files.xml"), entries, self, nullptr, nullptr, nullptr, &packList).ok);
        auto packPath = [&](uint32_t pack) {
            const std::string hex = Sha256Hex(packList.at(pack).object);
            return "store/" + hex.substr(0, 2) + "/" + hex;
        };
        uint64_t patchBytes = 0, newFileBytes = 0, victimBytes = 0;
        std::optional<PatchRef> victimPatch;
        std::optional<uint32_t> objectsPack; // the new objects'
        for (const File& f : entries) {
            if (Utf16ToUtf8(f.path) == "data\\new.txt") {
                newFileBytes = static_cast<uint64_t>(f.size);
                ASSERT_TRUE(f.packed);
                objectsPack = f.packed->pack;
            }
            if (!f.patches.empty()) {
                ASSERT_TRUE(f.patches[0].packed) << Utf16ToUtf8(f.path);
                patchBytes += static_cast<uint64_t>(f.patches[0].size);
            }
            if (Utf16ToUtf8(f.path) == "data\\f" + std::to_string(files - 1) + ".pak") {
                ASSERT_EQ(f.patches.size(), 1u);
                victimPatch = f.patches[0];
                victimBytes = static_cast<uint64_t>(f.size);
            }
        }
        ASSERT_TRUE(victimPatch && objectsPack);
        const std::string patchPack = packPath(victimPatch->packed->pack);
        const std::string victimPatchPath = PatchPath(victim, v1[files - 1], v2[files - 1]);
        switch (c.fault) {
        case PackFault::None:
            break;
        case PackFault::Damaged: {
            std::string damaged = ReadFileBytes(served / patchPack);
            damaged[static_cast<size_t>(victimPatch->packed->offset + victimPatch->size / 2)] ^= 0x55;
            WriteFileBytes(served / patchPack, damaged);
            break;
        }
        case PackFault::MissingWithItsPatch:
            AddFault(Fault::Missing, victimPatchPath);
            [[fallthrough]];
        case PackFault::Missing:
            server->AddRule({.method = "GET", .path = patchPack, .status = 404});
            break;
        case PackFault::PlacesLeftOut: {
            const std::string manifest = ReadFileBytes(served / "files.xml");
            WriteFileBytes(served / "files.xml",
                           std::regex_replace(manifest, std::regex(R"((<(patch|delta) [^>]*) pack="[0-9]+:[0-9]+")"), "$1"));
            break;
        }
        }

        EXPECT_EQ(Update(), std::nullopt);

        for (size_t i = 0; i < files; ++i) EXPECT_EQ(ReadFile(name(i)), v2[i]) << name(i);
        EXPECT_EQ(ReadFile("data/new.txt"), "new in the second version");
        EXPECT_TRUE(Boxes().empty()) << testing::PrintToString(Boxes());
        EXPECT_TRUE(Partials().empty());
        size_t alone = 0;
        for (size_t i = 0; i < files; ++i)
            alone += server->Count("GET", Asked(PatchPath(name(i), v1[i], v2[i])));
        EXPECT_EQ(alone, c.patchesAlone);
        // The new objects' pack brings the new file, and the victim's full object
        // only where neither the patches' pack nor its patch alone could bring the patch.
        EXPECT_EQ(server->BodyBytes(packPath(*objectsPack)),
                  newFileBytes + (c.fault == PackFault::MissingWithItsPatch ? victimBytes : 0));
        EXPECT_EQ(server->Count("GET", Asked(victim + ".bz2")), 0u);
        const auto [max, position] = TotalBarAtEnd();
        EXPECT_EQ(position, max);
        if (c.fault == PackFault::None) {
            // The manifest (and its signature), the patches' pack, the new file's range of its pack.
            EXPECT_EQ(server->Requests().size(), (c.signedRun ? 2u : 1u) + 2u);
            EXPECT_EQ(server->Count("GET", patchPack), 1u);
            EXPECT_EQ(ObjectBytesSent(Fault::None, ""), patchBytes + newFileBytes);
            EXPECT_EQ(max, std::to_string(ObjectBytesSent(Fault::None, "")));
        }
    }
}

// A large file (fetched alone) whose patch fails gets its own single-file request
// after the patch, and the progress still ends at the bytes fetched.
TEST_F(PatchUpdate, LargeFileFallsBackToItsSingleFileRequest)
{
    const std::string big = "media/big.pak";
    std::string v1 = RandomBytes(9'600'000, 21); // compressed, still above LargeFileSize
    std::string v2 = v1;
    v2.replace(5'000'000, 3'000, RandomBytes(3'000, 22));
    WriteFileBytes(game / big, v1);
    PublishGame();
    ASSERT_EQ(Update(), std::nullopt);
    WriteFileBytes(game / big, v2);
    PublishGame();
    const std::string patch = PatchPath(big, v1, v2);
    ASSERT_TRUE(std::filesystem::exists(served / patch));
    AddFault(Fault::Damaged, patch);

    EXPECT_EQ(Update(), std::nullopt);

    EXPECT_EQ(ReadFile(big), v2);
    EXPECT_TRUE(Boxes().empty()) << testing::PrintToString(Boxes());
    EXPECT_TRUE(Partials().empty());
    EXPECT_EQ(server->Count("GET", Asked(patch)), 1u);
    EXPECT_EQ(server->Count("GET", Asked(big + ".bz2")), 1u);
    EXPECT_EQ(server->Count("POST"), 0u);
    const auto [max, position] = TotalBarAtEnd();
    EXPECT_EQ(max, std::to_string(ObjectBytesSent(Fault::Damaged, Asked(patch))));
    EXPECT_EQ(position, max);
}

// A disk too full for the patched file: the patch, then the full object, cannot be
// written; nothing crashes or stays half-written and the old file is intact. Once
// there is room, the next run brings the patch. Needs root for a small tmpfs.
TEST_F(PatchUpdate, FullDiskKeepsTheOldFileAndTheNextRunPatches)
{
    if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "no small tmpfs here (mounting one needs root)";
    struct Unmount {
        std::string folder;
        ~Unmount() { ::umount2(folder.c_str(), MNT_DETACH); }
    } unmount{folder};
    ASSERT_EQ(chdir(folder.c_str()), 0); // into the tmpfs that now lies over it

    const std::string pak = "data/world.pak";
    const auto v = Versions(2, 5);
    const std::string patch = PlayerBehindByOne(pak, v);
    // The run's space check would stop it before anything is asked for; a manifest
    // that understates what it will write (or a disk that fills meanwhile) still
    // reaches the disk's own refusal, the last line of defence tested here.
    const std::string manifest = ReadFileBytes(served / "files.xml");
    WriteFileBytes(served / "files.xml", std::regex_replace(manifest, std::regex("length=\"[0-9]+\""), "length=\"1\""));

    EXPECT_EQ(Update(), 2); // a failed fetch ends the launcher with 2
    EXPECT_EQ(ReadFile(pak), v[0]);
    EXPECT_TRUE(Partials().empty());
    EXPECT_EQ(server->Count("GET", Asked(patch)), 1u);
    EXPECT_EQ(FullObjectRequests("data\\world.pak", Asked(pak + ".bz2")), 1u);
    const Strings boxes = Boxes();
    EXPECT_TRUE(std::any_of(boxes.begin(), boxes.end(), [](const std::string& b) { return b.rfind("28|", 0) == 0; }))
        << testing::PrintToString(boxes);

    ASSERT_EQ(::mount("tmpfs", folder.c_str(), "tmpfs", MS_REMOUNT, "size=16m"), 0);
    EXPECT_EQ(Update(), std::nullopt);
    EXPECT_EQ(ReadFile(pak), v[1]);
    EXPECT_EQ(server->Count("GET", Asked(patch)), 1u);
    EXPECT_EQ(FullObjectRequests("data\\world.pak", Asked(pak + ".bz2")), 0u);
    EXPECT_TRUE(Boxes().empty()) << testing::PrintToString(Boxes());
}

// The launcher's own executable offers a patch from the running version.
struct SelfCase {
    const char* name;
    Fault fault;
    bool byPatch;
};

void PrintTo(const SelfCase& c, std::ostream* os) { *os << c.name; }

class SelfPatch : public PatchUpdate, public ::testing::WithParamInterface<SelfCase> {
protected:
    void SetUp() override
    {
        PatchUpdate::SetUp();
        fake = SelfUpdatePlatform::Install(platform, folder);
    }
    SelfUpdatePlatform* fake = nullptr;
    ScratchFolder build{"launcher-build"};
};

TEST_P(SelfPatch, NewExecutableMatchesBeforeTheHandOver)
{
    const SelfCase& c = GetParam();
    const auto v = Versions(2, 9);
    WriteFileBytes(game / "game.txt", "G");
    WriteFileBytes(build / "launcher", v[0]);
    PublishGame(build / "launcher");
    WriteFileBytes(build / "launcher", v[1]);
    PublishGame(build / "launcher");
    WriteFile("launcher", v[0]); // the running one
    const std::string patch = PatchPath("launcher", v[0], v[1]);
    ASSERT_TRUE(std::filesystem::exists(served / patch));
    AddFault(c.fault, patch);

    EXPECT_EQ(Update(), std::nullopt);

    EXPECT_EQ(ReadFile("launcher.new"), v[1]);
    EXPECT_EQ(ReadFile("launcher"), v[0]);
    EXPECT_TRUE(Boxes().empty()) << testing::PrintToString(Boxes());
    EXPECT_TRUE(Partials().empty());
    EXPECT_EQ(server->Count("GET", Asked(patch)), 1u);
    EXPECT_EQ(server->Count("GET", Asked("launcher.bz2")), c.byPatch ? 0u : 1u);
    EXPECT_EQ(fake->started, (std::vector<Strings>{{"/bin/sh", folder + "update.sh", folder}}));
    EXPECT_TRUE(fake->terminateRequested);
    EXPECT_FALSE(Exists("game.txt")); // the new launcher brings the game files
}

const SelfCase selfCases[] = {
    {"ByPatch", Fault::None, true},
    {"DamagedPatch", Fault::Damaged, false},
    {"MissingPatch", Fault::Missing, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, SelfPatch, ::testing::ValuesIn(selfCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
