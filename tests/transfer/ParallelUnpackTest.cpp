// Unpacking on several decoder threads gives the files one decoder gives, and
// damaged data ends the same way as with one decoder.
#include "TransferFixture.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace {

using Strings = std::vector<std::string>;

class ParallelUnpack : public TransferFixture {
protected:
    // Manifest paths use backslashes, the folder on disk uses slashes.
    std::string Installed(std::string path) const
    {
        std::replace(path.begin(), path.end(), '\\', '/');
        return ReadFile(path);
    }
    // Repeatable text that compresses well, unlike RandomBytes. With seed 1 the entries run 1,
    // 2920, 839 and so on; 7919 shares no factor with 5000, so a number returns only after 5000
    // lines. The last line is cut to give exactly n bytes.
    static std::string Text(size_t n, int seed)
    {
        std::string s;
        for (size_t i = 0; s.size() < n; ++i)
            s += "entry " + std::to_string((i * 7919 + seed) % 5000) + " of the game's data\n";
        s.resize(n);
        return s;
    }
};

TEST_F(ParallelUnpack, MixedTreeIsByteIdenticalWithAnyNumberOfDecoders)
{
    // Large objects of many blocks, and batches holding multi-block objects, an
    // empty file and long runs of one byte (blocks that decode far larger).
    const std::vector<PublishedFile> files = {
        {.path = "big\\random.pak", .content = RandomBytes(2'500'000, 21), .declaredSize = LargeFileSize + 1},
        {.path = "big\\text.pak", .content = Text(3'000'000, 1), .declaredSize = LargeFileSize + 2},
        {.path = "data\\a.bin", .content = RandomBytes(1'200'000, 22)},
        {.path = "data\\b.txt", .content = Text(1'500'000, 2)},
        {.path = "data\\empty", .content = ""},
        {.path = "data\\zeros", .content = std::string(5'000'000, '\0')},
        {.path = "readme", .content = "hello"},
    };
    Publish(served.Path(), files);
    for (int processors : {1, 2, 5}) {
        SCOPED_TRACE(processors);
        // Each round has to install from nothing. data.dat goes too, as the record of the round
        // before would otherwise describe files that are no longer there.
        std::filesystem::remove_all(folder + "big");
        std::filesystem::remove_all(folder + "data");
        std::filesystem::remove(folder + "readme");
        std::filesystem::remove(folder + "data.dat");
        platform->processors = processors;
        EXPECT_EQ(RunUpdate(), std::nullopt);
        // Compared inside EXPECT_TRUE, so that a mismatch prints the path and not megabytes of
        // content.
        for (const auto& f : files)
            EXPECT_TRUE(Installed(f.path) == f.content) << f.path;
        EXPECT_TRUE(Boxes().empty()) << testing::PrintToString(Boxes());
        // The names are expected in the manifest's order whatever the number of decoders, even
        // where a later file could be unpacked sooner.
        EXPECT_EQ(Downloading(), (Strings{"big\\random.pak", "big\\text.pak", "data\\a.bin", "data\\b.txt",
                                          "data\\empty", "data\\zeros", "readme"}));
    }
}

TEST_F(ParallelUnpack, BatchCutAtEveryObjectBoundaryAndInsideBlocks)
{
    const std::vector<PublishedFile> files = {
        {.path = "a", .content = RandomBytes(400'000, 31)},
        {.path = "b", .content = Text(900'000, 3)},
        {.path = "c", .content = "c"},
        {.path = "d", .content = RandomBytes(250'000, 32)},
    };
    Publish(served.Path(), files);
    // Offsets into the batch's answer, where the compressed objects follow one another. If the
    // first object had 300 bytes, its cuts would be 1, 4, 5, 10, 100, 151 and 299, and the next
    // object's would begin at 300, the boundary itself. Offset 0 is dropped, as nothing comes
    // before it.
    std::vector<uint64_t> cuts;
    uint64_t at = 0;
    for (const auto& f : files) {
        const uint64_t size = ReadFileBytes(served / (f.path + ".bz2")).size();
        for (uint64_t c : {at, at + 1, at + 4, at + 5, at + 10, at + size / 3, at + size / 2 + 1, at + size - 1})
            if (c > 0)
                cuts.push_back(c);
        at += size;
    }
    // The pause keeps the pieces apart, so that the client has to stop and resume at the cuts.
    server->AddRule({.method = "POST", .cuts = cuts, .pieceDelay = std::chrono::milliseconds(5)});
    platform->processors = 3;
    EXPECT_EQ(RunUpdate(), std::nullopt);
    for (const auto& f : files)
        EXPECT_TRUE(ReadFile(f.path) == f.content) << f.path;
    EXPECT_EQ(Downloading(), (Strings{"a", "b", "c", "d"}));
}

TEST_F(ParallelUnpack, DamagedBlockInTheMiddleOfALargeObject)
{
    const std::string content = RandomBytes(2'000'000, 41);
    Publish(served.Path(), {{.path = "big", .content = content, .declaredSize = LargeFileSize + 1},
                            {.path = "small", .content = "small one"}});
    std::string object = ReadFileBytes(served / "big.bz2");
    // Flips one bit and keeps the length, so only decoding can notice. A bzip2 block holds at most
    // 900,000 bytes, so the object has at least three, and its middle lies in neither the first
    // nor the last: good blocks surround the bad one.
    object[object.size() / 2] ^= 0x04;
    WriteFileBytes(served / "big.bz2", object);
    WriteFile("big", "old big");
    platform->processors = 2;

    EXPECT_EQ(RunUpdate(), std::optional<int>(2));
    auto boxes = Boxes();
    // Asserted, because the lines below index both boxes.
    ASSERT_EQ(boxes.size(), 2u) << testing::PrintToString(boxes);
    EXPECT_EQ(boxes[0].rfind("BZ_Error: -4|", 0), 0u) << boxes[0];
    EXPECT_EQ(boxes[1], "Unable to download...|big|error");
    EXPECT_EQ(ReadFile("big"), "old big");
    // Neither the received object nor a partly unpacked file may stay behind, though blocks before
    // the damage could already have been decoded.
    EXPECT_FALSE(Exists("big\\received"));
    EXPECT_TRUE(Partials().empty());
}

} // namespace
