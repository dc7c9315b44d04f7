// A large object whose transfer was cut goes on where it stopped: within the run
// after a dropped connection, and in the next run after a failed or killed one.
// Whatever the server answers to the range request, the result is the file.
#include "TransferFixture.h"

#include <gtest/gtest.h>

namespace {

class Resume : public TransferFixture {
protected:
    void SetUp() override
    {
        TransferFixture::SetUp();
        Publish(served.Path(), {{.path = "dir\\big", .content = big, .declaredSize = LargeFileSize + 1},
                                {.path = "small", .content = "small one"}});
        object = ReadFileBytes(served / "dir/big.bz2").size();
        ninety = object * 9 / 10;
    }

    // A first run whose every try at the large object is cut at 90%: it fails and
    // keeps the received bytes.
    void CutRun()
    {
        server->AddRule({.path = "dir/big.bz2", .times = 1, .closeAfter = ninety});
        server->AddRule({.path = "dir/big.bz2", .closeAfter = 0});
        EXPECT_EQ(RunUpdate(), std::optional<int>(2));
        EXPECT_TRUE(Exists("dir/big\\received"));
        EXPECT_FALSE(Exists("dir/big"));
        server->ClearRules();
    }

    void ExpectInstalled()
    {
        EXPECT_EQ(ReadFile("dir/big"), big);
        EXPECT_EQ(ReadFile("small"), "small one");
        EXPECT_FALSE(Exists("dir/big\\received"));
        EXPECT_TRUE(Partials().empty());
    }

    std::vector<RecordedRequest> BigRequests() const
    {
        std::vector<RecordedRequest> out;
        for (const auto& r : server->Requests())
            if (r.path == "dir/big.bz2")
                out.push_back(r);
        return out;
    }

    ShortTransferLimits limits;
    const std::string big = RandomBytes(3'000'000, 11); // several blocks
    uint64_t object = 0;
    uint64_t ninety = 0;
};

TEST_F(Resume, NextRunAsksOnlyForTheRest)
{
    CutRun();
    EXPECT_EQ(RunUpdate(), std::nullopt);
    ExpectInstalled();
    auto requests = BigRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].range, "bytes=" + std::to_string(ninety) + "-");
    EXPECT_LE(server->BodyBytes("dir/big.bz2"), object - ninety + (1u << 20));
    EXPECT_EQ(server->BodyBytes("dir/big.bz2"), object - ninety);
}

// A run that stopped after the last byte came but before the file was put in
// place kept the whole object: its end is no range to ask for (416), and the
// last byte once more, not the whole object, completes it.
TEST_F(Resume, AWholeKeptObjectIsCompletedFromItsLastByte)
{
    CutRun();
    const std::string rest = ReadFileBytes(served / "dir/big.bz2").substr(ninety);
    WriteFile("dir/big\\received", ReadFile("dir/big\\received") + rest);
    EXPECT_EQ(RunUpdate(), std::nullopt) << testing::PrintToString(Boxes());
    ExpectInstalled();
    auto requests = BigRequests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].range, "bytes=" + std::to_string(object) + "-");
    EXPECT_EQ(requests[1].range, "bytes=" + std::to_string(object - 1) + "-");
    EXPECT_LT(server->BodyBytes("dir/big.bz2"), 4096u); // an error page and one byte
}

TEST_F(Resume, DroppedConnectionIsRetriedWithinTheRun)
{
    server->AddRule({.path = "dir/big.bz2", .times = 2, .closeAfter = object / 3});
    EXPECT_EQ(RunUpdate(), std::nullopt);
    ExpectInstalled();
    auto requests = BigRequests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].range, "");
    EXPECT_EQ(requests[1].range, "bytes=" + std::to_string(object / 3) + "-");
    EXPECT_EQ(server->BodyBytes("dir/big.bz2"), object);
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(Resume, AnswersThatAreNotTheRestStartTheObjectOver)
{
    struct Case {
        const char* name;
        FaultRule rule;
        size_t requests;
    } cases[] = {
        {"a server that ignores ranges (200, the whole object)", {.path = "dir/big.bz2", .ignoreRange = true}, 1},
        {"a 206 from another start", {.path = "dir/big.bz2", .rangeStartShift = -1000}, 2},
        {"a 206 from a later start", {.path = "dir/big.bz2", .times = 1, .rangeStartShift = 7}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(folder + "dir/big");
        std::filesystem::remove(folder + "small");
        CutRun();
        server->AddRule(c.rule);
        EXPECT_EQ(RunUpdate(), std::nullopt);
        ExpectInstalled();
        auto requests = BigRequests();
        ASSERT_EQ(requests.size(), c.requests);
        EXPECT_EQ(requests.back().range, c.requests == 1 ? "bytes=" + std::to_string(ninety) + "-" : "");
        EXPECT_TRUE(Boxes().empty());
        server->ClearRules();
    }
}

TEST_F(Resume, ObjectChangedBetweenRunsIsFetchedWhole)
{
    CutRun();
    const std::string changed = RandomBytes(3'000'000, 12);
    Publish(served.Path(), {{.path = "dir\\big", .content = changed, .declaredSize = LargeFileSize + 1},
                            {.path = "small", .content = "small one"}});
    EXPECT_EQ(RunUpdate(), std::nullopt);
    EXPECT_EQ(ReadFile("dir/big"), changed);
    auto requests = BigRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].range, "");
}

// Kept bytes that are not what the server sent (the object was replaced under the
// same manifest entry, or the disk damaged them): the unpacking decides, the bytes
// are dropped, and the run after fetches the object whole.
TEST_F(Resume, DamagedKeptBytesFailTheRunAndAreDropped)
{
    CutRun();
    std::string kept = ReadFile("dir/big\\received");
    kept[kept.size() / 2] ^= 0x55;
    WriteFile("dir/big\\received", kept);
    EXPECT_EQ(RunUpdate(), std::optional<int>(2));
    auto boxes = Boxes();
    ASSERT_FALSE(boxes.empty());
    EXPECT_TRUE(boxes[0].rfind("BZ_Error: ", 0) == 0 || boxes[0] == "dir\\big|Hashes mismatch!|error") << boxes[0];
    EXPECT_FALSE(Exists("dir/big\\received"));
    EXPECT_FALSE(Exists("dir/big"));

    EXPECT_EQ(RunUpdate(), std::nullopt);
    ExpectInstalled();
    EXPECT_EQ(BigRequests().at(0).range, "");
}

} // namespace
