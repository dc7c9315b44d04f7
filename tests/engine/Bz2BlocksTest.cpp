// Cutting bzip2 streams into blocks that decode on their own.
#include "unpack/Bz2Blocks.h"
#include "TestPublish.h"

#include <bzlib.h>
#include <gtest/gtest.h>

namespace {

constexpr size_t NoLimit = 64u << 20;

struct Split {
    std::vector<Bz2Piece> pieces;
    std::vector<std::string> streams; // the decoded blocks of each stream, joined
    size_t blocks = 0;
    bool allDecoded = true;
};

// Feeds the data in pieces of pieceSize, which must not be 0, and then decodes each block by
// itself. Decoded bytes go to the stream opened by the latest StreamStart, so this relies on the
// splitter announcing a stream before its blocks.
Split Cut(const std::string& data, size_t pieceSize)
{
    Split s;
    Bz2Splitter splitter;
    for (size_t at = 0; at < data.size(); at += pieceSize)
        splitter.Feed(data.data() + at, std::min(pieceSize, data.size() - at), s.pieces);
    for (const auto& p : s.pieces) {
        if (p.kind == Bz2Piece::StreamStart)
            s.streams.emplace_back();
        if (p.kind != Bz2Piece::Block)
            continue;
        ++s.blocks;
        std::string out;
        // A failed block only clears the flag; whatever it did decode is still joined, so streams
        // has meaning as content only together with allDecoded.
        if (DecodeBlock(p.bytes, out, NoLimit) != BZ_STREAM_END)
            s.allDecoded = false;
        s.streams.back() += out;
    }
    return s;
}

// Numbers jump about (0, 919, 838), so the text compresses well without being one repeated line.
std::string Lines(size_t n)
{
    std::string s;
    for (size_t i = 0; s.size() < n; ++i)
        s += "line " + std::to_string(i * 7919 % 1000) + " of some game data\n";
    s.resize(n);
    return s;
}

TEST(Bz2Blocks, BlocksDecodeAloneToTheWholeContent)
{
    struct Case {
        const char* name;
        std::string content;
        int level;
        // A lower bound from the block size, 100,000 bytes per level: 450,000 random bytes at
        // level 1 need at least 5 blocks, and 2,000,000 at level 9 at least 3. The long run
        // shrinks before it is put into blocks, so it may need just one.
        size_t minBlocks;
    } cases[] = {
        {"empty", "", 9, 0},
        {"one short block", "hello", 9, 1},
        {"random, many blocks", RandomBytes(450'000, 1), 1, 5},
        {"text, many blocks", Lines(1'000'000), 1, 9},
        {"long runs (blocks decode larger than the block size)", std::string(3'000'000, '\0') + "end", 1, 1},
        {"random, largest blocks", RandomBytes(2'000'000, 2), 9, 3},
    };
    for (const auto& c : cases) {
        const std::string packed = Bz2Compress(c.content, c.level);
        // Blocks start at any bit, not only on whole bytes. Feeding single bytes breaks each
        // header, marker and checksum across calls, so the splitter has to carry its state from
        // one Feed to the next.
        for (size_t pieceSize : {packed.size(), size_t{1}, size_t{7}, size_t{4096}}) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(pieceSize));
            Split s = Cut(packed, pieceSize);
            ASSERT_EQ(s.streams.size(), 1u);
            EXPECT_TRUE(s.allDecoded);
            EXPECT_GE(s.blocks, c.minBlocks);
            EXPECT_TRUE(s.streams[0] == c.content);
            ASSERT_EQ(s.pieces.back().kind, Bz2Piece::StreamEnd);
            EXPECT_TRUE(s.pieces.back().crcMatches);
            // The end offset counts packed bytes up to and including the stream's last one.
            EXPECT_EQ(s.pieces.back().offset, packed.size());
            EXPECT_EQ(s.pieces.front().level, c.level);
        }
    }
}

TEST(Bz2Blocks, StreamsBackToBackEndWhereEachObjectEnds)
{
    // The empty content matters: it packs to a stream without blocks, which must still yield its
    // own start and end, or the contents after it would shift by one.
    const std::vector<std::string> contents = {RandomBytes(250'000, 3), "", "small", Lines(300'000)};
    std::string batch;
    std::vector<uint64_t> ends;
    for (const auto& c : contents) {
        batch += Bz2Compress(c, 1);
        // The running length is where this object's stream ends within the batch.
        ends.push_back(batch.size());
    }
    for (size_t pieceSize : {batch.size(), size_t{1}, size_t{1000}}) {
        Split s = Cut(batch, pieceSize);
        EXPECT_EQ(s.streams, contents);
        std::vector<uint64_t> seen;
        for (const auto& p : s.pieces)
            if (p.kind == Bz2Piece::StreamEnd) {
                EXPECT_TRUE(p.crcMatches);
                seen.push_back(p.offset);
            }
        EXPECT_EQ(seen, ends);
    }
}

TEST(Bz2Blocks, WhatIsNoStreamIsADoubt)
{
    // Dropping its first four bytes and putting "BZh0" in front leaves the level digit, which must
    // be 1 to 9, as the only thing wrong.
    const std::string good = Bz2Compress("content", 9);
    struct Case {
        const char* name;
        std::string bytes;
        size_t streamsBefore;
    } cases[] = {
        {"server text", "Missing a.bz2", 0},
        {"html page", "<html>", 0},
        {"level out of range", "BZh0" + good.substr(4), 0},
        {"no block after the header", "BZh9" + std::string(10, 'x'), 0},
        {"bytes after the stream", good + "trailing", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Split s = Cut(c.bytes, 1);
        ASSERT_FALSE(s.pieces.empty());
        // The doubt must come last, with no piece after it. A complete stream ahead of it is still
        // reported, hence one end in the trailing case.
        EXPECT_EQ(s.pieces.back().kind, Bz2Piece::Doubt);
        size_t ends = 0;
        for (const auto& p : s.pieces)
            ends += p.kind == Bz2Piece::StreamEnd;
        EXPECT_EQ(ends, c.streamsBefore);
    }
}

// A damaged byte, or a marker pattern inside a block's data, never yields wrong
// content that passes: a block fails its own decoding or the stream's combined
// CRC differs.
TEST(Bz2Blocks, DamageShowsAsFailedBlockOrCombinedCrc)
{
    const std::string content = RandomBytes(500'000, 4);
    const std::string packed = Bz2Compress(content, 1);
    std::string damaged = packed;
    damaged[damaged.size() / 2] ^= 0x10;
    std::string planted = packed;
    // The six bytes that open each bzip2 block. Written over data in the middle, they look like
    // the start of another block while the length stays the same.
    const char marker[] = {0x31, 0x41, 0x59, 0x26, 0x53, 0x59};
    planted.replace(planted.size() / 2, 6, marker, 6);
    for (const std::string* bytes : {&damaged, &planted}) {
        Split s = Cut(*bytes, 4096);
        bool crc = !s.pieces.empty() && s.pieces.back().kind == Bz2Piece::StreamEnd && s.pieces.back().crcMatches;
        EXPECT_FALSE(s.allDecoded && crc);
        // The opposite mistake: blocks that all decode to the right content must not come with a
        // combined CRC that differs.
        EXPECT_FALSE(s.allDecoded && s.streams.size() == 1 && s.streams[0] == content && !crc);
    }
    Split planted1 = Cut(planted, 4096);
    EXPECT_GT(planted1.blocks, Cut(packed, 4096).blocks); // the pattern was taken for a cut
}

TEST(Bz2Blocks, DecodingStopsAtTheOutputLimit)
{
    const std::string packed = Bz2Compress(std::string(3'000'000, 'z'), 9);
    Split s = Cut(packed, packed.size());
    ASSERT_EQ(s.blocks, 1u);
    std::string out;
    // A stream with one block gives start, block and end, so index 1 is the block.
    EXPECT_EQ(DecodeBlock(s.pieces[1].bytes, out, 1'000'000), BZ_OUTBUFF_FULL);
    EXPECT_LE(out.size(), 1'000'000u);
    // With room to spare but its last three bytes gone, a block must not count as complete.
    std::string cut = s.pieces[1].bytes.substr(0, s.pieces[1].bytes.size() - 3);
    EXPECT_NE(DecodeBlock(cut, out, NoLimit), BZ_STREAM_END);
}

TEST(Bz2Blocks, RestartReadsANewStreamAtTheGivenOffset)
{
    const std::string a = Bz2Compress("first", 9), b = Bz2Compress("second", 9);
    Bz2Splitter splitter;
    std::vector<Bz2Piece> pieces;
    splitter.Feed("junk", 4, pieces);
    ASSERT_EQ(pieces.back().kind, Bz2Piece::Doubt);
    pieces.clear();
    // Clears the doubt and makes 100 the offset of the next byte fed, so all later offsets count
    // from there.
    splitter.Restart(100);
    splitter.Feed(a.data(), a.size(), pieces);
    EXPECT_TRUE(splitter.BetweenStreams());
    // Five bytes are the four-byte header and the first of the marker, which leaves the splitter
    // inside a stream.
    splitter.Feed(b.data(), 5, pieces);
    EXPECT_FALSE(splitter.BetweenStreams());
    splitter.Feed(b.data() + 5, b.size() - 5, pieces);
    ASSERT_EQ(pieces.size(), 6u);
    EXPECT_EQ(pieces[0].offset, 100u);
    EXPECT_EQ(pieces[2].offset, 100u + a.size());
    EXPECT_EQ(pieces[5].offset, 100u + a.size() + b.size());
}

} // namespace
