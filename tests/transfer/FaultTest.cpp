// Fetches that go wrong: what the user is told, that the run counts as failed,
// and that the folder holds old or new files but never a broken one.
#include "TransferFixture.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Strings = std::vector<std::string>;

class Fault : public TransferFixture {
protected:
    // A failed fetch ends the process with exit code 0 after status 3, and leaves
    // neither "data.dat" nor temporaries behind.
    void ExpectFailedFetch(const std::optional<int>& code)
    {
        EXPECT_EQ(code, std::optional<int>(2));
        EXPECT_EQ(StatusTexts().back(), "Could not update files");
        EXPECT_FALSE(Exists("data.dat"));
        EXPECT_TRUE(Partials().empty()) << testing::PrintToString(Partials());
    }
};

const std::string kCaseHint = "\nPath is case-sensitive - try to correct it.";

TEST_F(Fault, MissingObjectIsRetriedOnceThenReported)
{
    Publish(served.Path(), {{.path = "a", .content = "A"},
                            {.path = "sub\\b", .content = "B", .storeObject = false},
                            {.path = "c", .content = "C"}});
    ExpectFailedFetch(RunUpdate());
    // The list is a, c, sub\b: a and c arrive, then "Missing" refuses sub\b twice.
    auto requests = server->Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].batchNames, (Strings{"a.bz2", "c.bz2", "sub\\b.bz2"}));
    EXPECT_EQ(requests[2].batchNames, (Strings{"a.bz2", "c.bz2", "sub\\b.bz2"}));
    EXPECT_EQ(Boxes(), (Strings{"Unable to download...|sub\\b" + kCaseHint + "|error"}));
    EXPECT_FALSE(Exists("a"));
}

TEST_F(Fault, RefusedBatchIsSentAgainFromTheRefusedEntry)
{
    Publish(served.Path(), {{.path = "a", .content = "A"}, {.path = "b", .content = "B"}});
    server->AddRule({.method = "POST", .times = 1, .status = 502});
    EXPECT_EQ(RunUpdate(), std::nullopt);
    EXPECT_EQ(server->Count("POST"), 2u);
    EXPECT_EQ(ReadFile("a"), "A");
    EXPECT_EQ(ReadFile("b"), "B");
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(Fault, ErrorPageForALargeFileNamesTheFile)
{
    Publish(served.Path(), {{.path = "dir\\big", .content = "BIG", .declaredSize = LargeFileSize + 1}});
    server->AddRule({.path = "dir/big.bz2", .status = 404});
    ExpectFailedFetch(RunUpdate());
    EXPECT_EQ(Boxes(), (Strings{"Unable to download...|dir\\big|error"}));
    EXPECT_FALSE(Exists("dir/big"));
}

TEST_F(Fault, BytesAfterTheLastStream)
{
    Publish(served.Path(), {{.path = "a", .content = "A"}, {.path = "b", .content = "B"}});
    server->AddRule({.method = "POST", .append = "trailing"});
    ExpectFailedFetch(RunUpdate());
    auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].rfind("BZ_Error: -2|", 0), 0u) << boxes[0];
    EXPECT_EQ(boxes[1], "Unable to download...|" + kCaseHint + "|error");
}

TEST_F(Fault, DigestMismatchKeepsTheOldFileAndFailsTheFetch)
{
    Publish(served.Path(), {{.path = "a", .content = "new A"},
                            {.path = "b", .content = "new B", .declaredSize = LargeFileSize + 1},
                            {.path = "c", .content = "new C"}});
    WriteFileBytes(served / "b.bz2", Bz2Compress("tampered"));
    WriteFileBytes(served / "c.bz2", Bz2Compress("tampered"));
    WriteFile("b", "old B");
    WriteFile("c", "old C");

    ExpectFailedFetch(RunUpdate());
    EXPECT_EQ(Boxes(), (Strings{"b|Hashes mismatch!|error", "c|Hashes mismatch!|error"}));
    EXPECT_EQ(ReadFile("a"), "new A"); // the fetch went on
    EXPECT_EQ(ReadFile("b"), "old B");
    EXPECT_EQ(ReadFile("c"), "old C");
}

// A connection that drops leaves each file old or new; the next run repairs all.
TEST_F(Fault, DroppedConnectionThenRepair)
{
    ShortTransferLimits limits;
    const std::vector<PublishedFile> files = {
        {.path = "big", .content = RandomBytes(400'000, 3), .timestamp = Stamp(3.0), .declaredSize = LargeFileSize + 1},
        {.path = "s1", .content = RandomBytes(50'000, 4), .timestamp = Stamp(1.0)},
        {.path = "s2", .content = RandomBytes(50'000, 5), .timestamp = Stamp(2.0)},
    };
    Publish(served.Path(), files);
    const uint64_t s1 = ReadFileBytes(served / "s1.bz2").size();
    struct Case {
        const char* name;
        FaultRule rule;
        std::optional<FaultRule> retries; // what the tries after the first get
    } cases[] = {
        // Every try at the large file is cut (a cut that a retry mends is the resume tests' concern).
        {"inside the large file", {.path = "big.bz2", .times = 1, .closeAfter = 200'000},
         FaultRule{.path = "big.bz2", .closeAfter = 0}},
        // Every try at the batch as well: a cut that a retry mends ends well.
        {"inside the batch's second stream", {.method = "POST", .times = 1, .closeAfter = s1 + 1000},
         FaultRule{.method = "POST", .closeAfter = 1000}},
        {"no length, cut after the first stream", {.method = "POST", .times = 1, .contentLength = false,
                                                   .closeAfter = s1 + 10}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& f : files)
            WriteFile(f.path, "old " + f.path);
        storedTimestamp = 0;
        std::filesystem::remove(folder + "data.dat");
        server->ClearRules();
        server->AddRule(c.rule);
        if (c.retries)
            server->AddRule(*c.retries);

        ExpectFailedFetch(RunUpdate());
        for (const auto& f : files) {
            std::string now = ReadFile(f.path);
            EXPECT_TRUE(now == f.content || now == "old " + f.path) << f.path;
        }

        server->ClearRules();
        EXPECT_EQ(RunUpdate(), std::nullopt);
        for (const auto& f : files)
            EXPECT_EQ(ReadFile(f.path), f.content);
        EXPECT_TRUE(Exists("data.dat")); // the newest fetched entry's time stamp
    }
}

TEST_F(Fault, LeftoverTemporariesAreRemoved)
{
    Publish(served.Path(), {{.path = "dir\\a", .content = "A"}});
    WriteFile("dir/a\\partial", "half");
    WriteFile("dir/gone\\partial", "from an entry the manifest dropped");
    EXPECT_EQ(RunUpdate(), std::nullopt);
    EXPECT_EQ(ReadFile("dir/a"), "A");
    EXPECT_TRUE(Partials().empty());
}

// Entries are put in place while the batch goes on; one whose target cannot be
// replaced still stops the batch at that entry, and nothing written after it stays.
TEST_F(Fault, AnEntryThatCannotReplaceItsTargetStopsTheBatchThere)
{
    std::vector<PublishedFile> entries;
    for (char c = '1'; c <= '9'; ++c)
        entries.push_back({.path = std::string("a") + c, .content = std::string("new ") + c});
    Publish(served.Path(), entries);
    std::filesystem::create_directories(folder + "a5/inside");

    EXPECT_EQ(RunUpdate(), std::optional<int>(2));
    auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].rfind("21|FILE IN USE!", 0), 0u) << boxes[0];
    EXPECT_EQ(boxes[1], "Unable to download...|" + kCaseHint + "|error");
    for (char c = '1'; c <= '4'; ++c)
        EXPECT_EQ(ReadFile(std::string("a") + c), std::string("new ") + c);
    EXPECT_TRUE(std::filesystem::is_directory(folder + "a5/inside"));
    for (char c = '6'; c <= '9'; ++c)
        EXPECT_FALSE(Exists(std::string("a") + c)) << c;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
        EXPECT_EQ(e.path().string().find("\\partial"), std::string::npos) << e.path();
    EXPECT_FALSE(Exists("data.dat"));
}

TEST_F(Fault, FoldersAndFilesThatCannotBeWritten)
{
    Publish(served.Path(), {{.path = "sub\\a", .content = "A"}});
    WriteFile("sub", "a file where the folder should be");
    ExpectFailedFetch(RunUpdate());
    EXPECT_EQ(Boxes(), (Strings{"17|sub|none"}));
    EXPECT_EQ(server->Count("POST"), 0u);

    // A target whose temporary cannot be created (a folder stands in its place).
    std::filesystem::remove(folder + "sub");
    std::filesystem::create_directories(folder + "sub/a\\partial");
    EXPECT_EQ(RunUpdate(), std::optional<int>(2));
    EXPECT_FALSE(Exists("data.dat"));
    auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0], "21|FILE IN USE!\n\nYour game is running or file is being used by a different application. "
                        "Please close the game first and try again!|error");
    EXPECT_EQ(boxes[1], "Unable to download...|" + kCaseHint + "|error");
    std::filesystem::remove(folder + "sub/a\\partial");

    if (geteuid() != 0) {
        chmod((folder + "sub").c_str(), 0555);
        ExpectFailedFetch(RunUpdate());
        EXPECT_EQ(Boxes().front().rfind("13|FILE IN USE!", 0), 0u);
        chmod((folder + "sub").c_str(), 0755);
    }
    EXPECT_FALSE(Exists("sub/a"));
}

TEST_F(Fault, PathsLeavingTheFolderAreRefusedBeforeAnythingIsWritten)
{
    const char* paths[] = {"..\\evil", "../evil", "ok\\..\\..\\evil", "a/../../evil", "/tmp/evil", "\\evil",
                           "\\\\server\\share\\evil", "C:\\evil", "c:evil", ".."};
    for (const char* p : paths) {
        SCOPED_TRACE(p);
        Publish(served.Path(), {{.path = "fine", .content = "F"}, {.path = p, .content = "E", .storeObject = false}});
        EXPECT_EQ(RunUpdate(), std::nullopt);
        EXPECT_EQ(Boxes(), (Strings{std::string("Error|The update list names a file outside the game folder: ") + p +
                                    "|error"}));
        EXPECT_EQ(server->Requests().size(), 1u);
        EXPECT_FALSE(Exists("fine"));
        EXPECT_FALSE(Exists("data.dat"));
    }
    // The self entry obeys the same rule.
    PublishedFile self{.path = "..\\launcher", .content = "L", .storeObject = false};
    Publish(served.Path(), {{.path = "fine", .content = "F"}}, &self);
    EXPECT_EQ(RunUpdate(), std::nullopt);
    EXPECT_EQ(Boxes().size(), 1u);
    EXPECT_FALSE(Exists("fine"));
}

} // namespace
