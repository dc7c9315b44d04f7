/*
 * Makes, stores and checks Ed25519 signatures, with a strict base64 codec beneath the text
 * formats. Key and signature texts pass through TrimLine or Lines and then DecodeExact, which
 * accepts only the exact byte count, so later code works on fixed-size arrays. A message is
 * checked either whole, by Verify and VerifyAny, or in pieces by StreamedVerification, whose
 * constructor, Update calls and single Final must run in that order. Functions that enter
 * libsodium directly call Ready first, except Final, which relies on the constructor having done
 * so.
 */
#include "trust/Signature.h"

#include "Digest.h"

#include <algorithm>
#include <sodium.h>
#include <stdexcept>

namespace {

constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view KeyFileHeader = "ed25519-secret-key";

void Ready()
{
    // Safe to call from several threads and more than once.
    if (sodium_init() < 0)
        throw std::runtime_error("The signature library cannot start");
}

// The padding sign also gives -1, so Base64Decode refuses it wherever it was not counted as
// padding.
int Sextet(char c)
{
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// The size test comes before the copy, which therefore never reads past the decoded bytes.
template <size_t N>
std::optional<std::array<uint8_t, N>> DecodeExact(std::string_view text)
{
    const std::optional<std::string> bytes = Base64Decode(text);
    if (!bytes || bytes->size() != N)
        return std::nullopt;
    std::array<uint8_t, N> out{};
    for (size_t i = 0; i < N; ++i)
        out[i] = static_cast<uint8_t>((*bytes)[i]);
    return out;
}

template <size_t N>
std::string_view View(const std::array<uint8_t, N>& a)
{
    return {reinterpret_cast<const char*>(a.data()), N};
}

std::string_view TrimLine(std::string_view line)
{
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' ' || line.back() == '\t'))
        line.remove_suffix(1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
        line.remove_prefix(1);
    return line;
}

// The views point into the caller's text, which must outlive them. A final line end adds no empty
// entry, but blank lines in between are kept: "a\n\nb\n" gives three.
std::vector<std::string_view> Lines(std::string_view text)
{
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const size_t nl = text.find('\n');
        lines.push_back(TrimLine(text.substr(0, nl)));
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    }
    return lines;
}

} // namespace

std::string Base64Encode(std::string_view bytes)
{
    std::string out;
    // Rounds up to whole groups: 32 bytes need 11 groups, 44 characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // The casts matter where char is signed: a byte of 0x80 or more would otherwise extend its
        // sign over the neighbouring bits.
        const uint32_t v = static_cast<uint8_t>(bytes[i]) << 16 | static_cast<uint8_t>(bytes[i + 1]) << 8 |
                           static_cast<uint8_t>(bytes[i + 2]);
        out += Alphabet[v >> 18];
        out += Alphabet[(v >> 12) & 63];
        out += Alphabet[(v >> 6) & 63];
        out += Alphabet[v & 63];
    }
    const size_t rest = bytes.size() - i;
    // One or two bytes are left over. The bytes 4D 61 make v = 0x4D6100, whose sextets 19, 22 and
    // 4 give "TWE" and then one padding sign.
    if (rest > 0) {
        uint32_t v = static_cast<uint8_t>(bytes[i]) << 16;
        if (rest == 2)
            v |= static_cast<uint8_t>(bytes[i + 1]) << 8;
        out += Alphabet[v >> 18];
        out += Alphabet[(v >> 12) & 63];
        out += rest == 2 ? Alphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// Empty text decodes to an empty string, not to nullopt; callers that need content must check the
// size, as DecodeExact does.
std::optional<std::string> Base64Decode(std::string_view text)
{
    if (text.size() % 4 != 0)
        return std::nullopt;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        // Padding counts only in the last group, so two encoded texts joined together are refused
        // if the first ends in padding.
        const int pad = last ? (text[i + 3] == '=') + (text[i + 2] == '=') : 0;
        if (pad == 1 && text[i + 2] == '=')
            return std::nullopt; // "x=y=" style
        int s[4];
        for (int k = 0; k < 4 - pad; ++k)
            if ((s[k] = Sextet(text[i + k])) < 0)
                return std::nullopt;
        // Padded places become zero, so the test on dropped bits sees only what the real
        // characters carried. "TWE=" gives 0x4D6100 and passes; "TWF=" gives 0x4D6140, with a
        // stray 0x40 in the low byte, and is refused.
        for (int k = 4 - pad; k < 4; ++k)
            s[k] = 0;
        const uint32_t v = static_cast<uint32_t>(s[0] << 18 | s[1] << 12 | s[2] << 6 | s[3]);
        // The bits that padding drops must be zero, so each text has one decoding.
        if ((pad == 1 && (v & 0xFF)) || (pad == 2 && (v & 0xFFFF)))
            return std::nullopt;
        out += static_cast<char>(v >> 16);
        if (pad < 2)
            out += static_cast<char>((v >> 8) & 0xFF);
        if (pad < 1)
            out += static_cast<char>(v & 0xFF);
    }
    return out;
}

KeyPair NewKeyPair()
{
    Ready();
    KeyPair pair;
    crypto_sign_ed25519_keypair(pair.publicKey.data(), pair.secretKey.data());
    return pair;
}

// The same seed gives the same pair, which ParseSecretKeyFile relies on to check a stored key.
KeyPair KeyPairFromSeed(const std::array<uint8_t, 32>& seed)
{
    Ready();
    KeyPair pair;
    crypto_sign_ed25519_seed_keypair(pair.publicKey.data(), pair.secretKey.data(), seed.data());
    return pair;
}

SignatureBytes Sign(std::string_view message, const SecretKey& key)
{
    Ready();
    SignatureBytes sig{};
    // The length output is left out because a detached Ed25519 signature is always 64 bytes.
    crypto_sign_ed25519_detached(sig.data(), nullptr, reinterpret_cast<const unsigned char*>(message.data()),
                                 message.size(), key.data());
    return sig;
}

bool Verify(std::string_view message, const SignatureBytes& signature, const PublicKey& key)
{
    Ready();
    return crypto_sign_ed25519_verify_detached(signature.data(), reinterpret_cast<const unsigned char*>(message.data()),
                                               message.size(), key.data()) == 0;
}

// The hash runs over every byte of the message, so it is the system's SHA-512,
// which is faster than libsodium's portable one; the curve arithmetic is libsodium's.
struct StreamedVerification::State {
    Hasher hash{DigestKind::Sha512};
    bool hashing = true; // false once the system's hash failed
    SignatureBytes signature;
    PublicKey key;
};

StreamedVerification::StreamedVerification(const SignatureBytes& signature, const PublicKey& key)
    : state_(std::make_unique<State>())
{
    Ready();
    // Copies are kept because Final needs both again, and the caller's may be gone by then:
    // StartStreamedCheck passes elements of local vectors.
    state_->signature = signature;
    state_->key = key;
    // Only the first 32 bytes of the signature, R, enter the hash; the second half, S, is used in
    // Final alone. Feeding R, key and message in another order would give a different scalar and
    // fail good signatures.
    state_->hashing = state_->hash.Start() && state_->hash.Update(signature.data(), 32) &&
                      state_->hash.Update(key.data(), key.size());
}

// Defined here because destroying the unique_ptr needs the complete State, which the header only
// declares.
StreamedVerification::~StreamedVerification() = default;

void StreamedVerification::Update(std::string_view piece)
{
    // A failure sticks: later pieces are skipped and Final returns false, so a gap in the hashed
    // bytes cannot go unnoticed.
    state_->hashing = state_->hashing && state_->hash.Update(piece.data(), piece.size());
}

bool StreamedVerification::Final()
{
    unsigned char digest[crypto_hash_sha512_BYTES];
    if (!state_->hashing || !state_->hash.Finish(digest))
        return false;
    unsigned char k[crypto_core_ed25519_SCALARBYTES];
    // Brings the 64-byte digest down to a 32-byte scalar modulo the group order, the form the
    // multiplication below takes.
    crypto_core_ed25519_scalar_reduce(k, digest);

    const unsigned char* r = state_->signature.data();
    const unsigned char* s = r + 32;
    const unsigned char* a = state_->key.data();
    // S must be below the group order, or S + L would pass as well. Reducing S
    // gives S back only when it is.
    unsigned char wide[crypto_core_ed25519_NONREDUCEDSCALARBYTES] = {};
    // The reduction reads 64 bytes, so S, stored low byte first, fills the lower half and zeros
    // the upper.
    std::copy(s, s + 32, wide);
    unsigned char reduced[crypto_core_ed25519_SCALARBYTES];
    crypto_core_ed25519_scalar_reduce(reduced, wide);
    if (sodium_memcmp(reduced, s, 32) != 0)
        return false;
    // Points of small order would let the equation hold for any message.
    // These checks also refuse a key or R outside the prime-order group, which
    // Verify may take; no signer that follows the scheme makes one.
    if (!crypto_core_ed25519_is_valid_point(r) || !crypto_core_ed25519_is_valid_point(a))
        return false;
    // [S]B - [k]A must be R, byte for byte (the encoding it yields is canonical).
    unsigned char sb[crypto_core_ed25519_BYTES], ka[crypto_core_ed25519_BYTES], rcheck[crypto_core_ed25519_BYTES];
    // The variants without clamping are needed because clamping would change bits of S and k and
    // break the equation. A nonzero result from any step means no usable point, and counts as a
    // refusal.
    if (crypto_scalarmult_ed25519_base_noclamp(sb, s) != 0 || crypto_scalarmult_ed25519_noclamp(ka, k, a) != 0 ||
        crypto_core_ed25519_sub(rcheck, sb, ka) != 0)
        return false;
    return crypto_verify_32(rcheck, r) == 0;
}

// Blanks around the key are trimmed first because the decoder itself refuses them.
std::optional<PublicKey> ParsePublicKey(std::string_view base64) { return DecodeExact<32>(TrimLine(base64)); }

std::string PublicKeyText(const PublicKey& key) { return Base64Encode(View(key)); }

std::string SecretKeyFileText(const KeyPair& pair)
{
    // The public key needs no line of its own, being the second half of the secret key.
    return std::string(KeyFileHeader) + "\n" + Base64Encode(View(pair.secretKey)) + "\n";
}

std::optional<KeyPair> ParseSecretKeyFile(std::string_view text)
{
    const std::vector<std::string_view> lines = Lines(text);
    if (lines.size() < 2 || lines[0] != KeyFileHeader)
        return std::nullopt;
    // Only blank lines may follow the key line.
    for (size_t i = 2; i < lines.size(); ++i)
        if (!lines[i].empty())
            return std::nullopt;
    const std::optional<SecretKey> secret = DecodeExact<64>(lines[1]);
    if (!secret)
        return std::nullopt;
    std::array<uint8_t, 32> seed{};
    std::copy(secret->begin(), secret->begin() + 32, seed.begin());
    // Derives the pair anew from the first 32 bytes. A stored public half that differs makes the
    // comparison below fail, so a damaged file cannot yield a mismatched pair.
    KeyPair pair = KeyPairFromSeed(seed);
    // sodium_memzero is used because a compiler may drop an ordinary clearing of memory that is
    // not read again.
    sodium_memzero(seed.data(), seed.size());
    if (pair.secretKey != *secret)
        return std::nullopt;
    return pair;
}

std::string SignatureFileText(const std::vector<SignatureBytes>& signatures)
{
    std::string text;
    for (const SignatureBytes& s : signatures)
        text += Base64Encode(View(s)) + "\n";
    return text;
}

// One malformed line refuses the whole file, even beside good signatures. File order is kept, and
// StartStreamedCheck depends on it by taking the first entry.
std::optional<std::vector<SignatureBytes>> ParseSignatureFile(std::string_view text)
{
    std::vector<SignatureBytes> signatures;
    for (std::string_view line : Lines(text)) {
        if (line.empty())
            continue;
        const std::optional<SignatureBytes> s = DecodeExact<64>(line);
        if (!s)
            return std::nullopt;
        signatures.push_back(*s);
    }
    if (signatures.empty())
        return std::nullopt;
    return signatures;
}

bool VerifyAny(std::string_view message, const std::vector<SignatureBytes>& signatures,
               const std::vector<PublicKey>& keys)
{
    // Tries pairs until one verifies, at worst hashing the whole message once per pair; an empty
    // list on either side gives false.
    for (const SignatureBytes& s : signatures)
        for (const PublicKey& k : keys)
            if (Verify(message, s, k))
                return true;
    return false;
}
