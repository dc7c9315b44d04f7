// How the store's small objects are asked for: which entries share a request
// and which bytes of their pack it asks (PackPlan.h), and how an answer of
// several ranges is taken apart (MultipartRanges.h).
#include "fetch/MultipartRanges.h"
#include "fetch/PackPlan.h"

#include <gtest/gtest.h>

namespace {

// An entry of `size` bytes at `offset` of pack `pack` (-1: in none; size 0: placed by a patch).
File Placed(int pack, int64_t offset, int64_t size)
{
    // The path is the same for each entry, and object is set even when the entry lies in no pack,
    // so what a plan decides here comes from pack, offset and size alone.
    File f;
    f.path = u"f";
    f.size = size;
    f.object = Sha256Digest{};
    if (pack >= 0) f.packed = PackPlace{static_cast<uint32_t>(pack), offset};
    return f;
}

// Each case plans one request from entry 0. The expected end is the index after the last entry the
// request covers, which is where a next request would begin, and the ranges are half-open: {100,
// 205} asks for bytes 100 to 204. In that case the entries end at 120 and go on at 200, and the 80
// bytes between them are fetched too, since one range is kept across a small gap.
TEST(PackPlan, RunsOfOnePackShareARequest)
{
    // The number is the pack's size. Pack 1 is small so that a few entries make up most of it: 500
    // + 430 bytes are 930 of its 1,000, and the request becomes the whole pack, {0, 1000}, gap
    // included.
    const PackList packs{{{}, 1'000'000}, {{}, 1'000}, {{}, 100'000'000}};
    // Three such objects lie back to back, so neither gap nor pack ends the run. The first goes
    // alone because two together, 18,000,000 bytes, are already over the bound.
    const int64_t big = 9'000'000; // objects of a pack far larger than publish makes
    // The first object ends at 10 and the next starts at 10 + far, so the gap is one byte wider
    // than PackGapBytes and has to split the range.
    const uint64_t far = PackGapBytes + 1;
    const struct {
        const char* what;
        FileList list; // without the end marker
        size_t rangesMost;
        size_t end;
        bool packed;
        bool whole;
        std::vector<std::pair<uint64_t, uint64_t>> ranges;
    } cases[] = {
        {"an object in no pack comes alone", {Placed(-1, 0, 10), Placed(0, 0, 10)}, 16, 1, false, false, {}},
        {"neighbours and a small gap: one range", {Placed(0, 100, 10), Placed(0, 110, 10), Placed(0, 200, 5)}, 16, 3,
         true, false, {{100, 205}}},
        {"most of the pack: the whole pack", {Placed(1, 0, 500), Placed(1, 520, 430)}, 16, 2, true, true, {{0, 1000}}},
        {"an entry a patch placed rides along", {Placed(0, 0, 10), Placed(-1, 0, 0), Placed(0, 10, 10)}, 16, 3, true,
         false, {{0, 20}}},
        {"another pack ends the run", {Placed(0, 0, 10), Placed(1, 10, 10)}, 16, 1, true, false, {{0, 10}}},
        {"going back in the pack ends the run", {Placed(0, 50, 10), Placed(0, 0, 10)}, 16, 1, true, false, {{50, 60}}},
        {"far apart: a second range", {Placed(0, 0, 10), Placed(0, 10 + far, 10)}, 16, 2, true, false,
         {{0, 10}, {10 + far, 20 + far}}},
        {"far apart, one range a request", {Placed(0, 0, 10), Placed(0, 10 + far, 10)}, 1, 1, true, false, {{0, 10}}},
        {"no ranges, a few objects: alone", {Placed(0, 0, 10), Placed(0, 10, 10)}, 0, 1, false, false, {}},
        {"no ranges, most of the pack: whole", {Placed(1, 0, 500), Placed(1, 500, 500)}, 0, 2, true, true, {{0, 1000}}},
        {"a request holds no more than a bound, whatever the pack",
         {Placed(2, 0, big), Placed(2, big, big), Placed(2, 2 * big, big)}, 16, 1, true, false, {{0, uint64_t(big)}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FileList list = c.list;
        // Real lists end with this empty entry, and the planner must stop at it: with three
        // entries that all fit, end is 3, the marker's own index.
        list.emplace_back(); // the end marker
        const PackRequest r = PlanRequest(list, 0, packs, c.rangesMost);
        EXPECT_EQ(r.end, c.end);
        EXPECT_EQ(r.pack.has_value(), c.packed);
        EXPECT_EQ(r.whole, c.whole);
        EXPECT_EQ(r.ranges, c.ranges);
    }
}

TEST(MultipartRanges, PartsArriveWithTheirPlaceHoweverTheBodyIsCut)
{
    // Content-Range names its last byte inclusively, so 10-14 is the five bytes of "hello" and
    // 40-42 the three of "abc". The second part has its header name in lower case and no
    // Content-Type, and both forms must be read alike.
    const std::string body = "\r\n--B0\r\nContent-Type: application/octet-stream\r\nContent-Range: bytes 10-14/100\r\n\r\n"
                             "hello\r\n--B0\r\ncontent-range: bytes 40-42/100\r\n\r\nabc\r\n--B0--\r\n";
    // Pieces of one byte cut every delimiter and header line apart, pieces of seven cut them at
    // shifting places, and the last size gives the body in one call. The parser therefore has to
    // keep its state between calls to Feed.
    for (const size_t piece : {size_t{1}, size_t{7}, body.size()}) {
        SCOPED_TRACE(piece);
        MultipartRanges parts(*MultipartRanges::Boundary("multipart/byteranges; boundary=B0"));
        std::vector<std::pair<uint64_t, std::string>> got; // pieces that follow on are joined
        for (size_t at = 0; at < body.size(); at += piece)
            ASSERT_TRUE(parts.Feed(body.data() + at, std::min(piece, body.size() - at),
                                   [&](uint64_t offset, const char* p, size_t n) {
                                       // A part may reach the sink in several calls, each with its
                                       // own offset: after "he" at 10 the next piece has to come
                                       // at 12. The second part's 40 does not follow on from 15,
                                       // the end of the first, so it opens a new entry.
                                       if (!got.empty() && got.back().first + got.back().second.size() == offset)
                                           got.back().second.append(p, n);
                                       else
                                           got.emplace_back(offset, std::string(p, n));
                                       return true;
                                   }));
        EXPECT_TRUE(parts.Ended());
        EXPECT_EQ(got, (std::vector<std::pair<uint64_t, std::string>>{{10, "hello"}, {40, "abc"}}));
    }
}

TEST(MultipartRanges, WhatIsNoSuchBodyIsRefused)
{
    EXPECT_FALSE(MultipartRanges::Boundary("application/octet-stream"));
    EXPECT_FALSE(MultipartRanges::Boundary("multipart/byteranges"));
    // The media type is matched without regard to case, and a quoted boundary comes back without
    // its quotes, inner space kept.
    EXPECT_EQ(MultipartRanges::Boundary("Multipart/ByteRanges; boundary=\"x y\""), "x y");
    // The blank line closes the headers in the first two cases, so by then the parser must have a
    // usable range or give up. In the third, 9,000 bytes without a delimiter are enough for Feed
    // to return false rather than go on waiting for one.
    const struct {
        const char* what;
        std::string body;
    } cases[] = {
        {"a part without its range", "--B\r\nContent-Type: text/plain\r\n\r\nabc"},
        {"a range that ends before it starts", "--B\r\nContent-Range: bytes 9-3/10\r\n\r\nabc"},
        {"no delimiter at all", std::string(9000, 'x')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MultipartRanges parts("B");
        EXPECT_FALSE(parts.Feed(c.body.data(), c.body.size(), [](uint64_t, const char*, size_t) { return true; }));
    }
}

} // namespace
