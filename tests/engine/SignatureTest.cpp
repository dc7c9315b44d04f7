// The signing module against published test vectors, and the text forms that
// travel between publish, brandsmith and the launcher.
#include "manifest/Manifest.h"
#include "manifest/ManifestWriter.h"
#include "trust/Sha256.h"
#include "trust/Signature.h"
#include "trust/UtcTime.h"

#include <gtest/gtest.h>
#include <sodium.h>

namespace {

// Each pair of hex digits becomes one raw byte, so the result may hold zero bytes and bytes above
// 7f. Code that does arithmetic on them has to cast back to uint8_t first, as char may be signed.
// Empty text gives an empty string, and std::stoi throws on a pair that does not start with a
// digit it can read.
std::string Unhex(std::string_view hex)
{
    std::string out;
    // Testing i + 1 against the size keeps empty text from wrapping below zero, and means that an
    // odd last digit is left out: "abc" gives the single byte ab.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    return out;
}

// N counts bytes, not digits, so Array<32> expects 64 digits and Array<64> expects 128. The size
// check reports a mistyped vector at its source instead of as a puzzling signature mismatch later.
template <size_t N>
std::array<uint8_t, N> Array(std::string_view hex)
{
    const std::string bytes = Unhex(hex);
    std::array<uint8_t, N> a{};
    EXPECT_EQ(bytes.size(), N);
    std::copy(bytes.begin(), bytes.end(), a.begin());
    return a;
}

// The message is held as raw bytes in a std::string because it may be empty or binary, while the
// other values stay in hex until the test converts them. The secret is the 32-byte seed, not the
// 64-byte secret key that libsodium signs with.
struct Rfc8032Vector {
    const char* name;
    const char* secret;
    const char* publicKey;
    std::string message;
    const char* signature;
};

// The digest comes back as 64 raw bytes rather than hex, because it serves both as the message of
// one test vector and as the input that Challenge reduces to a scalar.
std::string Sha512(std::string_view text)
{
    unsigned char d[crypto_hash_sha512_BYTES];
    crypto_hash_sha512(d, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    // The length is given explicitly because a digest may contain zero bytes, which would end a
    // plain C string early.
    return {reinterpret_cast<const char*>(d), sizeof d};
}

// The streamed check fed in pieces of at most `piece` bytes.
bool StreamedVerify(std::string_view message, const SignatureBytes& signature, const PublicKey& key, size_t piece)
{
    // Signature and key are handed over before any message byte because Ed25519 hashes R and the
    // key ahead of the message.
    StreamedVerification check(signature, key);
    // An empty message makes no Update call at all, so Final must cope with that. With npos as the
    // piece, substr yields the whole message and the addition moves past the end, so the loop runs
    // once. A 700-byte message in pieces of 128 gives five full pieces and one of 60.
    for (size_t at = 0; at < message.size(); at += piece)
        check.Update(message.substr(at, piece));
    return check.Final();
}

// Pieces smaller than, equal to and larger than SHA-512's 128-byte block, and the whole.
constexpr size_t PieceSizes[] = {1, 7, 127, 128, 129, std::string::npos};

using Scalar = std::array<uint8_t, 32>;

// The scalar that ties a signature to its message: SHA-512(R || A || M) reduced.
Scalar Challenge(const uint8_t* r, const PublicKey& key, std::string_view message)
{
    // The order R, key, message is fixed by Ed25519. Changing any of the three gives another
    // scalar, so a signature made by hand needs its own challenge for each R and key it uses.
    const std::string digest =
        Sha512(std::string(reinterpret_cast<const char*>(r), 32) + std::string(reinterpret_cast<const char*>(key.data()), key.size()) + std::string(message));
    // The reduction takes the full 64-byte digest and brings it below the group order L, which
    // fits in 32 bytes.
    unsigned char wide[64];
    std::copy(digest.begin(), digest.end(), wide);
    Scalar k{};
    crypto_core_ed25519_scalar_reduce(k.data(), wide);
    return k;
}

// A signature is R in bytes 0 to 31 followed by S in bytes 32 to 63. The bit numbers in the damage
// cases below rely on this layout: bits 0 to 255 belong to R and 256 to 511 to S.
SignatureBytes Join(const std::array<uint8_t, 32>& r, const Scalar& s)
{
    SignatureBytes sig{};
    std::copy(r.begin(), r.end(), sig.begin());
    std::copy(s.begin(), s.end(), sig.begin() + 32);
    return sig;
}

} // namespace

// RFC 8032 section 7.1: the seed gives the public key, signing gives the exact
// signature (Ed25519 is deterministic), and it verifies; one changed bit does not.
// The streamed check gives the same answers whatever the pieces.
TEST(Signature, Rfc8032Vectors)
{
    // The four messages are 0, 1, 2 and 64 bytes long. The last is itself a SHA-512 digest, so it
    // is computed here instead of being written out.
    const Rfc8032Vector vectors[] = {
        {"TEST 1", "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
         "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
         "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe"
         "24655141438e7a100b"},
        {"TEST 2", "4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
         "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", Unhex("72"),
         "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302a"
         "eeb00d291612bb0c00"},
        {"TEST 3", "c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
         "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", Unhex("af82"),
         "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e9716ed2"
         "8dc027beceea1ec40a"},
        {"TEST SHA(abc)", "833fe62409237b9d62ec77587520911e9a759cec1d19755b7da901b96dca3d42",
         "ec172b93ad5e563bf4932c70e1245034c35467ef2efd4d64ebf819683467e2bf", Sha512("abc"),
         "dc2a4459e7369633a52b1bf277839a00201009a3efbf3ecb69bea2186c26b58909351fc9ac90b3ecfdfbc7c66431e0303dca179c138ac1"
         "7ad9bef1177331a704"},
    };
    for (const Rfc8032Vector& v : vectors) {
        SCOPED_TRACE(v.name);
        // The public key is derived from the seed and compared with the published one first, so
        // that a wrong derivation shows up apart from a wrong signature.
        const KeyPair pair = KeyPairFromSeed(Array<32>(v.secret));
        EXPECT_EQ(pair.publicKey, Array<32>(v.publicKey));
        const SignatureBytes expected = Array<64>(v.signature);
        EXPECT_EQ(Sign(v.message, pair.secretKey), expected);
        EXPECT_TRUE(Verify(v.message, expected, pair.publicKey));
        // Byte 10 lies in R, so this damages the point and leaves S as it was. The longer message
        // on the lines below covers the opposite case, an intact signature over other bytes.
        SignatureBytes flipped = expected;
        flipped[10] ^= 1;
        EXPECT_FALSE(Verify(v.message, flipped, pair.publicKey));
        EXPECT_FALSE(Verify(v.message + "x", expected, pair.publicKey));
        // For the empty message of TEST 1 all the sizes take the same path with no Update, but the
        // message with "x" added still feeds one byte.
        for (size_t piece : PieceSizes) {
            SCOPED_TRACE(piece);
            EXPECT_TRUE(StreamedVerify(v.message, expected, pair.publicKey, piece));
            EXPECT_FALSE(StreamedVerify(v.message, flipped, pair.publicKey, piece));
            EXPECT_FALSE(StreamedVerify(v.message + "x", expected, pair.publicKey, piece));
        }
    }
}

// The streamed check against the one-shot check, for signatures damaged or made
// by hand. Some of them satisfy the curve equation and are refused only for the
// form of S, R or the key: a check that skipped one of those tests would take them.
TEST(Signature, StreamedVerificationAgreesWithVerify)
{
    // The 700 bytes span several SHA-512 blocks and end inside one. Multiples of 37 alone would
    // repeat every 256 bytes, that is every two blocks; adding i / 5 breaks the repetition, so
    // blocks swapped or hashed twice would change the digest. For i = 10 the value is 370 + 2 =
    // 372, which is stored as 116.
    std::string message;
    for (int i = 0; i < 700; ++i)
        message += static_cast<char>(i * 37 + i / 5);
    // This is the seed of TEST 2 above, so the good signature is the same on every run, unlike the
    // handmade one, which uses random scalars.
    const KeyPair pair = KeyPairFromSeed(Array<32>("4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb"));
    const SignatureBytes good = Sign(message, pair.secretKey);

    // A key whose scalar is known, so that signatures can be made by hand.
    Scalar a{}, nonce{};
    // Both scalars are random and below L. Here a plays the secret scalar and nonce the one behind
    // R; a normal key pair would derive both by hashing, which leaves no say over R or S.
    crypto_core_ed25519_scalar_random(a.data());
    crypto_core_ed25519_scalar_random(nonce.data());
    PublicKey handKey{};
    std::array<uint8_t, 32> r{};
    // The noclamp form is needed because clamping would alter bits of the scalar: the key would
    // then not be exactly [a]B and the S computed below would not match it.
    ASSERT_EQ(crypto_scalarmult_ed25519_base_noclamp(handKey.data(), a.data()), 0);
    ASSERT_EQ(crypto_scalarmult_ed25519_base_noclamp(r.data(), nonce.data()), 0);
    // The key and R must both be final by now, as the challenge hashes them.
    const Scalar k = Challenge(r.data(), handKey, message);
    Scalar s{};
    // These two steps compute S = k·a + nonce modulo L. Multiplied by the base point this gives
    // [S]B = [k]A + R, the equation that verification checks, so the handmade signature is valid
    // without calling Sign.
    crypto_core_ed25519_scalar_mul(s.data(), k.data(), a.data());
    crypto_core_ed25519_scalar_add(s.data(), s.data(), nonce.data());
    const SignatureBytes handMade = Join(r, s);

    // S + L: the same point, not the same scalar.
    SignatureBytes plusOrder = good;
    // L is written in little-endian order like S itself, so byte i of one is added to byte i of
    // the other.
    const std::string order = Unhex("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");
    // The addition runs from the lowest byte up and hands the carry on: f0 + ed = 1dd stores dd
    // and carries 1. S is below L, so the sum is below 2L, fits in 32 bytes and leaves no carry at
    // the end.
    for (unsigned i = 0, carry = 0; i < 32; ++i) {
        // The cast to uint8_t matters because order holds chars: where char is signed, a byte such
        // as ed would otherwise be added as a negative number.
        const unsigned sum = plusOrder[32 + i] + static_cast<uint8_t>(order[i]) + carry;
        plusOrder[32 + i] = static_cast<uint8_t>(sum);
        carry = sum >> 8;
    }
    const auto point = [](const char* hex) { return Array<32>(hex); };
    // A compressed point is its y coordinate in little-endian order with the sign of x in the top
    // bit. The identity has y = 1 and x = 0.
    const PublicKey identity = point("0100000000000000000000000000000000000000000000000000000000000000");
    const PublicKey order8 = point("26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05");
    // y = p: the point with y = 0 (of order 4), written without reducing.
    const PublicKey unreduced = point("edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f");
    // R the identity and S = k·a: [S]B - [k]A is the identity.
    const Scalar kIdentity = Challenge(identity.data(), handKey, message);
    Scalar ka{};
    // The identity corresponds to a nonce of zero, so S is k·a with nothing added.
    crypto_core_ed25519_scalar_mul(ka.data(), kIdentity.data(), a.data());
    // The key the identity and R = [S]B: the equation holds for any message.
    std::array<uint8_t, 32> sb{};
    // With the identity as key, [k]A is the identity for every k. Any S therefore satisfies the
    // equation once R = [S]B, and the s from above can be reused without a new challenge.
    ASSERT_EQ(crypto_scalarmult_ed25519_base_noclamp(sb.data(), s.data()), 0);
    // The argument is taken by value, so the original stays intact for the other rows, and auto
    // lets it serve signatures, keys and messages alike. Bits count from the lowest of each byte:
    // bit 300 is bit 4 of byte 37, which is byte 5 of S.
    const auto flip = [](auto bytes, size_t bit) {
        bytes[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
        return bytes;
    };

    // Every row carries its own message, signature and key, so a row can damage one of them and
    // keep the other two as they were signed.
    const struct {
        std::string name;
        std::string message;
        SignatureBytes signature;
        PublicKey key;
        bool valid;
    } cases[] = {
        {"as signed", message, good, pair.publicKey, true},
        {"made by hand", message, handMade, handKey, true},
        {"a bit of R", message, flip(good, 3), pair.publicKey, false},
        {"the top bit of R", message, flip(good, 255), pair.publicKey, false},
        {"a bit of S", message, flip(good, 300), pair.publicKey, false},
        {"the top bit of S", message, flip(good, 511), pair.publicKey, false},
        {"a bit of the first byte", flip(message, 0), good, pair.publicKey, false},
        {"a bit of the last byte", flip(message, message.size() * 8 - 1), good, pair.publicKey, false},
        {"one byte more", message + '\0', good, pair.publicKey, false},
        {"one byte less", message.substr(0, message.size() - 1), good, pair.publicKey, false},
        {"a bit of the key", message, good, flip(pair.publicKey, 9), false},
        {"another key", message, good, handKey, false},
        {"S + L", message, plusOrder, pair.publicKey, false},
        {"S zero, R and the key the identity", message, Join(identity, Scalar{}), identity, false},
        {"R the identity, S = k·a", message, Join(identity, ka), handKey, false},
        {"the key the identity, R = [S]B", message, Join(sb, s), identity, false},
        {"R of order 8", message, Join(order8, s), pair.publicKey, false},
        {"the key of order 8", message, good, order8, false},
        {"the key not reduced", message, good, unreduced, false},
    };
    // Both checks are held to the expected answer and not just to each other, so a mistake they
    // share would fail as well.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Verify(c.message, c.signature, c.key), c.valid);
        for (size_t piece : {size_t{1}, size_t{128}, std::string::npos})
            EXPECT_EQ(StreamedVerify(c.message, c.signature, c.key, piece), c.valid) << piece;
    }
}

TEST(Signature, Sha256KnownAnswersAndPieces)
{
    // Known answers for a short text and for no input at all; the empty text still has a digest of
    // its own.
    EXPECT_EQ(Sha256Hex(Sha256Of("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(Sha256Hex(Sha256Of("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    // Fed in pieces as the unpacking feeds it.
    const std::string text = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    // The 56-byte text is fed as eight pieces of seven. At 56 bytes the padding and length no
    // longer fit in the first 64-byte block, so Final has to process a second one.
    Sha256 h;
    for (size_t i = 0; i < text.size(); i += 7)
        h.Update(text.data() + i, std::min<size_t>(7, text.size() - i));
    // An empty result from Final makes value() throw, which fails the test instead of comparing
    // nothing.
    EXPECT_EQ(Sha256Hex(h.Final().value()), "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");

    // Capital digits are read as well, although Sha256Hex writes small ones.
    EXPECT_EQ(ParseSha256Hex("BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"), Sha256Of("abc"));
    // The wrong texts are empty, far too short, one digit short, one character too long, and of
    // the right length with a first character that is no digit.
    for (const char* bad : {"", "ba7816bf", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015a",
                            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015adx",
                            "ga7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"})
        EXPECT_FALSE(ParseSha256Hex(bad)) << bad;
    // The neighbours of every digit range, and a byte with the high bit set.
    for (char c : {'/', ':', '@', 'G', '`', 'g', '\x10', '\xC1'}) {
        // The text has the right length and 63 valid digits, so it can only be refused for its
        // last character. The byte 10 would turn into '0' if case were folded by setting bit 20
        // before the range check, and C1 is 'A' with the high bit set.
        std::string text(64, 'a');
        text[63] = c;
        EXPECT_FALSE(ParseSha256Hex(text)) << int(c);
    }
}

TEST(Signature, Base64IsStrict)
{
    // RFC 4648 section 10.
    const std::pair<const char*, const char*> known[] = {{"", ""},         {"f", "Zg=="},     {"fo", "Zm8="},
                                                         {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
                                                         {"foobar", "Zm9vYmFy"}};
    // Lengths from 0 to 6 go through each form of ending twice or more: one byte left over takes
    // two padding signs, two take one, and none take none.
    for (const auto& [plain, encoded] : known) {
        EXPECT_EQ(Base64Encode(plain), encoded);
        EXPECT_EQ(Base64Decode(encoded), std::string(plain));
    }
    // "Zh==" and "Zm9=" have the right shape but leave set bits that belong to no byte: 'h' is 33,
    // and one byte uses only the top two of its six bits, so the last four must be zero as in 'g',
    // which is 32. Accepting them would give one value several spellings. The others break the
    // padding, the length or the alphabet, or contain white space.
    for (const char* bad : {"Zg", "Zg=", "Zh==", "Zm9=", "Z===", "Zg==Zg==", "Zm9v\n", " Zm9v", "Zm-v", "Zg=a"})
        EXPECT_FALSE(Base64Decode(bad)) << bad;
}

TEST(Signature, KeyTextsRoundTrip)
{
    const KeyPair pair = NewKeyPair();
    const std::string pub = PublicKeyText(pair.publicKey);
    // 32 bytes fill eleven groups of three, the last one padded, and each group takes four
    // characters: 44.
    EXPECT_EQ(pub.size(), 44u);
    EXPECT_EQ(ParsePublicKey(pub), pair.publicKey);
    // One line end after the text is accepted, so a key read straight from a text file parses.
    EXPECT_EQ(ParsePublicKey(pub + "\n"), pair.publicKey);
    EXPECT_FALSE(ParsePublicKey(pub.substr(0, 43)));
    // 33 bytes also encode to 44 characters, so the length of the text cannot reveal this one; the
    // decoded size has to be checked.
    EXPECT_FALSE(ParsePublicKey(Base64Encode(std::string(33, 'x'))));

    const std::string file = SecretKeyFileText(pair);
    const std::optional<KeyPair> back = ParseSecretKeyFile(file);
    // The assertion stops the test here, because the lines below dereference the optional.
    ASSERT_TRUE(back);
    EXPECT_EQ(back->secretKey, pair.secretKey);
    EXPECT_EQ(back->publicKey, pair.publicKey);
    // A key file whose public half is not the seed's is not a key.
    KeyPair mixed = pair;
    // In libsodium's layout the secret key is the 32-byte seed followed by the 32-byte public key,
    // so byte 40 is in the public half and the seed stays correct.
    mixed.secretKey[40] ^= 1;
    EXPECT_FALSE(ParseSecretKeyFile(SecretKeyFileText(mixed)));
    EXPECT_FALSE(ParseSecretKeyFile(pub + "\n"));
    EXPECT_FALSE(ParseSecretKeyFile(""));
}

TEST(Signature, SignatureFileHoldsOneOrMoreLines)
{
    const KeyPair a = NewKeyPair(), b = NewKeyPair();
    // Each key signs a different message, so the checks below can tell which signature and key
    // matched.
    const SignatureBytes sa = Sign("one", a.secretKey), sb = Sign("two", b.secretKey);
    const auto parsed = ParseSignatureFile(SignatureFileText({sa, sb}));
    ASSERT_TRUE(parsed);
    ASSERT_EQ(parsed->size(), 2u);
    // The matching key stands second in the list and its signature first in the file, so a check
    // that paired them by position would fail. One good pair is enough.
    EXPECT_TRUE(VerifyAny("one", *parsed, {b.publicKey, a.publicKey}));
    EXPECT_TRUE(VerifyAny("two", *parsed, {b.publicKey}));
    // The file holds a signature by this key, but over "one", and a signature over "two", but by
    // the other key. Neither pair verifies.
    EXPECT_FALSE(VerifyAny("two", *parsed, {a.publicKey}));
    EXPECT_FALSE(VerifyAny("three", *parsed, {a.publicKey, b.publicKey}));
    // CR LF line ends (a file edited on Windows) read the same.
    EXPECT_TRUE(ParseSignatureFile(Base64Encode(std::string(64, 'x')) + "\r\n"));

    // A signature of 64 bytes takes 88 characters, so 40 of them are a cut-off line. One bad line
    // makes the whole file unreadable even after a good one, and a file with only blank lines
    // counts as holding no signature. The last text is a web server's error page saved in place of
    // the file.
    const std::string line = SignatureFileText({sa});
    for (const std::string& bad : {std::string(), std::string("\n\n"), line.substr(0, 40), line + "garbage\n",
                                   std::string("<html>Not Found</html>")})
        EXPECT_FALSE(ParseSignatureFile(bad)) << bad;
}

TEST(Signature, UtcTextRoundTrip)
{
    EXPECT_EQ(UtcText(0), "1970-01-01T00:00:00Z");
    EXPECT_EQ(UtcText(951782400), "2000-02-29T00:00:00Z");
    EXPECT_EQ(UtcText(4102444799), "2099-12-31T23:59:59Z");
    for (int64_t t : {int64_t{0}, int64_t{951782400}, int64_t{1797394859}, int64_t{4102444799}})
        EXPECT_EQ(ParseUtcText(UtcText(t)), t);
    // The texts cover a missing time, a missing Z, a space instead of T, an offset, and fields out
    // of range. In "+026" the sign keeps the length right, and a general number parser would
    // accept it.
    for (const char* bad : {"", "2026-12-16", "2026-12-16T04:20:59", "2026-12-16 04:20:59Z", "2026-13-01T00:00:00Z",
                            "2026-02-29T00:00:00Z", "2026-12-16T24:00:00Z", "2026-12-16T04:60:00Z",
                            "2026-12-16T04:20:59+01:00", "+026-12-16T04:20:59Z"})
        EXPECT_FALSE(ParseUtcText(bad)) << bad;
}

// Century leap rules, times before 1970 and the ends of four-digit years, both
// ways; every moment between them comes back from its text.
TEST(Signature, UtcTextCalendar)
{
    // 1900 and 2100 are not leap years, so 28 February 2100 is followed one second later by 1
    // March; 1600 is divisible by 400 and does have the 29th.
    const std::pair<int64_t, const char*> known[] = {
        {-1, "1969-12-31T23:59:59Z"},           {-2203891200, "1900-03-01T00:00:00Z"},
        {4107542399, "2100-02-28T23:59:59Z"},   {4107542400, "2100-03-01T00:00:00Z"},
        {-11670953104, "1600-02-29T12:34:56Z"}, {-62135596800, "0001-01-01T00:00:00Z"},
        {253402300799, "9999-12-31T23:59:59Z"},
    };
    for (const auto& [t, text] : known) {
        EXPECT_EQ(UtcText(t), text);
        EXPECT_EQ(ParseUtcText(text), t) << text;
    }
    // The step is 90 days and 1777 seconds, so both the date and the time of day drift from sample
    // to sample, about 40,000 in all. ASSERT ends the loop at the first mismatch instead of
    // reporting thousands.
    for (int64_t t = -62135596800; t <= 253402300799; t += 7777777)
        ASSERT_EQ(ParseUtcText(UtcText(t)), t) << UtcText(t);
    for (const char* bad : {"1900-02-29T00:00:00Z", "2100-02-29T00:00:00Z", "2026-04-31T00:00:00Z",
                            "2026-00-10T00:00:00Z", "2026-01-00T00:00:00Z", "2026-01-32T00:00:00Z",
                            "2026-01-01T00:00:60Z", "2026-01-01T-1:00:00Z", "2026-01-01t00:00:00Z"})
        EXPECT_FALSE(ParseUtcText(bad)) << bad;
    // The counterpart to 1900 and 2100 above: a century divisible by 400 keeps its leap day.
    EXPECT_TRUE(ParseUtcText("2000-02-29T00:00:00Z"));
}

TEST(Signature, ManifestCarriesSealAndSha256)
{
    // One entry with a SHA-256, one without, and a self entry with its own, so that the read below
    // shows each flag arriving at the right entry.
    File entry(false, false, u"a\\b.txt", u"0123456789abcdef0123456789abcdef", 12, 0);
    entry.hasSha256 = true;
    entry.sha256 = Sha256Of("content");
    File plain(true, false, u"c.txt", u"ffeeddccbbaa99887766554433221100", 5, 0);
    File self(false, false, u"launcher", u"00112233445566778899aabbccddeeff", 7, 0);
    self.hasSha256 = true;
    self.sha256 = Sha256Of("launcher");
    FileSet set{entry, plain};
    ManifestSeal seal;
    seal.serial = "42";
    seal.expires = "2030-01-01T00:00:00Z";
    const std::string text = WriteManifest(set, self, seal);
    EXPECT_NE(text.find("<files serial=\"42\" expires=\"2030-01-01T00:00:00Z\">"), std::string::npos) << text;

    FileSet back;
    File backSelf;
    ManifestSeal backSeal;
    ASSERT_TRUE(ReadManifest(text, back, backSelf, &backSeal).ok);
    EXPECT_EQ(backSeal.serial, "42");
    EXPECT_EQ(backSeal.expires, "2030-01-01T00:00:00Z");
    EXPECT_TRUE(backSelf.hasSha256);
    EXPECT_EQ(backSelf.sha256, self.sha256);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_TRUE(back.begin()->hasSha256);
    EXPECT_EQ(back.begin()->sha256, entry.sha256);
    EXPECT_FALSE(std::next(back.begin())->hasSha256);
    // The self entry and a\b.txt both have one, which leaves c.txt as the entry to name.
    EXPECT_EQ(backSeal.withoutSha256, u"c.txt");

    // Without a seal the manifest is written exactly as before.
    EXPECT_EQ(WriteManifest(FileSet{plain}, File()).substr(0, 46), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<files>");
    // A sha256 attribute that is not 64 digits counts as none.
    FileSet odd;
    File oddSelf;
    // The read still succeeds: a malformed sha256 costs the entry its SHA-256, not the manifest
    // its validity. The seal argument is left out here, as it is optional.
    ASSERT_TRUE(ReadManifest("<files><normal path=\"x\" size=\"1\" hash=\"0123456789abcdef0123456789abcdef\" "
                             "sha256=\"abc\"/></files>",
                             odd, oddSelf)
                    .ok);
    EXPECT_FALSE(odd.begin()->hasSha256);
}

// The trust checks name the entry that the parse found without a SHA-256: the self
// entry first, else the lowest path, whatever the order in the document.
TEST(Signature, ManifestNamesAnEntryWithoutSha256)
{
    const std::string sha = " sha256=\"" + Sha256Hex(Sha256Of("x")) + "\"";
    // The attribute is appended or left out as a whole. The path goes in unescaped, so it must not
    // contain characters that XML reserves.
    const auto entry = [&](const char* path, bool withSha) {
        return std::string("<normal path=\"") + path + "\" size=\"1\" hash=\"0123456789abcdef0123456789abcdef\"" +
               (withSha ? sha : "") + "/>";
    };
    const std::string self = "<self path=\"launcher\" size=\"1\" hash=\"0123456789abcdef0123456789abcdef\"/>";
    // In the second row the lowest path comes last in the document, so taking the first one found
    // would fail. "launcher" sorts after "a", so the third row passes only if the self entry takes
    // precedence. In the last row the repeat without a SHA-256 is dropped and must not be named.
    const struct {
        const char* what;
        std::string body;
        std::optional<std::u16string> named;
    } cases[] = {
        {"every entry has one", entry("a", true) + entry("b", true), std::nullopt},
        {"the lowest of several", entry("c", false) + entry("b", true) + entry("a\\z", false), u"a\\z"},
        {"the self entry before the others", self + entry("a", false), u"launcher"},
        {"a repeated path keeps its first entry", entry("a", true) + entry("a", false), std::nullopt},
    };
    for (const auto& c : cases) {
        FileSet entries;
        File selfEntry;
        ManifestSeal seal;
        // The field starts with a stale value, so a read that finds nothing to name must clear it;
        // otherwise the rows expecting nullopt would fail.
        seal.withoutSha256 = u"left over from before";
        ASSERT_TRUE(ReadManifest("<files>" + c.body + "</files>", entries, selfEntry, &seal).ok) << c.what;
        EXPECT_EQ(seal.withoutSha256, c.named) << c.what;
    }
}
