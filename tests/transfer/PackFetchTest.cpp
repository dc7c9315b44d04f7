// Installs and updates whose small objects travel in packs, published with
// publish itself: how many requests an install, an update and a repair take,
// and every way a pack can fail leaving its objects to requests of their own in
// the same run.
#include "LoopbackNginx.h"
#include "Publish.h"
#include "Text.h"
#include "TransferFixture.h"
#include "manifest/Manifest.h"
#include "trust/Sha256.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>

namespace {

class PackFetch : public TransferFixture {
protected:
    void SetUp() override
    {
        TransferFixture::SetUp();
        for (int i = 0; i < files; ++i)
            Write(Name(i), RandomBytes(1000 + 97 * static_cast<size_t>(i), static_cast<uint32_t>(i)));
        // The same content under other paths: one object in the packs, placed before them.
        Write("data/g1", ReadFileBytes(game / Name(1)));
        Write("data/g2", ReadFileBytes(game / Name(2)));
    }
    static std::string Name(int i) { return "data/f" + std::to_string(i); }
    void Write(const std::string& path, const std::string& content) { WriteFileBytes(game / path, content); }
    void PublishGame()
    {
        PublishOptions o;
        o.gameDir = game.Path();
        o.outDir = served.Path();
        o.useStatCache = false;
        o.keepPatches = 0;
        o.jobs = 2;
        o.packBytes = packBytes;
        Publish(o);
        File self;
        ASSERT_TRUE(ReadManifest(ReadFileBytes(served / "files.xml"), entries, self, nullptr, nullptr, nullptr, &packs).ok);
        ASSERT_GE(packs.size(), packBytes < 100'000 ? 3u : 1u);
    }
    // The player's folder holds what the game folder holds.
    void ExpectGame()
    {
        for (const auto& e : std::filesystem::recursive_directory_iterator(game.Path()))
            if (e.is_regular_file()) {
                const std::string rel = std::filesystem::relative(e.path(), game.Path()).string();
                EXPECT_EQ(ReadFile(rel), ReadFileBytes(e.path().string())) << rel;
            }
        EXPECT_TRUE(Boxes().empty()) << testing::PrintToString(Boxes());
    }
    std::string PackPath(size_t i) const
    {
        const std::string hex = Sha256Hex(packs.at(i).object);
        return "store/" + hex.substr(0, 2) + "/" + hex;
    }
    const File& Entry(int file) const
    {
        for (const File& f : entries)
            if (Utf16ToUtf8(f.path) == "data\\f" + std::to_string(file)) return f;
        throw std::runtime_error("no entry");
    }
    // GETs of packs, and of objects alone.
    size_t PackRequests() const
    {
        size_t n = 0;
        for (const auto& r : server->Requests())
            for (size_t i = 0; i < packs.size(); ++i) n += r.path == PackPath(i);
        return n;
    }
    size_t StoreRequests() const
    {
        size_t n = 0;
        for (const auto& r : server->Requests()) n += r.path.rfind("store/", 0) == 0;
        return n;
    }
    // The player's copies of a few files lost: a full check brings them back.
    void LoseFiles(std::initializer_list<int> lost)
    {
        for (int i : lost) std::filesystem::remove(folder + Name(i));
    }

    // Entries of the first pack by their place in it, and their files' numbers.
    std::vector<int> FirstPackInOrder() const
    {
        std::vector<std::pair<int64_t, int>> placed;
        for (const File& f : entries)
            if (f.packed && f.packed->pack == 0 && Utf16ToUtf8(f.path).rfind("data\\f", 0) == 0)
                placed.emplace_back(f.packed->offset, std::stoi(Utf16ToUtf8(f.path).substr(6)));
        std::sort(placed.begin(), placed.end());
        std::vector<int> out;
        for (const auto& [offset, file] : placed) out.push_back(file);
        return out;
    }

    static constexpr int files = 60;
    int64_t packBytes = 40'000;
    ScratchFolder game{"pack-game"};
    FileSet entries;
    PackList packs;
    ShortTransferLimits limits;
};

TEST_F(PackFetch, AnInstallAndAnUpdateComeInAFewWholePacks)
{
    PublishGame();
    ASSERT_EQ(RunUpdate(), std::nullopt);
    ExpectGame();
    EXPECT_EQ(PackRequests(), packs.size());
    EXPECT_EQ(StoreRequests(), packs.size()) << "no object alone";
    for (const auto& r : server->Requests()) EXPECT_TRUE(r.range.empty()) << r.path;

    // A tenth of the files change: one new pack holds them, and comes whole.
    uint64_t fresh = 0;
    for (int i = 0; i < files; i += 10) Write(Name(i), RandomBytes(1500, 1000 + static_cast<uint32_t>(i)));
    PublishGame();
    for (int i = 0; i < files; i += 10) fresh += static_cast<uint64_t>(Entry(i).size);
    ASSERT_EQ(RunUpdate(), std::nullopt);
    ExpectGame();
    EXPECT_EQ(StoreRequests(), 1u);
    EXPECT_EQ(server->BodyBytes(PackPath(packs.size() - 1)), fresh);
}

TEST_F(PackFetch, AFewLostFilesComeAsRangesOfTheirPacks)
{
    PublishGame();
    ASSERT_EQ(RunUpdate(), std::nullopt);
    // Two neighbours in one pack, one far from them.
    LoseFiles({20, 21, 40});
    ASSERT_EQ(RunUpdate(true), std::nullopt);
    ExpectGame();
    uint64_t bytes = 0;
    for (const auto& r : server->Requests()) {
        if (r.path == "files.xml") continue;
        EXPECT_FALSE(r.range.empty()) << r.path;
        bytes += r.bodyBytes;
    }
    EXPECT_LE(StoreRequests(), 3u);
    EXPECT_EQ(bytes, static_cast<uint64_t>(Entry(20).size + Entry(21).size + Entry(40).size));
}

// Each fault on the packs ends in a complete folder in the same run, its
// objects fetched alone where the pack could not bring them.
TEST_F(PackFetch, WhatAPackCannotBringComesAlone)
{
    enum class Fault { RangeAnsweredWhole, CutShort, DamagedObject, Missing };
    const struct {
        const char* what;
        Fault fault;
        bool repair;     // a full check after losing a few files, else an install
        size_t alone;    // objects asked for alone
    } cases[] = {
        {"a range answered with the whole pack", Fault::RangeAnsweredWhole, true, 3},
        {"a pack cut short goes on from where it stopped", Fault::CutShort, false, 0},
        {"an object damaged in its pack", Fault::DamagedObject, false, 1},
        {"a pack missing", Fault::Missing, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The folder is the run's working folder: emptied, not replaced.
        for (const auto& e : std::filesystem::directory_iterator(folder)) std::filesystem::remove_all(e.path());
        std::filesystem::remove_all(served.Path());
        server->ClearRules();
        PublishGame();
        if (c.repair) {
            ASSERT_EQ(RunUpdate(true), std::nullopt) << testing::PrintToString(Boxes());
            LoseFiles({20, 21, 40});
        }
        const std::string first = PackPath(0);
        const uint64_t firstSize = static_cast<uint64_t>(packs[0].size);
        size_t inFirst = 0;
        for (const File& f : entries) inFirst += f.packed && f.packed->pack == 0;
        switch (c.fault) {
        case Fault::RangeAnsweredWhole:
            server->AddRule({.method = "GET", .ignoreRange = true});
            break;
        case Fault::CutShort:
            server->AddRule({.method = "GET", .path = first, .times = 1, .closeAfter = firstSize / 2});
            break;
        case Fault::DamagedObject: {
            std::string damaged = ReadFileBytes(served / first);
            const File& victim = Entry(1); // the second object of the first pack
            ASSERT_TRUE(victim.packed && victim.packed->pack == 0 && victim.packed->offset > 0);
            damaged[static_cast<size_t>(victim.packed->offset + victim.size / 2)] ^= 0x55;
            WriteFileBytes(served / first, damaged);
            break;
        }
        case Fault::Missing:
            server->AddRule({.method = "GET", .path = first, .status = 404});
            break;
        }
        ASSERT_EQ(RunUpdate(true), std::nullopt);
        ExpectGame();
        size_t alone = StoreRequests() - PackRequests();
        switch (c.fault) {
        case Fault::CutShort: {
            // Asked again from where the cut left it, not from its start.
            std::vector<RecordedRequest> asked;
            for (const auto& r : server->Requests())
                if (r.path == first) asked.push_back(r);
            ASSERT_EQ(asked.size(), 2u);
            EXPECT_TRUE(asked[0].range.empty());
            EXPECT_EQ(asked[1].range, "bytes=" + std::to_string(firstSize / 2) + "-" + std::to_string(firstSize - 1));
            break;
        }
        case Fault::Missing:
            EXPECT_EQ(alone, inFirst) << "the missing pack's objects, each alone";
            continue;
        default:
            break;
        }
        EXPECT_EQ(alone, c.alone);
    }
}

// Objects far apart in one pack share a request where the server answers
// several ranges at once, as nginx does; a server that answers them with the
// whole pack gets one range a request from then on.
TEST_F(PackFetch, ObjectsFarApartInOnePackShareARequestWhereRangesComeTogether)
{
    packBytes = 1 << 20;
    PublishGame();
    ASSERT_EQ(packs.size(), 1u);
    const std::vector<int> order = FirstPackInOrder();
    ASSERT_EQ(RunUpdate(), std::nullopt);
    // The second and the last: more than PackGapBytes apart, the first not from the pack's start.
    LoseFiles({order[1], order.back()});
    ASSERT_EQ(RunUpdate(true), std::nullopt);
    ExpectGame();
    EXPECT_EQ(PackRequests(), 1u) << "several ranges asked at once, answered with the whole pack";
    EXPECT_EQ(StoreRequests(), 3u) << "the two objects then alone";

    if (LoopbackNginx::Binary().empty())
        GTEST_SKIP() << "nginx is not installed";
    TestCertificateAuthority ca;
    TrustAuthorityInTransfers trust(ca);
    LoopbackNginx nginx(served.Path(), ca, 100);
    LoseFiles({order[1], order[order.size() / 2], order.back()});
    ui.log.Clear();
    ASSERT_EQ(RunWorker(nginx.BaseAddress(), "", true), std::nullopt);
    ExpectGame();
    std::istringstream log(nginx.AccessLog());
    size_t store = 0;
    for (std::string status, protocol, connection, path; log >> status >> protocol >> connection >> path;)
        if (path.rfind("/store/", 0) == 0) {
            ++store;
            EXPECT_EQ("/" + PackPath(0), path);
            EXPECT_EQ(status, "206");
        }
    EXPECT_EQ(store, 1u);
}

} // namespace
