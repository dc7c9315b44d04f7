#pragma once
// Whether a launcher with public keys may use a manifest: its signature, its
// serial against the highest this folder accepted (rollback), its expiry
// (freeze) and a SHA-256 for every entry. Each check returns the reason for
// refusing, or nothing when the manifest passes it.
#include "manifest/File.h"
#include "manifest/Manifest.h"
#include "trust/Signature.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The keys as configured (base64); nullopt when one of them is not a key.
std::optional<std::vector<PublicKey>> ParsePublicKeys(const std::vector<std::string>& texts);

// After the parse (ReadManifest with the seal): serial, expiry and digests.
// `serial` receives the manifest's serial when it is accepted. `serverNow` is the
// time the update server's answer gave (its Date header), when it gave one: a
// manifest that only this computer's clock calls expired, a day or more ahead of
// the server's, is refused with words about the clock instead.
std::optional<std::u16string> RefuseSeal(const ManifestSeal& seal, uint64_t highestAccepted, int64_t now,
                                         uint64_t& serial, std::optional<int64_t> serverNow = std::nullopt);

// Decimal digits only, within 64 bits.
std::optional<uint64_t> ParseSerial(std::string_view text);
