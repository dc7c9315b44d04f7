// The system's digests against the published test vectors, whole and in pieces.
#include "Digest.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <string>

namespace {
// Hashes fixed inputs in pieces of different sizes and compares the hex text with known digests.
// The helper drives one hasher through Start, Update and Finish, in that order. The tests then try
// the one-call form and a second run on the same hasher.
std::string Hex(DigestKind kind, std::string_view data, size_t pieceSize)
{
    Hasher h(kind);
    EXPECT_TRUE(h.Start());
    // Empty data skips the loop, so Finish follows Start with no Update. The last piece is cut to
    // what is left: 1,000,000 bytes in pieces of 7 end with a single byte.
    for (size_t i = 0; i < data.size(); i += pieceSize)
        EXPECT_TRUE(h.Update(data.data() + i, std::min(pieceSize, data.size() - i)));
    // 64 bytes hold the longest digest used here, SHA-512; only the first DigestSize(kind) bytes
    // become hex.
    unsigned char out[64] = {};
    EXPECT_TRUE(h.Finish(out));
    std::string hex;
    for (size_t i = 0; i < DigestSize(kind); ++i)
        hex += "0123456789abcdef"[out[i] >> 4], hex += "0123456789abcdef"[out[i] & 15];
    return hex;
}
} // namespace

TEST(Digest, KnownVectorsWholeAndInPieces)
{
    EXPECT_EQ(Hex(DigestKind::Md5, "abc", 1), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(Hex(DigestKind::Sha1, "abc", 2), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(Hex(DigestKind::Sha256, "abc", 1), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(Hex(DigestKind::Sha512, "abc", 1), "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
                                                 "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f");
    const std::string million(1'000'000, 'a');
    // Pieces of 7 straddle the 64 and 128 byte blocks of these digests, so bytes must carry over
    // between updates.
    for (size_t piece : {size_t{7}, size_t{65536}, million.size()}) {
        EXPECT_EQ(Hex(DigestKind::Md5, million, piece), "7707d6ae4e027c70eea2a935c2296f21") << piece;
        EXPECT_EQ(Hex(DigestKind::Sha1, million, piece), "34aa973cd4c4daa4f61eeb2bdbad27316534016f") << piece;
        EXPECT_EQ(Hex(DigestKind::Sha256, million, piece),
                  "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0")
            << piece;
        EXPECT_EQ(Hex(DigestKind::Sha512, million, piece),
                  "e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973eb"
                  "de0ff244877ea60a4cb0432ce577c31beb009c5c2c49aa2e4eadb217ad8cc09b")
            << piece;
    }
    EXPECT_EQ(Hex(DigestKind::Md5, "", 1), "d41d8cd98f00b204e9800998ecf8427e");

    unsigned char out[20];
    ASSERT_TRUE(ComputeDigest(DigestKind::Sha1, "abc", out));
    EXPECT_EQ(out[0], 0xa9);
    EXPECT_EQ(out[19], 0x9d);
}

TEST(Digest, StartBeginsAnew)
{
    Hasher h(DigestKind::Md5);
    unsigned char first[16], second[16];
    ASSERT_TRUE(h.Start() && h.Update("abc", 3) && h.Finish(first));
    // State left over from the first run would change this digest.
    ASSERT_TRUE(h.Start() && h.Update("abc", 3) && h.Finish(second));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(first), 16), std::string(reinterpret_cast<char*>(second), 16));
}
