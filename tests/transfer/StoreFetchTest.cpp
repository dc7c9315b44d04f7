// Update runs whose manifest names a content-addressed store: every object by a
// plain GET (a static host that refuses POST serves them), mirrors taking over
// what one address cannot give, and a publish in the middle of a run.
#include "TestSigning.h"
#include "TransferFixture.h"
#include "fetch/ServerAddresses.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <thread>
#include <unistd.h>

namespace {

using Strings = std::vector<std::string>;

class StoreFetch : public TransferFixture {
protected:
    // A tree of many small files and one that travels alone, as publish would make it.
    std::vector<PublishedFile> Tree(int version, int smallFiles = 120)
    {
        std::vector<PublishedFile> files;
        for (int i = 0; i < smallFiles; ++i) {
            // Every tenth file changes with the version, the others stay.
            const int content = i % 10 == 0 ? i * 1000 + version : i * 1000;
            files.push_back({.path = "data\\f" + std::to_string(i) + ".txt",
                             .content = "file " + std::to_string(content) + std::string(i % 7 * 100, 'x'),
                             .timestamp = Stamp(i % 10 == 0 ? 10.0 + version : 1.0)});
        }
        files.push_back({.path = "big.pak", .content = RandomBytes(200'000, 7),
                         .timestamp = Stamp(1.0), .declaredSize = LargeFileSize + 1});
        return files;
    }

    // Requests of one server by method.
    static size_t Count(const TestServer& s, const std::string& method) { return s.Count(method); }

    std::optional<int> RunWithAddresses(const std::vector<std::string>& addresses)
    {
        ui.log.Clear();
        return RunWorker(addresses.front(), "", false, [&](TDownloaderThread& w) {
            w.transfer.addresses = ServerAddresses(addresses);
        });
    }

    // An address where nothing listens: a port that was just free.
    static std::string DeadAddress()
    {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        close(fd);
        return "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/";
    }

    ShortTransferLimits limits;
};

TEST_F(StoreFetch, StaticHostServesAnInstallAndAnUpdateWithoutPost)
{
    // As a static host or a bucket answers a POST.
    server->AddRule({.method = "POST", .status = 405});
    const std::vector<PublishedFile> v1 = Tree(1);
    Publish(served.Path(), v1, nullptr, "store/");

    EXPECT_EQ(RunUpdate(), std::nullopt) << testing::PrintToString(Boxes());
    ExpectTree(v1);
    EXPECT_TRUE(Boxes().empty()) << testing::PrintToString(Boxes());
    EXPECT_EQ(server->Count("POST"), 0u);
    const auto requests = server->Requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.front().path, "files.xml");
    EXPECT_EQ(requests.front().cacheControl, "no-cache"); // a cache on the way revalidates it
    // One GET per object, every one from the store (the large entry too).
    size_t fromStore = 0;
    for (const RecordedRequest& r : requests)
        fromStore += r.path.rfind("store/", 0) == 0 ? 1 : 0;
    EXPECT_EQ(fromStore, v1.size());
    EXPECT_EQ(requests.size(), v1.size() + 1);

    // The next version: only what changed travels.
    const std::vector<PublishedFile> v2 = Tree(2);
    Publish(served.Path(), v2, nullptr, "store/");
    EXPECT_EQ(RunUpdate(), std::nullopt);
    ExpectTree(v2);
    EXPECT_EQ(server->Count("POST"), 0u);
    EXPECT_EQ(server->Count("GET"), 1u + 12u); // the manifest, and every tenth small file
}

// Wrong bytes, an error status or a dead address: the object comes from the next
// address; everything else from the first that works.
TEST_F(StoreFetch, MirrorsTakeOverWhatAnAddressCannotGive)
{
    const std::vector<PublishedFile> tree = Tree(1, 40);
    Publish(served.Path(), tree, nullptr, "store/");
    const std::string object5 = "store/" + StoreObjectName(Bz2Compress(tree[5].content));
    const std::string object9 = "store/" + StoreObjectName(Bz2Compress(tree[9].content));
    TestServer mirror(served.Path());

    struct Case {
        const char* name;
        std::vector<FaultRule> firstRules;
        bool firstDead;
        size_t fromMirror; // GET requests the mirror answers
    } cases[] = {
        {"an object answered 404, another with other bytes",
         {{.path = object5, .status = 404}, {.path = object9, .body = std::string("not the object")}}, false, 2},
        // Objects are still asked at the first address: only the manifest was missing there.
        {"no manifest at the first address", {{.path = "files.xml", .status = 404}}, false, 1},
        {"nothing listens at the first address", {}, true, 1 + tree.size()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(folder + "data");
        std::filesystem::remove(folder + "big.pak");
        storedTimestamp = 0;
        server->ClearRules();
        for (const FaultRule& r : c.firstRules)
            server->AddRule(r);
        server->ClearRequests();
        mirror.ClearRequests();
        const std::string first = c.firstDead ? DeadAddress() : server->BaseAddress();

        EXPECT_EQ(RunWithAddresses({first, mirror.BaseAddress()}), std::nullopt) << testing::PrintToString(Boxes());
        ExpectTree(tree);
        EXPECT_TRUE(Boxes().empty()) << testing::PrintToString(Boxes());
        EXPECT_EQ(mirror.Count("GET"), c.fromMirror);
    }
}

TEST_F(StoreFetch, AnObjectNoAddressGivesFailsTheRunAndKeepsTheRest)
{
    const std::vector<PublishedFile> tree = Tree(1, 20);
    Publish(served.Path(), tree, nullptr, "store/");
    WriteFile("data/f3.txt", "the player's older copy");
    server->AddRule({.path = "store/" + StoreObjectName(Bz2Compress(tree[3].content)), .status = 404});
    TestServer mirror(served.Path());
    mirror.AddRule({.path = "store/" + StoreObjectName(Bz2Compress(tree[3].content)), .status = 503});

    EXPECT_EQ(RunWithAddresses({server->BaseAddress(), mirror.BaseAddress()}), 2);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_NE(Boxes()[0].find("data\\f3.txt"), std::string::npos) << Boxes()[0];
    EXPECT_NE(Boxes()[0].find("Unable to download..."), std::string::npos) << Boxes()[0];
    // What came before it is in place; its own file is as it was; nothing half written is left.
    EXPECT_EQ(ReadFile("data/f2.txt"), tree[2].content);
    EXPECT_EQ(ReadFile("data/f3.txt"), "the player's older copy");
    EXPECT_TRUE(Partials().empty());
    EXPECT_EQ(server->Count("POST") + mirror.Count("POST"), 0u);
}

// The operator publishes while a player is in the middle of an update: the player
// finishes the version its manifest named, and the next run reaches the new one.
TEST_F(StoreFetch, APublishDuringTheRunLeavesTheOldVersionWhole)
{
    const std::vector<PublishedFile> v1 = Tree(1, 60), v2 = Tree(2, 60);
    Publish(served.Path(), v1, nullptr, "store/");
    // The new version is made beforehand and copied over the served one at once.
    ScratchFolder staged("launcher-staged");
    Publish(staged.Path(), v2, nullptr, "store/");
    // Slow objects, so that the publish lands in the middle of the run.
    server->AddRule({.path = "", .delay = std::chrono::milliseconds(50)});
    std::thread publisher([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (server->Count("GET") < 10 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // What a publish leaves: new objects beside the old ones, the path-named
        // objects and the manifest replaced.
        std::filesystem::copy(staged.Path(), served.Path(),
                              std::filesystem::copy_options::recursive |
                                  std::filesystem::copy_options::overwrite_existing);
    });
    const std::optional<int> first = RunUpdate();
    publisher.join();
    EXPECT_EQ(first, std::nullopt) << testing::PrintToString(Boxes());
    EXPECT_TRUE(Boxes().empty()) << testing::PrintToString(Boxes());
    ExpectTree(v1);
    // The publish did land in the middle: objects were asked for after it.
    EXPECT_GT(server->Count("GET"), 10u);

    server->ClearRules();
    EXPECT_EQ(RunUpdate(), std::nullopt);
    ExpectTree(v2);
}

} // namespace

namespace {

// A signed manifest may come from any address; the serial rule holds across them.
TEST_F(StoreFetch, SignedManifestFromAMirrorKeepsTheSerialRule)
{
    const KeyPair key = NewKeyPair();
    const std::vector<PublishedFile> tree = Tree(1, 20);
    ScratchFolder older("launcher-older");
    PublishSigned(served.Path(), tree, key, 7, Tomorrow(), nullptr, "store/");
    PublishSigned(older.Path(), tree, key, 6, Tomorrow(), nullptr, "store/");
    TestServer mirror(served.Path()), stale(older.Path());
    const auto run = [&](const std::vector<std::string>& addresses) {
        ui.log.Clear();
        return RunWorker(addresses.front(), "", false, [&](TDownloaderThread& w) {
            w.settings.publicKeys = {PublicKeyText(key.publicKey)};
            w.transfer.addresses = ServerAddresses(addresses);
        });
    };

    EXPECT_EQ(run({DeadAddress(), mirror.BaseAddress()}), std::nullopt) << testing::PrintToString(Boxes());
    ExpectTree(tree);
    EXPECT_EQ(mirror.Count("GET", "files.xml.sig"), 1u); // the signature from where the manifest came

    // A mirror that still serves an older serial is refused like any rollback.
    EXPECT_EQ(run({DeadAddress(), stale.BaseAddress()}), 2);
    ASSERT_FALSE(Boxes().empty());
    EXPECT_EQ(stale.Count("GET", "files.xml"), 1u);
    EXPECT_EQ(stale.Count("GET"), 2u) << "the signature and the manifest; no object after a refusal";
}

} // namespace
