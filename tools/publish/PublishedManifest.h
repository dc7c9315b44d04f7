#pragma once
// Manifests already in an output folder: reading them back, their signatures,
// the next serial, the objects they name, and writing a manifest with its
// signature in the order players rely on.
#include "manifest/File.h"
#include "manifest/Manifest.h"
#include "trust/DigestTypes.h"
#include "trust/Signature.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>

struct OldManifest {
    bool present = false;
    FileSet entries;
    File self;
    ManifestSeal seal;
    std::string store;   // the root's "store" attribute
    PackList packs;      // the root's "packs"
    std::string bytes;
};

// The manifest at `path`, not present when there is none; throws PublishError
// when it is there but cannot be read or used.
OldManifest ReadOldManifest(const std::string& path);

// The signature of `old` by this key, when the signature file holds one: then
// its SHA-256 digests are this operator's own word.
std::optional<SignatureBytes> OldSignature(const std::string& sigPath, const OldManifest& old, const PublicKey& key);

// The serial grows with every publish. It also follows the clock, so that a
// folder published afresh (its old manifest lost) still outnumbers what players
// accepted before. Every manifest given counts (a channel serves two during a
// staged rollout).
uint64_t NextSerial(const OldManifest& old, int64_t nowSeconds, const OldManifest* also = nullptr);

// The newest time stamp of the entries (0 when none has one).
double MaxTimestamp(const FileSet& entries);

// Every store object that a manifest's entries, patches, self entry and packs name.
std::set<Sha256Digest> NamedObjects(const FileSet& entries, const File& self, const PackList& packs);

// `text` (as WriteManifest writes it) with `attributes` (" name=\"value\"...")
// added to its root element.
std::string WithRootAttributes(const std::string& text, const std::string& attributes);

// Stops (PublishError, exit status 2) a publish or rollback without a signing
// key over a channel folder whose manifests are signed (a signature file beside
// files.xml or rollout.xml, or a serial in them): launchers given the public key
// would refuse every manifest from then on and stay on the version they have.
// `dropSigning` is the operator's explicit choice to stop signing.
void RefuseUnsignedOverSigned(const std::string& folder, const OldManifest& served, const OldManifest& rollout,
                              bool signing, bool dropSigning);

// Replaces folder/name with `text`, its signature file folder/name.sig first
// when signed: the new signature followed by `previous` (see Publish.h). An
// unsigned manifest takes the place of a signed one without its old signature.
void WriteManifestWithSignature(const std::string& folder, const std::string& name, const std::string& text,
                                const std::optional<KeyPair>& key, const std::optional<SignatureBytes>& previous);

// Removes folder/name and its signature file, the manifest first.
void RemoveManifest(const std::string& folder, const std::string& name);

// The store objects that the manifests an output folder serves name, every
// channel's (files.xml and rollout.xml), with the store objects holding those
// manifests' texts. A manifest that cannot be read counts as naming nothing.
std::set<Sha256Digest> ServedObjects(const std::string& outDir);
