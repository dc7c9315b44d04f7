#pragma once
// Publishing a game folder: the manifest "files.xml" and one bzip2 object per file
// (its relative path followed by ".bz2") in the output folder, updated in place;
// and, unless PublishOptions::store is off, the same objects in the
// content-addressed store (Store.h), which the manifest names.
//
// Order of writing, chosen for players who download while a publish runs: the
// store's new objects are put in place, each flushed to disk with its folder;
// then all new path-named objects, written under temporary names, are renamed
// into place together; then the manifest is replaced; only then are the objects
// of removed files deleted, and the store's objects that no version still
// protects (StoreHistory.h). So a manifest never names an object that is not
// there yet, and a player holding one of the last few manifests finds every
// object it names in the store, whatever became of the path-named ones. Nothing
// is written when the game folder holds anything that cannot be published.
//
// A file that changed gets patches from its earlier versions to the new content
// (Patch.h): from the version the previous manifest named, whose object is still
// in place, and from the bases of that manifest's patches for it, whose objects
// publish keeps beside the patches as "<base md5>.base". A patch is offered only
// where it pays (PatchThresholds in PatchChoice.h); the kept versions of a file are
// the bases of the patches its entry offers, and the rest go once the manifest no
// longer names them.
//
// A signed publish also gives every entry its SHA-256, the root a serial and an
// expiry, and writes "files.xml.sig" beside the manifest. The signature file is
// renamed into place before the manifest and holds the new manifest's signature
// followed by the previous one's: a player who fetched the old manifest just
// before the switch still finds its signature, and one who fetched the new
// manifest finds the new signature already there. (A player whose two requests
// straddle two further publishes is refused once and succeeds on the next run.)
#include "PatchChoice.h"
#include "patch/Patch.h"
#include "trust/Signature.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

struct PublishOptions {
    std::string gameDir;
    std::string outDir;
    std::string selfFile;                 // empty: no self entry
    std::vector<std::string> critical;    // glob patterns (Pattern.h)
    std::vector<std::string> once;
    unsigned jobs = 0;                    // 0: one per processor
    bool useStatCache = true;
    std::optional<KeyPair> signingKey;    // set: a signed publish
    bool dropSigning = false;             // an unsigned publish may replace a signed one
    int expiresDays = 30;
    // Patches from the last keepPatches versions of each changed file, where
    // they pay (PatchThresholds); 0: none. A file of at least patchMinSize
    // bytes gets them, and a patch pays when it saves at least patchMinSaving
    // bytes (and, without packs, is under half the full object). Unset: as
    // DefaultPatchThresholds says for the way patches travel.
    int keepPatches = 3;
    std::optional<uint64_t> patchMinSize;
    std::optional<uint64_t> patchMinSaving;
    int patchLevel = DefaultPatchLevel;
    // Ceiling on the memory patch making takes on all threads together; 0: half
    // the machine's memory. A base whose suffix array does not fit under it gets
    // only the zstd kind.
    uint64_t patchMemory = 0;
    PatchKinds patchKinds;
    // The content-addressed store beside the path-named objects (Store.h), and
    // how long its objects outlive the manifests that name them (StoreHistory.h).
    bool store = true;
    // Packs of the new objects beside them in the store (Packs.h), and the
    // size at which one is closed (PackTargetBytes; tests make it small).
    bool packs = true;
    int64_t packBytes = int64_t{8} << 20;
    int keepVersions = 3;
    int64_t gracePeriod = 86400;          // seconds
    // The channel to publish (Channel.h); empty: the default one. A channel
    // needs the store: it writes no path-named objects.
    std::string channel;
    std::optional<std::string> channelDescription; // unset: kept from the list
    // Set: a staged rollout (0 to 100 percent of installations) of the new
    // version, in the channel's rollout.xml; files.xml keeps serving the
    // version that reached everyone (see Release.h).
    std::optional<int> rollout;
    // Seconds since the epoch for the new time stamp; 0: the clock. For tests.
    double now = 0;
};

struct PublishProgress {
    uint64_t doneBytes = 0;
    uint64_t totalBytes = 0;
    size_t doneFiles = 0;
    size_t totalFiles = 0;
};

// What patch making decided for one changed file and one of its earlier versions.
struct PatchNote {
    std::string path;
    Digest base{};
    uint64_t objectBytes = 0;  // the full object
    int kind = 0;              // of the patch offered; 0: none pays
    uint64_t patchBytes = 0;
    uint64_t zstdBytes = 0;    // each kind's size as made; 0: not made or not paying
    uint64_t suffixBytes = 0;
    bool suffixSkipped = false; // its suffix array would not fit under the memory ceiling
    bool reused = false;        // taken from an earlier publish
};

struct PublishSummary {
    size_t files = 0;
    uint64_t contentBytes = 0;  // of all published files
    uint64_t objectBytes = 0;   // of all their objects
    size_t written = 0;         // objects written by this publish (new, changed or repaired)
    uint64_t writtenContentBytes = 0;
    size_t removed = 0;         // objects of files that are gone
    size_t patchesWritten = 0;
    uint64_t patchBytesWritten = 0;
    std::vector<PatchNote> patchNotes;
    bool self = false;          // the manifest has a self entry
    bool selfWritten = false;   // its object was written by this publish
    bool manifestChanged = false;
    size_t storeAdded = 0;      // objects this publish put into the store
    size_t storeLinked = 0;     // of those, hard links to the path-named object
    size_t storeCopied = 0;     // and copies, where the file system has no hard links
    size_t storeRemoved = 0;    // objects no version protects any more
    size_t packsAdded = 0;      // packs this publish wrote (counted in storeAdded too)
    uint64_t packBytesAdded = 0;
    double timestamp = 0;       // this publish's time stamp, when it wrote an object
    uint64_t serial = 0;        // of a signed manifest
    std::string expires;        // of a signed manifest
    double seconds = 0;
};

// The publish was refused or failed; `problems` lists every reason. The exit
// status: 2 for a request that cannot be done as asked (wrong usage), 1 otherwise.
class PublishError : public std::runtime_error {
public:
    explicit PublishError(std::vector<std::string> problems, int exitStatus = 1);
    std::vector<std::string> problems;
    int exitStatus = 1;
};

using ProgressCallback = void (*)(void* context, const PublishProgress& progress);

PublishSummary Publish(const PublishOptions& options, ProgressCallback progress = nullptr, void* context = nullptr);

// Name of the digest cache kept in the output folder.
inline constexpr const char* StatCacheName = ".publish-cache";
// The signature of "files.xml", beside it.
inline constexpr const char* SignatureFileName = "files.xml.sig";
