#pragma once
// Signed updates in the run: the signature file is fetched, the manifest's bytes
// checked against it before anything of them is used (trust/Signature.h does the
// Ed25519 checks), and a manifest that passes has its serial recorded. The steps
// that need the whole run are TDownloaderThread's (StartStreamedCheck,
// ParseSignedManifest, RefuseManifest), defined in SignatureCheck.cpp too.
#include "manifest/Manifest.h"
#include "trust/Signature.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct RunSettings;
struct TransferState;

// The manifest's signature file ("files.xml.sig") beside it, on the run's handle: its signatures and
// the configured keys, or the reason to refuse the manifest.
std::optional<std::u16string> FetchSignature(TransferState& transfer, const RunSettings& settings,
                                            std::vector<SignatureBytes>& signatures, std::vector<PublicKey>& keys);

// After the parse: serial (against the channel's "serial.dat" beside "data.dat",
// install/Channel.h), expiry and digests; records a higher serial. The reason to
// refuse, if any.
// `serverNow`: the time the manifest's answer gave (RefuseSeal).
std::optional<std::u16string> CheckSealAndRecord(const ManifestSeal& seal, const std::u16string& gamePath,
                                                 const std::string& channel = {},
                                                 std::optional<int64_t> serverNow = std::nullopt);
