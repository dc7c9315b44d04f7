#pragma once
// Ed25519 keys and signatures for signed updates, shared by publish (which signs
// "files.xml") and the update run (which verifies it). libsodium does the
// curve arithmetic on every platform, so Linux and Windows verify through one
// path; only the streamed check hashes with the system's SHA-512 (Digest.h).
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using PublicKey = std::array<uint8_t, 32>;
using SecretKey = std::array<uint8_t, 64>; // the seed followed by the public key
using SignatureBytes = std::array<uint8_t, 64>;

struct KeyPair {
    PublicKey publicKey{};
    SecretKey secretKey{};
};

// Standard base64 with padding (RFC 4648 section 4). Decoding is strict: no
// blanks, no line breaks, no missing padding, no stray bits.
std::string Base64Encode(std::string_view bytes);
std::optional<std::string> Base64Decode(std::string_view text);

KeyPair NewKeyPair();
KeyPair KeyPairFromSeed(const std::array<uint8_t, 32>& seed);

SignatureBytes Sign(std::string_view message, const SecretKey& key);
bool Verify(std::string_view message, const SignatureBytes& signature, const PublicKey& key);

// The same scheme checked while the message arrives, so that a long message is
// not read a second time once it is in. The hash that binds the signature to the
// message covers R and the key before the message, so it can start as soon as
// the signature is known; Final then checks the curve equation. It accepts only
// what Verify accepts over the same bytes (it is stricter about keys and points
// no honest signer makes), so a refusal may be left to Verify to confirm.
class StreamedVerification {
public:
    StreamedVerification(const SignatureBytes& signature, const PublicKey& key);
    ~StreamedVerification();
    StreamedVerification(const StreamedVerification&) = delete;
    StreamedVerification& operator=(const StreamedVerification&) = delete;
    void Update(std::string_view piece);
    bool Final(); // once, after the last piece

private:
    struct State;
    std::unique_ptr<State> state_;
};

// A public key as operators pass it around: 44 characters of base64.
std::optional<PublicKey> ParsePublicKey(std::string_view base64);
std::string PublicKeyText(const PublicKey& key);

// The private key file: a first line naming the format, then the secret key in
// base64. Parsing checks that the public half belongs to the seed.
std::string SecretKeyFileText(const KeyPair& pair);
std::optional<KeyPair> ParseSecretKeyFile(std::string_view text);

// "files.xml.sig": one base64 signature per line. publish writes the new
// manifest's signature first and the previous manifest's second, so that a
// player who fetches the manifest just before it is replaced still finds its
// signature. Empty lines are skipped; nullopt when nothing else is a signature.
std::string SignatureFileText(const std::vector<SignatureBytes>& signatures);
std::optional<std::vector<SignatureBytes>> ParseSignatureFile(std::string_view text);

// True when one of the signatures verifies the message with one of the keys.
bool VerifyAny(std::string_view message, const std::vector<SignatureBytes>& signatures,
               const std::vector<PublicKey>& keys);
