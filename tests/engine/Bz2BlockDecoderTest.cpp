// The whole-block decoder gives libbz2's bytes or declines; it never accepts a
// block libbz2 refuses.
#include "unpack/Bz2BlockDecoder.h"
#include "unpack/Bz2Blocks.h"
#include "TestPublish.h"

#include <bzlib.h>
#include <gtest/gtest.h>

#include <bit>
#include <random>

namespace {

// 64 MiB, far above the largest content used here (3,000,003 bytes), so a decode given this limit
// does not end because of it.
constexpr size_t AnyLength = 64u << 20;

// Compresses the content and keeps only the splitter's Block pieces. Each one's bytes form a
// complete bzip2 stream with a single block, which is why both the decoder under test and libbz2
// can read it alone. Content larger than a block gives several, in order.
std::vector<std::string> OneBlockStreams(const std::string& content, int level)
{
    std::vector<Bz2Piece> pieces;
    Bz2Splitter splitter;
    const std::string packed = Bz2Compress(content, level);
    splitter.Feed(packed.data(), packed.size(), pieces);
    std::vector<std::string> blocks;
    for (auto& p : pieces)
        if (p.kind == Bz2Piece::Block)
            blocks.push_back(std::move(p.bytes));
    return blocks;
}

// libbz2's verdict and bytes on a one-block stream.
struct Reference {
    bool ok = false;
    std::string bytes;
};

// n goes in as the room available and comes back as the decoded length. A limit below the real
// length makes libbz2 fail, which reads here as a refusal with no bytes, so callers must pass a
// limit large enough for the content they expect.
Reference Libbz2(const std::string& stream, size_t limit = AnyLength)
{
    Reference r;
    r.bytes.resize(limit);
    auto n = static_cast<unsigned int>(r.bytes.size());
    r.ok = BZ2_bzBuffToBuffDecompress(r.bytes.data(), &n, const_cast<char*>(stream.data()),
                                      static_cast<unsigned int>(stream.size()), 0, 0) == BZ_OK;
    r.bytes.resize(r.ok ? n : 0);
    return r;
}

// Appends whole units and then cuts the last: "abc" to 500,000 bytes takes 166,667 units and drops
// one byte. The unit must not be empty, or the loop would not end.
std::string Repeat(const std::string& unit, size_t n)
{
    std::string s;
    while (s.size() < n)
        s += unit;
    s.resize(n);
    return s;
}

// Since 7919 shares no factor with 100,000, the entry numbers do not repeat for 100,000 lines and
// come out of order: 0, 7919, 15838. The text is compressible without being one repeated piece,
// and the same on each run.
std::string Text(size_t n)
{
    std::string s;
    for (size_t i = 0; s.size() < n; ++i)
        s += "entry " + std::to_string(i * 7919 % 100000) + " of the game's data, level " + std::to_string(i % 17) + "\n";
    s.resize(n);
    return s;
}

// 37 is odd, so each row of 256 steps visits each byte value once, and k shifts the next row by
// one. The 3,000 rows make 768,000 bytes, which fit one level 9 block.
std::string EveryByteValue()
{
    std::string s;
    for (int k = 0; k < 3000; ++k)
        for (int b = 0; b < 256; ++b)
            s += static_cast<char>((b * 37 + k) & 0xff);
    return s;
}

TEST(Bz2BlockDecoder, DecodesWhatBzip2WritesToTheSameBytesAsLibbz2)
{
    struct Case {
        const char* name;
        std::string content;
        int level;
    } cases[] = {
        {"one byte", "x", 9},
        {"four equal bytes, the run count last", "aaaa", 9},
        {"runs of every length around the count's limits", [] {
             // bzip2's first pass writes a run of 4 to 255 equal bytes as four of them and a count
             // of the rest. Lengths 1 to 299 cross both ends: 3 has no count, 4 has count 0, 255
             // has count 251, and 256 must start a new run. Neighbouring runs use different
             // letters, so they do not merge.
             std::string s;
             for (int n = 1; n < 300; ++n)
                 s += std::string(static_cast<size_t>(n), static_cast<char>('a' + n % 26));
             return s;
         }(), 9},
        {"random", RandomBytes(700'000, 5), 9},
        {"random, small blocks", RandomBytes(300'000, 6), 1},
        {"text", Text(2'000'000), 9},
        {"every byte value", EveryByteValue(), 9},
        {"zeros with islands", [] {
             std::string s(1'500'000, '\0');
             for (size_t i = 0; i < s.size(); i += 65'536)
                 s.replace(i, 12, "island here!");
             return s;
         }(), 9},
        // One short sequence over the whole block: its links form many small loops.
        {"one sequence repeated", Repeat("abc", 500'000), 9},
        {"a longer sequence repeated", Repeat(RandomBytes(1'000, 7), 800'000), 9},
        {"a repeated run (runs of four and their counts)", Repeat("zzzzzzzzq", 600'000), 9},
    };
    // One decoder and one output string serve all cases, large and small, so anything left over
    // from an earlier block would show in a later one.
    Bz2BlockDecoder decoder;
    std::string out;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto blocks = OneBlockStreams(c.content, c.level);
        ASSERT_FALSE(blocks.empty());
        std::string joined;
        for (const auto& block : blocks) {
            size_t produced = 0;
            ASSERT_EQ(decoder.Decode(block, out, produced, AnyLength), Bz2BlockDecoder::Result::Done);
            const Reference ref = Libbz2(block, 4u << 20);
            ASSERT_TRUE(ref.ok);
            // out may be longer than what was decoded, so only its first produced bytes count.
            ASSERT_TRUE(out.compare(0, produced, ref.bytes) == 0 && produced == ref.bytes.size());
            joined.append(out, 0, produced);
        }
        EXPECT_TRUE(joined == c.content);
    }
}

// Damage anywhere in a block: the decoder declines, or gives exactly what libbz2
// gives (a flipped padding bit changes nothing).
TEST(Bz2BlockDecoder, DamagedBlocksAreDeclinedOrDecodedAsLibbz2Does)
{
    const std::vector<std::string> sources = {
        OneBlockStreams(Text(20'000), 9).at(0),
        OneBlockStreams(RandomBytes(5'000, 8), 9).at(0),
        OneBlockStreams(Repeat("ab", 9'000), 9).at(0),
    };
    constexpr size_t Limit = 2u << 20; // damage may make a block say it holds more
    Bz2BlockDecoder decoder;
    std::string out;
    // A fixed seed repeats the same damage on each run, so a round number in a failure message can
    // be reproduced.
    std::mt19937 random(11);
    int declined = 0;
    for (const auto& source : sources) {
        for (int round = 0; round < 1'000; ++round) {
            std::string stream = source;
            // Mostly single flipped bits; some rounds cut the stream or flip several.
            const int kind = round % 10;
            if (kind == 0) {
                stream.resize(random() % stream.size());
            } else {
                for (int k = 0; k < (kind == 1 ? 4 : 1); ++k)
                    stream[random() % stream.size()] ^= static_cast<char>(1u << (random() % 8));
            }
            size_t produced = 0;
            const auto result = decoder.Decode(stream, out, produced, Limit);
            if (result != Bz2BlockDecoder::Result::Done) {
                ++declined;
                continue;
            }
            const Reference ref = Libbz2(stream, Limit);
            ASSERT_TRUE(ref.ok) << "accepted what libbz2 refuses, round " << round;
            ASSERT_TRUE(out.compare(0, produced, ref.bytes) == 0 && produced == ref.bytes.size()) << round;
        }
    }
    EXPECT_GT(declined, 2'000); // the rounds did damage what matters
}

// Reads n bits as a number, highest bit of each byte first, as bzip2 packs them: the first three
// bits of 0x42 (01000010) give 2. The caller keeps at + n within the string and n at 32 or less.
uint32_t BitsAt(const std::string& s, uint64_t at, int n)
{
    uint32_t v = 0;
    for (int i = 0; i < n; ++i, ++at)
        v = (v << 1) | ((static_cast<uint8_t>(s[at / 8]) >> (7 - at % 8)) & 1);
    return v;
}

// The same one-block stream with `extra` more selectors (each the front table
// again), as some encoders write them; `extra` is a multiple of 8, so that the
// padding at the end stays as it was.
std::string WithMoreSelectors(const std::string& stream, int extra)
{
    uint64_t at = 32 + 48 + 32 + 1 + 24; // header, marker, CRC, randomised, origin
    const uint32_t ranges = BitsAt(stream, at, 16);
    // A 16-bit map tells which ranges of 16 byte values occur, and each range in use adds a 16-bit
    // map of its own; 3 more bits give the number of tables. With two ranges in use this moves on
    // by 16 + 32 + 3 = 51 bits.
    at += 16 + 16 * static_cast<uint64_t>(std::popcount(ranges)) + 3;
    const uint64_t countAt = at;
    const uint32_t count = BitsAt(stream, at, 15);
    at += 15;
    // A selector is a row of 1 bits closed by a 0. The inner loop steps past that 0, so at ends on
    // the first bit after the last selector.
    for (uint32_t i = 0; i < count; ++i)
        while (BitsAt(stream, at++, 1) == 1) {
        }
    std::vector<bool> bits;
    auto copy = [&](uint64_t from, uint64_t to) {
        for (uint64_t b = from; b < to; ++b)
            bits.push_back(BitsAt(stream, b, 1) == 1);
    };
    copy(0, countAt);
    for (int i = 14; i >= 0; --i)
        bits.push_back(((count + static_cast<uint32_t>(extra)) >> i) & 1);
    copy(countAt + 15, at);
    // A lone 0 bit is a whole selector, so 8 extra ones lengthen the stream by exactly one byte
    // and the division by 8 below leaves no remainder.
    bits.insert(bits.end(), static_cast<size_t>(extra), false);
    copy(at, stream.size() * 8);
    std::string out(bits.size() / 8, '\0');
    for (size_t i = 0; i < bits.size(); ++i)
        out[i / 8] = static_cast<char>(out[i / 8] | (bits[i] << (7 - i % 8)));
    return out;
}

// Up to as many as a block can use, and past that: the ones past it are read and dropped.
TEST(Bz2BlockDecoder, TakesMoreSelectorsThanTheBlockUses)
{
    // The second content fills a level 9 block almost to its limit. At 50 symbols each it needs
    // about 18,000 selectors of the 18,002 a block can use, so 8 more go past that; the short text
    // stays well below.
    for (const std::string& content : {Text(50'000), RandomBytes(899'981, 12)}) {
        const auto blocks = OneBlockStreams(content, 9);
        ASSERT_EQ(blocks.size(), 1u);
        const std::string stream = WithMoreSelectors(blocks[0], 8);
        Bz2BlockDecoder decoder;
        std::string out;
        size_t produced = 0;
        ASSERT_EQ(decoder.Decode(stream, out, produced, AnyLength), Bz2BlockDecoder::Result::Done);
        EXPECT_TRUE(out.compare(0, produced, content) == 0 && produced == content.size());
        const Reference ref = Libbz2(stream, 1u << 20);
        EXPECT_TRUE(ref.ok && ref.bytes == content);
    }
}

TEST(Bz2BlockDecoder, StopsAtTheOutputLimit)
{
    // The first pass turns each 255 equal bytes into 5, so three million of them shrink to about
    // 59,000 and fit one block that decodes to far more than its own size.
    const auto blocks = OneBlockStreams(std::string(3'000'000, 'z') + "end", 9);
    ASSERT_EQ(blocks.size(), 1u);
    Bz2BlockDecoder decoder;
    std::string out;
    size_t produced = 0;
    EXPECT_EQ(decoder.Decode(blocks[0], out, produced, 1'000'000), Bz2BlockDecoder::Result::OutputFull);
    EXPECT_LE(produced, 1'000'000u);
    EXPECT_LE(out.size(), 1'000'000u);
    // The same decoder must work again after stopping early.
    EXPECT_EQ(decoder.Decode(blocks[0], out, produced, AnyLength), Bz2BlockDecoder::Result::Done);
    EXPECT_EQ(produced, 3'000'003u);
}

TEST(Bz2BlockDecoder, BlockCrcIsBzip2s)
{
    // The plain bit-by-bit form to compare with. bzip2 takes the highest bit of each byte first,
    // unlike zlib's CRC-32, so the byte enters at the top and the register shifts left.
    auto bitwise = [](const std::string& s) {
        uint32_t crc = 0xffffffffu;
        for (unsigned char c : s) {
            crc ^= static_cast<uint32_t>(c) << 24;
            for (int k = 0; k < 8; ++k)
                crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04c11db7u : crc << 1;
        }
        return ~crc;
    };
    EXPECT_EQ(Bz2BlockDecoder::BlockCrc("123456789", 9), 0xfc891918u); // CRC-32/BZIP2's check value
    const std::string data = RandomBytes(1'000, 9);
    // The lengths lie on both sides of 8 and 16, where a loop that takes eight bytes at a time
    // would hand over to its remainder. Length 0 must give 0, the inverted start value.
    for (size_t n : {size_t{0}, size_t{1}, size_t{7}, size_t{8}, size_t{9}, size_t{17}, size_t{1'000}})
        EXPECT_EQ(Bz2BlockDecoder::BlockCrc(data.data(), n), bitwise(data.substr(0, n))) << n;
}

} // namespace
