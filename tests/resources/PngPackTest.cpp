/*
 * Tests image packs: PNG images end to end, then an index of twelve-byte records, all XORed with
 * the SHA-1 of the clear bytes, which follows as a 20-byte trailer. Le32, Record and Seal build
 * such packs by hand, both to compare with BuildPngPack and to make indexes that are wrong under a
 * correct digest. A pack that fails its checks makes TryLoadFromBuffer return false and
 * LoadFromBuffer end the process with status 1, while asking a loaded pack for an image it cannot
 * give throws.
 */
#include "Digest.h"
#include "PngPack.h"
#include "ResourceTable.h"
#include "ResourceTestUtil.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace restest;

namespace {

// Appends v low byte first. The shift works on the unsigned value, so negative numbers come out in
// two's complement: -4 becomes FC FF FF FF.
void Le32(std::string& out, int32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF));
}

// The stored order is id, reserved, offset. The parameters differ from it, with reserved last so
// that it can be left out.
std::string Record(int32_t id, int32_t offset, uint32_t reserved = 0)
{
    std::string r;
    Le32(r, id);
    Le32(r, static_cast<int32_t>(reserved));
    Le32(r, offset);
    return r;
}

// Written here from the layout rather than with the library's producer, so
// that a fault shared by the producer and the reader cannot hide.
std::string Seal(std::string body)
{
    unsigned char digest[20];
    // The digest is taken over the clear body, so this must come before the XOR below. A reader
    // has to unscramble first and can only then compare.
    if (!ComputeDigest(DigestKind::Sha1, body, digest))
        throw std::runtime_error("SHA-1 failed");
    // The digest is the key and repeats every 20 bytes: byte 20 is XORed with digest[0] again.
    for (size_t i = 0; i < body.size(); ++i)
        body[i] = static_cast<char>(body[i] ^ digest[i % 20]);
    return body + std::string(reinterpret_cast<char*>(digest), 20);
}

// Returns the differences as text, empty when the lists agree, so that a failing EXPECT_EQ against
// "" prints which entries differ. The order of the entries counts.
std::string ExpectSameEntries(const std::vector<TEntry>& got, const std::vector<TEntry>& want)
{
    std::string diff;
    if (got.size() != want.size())
        return "sizes differ";
    for (size_t i = 0; i < got.size(); ++i)
        if (got[i].id != want[i].id || got[i].offset != want[i].offset || got[i].reserved != want[i].reserved)
            diff += "entry " + std::to_string(i) + " differs; ";
    return diff;
}

} // namespace

TEST(PngPack, WorkedExampleTwoImages)
{
    const std::string a = MakePng(1), b = MakePng(2);
    const int32_t aLen = static_cast<int32_t>(a.size());
    const std::string pack = Seal(a + b + Record(-1, 0, 77) + Record(50, aLen, 88));
    // Only the sizes can be compared here, since the hand-made records carry 77 and 88 in their
    // reserved field.
    EXPECT_EQ(BuildPngPack({{-1, a}, {50, b}}).size(), pack.size());

    TPngPack p;
    p.LoadFromBuffer(pack);
    // Entries() lists the records from the last stored to the first, so 50 comes before -1.
    EXPECT_EQ(ExpectSameEntries(p.Entries(), {{50, 88, aLen}, {-1, 77, 0}}), "");
    EXPECT_EQ(p.GetImage(-1), a);
    EXPECT_EQ(p.GetImage(50), b);
    EXPECT_EQ(p.GetImage(50), b); // where the last call stopped does not matter
    EXPECT_EQ(p.GetImage(-1), a);
}

TEST(PngPack, ProducerWritesTheDocumentedLayout)
{
    const std::string a = MakePng(3), b = MakePng(4), c = MakePng(5);
    const int32_t ab = static_cast<int32_t>(a.size() + b.size());
    // Each offset is the total length of the images before it: 0, then a, then a and b. The
    // records keep the order of the input and are not sorted by id.
    EXPECT_EQ(BuildPngPack({{7, a}, {-1, b}, {150, c}}),
              Seal(a + b + c + Record(7, 0) + Record(-1, static_cast<int32_t>(a.size())) + Record(150, ab)));
}

TEST(PngPack, OneImage)
{
    const std::string a = MakePng(6);
    TPngPack p;
    p.LoadFromBuffer(Seal(a + Record(55, 0)));
    ASSERT_EQ(p.Entries().size(), 1u);
    EXPECT_EQ(p.GetImage(55), a);
    EXPECT_THROW(p.GetImage(-1), std::runtime_error);
}

TEST(PngPack, SameIdTwiceTheLaterRecordWins)
{
    const std::string a = MakePng(1), b = MakePng(2);
    TPngPack p;
    // Both records have the same scale, so only their place in the index decides between them.
    p.LoadFromBuffer(Seal(a + b + Record(9, 0) + Record(9, static_cast<int32_t>(a.size()))));
    EXPECT_EQ(p.GetImage(9), b);
}

TEST(PngPack, PicturesAtOtherScalesAreFoundByTheNearestScaleAndOlderReadersKeepTheFormsSize)
{
    const std::string one = MakePng(1), two = MakePng(2), other = MakePng(3);
    TPngPack p;
    // For id -1 the 100 picture is passed in before the 200 one, yet Entries()[1] is the one with
    // reserved 0. As Entries() runs backwards, the producer must have stored the 100 record behind
    // the 200 one.
    p.LoadFromBuffer(BuildPngPack(std::vector<PackPicture>{{-1, 100, one}, {-1, 200, two}, {5, 100, other}}));
    // A reader that knows no scales takes the record stored last: the form's size.
    EXPECT_EQ(p.Entries().front().id, 5);
    EXPECT_EQ(p.Entries()[1].id, -1);
    EXPECT_EQ(p.Entries()[1].reserved, 0u);
    EXPECT_EQ(p.GetImage(-1), one);
    // The distance in percent decides: 120 is 20 from 100 and 80 from 200, while 150 is 50 from
    // both. Wishes outside the stored range get the picture at its nearer end.
    const struct {
        int wanted;
        const std::string* png;
        int percent;
    } cases[] = {{100, &one, 100}, {120, &one, 100}, {150, &two, 200} /* as near: the larger */,
                 {175, &two, 200}, {300, &two, 200}, {50, &one, 100}};
    for (const auto& c : cases) {
        const ScaledPicture got = p.GetImage(-1, c.wanted);
        EXPECT_EQ(got.png, *c.png) << c.wanted;
        EXPECT_EQ(got.percent, c.percent) << c.wanted;
    }
    EXPECT_EQ(p.GetImage(5, 200).percent, 100) << "an id drawn only at the form's size";
    EXPECT_THROW(p.GetImage(6, 200), std::runtime_error);
}

TEST(PngPack, WhatAnOlderProducerWroteIntoReservedMeansTheFormsSize)
{
    const std::string a = MakePng(1), b = MakePng(2);
    TPngPack p;
    // Entries()[1] is the first of these two records. Its reserved word is not one that ScaleWord
    // makes, so it has to count as 100 and not hide the picture or the real 200 beside it.
    p.LoadFromBuffer(Seal(a + b + Record(9, 0, 0xdeadbeef) + Record(9, static_cast<int32_t>(a.size()), ScaleWord(200))));
    EXPECT_EQ(ScaleOf(p.Entries()[1]), 100);
    EXPECT_EQ(p.GetImage(9, 100).png, a);
    EXPECT_EQ(p.GetImage(9, 200).png, b);
}

TEST(PngPack, DescramblingCyclesTheTrailerEveryTwentyBytes)
{
    // A body of several periods whose every byte is known.
    std::string body = MakePng(6);
    body += Record(1, 0);
    // The loop below reads up to body[60], which must exist.
    ASSERT_GT(body.size(), 60u);
    const std::string pack = Seal(body);
    const std::string trailer = pack.substr(pack.size() - 20);
    // These positions lie on both sides of a period's end: 19 uses the last trailer byte, 20, 40
    // and 60 the first again, and 21 the second.
    for (size_t i : {0, 19, 20, 21, 40, 60})
        EXPECT_EQ(static_cast<char>(pack[i] ^ trailer[i % 20]), body[i]) << i;
    TPngPack p;
    p.LoadFromBuffer(pack);
    EXPECT_EQ(p.Body(), body);
}

TEST(PngPack, NoSuchImageAndNullName)
{
    TPngPack empty; // constructed with no name: nothing loaded
    try {
        // Caught by hand instead of with EXPECT_THROW because the text of the message is checked
        // too. ADD_FAILURE is reached only if nothing was thrown.
        empty.GetImage(-1);
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "No such image!");
    }
    TPngPack p;
    p.LoadFromBuffer(BuildPngPack({{1, MakePng(1)}}));
    p.Load(std::nullopt); // keeps what it holds
    EXPECT_EQ(p.Entries().size(), 1u);
    EXPECT_THROW(p.GetImage(2), std::runtime_error);
    EXPECT_EQ(p.Entries().size(), 1u);
}

TEST(PngPack, SecondLoadReplacesTheFirst)
{
    const std::string one = BuildPngPack({{1, MakePng(1)}, {2, MakePng(2)}});
    const std::string other = BuildPngPack({{3, MakePng(3)}});
    TPngPack p;
    p.LoadFromBuffer(one);
    // Loading the same pack again must leave two entries, not four.
    p.LoadFromBuffer(one);
    EXPECT_EQ(p.Entries().size(), 2u);
    p.LoadFromBuffer(other);
    ASSERT_EQ(p.Entries().size(), 1u);
    EXPECT_THROW(p.GetImage(1), std::runtime_error);
    EXPECT_EQ(p.GetImage(3), MakePng(3));
}

// The digest covers every byte of the body, and the trailer is the key: no
// single changed byte gets through.
TEST(PngPack, AnySingleChangedByteIsRefused)
{
    const std::string pack = BuildPngPack({{-1, MakePng(1)}, {50, MakePng(2)}});
    for (size_t i = 0; i < pack.size(); ++i)
        for (unsigned char flip : {0x01, 0x80}) {
            // A changed body byte no longer matches the digest. A changed trailer byte alters both
            // the key and the digest to compare with.
            std::string damaged = pack;
            damaged[i] = static_cast<char>(damaged[i] ^ flip);
            TPngPack p;
            EXPECT_FALSE(p.TryLoadFromBuffer(damaged)) << "byte " << i;
            EXPECT_TRUE(p.Entries().empty());
        }
}

TEST(PngPackDeathTest, DamagedPackEndsTheProcessWithStatusOne)
{
    const std::string pack = BuildPngPack({{-1, MakePng(1)}, {50, MakePng(2)}});
    // One position in the first image, one in the middle, one in the index (ten bytes in front of
    // the trailer) and the last byte of the trailer. EXPECT_EXIT runs the load in a child process,
    // so the test program itself goes on.
    for (size_t i : {size_t(0), pack.size() / 2, pack.size() - 30, pack.size() - 1}) {
        std::string damaged = pack;
        damaged[i] ^= 0x04;
        EXPECT_EXIT(TPngPack().LoadFromBuffer(damaged), ::testing::ExitedWithCode(1), "") << i;
    }
}

// Packs whose digest is right but whose index was not produced as it should
// have been: the reader must neither leave the body nor go on.
TEST(PngPackDeathTest, IndexThatLeavesTheBodyEndsTheProcess)
{
    const std::string a = MakePng(1);
    // The index begins right behind the image, so an offset of aLen points at the first record and
    // not at a picture.
    const int32_t aLen = static_cast<int32_t>(a.size());
    const std::string cases[] = {
        "",                                                      // shorter than the trailer
        std::string(19, 'x'),                                    //
        Seal(""),                                                // no room for one record
        Seal(std::string(11, '\0')),                             //
        Seal(Record(1, 5)),                                      // walk steps before the body
        Seal(a + Record(1, 3) + Record(2, 5)),                   // no record with offset 0
        Seal(a + Record(1, 0) + Record(2, aLen + 100)),          // offset past the body
        Seal(a + Record(1, 0) + Record(2, -4)),                  // negative offset
        Seal(a + Record(1, 0) + Record(2, aLen)),                // offset inside the index
    };
    for (const auto& c : cases) {
        TPngPack p;
        EXPECT_FALSE(p.TryLoadFromBuffer(c)) << c.size();
        EXPECT_EXIT(TPngPack().LoadFromBuffer(c), ::testing::ExitedWithCode(1), "") << c.size();
    }
}

TEST(PngPack, ImageCutShortIsAnErrorNotAnOverread)
{
    const std::string a = MakePng(1);
    // Cut before sealing, so the digest is right and the pack loads. Only GetImage, which needs
    // the end of the picture, can notice.
    const std::string cut = a.substr(0, a.size() - 5);
    TPngPack p;
    p.LoadFromBuffer(Seal(cut + Record(1, 0)));
    EXPECT_THROW(p.GetImage(1), std::runtime_error);
}

TEST(PngPack, LoadsFromTheExecutableResource)
{
    TempDir dir;
    const std::string exe = dir.Path("launcher");
    WriteAll(exe, WithResources("image", {{RT_RCDATA, ResName(PngPackResourceId), BuildPngPack({{-1, MakePng(1)}})}}));
    FakeExecutable platform(exe, dir.Path());
    TPngPack p{ResName(PngPackResourceId)};
    EXPECT_EQ(p.GetImage(-1), MakePng(1));
    p.Load(ResName(PngPackResourceId));
    EXPECT_EQ(p.Entries().size(), 1u);
    // The file holds no resource 2. A name that is not found ends the process, unlike
    // std::nullopt, which leaves the pack as it is.
    EXPECT_EXIT(p.Load(ResName(2u)), ::testing::ExitedWithCode(1), "");
}

TEST(PngDatastream, LengthComesFromTheChunks)
{
    const std::string a = MakePng(2);
    // Bytes behind the last chunk are not counted, which is how a picture's end is found when
    // others follow it. Every shorter beginning of the picture gives no length at all.
    EXPECT_EQ(PngDatastreamLength(a + "tail"), a.size());
    EXPECT_FALSE(PngDatastreamLength("GIF89a"));
    for (size_t cut = 1; cut < a.size(); ++cut)
        EXPECT_FALSE(PngDatastreamLength(a.substr(0, a.size() - cut))) << cut;
}
