// A run paused in the middle of its fetch ends cleanly (no box, nothing
// half-written, the folder still marked incomplete), and the next run brings
// only what the paused one did not put in place: the server is asked
// for every file not in place once, and for no other. The same holds for
// batches, for the store and for a large entry, on a first install (full check)
// and on an update (quick check of a folder left incomplete).
#include "TransferFixture.h"
#include "run/DataFile.h"
#include "run/EngineTexts.h"
#include "Text.h"

#include <algorithm>
#include <gtest/gtest.h>

#include <chrono>
#include <set>

namespace {

class Pause : public TransferFixture {
protected:
    // Small files of `version`, each its own incompressible content; with `big`
    // one large entry first. The first small file is the newest: a paused run
    // puts it in place, and the resumed one must still record its time stamp.
    static std::vector<PublishedFile> Tree(int version, bool big)
    {
        std::vector<PublishedFile> tree;
        if (big)
            tree.push_back({.path = "big.pak",
                            .content = RandomBytes(2'000'000, 900 + static_cast<uint32_t>(version)),
                            .timestamp = Stamp(version * 100 - 50),
                            .declaredSize = LargeFileSize + 1});
        for (int i = 0; i < 12; ++i)
            tree.push_back({.path = "data\\f" + std::to_string(i),
                            .content = RandomBytes(40'000, static_cast<uint32_t>(version * 100 + i)),
                            .timestamp = Stamp(version * 100 - i)});
        return tree;
    }

    size_t InPlace(const std::vector<PublishedFile>& tree) const
    {
        size_t n = 0;
        for (const PublishedFile& f : tree)
            n += Exists(Disk(f.path)) && ReadFile(Disk(f.path)) == f.content ? 1 : 0;
        return n;
    }

    static std::string Disk(std::string path)
    {
        for (char& c : path)
            if (c == '\\')
                c = '/';
        return path;
    }

    // The files whose objects the server was asked for, once per request (a batch names several).
    std::vector<std::string> AskedFor(const std::vector<PublishedFile>& tree) const
    {
        std::map<std::string, std::string> byObject;
        for (const PublishedFile& f : tree) {
            byObject[Disk(f.path) + ".bz2"] = Disk(f.path);
            byObject[f.path + ".bz2"] = Disk(f.path); // a batch names the manifest's path
            byObject["store/" + StoreObjectName(Bz2Compress(f.content))] = Disk(f.path);
        }
        std::vector<std::string> out;
        for (const RecordedRequest& r : server->Requests()) {
            for (const std::string& name : r.batchNames)
                out.push_back(byObject.count(name) ? byObject[name] : name);
            if (byObject.count(r.path))
                out.push_back(byObject[r.path]);
        }
        return out;
    }

    // The held answer ends only with the pause, never by the silence limit.
    struct Limits {
        Limits()
        {
            SetTransferLimits({.connectMilliseconds = 2'000, .silentMilliseconds = 3'600'000, .retries = 2,
                               .backoffMilliseconds = 10});
        }
        ~Limits() { SetTransferLimits(DefaultTransferLimits); }
    } limits;
};

TEST_F(Pause, NextRunBringsOnlyWhatThePausedOneDidNotPutInPlace)
{
    struct Case {
        const char* name;
        bool store;
        bool big;
        bool update; // an installed older version first
    } cases[] = {
        {"batches, first install", false, false, false},
        {"batches, update", false, false, true},
        {"store, update", true, false, true},
        {"large entry, then batches, update", false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(folder + "data");
        std::filesystem::remove(folder + "big.pak");
        std::filesystem::remove(folder + "data.dat");
        storedTimestamp = 0;
        server->ClearRules();
        const std::string store = c.store ? "store/" : "";
        if (c.update) {
            Publish(served.Path(), Tree(1, c.big), nullptr, store);
            ASSERT_EQ(RunUpdate(), std::nullopt);
        }
        const std::vector<PublishedFile> tree = Tree(2, c.big);
        Publish(served.Path(), tree, nullptr, store);

        // The server holds an answer in the middle open, so that the pause comes
        // there however slow the machine: a file of the middle in the store, the
        // rest of the batch, the second half of the large entry.
        if (c.store) {
            server->AddRule({.path = "store/" + StoreObjectName(Bz2Compress(tree[6].content)), .silentAfter = 0});
        } else {
            server->AddRule({.method = "POST", .silentAfter = 400'000});
            server->AddRule({.method = "GET", .path = "big.pak.bz2", .silentAfter = 1'000'000});
        }
        ui.log.Clear();
        server->ClearRequests();
        auto worker = MakeWorker(server->BaseAddress());
        worker->Start();
        // Paused once the server holds the rest.
        mainThread->RunUntil([&] { return worker->Finished() || server->HeldSilent() > 0; });
        worker->Pause();
        mainThread->RunUntil([&] { return worker->Finished(); });
        worker->WaitFor();
        EXPECT_EQ(worker->Outcome().end, RunEnd::Paused);
        EXPECT_TRUE(Boxes().empty()) << testing::PrintToString(Boxes());
        ASSERT_FALSE(StatusTexts().empty());
        EXPECT_EQ(StatusTexts().back(), Utf16ToUtf8(PausedText(0)));
        EXPECT_TRUE(Partials().empty()) << testing::PrintToString(Partials());
        EXPECT_TRUE(Exists("incomplete.dat"));
        const size_t placed = InPlace(tree);
        EXPECT_LT(placed, tree.size());
        std::set<std::string> placedFiles;
        for (const PublishedFile& f : tree)
            if (Exists(Disk(f.path)) && ReadFile(Disk(f.path)) == f.content)
                placedFiles.insert(Disk(f.path));
        worker.reset();

        // Resumed: a new run.
        server->ClearRules();
        EXPECT_EQ(RunUpdate(), std::nullopt) << testing::PrintToString(Boxes());
        EXPECT_EQ(InPlace(tree), tree.size());
        EXPECT_FALSE(Exists("incomplete.dat"));
        EXPECT_EQ(storedTimestamp, Stamp(200));
        EXPECT_EQ(ReadDataFile(folder + "data.dat"), Stamp(200));
        // A batch names every file it still lacks, sent or not: the measure is the
        // next run, which asks for each file not in place once, and for no other.
        std::vector<std::string> second = AskedFor(tree);
        // A pause after the large object's last byte came, before it was put in
        // place, kept all of it: the range from its end is refused and the last
        // byte asked for again. Two range requests, one object.
        if (c.big && std::count(second.begin(), second.end(), "big.pak") == 2)
            second.erase(std::find(second.begin(), second.end(), "big.pak"));
        std::multiset<std::string> expected;
        for (const PublishedFile& f : tree)
            if (!placedFiles.count(Disk(f.path)))
                expected.insert(Disk(f.path));
        EXPECT_EQ(std::multiset<std::string>(second.begin(), second.end()), expected);
        if (c.big) {
            for (const RecordedRequest& r : server->Requests()) {
                if (r.path == "big.pak.bz2") {
                    EXPECT_NE(r.range, "") << "the large entry starts over instead of continuing";
                }
            }
        }
    }
}

} // namespace
