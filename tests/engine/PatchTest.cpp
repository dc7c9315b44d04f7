// Patches of both kinds made from one version of a file to the next and applied
// again: the result is exact, and every kind of wrong input is refused with a
// clear error.
#include "patch/Patch.h"
#include "patch/SuffixDiff.h"
#include "patch/SuffixDiffMake.h"
#include "TestPublish.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

Digest Md5Of(const std::string& data)
{
    const std::string hex = Md5Hex(data);
    return ParseHash(std::u16string(hex.begin(), hex.end()), HashRule::Self);
}

const unsigned char* Bytes(const std::string& s)
{
    return reinterpret_cast<const unsigned char*>(s.data());
}

constexpr PatchKind Kinds[] = {PatchKind::ZstdFrom, PatchKind::SuffixDiff};

const char* Name(PatchKind kind)
{
    return kind == PatchKind::SuffixDiff ? "suffix diff" : "zstd";
}

// A low level keeps the tests quick; the kinds' formats do not depend on it.
std::string Make(const std::string& base, const std::string& result, PatchKind kind = PatchKind::ZstdFrom,
                 int level = 3)
{
    std::string patch;
    const PatchSink sink = [&](const unsigned char* d, size_t n) {
        patch.append(reinterpret_cast<const char*>(d), n);
        return true;
    };
    if (kind == PatchKind::SuffixDiff)
        EXPECT_TRUE(MakeSuffixDiff(Bytes(base), base.size(), Md5Of(base), Bytes(result), result.size(), sink, level));
    else
        EXPECT_TRUE(MakePatch(Bytes(base), base.size(), Md5Of(base), Bytes(result), result.size(), sink, level));
    return patch;
}

// Applies `patch` fed in pieces of `piece` bytes; returns the result. In place,
// the result is written into room of its size, where the sink's pieces must lie.
std::string Apply(const std::string& base, const std::string& patch, size_t piece, const Digest& baseMd5,
                  bool inPlace = false)
{
    std::string out;
    std::vector<unsigned char> room;
    PatchOutput output;
    if (inPlace)
        output = [&](uint64_t size) {
            room.resize(size);
            return room.data();
        };
    PatchApply apply(Bytes(base), base.size(), baseMd5, output);
    const PatchSink sink = [&](const unsigned char* d, size_t n) {
        if (inPlace) {
            EXPECT_EQ(d, room.data() + out.size());
        }
        out.append(reinterpret_cast<const char*>(d), n);
        return true;
    };
    for (size_t at = 0; at < patch.size(); at += piece)
        apply.Write(Bytes(patch) + at, std::min(piece, patch.size() - at), sink);
    apply.Finish();
    EXPECT_EQ(apply.ResultBytes(), out.size());
    if (inPlace) {
        EXPECT_EQ(std::string(room.begin(), room.end()), out);
    }
    return out;
}

std::string Apply(const std::string& base, const std::string& patch, size_t piece = 1 << 16, bool inPlace = false)
{
    return Apply(base, patch, piece, Md5Of(base), inPlace);
}

// A game-like file: runs of random bytes with text between them.
std::string Version1()
{
    std::string s;
    for (uint32_t i = 0; i < 64; ++i) s += RandomBytes(30000, i) + "record " + std::to_string(i) + "\n";
    return s;
}

// Scattered bytes changed and a block inserted in the middle.
std::string Version2(std::string s)
{
    for (size_t at = 1000; at + 40 < s.size(); at += 97003) std::memset(&s[at], 'x', 40);
    s.insert(s.size() / 2, RandomBytes(50000, 999));
    return s;
}

TEST(Patch, RoundTripIsExactWhateverThePieces)
{
    const std::string v1 = Version1();
    const std::string v2 = Version2(v1);
    for (PatchKind kind : Kinds) {
        const std::string patch = Make(v1, v2, kind);
        // It carries the inserted block and the changes, not the file.
        EXPECT_LT(patch.size(), 60000u) << Name(kind);
        for (bool inPlace : {false, true})
            for (size_t piece : {size_t{1}, size_t{7}, size_t{4096}, patch.size()})
                EXPECT_EQ(Apply(v1, patch, piece, inPlace), v2) << Name(kind) << " " << piece << (inPlace ? " in place" : "");
    }
}

TEST(Patch, EmptyBaseAndEmptyResult)
{
    const std::string some = RandomBytes(5000, 3);
    struct Case {
        std::string base, result;
    } cases[] = {{"", some}, {some, ""}, {"", ""}};
    for (PatchKind kind : Kinds)
        for (const auto& c : cases)
            for (bool inPlace : {false, true})
                EXPECT_EQ(Apply(c.base, Make(c.base, c.result, kind), 1 << 16, inPlace), c.result) << Name(kind);
}

// A program's next build: code moved by an inserted function shifts the
// addresses that point past it, a few bytes in every few dozen. Both kinds bring
// it exactly; the suffix diff, whose diff stream is then mostly zeros, is the
// smaller, which is why publish makes it.
TEST(Patch, NextBuildOfAProgram)
{
    std::ifstream in("/bin/ls", std::ios::binary);
    const std::string v1(std::istreambuf_iterator<char>(in), {});
    if (v1.size() < 50000) GTEST_SKIP() << "no program to take as a first build here";
    std::string v2 = v1;
    const size_t at = v1.size() / 3;
    v2.insert(at, RandomBytes(300, 77));
    // Every aligned 32-bit word after the insertion that looks like an offset into the file moves by it.
    for (size_t i = at + 300; i + 4 <= v2.size(); i += 4) {
        uint32_t w;
        std::memcpy(&w, &v2[i], 4);
        if (w > at && w < v1.size()) {
            w += 300;
            std::memcpy(&v2[i], &w, 4);
        }
    }
    // And a string or two changed, as a version number would be.
    v2.replace(v2.size() / 2, 8, "v2.0.0.1");
    size_t sizes[2] = {};
    for (PatchKind kind : Kinds) {
        const std::string patch = Make(v1, v2, kind, 19);
        sizes[kind == PatchKind::SuffixDiff] = patch.size();
        // The diff stream of moved code packs tighter with bzip2: this case carries that codec.
        if (kind == PatchKind::SuffixDiff) {
            EXPECT_EQ(patch[49], static_cast<char>(StreamCodec::Bzip2));
        }
        EXPECT_EQ(Apply(v1, patch, 1000), v2) << Name(kind);
        EXPECT_EQ(Apply(v1, patch, 1 << 16, true), v2) << Name(kind);
    }
    EXPECT_LT(sizes[1], sizes[0]);
}

// Every way a patch can be wrong, and the error it gives. Nothing throws before
// the patch has been shown to be wrong, and none of them passes as a result.
TEST(Patch, WrongInputIsRefused)
{
    const std::string v1 = Version1();
    const std::string v2 = Version2(v1);
    for (PatchKind kind : Kinds) {
        const std::string patch = Make(v1, v2, kind);
        std::string otherBase = v1;
        otherBase[12345] ^= 1;
        std::string damaged = patch;
        damaged[damaged.size() / 2] ^= 0x55;
        std::string damagedTail = patch; // the content checksum, or the end record
        damagedTail.back() ^= 1;
        // A kind that comes later: the header's kind digits changed.
        std::string laterKind = patch;
        laterKind.replace(13, 3, "009");
        // The first byte after the header: a codec no suffix diff has, or zstd's magic.
        std::string unreadable = patch;
        unreadable[48] = 9;
        struct Case {
            const char* name;
            std::string base;
            Digest baseMd5;
            std::string patch;
            const char* error;
        } cases[] = {
            {"another base, another digest", otherBase, Md5Of(otherBase), patch, "another version"},
            {"a shorter base", v1.substr(1), Md5Of(v1), patch, "another version"},
            {"damaged in the middle", v1, Md5Of(v1), damaged, "damaged"},
            {"damaged at the end", v1, Md5Of(v1), damagedTail, "damaged"},
            {"cut short", v1, Md5Of(v1), patch.substr(0, patch.size() - 10), "cut short"},
            {"cut inside the header", v1, Md5Of(v1), patch.substr(0, 20), "cut short"},
            {"bytes after the end", v1, Md5Of(v1), patch + "x", "after its end"},
            {"not a patch", v1, Md5Of(v1), Bz2Compress(v2), "not a patch"},
            {"a kind this launcher does not know", v1, Md5Of(v1), laterKind, "does not know"},
            {"a body it cannot read", v1, Md5Of(v1), unreadable, "damaged"},
            {"empty", v1, Md5Of(v1), "", "cut short"},
        };
        for (const auto& c : cases) {
            for (size_t piece : {size_t{5}, size_t{1} << 20}) {
                try {
                    const std::string out = Apply(c.base, c.patch, piece, c.baseMd5, piece == 5);
                    ADD_FAILURE() << Name(kind) << ", " << c.name << ": accepted";
                } catch (const PatchError& e) {
                    EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos)
                        << Name(kind) << ", " << c.name << ": " << e.what();
                }
            }
        }
    }
}

TEST(Patch, SinkThatStopsEndsTheWork)
{
    const std::string v1 = Version1();
    const std::string v2 = Version2(v1);
    size_t made = 0;
    const PatchSink stops = [&](const unsigned char*, size_t n) {
        made += n;
        return made < 100;
    };
    EXPECT_FALSE(MakePatch(Bytes(v1), v1.size(), Md5Of(v1), Bytes(v2), v2.size(), stops));
    made = 0;
    EXPECT_FALSE(MakeSuffixDiff(Bytes(v1), v1.size(), Md5Of(v1), Bytes(v2), v2.size(), stops, 3));
    for (PatchKind kind : Kinds) {
        const std::string patch = Make(v1, v2, kind);
        PatchApply apply(Bytes(v1), v1.size(), Md5Of(v1));
        EXPECT_THROW(apply.Write(Bytes(patch), patch.size(), [](const unsigned char*, size_t) { return false; }),
                     PatchError)
            << Name(kind);
    }
}

TEST(Patch, AppliesFromFilesOnDisk)
{
    ScratchFolder dir;
    const std::string v1 = Version1();
    const std::string v2 = Version2(v1);
    WriteFileBytes(dir / "base", v1);
    WriteFileBytes(dir / "patch", Make(v1, v2));
    std::string out;
    ApplyPatchFile(dir / "patch", dir / "base", Md5Of(v1), [&](const unsigned char* d, size_t n) {
        out.append(reinterpret_cast<const char*>(d), n);
        return true;
    });
    EXPECT_EQ(out, v2);
    EXPECT_THROW(ApplyPatchFile(dir / "patch", dir / "missing", Md5Of(v1), [](const unsigned char*, size_t) { return true; }),
                 PatchError);
}

TEST(Patch, SizesBeyondTheWindowGetNoPatch)
{
    EXPECT_TRUE(PatchPossible(MaxPatchWindow / 2, MaxPatchWindow / 2));
    EXPECT_FALSE(PatchPossible(MaxPatchWindow / 2, MaxPatchWindow / 2 + 1));
    EXPECT_FALSE(PatchPossible(UINT64_MAX, 2));
}

} // namespace
