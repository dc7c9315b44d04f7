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
// `serial` receives the manifest's serial when it is accepted.
std::optional<std::u16string> RefuseSeal(const ManifestSeal& seal, uint64_t highestAccepted, int64_t now,
                                         uint64_t& serial);

// Decimal digits only, within 64 bits.
std::optional<uint64_t> ParseSerial(std::string_view text);

// "serial.dat" beside "data.dat": the highest serial this folder accepted, in
// decimal followed by a line end. Written to a temporary, flushed and renamed,
// so a crash leaves the old record or the new one.
std::string SerialFilePath(const std::string& dataFilePath);
struct SerialRecord {
    bool damaged = false;
    uint64_t serial = 0; // 0 when there is none yet
};
SerialRecord ReadSerialFile(const std::string& path);
void WriteSerialFile(const std::string& path, uint64_t serial); // throws on failure
