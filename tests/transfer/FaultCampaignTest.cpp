// Installs and updates from a store on loopback whose origin misbehaves the way
// CDN edges now and then do: error answers with and without Retry-After, bodies
// reset halfway, wrong bytes, endless answers, at chosen rates. Every run must
// reach the published tree, with a mirror where one address alone cannot give
// an object, and the launcher's memory must stay bounded whatever a server sends.
#include "TransferFixture.h"
#include "fetch/HeaderLine.h"
#include "fetch/ServerAddresses.h"

#include <fstream>
#include <gtest/gtest.h>
#include <regex>

namespace {

using Strings = std::vector<std::string>;

// Every store object (small and large) has a path below "store/".
const std::string kStore = "store/";

struct FaultCase {
    const char* name;
    FaultRule rule;       // on the origin; its path "" with method GET hits every object and the manifest
    bool mirror = false;  // a second address serving the same tree, without faults
    bool large = false;   // the rule is for the large object only
    bool update = false;  // a run from version 1 to 2 instead of an install
    bool trueSize = false; // the large object's declared size is its own (it costs a 9 MiB object)
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class FaultCampaign : public TransferFixture, public testing::WithParamInterface<FaultCase> {
protected:
    // The large object is small but declared larger than LargeFileSize, unless
    // `trueSize`: then it is that large, so that an answer's end past it shows.
    std::vector<PublishedFile> Tree(int version, bool trueSize = false)
    {
        std::vector<PublishedFile> files;
        for (int i = 0; i < 60; ++i)
            files.push_back({.path = "data\\f" + std::to_string(i),
                             .content = "file " + std::to_string(i % 5 == 0 ? i * 100 + version : i) +
                                        std::string(static_cast<size_t>(i % 7) * 300, 'x'),
                             .timestamp = Stamp(i % 5 == 0 ? 10.0 + version : 1.0)});
        const uint32_t seed = 40 + static_cast<uint32_t>(version);
        files.push_back({.path = "big.pak",
                         .content = RandomBytes(trueSize ? LargeFileSize + 4096 : 600'000, seed),
                         .timestamp = Stamp(10.0 + version),
                         .declaredSize = trueSize ? -1 : LargeFileSize + 1});
        return files;
    }

    // The tree, and nothing left of a transfer beside it.
    void ExpectPublishedTree(const std::vector<PublishedFile>& files)
    {
        ExpectTree(files);
        EXPECT_TRUE(Partials().empty()) << testing::PrintToString(Partials());
        EXPECT_FALSE(Exists("big.pak\\received"));
    }

    std::string BigObject() const { return ReadFileBytes(served / "big.pak.bz2"); }
    std::string BigObjectPath() const { return kStore + StoreObjectName(BigObject()); }

    std::optional<int> RunFromAll()
    {
        ui.log.Clear();
        std::vector<std::string> addresses{server->BaseAddress()};
        if (mirror)
            addresses.push_back(mirror->BaseAddress());
        return RunWorker(addresses.front(), "", false,
                         [&](TDownloaderThread& w) { w.transfer.addresses = ServerAddresses(addresses); });
    }

    // How far the process's resident memory rose above where it stood before the
    // run, at its peak during the run (kilobytes): the launcher's own peak.
    std::optional<long> PeakRiseKb(const std::function<void()>& run)
    {
        auto status = [](const char* field) -> long {
            std::ifstream in("/proc/self/status");
            for (std::string line; std::getline(in, line);)
                if (line.rfind(field, 0) == 0)
                    return std::stol(line.substr(std::string(field).size()));
            return -1;
        };
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        // Under a sanitizer most of the process's memory is the sanitizer's own
        // (shadow memory, freed blocks held in quarantine): the plain build checks the bound.
        run();
        return std::nullopt;
#endif
        // Writing 5 resets the peak to what is resident now.
        const bool reset = static_cast<bool>(std::ofstream("/proc/self/clear_refs") << "5");
        const long before = status("VmRSS:");
        run();
        const long peak = status("VmHWM:");
        if (!reset || before < 0 || peak < 0)
            return std::nullopt;
        return peak - before;
    }

    struct Limits {
        Limits()
        {
            SetTransferLimits({.connectMilliseconds = 2'000, .silentMilliseconds = 5'000, .retries = 3,
                               .backoffMilliseconds = 1, .retryAfterCapMilliseconds = 5});
        }
        ~Limits() { SetTransferLimits(DefaultTransferLimits); }
    } limits;
    std::unique_ptr<TestServer> mirror;
};

TEST_P(FaultCampaign, ReachesThePublishedTree)
{
    const FaultCase& c = GetParam();
    if (c.mirror)
        mirror = std::make_unique<TestServer>(served.Path());
    std::vector<PublishedFile> tree = Tree(1, c.trueSize);
    Publish(served.Path(), tree, nullptr, kStore);
    if (c.update) {
        ASSERT_EQ(RunFromAll(), std::nullopt) << testing::PrintToString(Boxes());
        tree = Tree(2, c.trueSize);
        Publish(served.Path(), tree, nullptr, kStore);
    }
    FaultRule rule = c.rule;
    if (c.large)
        rule.path = BigObjectPath();
    server->AddRule(rule);

    std::optional<int> code;
    const std::optional<long> rise = PeakRiseKb([&] { code = RunFromAll(); });
    EXPECT_EQ(code, std::nullopt) << testing::PrintToString(Boxes());
    EXPECT_TRUE(Boxes().empty()) << testing::PrintToString(Boxes());
    ExpectPublishedTree(tree);
    EXPECT_GT(server->FaultsInjected(), 0u);
    // Retries and failovers count no object twice: the total bar never passes its end.
    int64_t totalMax = 0;
    for (const std::string& e : ui.log.Events()) {
        if (e.rfind("totalBar.max=", 0) == 0) {
            totalMax = std::stoll(e.substr(13));
        } else if (e.rfind("totalBar.position=", 0) == 0) {
            EXPECT_LE(std::stoll(e.substr(18)), totalMax) << e;
        }
    }
    // Whatever the servers sent, the run took in no more than a bounded window.
    if (rise) {
        EXPECT_LT(*rise, 100 * 1024) << "kilobytes";
    }
}

// A valid object of other content: only its digest tells it apart.
const std::string kOtherObject = Bz2Compress("other content");

INSTANTIATE_TEST_SUITE_P(
    Faults, FaultCampaign,
    testing::Values(
        FaultCase{"Every7thAnswer503", {.method = "GET", .every = 7, .status = 503}},
        FaultCase{"Every7thAnswer429WithRetryAfter", {.method = "GET", .every = 7, .status = 429, .retryAfter = "1"}},
        FaultCase{"Every5thAnswer503OnAnUpdate", {.method = "GET", .every = 5, .status = 503}, false, false, true},
        FaultCase{"Every9thBodyResetHalfway", {.method = "GET", .every = 9, .closeAfter = 100}},
        FaultCase{"LargeObjectResetHalfway", {.times = 2, .closeAfter = 300'000}, false, true},
        FaultCase{"LargeObjectWrongBytesWithAMirror", {.body = kOtherObject}, true, true},
        FaultCase{"WrongBytesEvery4thWithAMirror", {.method = "GET", .every = 4, .body = "not the object"}, true},
        FaultCase{"LargeObjectEndlessWithAMirror", {.endless = true}, true, true, false, true},
        FaultCase{"EveryObjectEndlessWithAMirror", {.method = "GET", .skip = 1, .endless = true}, true},
        FaultCase{"Every3rdAnswer503WithAMirror", {.method = "GET", .every = 3, .status = 503}, true}),
    [](const testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

// An answer that goes on after a large object (bytes appended by a server, a
// manifest whose size for it is too large) ends at the object's end: the object
// is put in place and the bytes after it reach no other entry. The server waits
// after the object, so that its stream has mostly ended in the unpacking before
// they come; where it has not (a slow machine), the whole answer's digest fails
// it and the mirror gives the object.
TEST_F(FaultCampaign, LargeObjectWhoseAnswerGoesOnAfterItIsPutInPlace)
{
    mirror = std::make_unique<TestServer>(served.Path());
    const std::vector<PublishedFile> tree = Tree(1);
    Publish(served.Path(), tree, nullptr, kStore);
    const std::string object = BigObject();
    server->AddRule({.path = BigObjectPath(),
                     .body = object + std::string(256 * 1024, '\0'),
                     .cuts = {object.size()},
                     .pieceDelay = std::chrono::milliseconds(300)});
    EXPECT_EQ(RunFromAll(), std::nullopt) << testing::PrintToString(Boxes());
    EXPECT_TRUE(Boxes().empty()) << testing::PrintToString(Boxes());
    ExpectPublishedTree(tree);
}

// A run that ended after a large store object's last byte came, before it was
// put in place, kept all of it: the next run completes it although the origin
// refuses a range from its end.
TEST_F(FaultCampaign, LargeStoreObjectKeptWholeIsCompleted)
{
    const std::vector<PublishedFile> tree = Tree(1);
    Publish(served.Path(), tree, nullptr, kStore);
    const std::string object = BigObject();
    const std::string path = BigObjectPath();
    server->AddRule({.path = path, .times = 1, .closeAfter = object.size() / 2});
    server->AddRule({.path = path, .closeAfter = 0});
    EXPECT_EQ(RunFromAll(), std::optional<int>(2));
    ASSERT_TRUE(Exists("big.pak\\received"));
    server->ClearRules();
    WriteFile("big.pak\\received", ReadFile("big.pak\\received") + object.substr(object.size() / 2));

    EXPECT_EQ(RunFromAll(), std::nullopt) << testing::PrintToString(Boxes());
    ExpectPublishedTree(tree);
}

// The manifest is the object of the run: an answer that is no manifest is none
// (the mirror's is taken), none grows without bound, and one whose sizes no
// file can have is unusable.
TEST_F(FaultCampaign, AnswersThatAreNoUsableManifestAreRefused)
{
    struct Case {
        const char* name;
        FaultRule rule;
        bool mirror;
        const char* declaredSize; // of the one file, as the manifest has it; nullptr: its object's
        bool installs;
    };
    const Case cases[] = {
        {"no content", {.path = "files.xml", .status = 204, .body = ""}, true, nullptr, true},
        {"a redirect's own page", {.path = "files.xml", .status = 302, .body = "<html>moved</html>"}, true, nullptr,
         true},
        {"endless, a mirror", {.path = "files.xml", .endless = true}, true, nullptr, true},
        {"endless", {.path = "files.xml", .endless = true}, false, nullptr, false},
        {"a size below zero", {}, false, "-5", false},
        {"a size of zero", {}, false, "0", false},
        {"a size no file can have", {}, false, "4611686018427387904", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(folder + "a");
        Publish(served.Path(), {{.path = "a", .content = "A"}}, nullptr, kStore);
        if (c.declaredSize)
            WriteFileBytes(served / "files.xml",
                           std::regex_replace(ReadFileBytes(served / "files.xml"), std::regex("size=\"[0-9]+\""),
                                              std::string("size=\"") + c.declaredSize + "\""));
        mirror = c.mirror ? std::make_unique<TestServer>(served.Path()) : nullptr;
        server->ClearRules();
        server->AddRule(c.rule);
        std::optional<int> code;
        const std::optional<long> rise = PeakRiseKb([&] { code = RunFromAll(); });
        if (rise) {
            EXPECT_LT(*rise, 100 * 1024) << "kilobytes";
        }
        if (c.installs) {
            EXPECT_EQ(code, std::nullopt) << testing::PrintToString(Boxes());
            EXPECT_EQ(ReadFile("a"), "A");
        } else {
            EXPECT_FALSE(Exists("a"));
            EXPECT_FALSE(Boxes().empty());
        }
    }
}

TEST(ContentRange, StartIsReadOrRefused)
{
    struct Case {
        const char* value;
        int64_t start;
    };
    const Case cases[] = {
        {"bytes 100-199/200", 100},
        {"bytes 0-0/1", 0},
        {"bytes */200", -1},
        {"bits 1-2/3", -1},
        {"bytes 99999999999999999999999-1/2", -1}, // past what a file offset can hold
        {"bytes 9223372036854775807-1/2", 9223372036854775807},
        {"bytes 9223372036854775808-1/2", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ContentRangeStart(c.value), c.start) << c.value;
}

} // namespace
