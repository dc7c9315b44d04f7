#pragma once
// One manifest entry, the ordered set the manifest is read into, the work list
// built from it, and the text helpers every part of the engine uses.
#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "trust/DigestTypes.h"

// Where an entry's object lies inside a pack: a store object that holds the
// objects one publish added, back to back, so that a few requests bring
// thousands of small files. `pack` counts in the manifest's pack list.
struct PackPlace {
    uint32_t pack = 0;
    int64_t offset = 0;
};

// A pack of the manifest's list: its name in the store and its size.
struct PackRef {
    Sha256Digest object{};
    int64_t size = 0;
};
using PackList = std::vector<PackRef>;

// A patch the manifest offers for an entry: it turns the version whose MD5 is
// `base` into the entry's content. Its object lies beside the entry's own
// (PatchObjectPath in Patch.h).
struct PatchRef {
    int kind = 1;        // PatchKind (Patch.h): how the patch's body is made
    Digest base{};
    int64_t size = 0;    // of the patch object
    Digest hash{};       // MD5 of the patch object
    bool hasSha256 = false;
    Sha256Digest sha256{}; // of the patch object, in signed manifests
    // SHA-256 of the patch object's bytes: its name in the content-addressed store.
    std::optional<Sha256Digest> object;
    // Where the same bytes lie in one of the manifest's packs, when they do: a
    // patch then costs no request of its own.
    std::optional<PackPlace> packed;
};

// The largest object a manifest may name: far beyond any game file, far below
// what the sums of sizes and the file offsets of a run can hold.
constexpr int64_t LargestObjectSize = int64_t{1} << 40;
// Whether a manifest's size is one an object can have; a manifest with another is unusable.
constexpr bool ObjectSizeUsable(int64_t size) { return size > 0 && size <= LargestObjectSize; }

struct File {
    bool critical = false;
    bool once = false;
    std::u16string path;  // relative to the game folder, "\" separators as the manifest gives them
    Digest hash{};        // MD5 of the unpacked content
    int64_t size = 0;     // size of the compressed object; 0 marks "nothing to fetch"
    // Size of the unpacked content, when the manifest gives it ("length"): what
    // the file will take on disk. Manifests of older publishers leave it out (-1).
    int64_t length = -1;
    uint64_t timestamp = 0; // IEEE-754 double carried as its bit pattern
    // SHA-256 of the unpacked content, which signed manifests give beside the MD5.
    bool hasSha256 = false;
    Sha256Digest sha256{};
    // Newest base first. Launchers that know nothing of patches never see them.
    std::vector<PatchRef> patches;
    // SHA-256 of the compressed object's bytes: its name in the content-addressed
    // store, when the manifest names a store (ObjectAddress.h).
    std::optional<Sha256Digest> object;
    // Where the same bytes lie in one of the manifest's packs, when they do.
    std::optional<PackPlace> packed;
    // The MD5 of the local file, when the verification computed it and it differs
    // from `hash`: the fetch looks for a patch that starts from it.
    std::optional<Digest> localHash;
    // Against what the last complete run installed (install/InstallRecord.h):
    // the quick check trusts an entry that is the same as then, whatever its
    // time stamp, and compares the file's digest of one that is not (another
    // content under its path, or a path that run did not install).
    enum class SinceRecord : uint8_t { Unknown, Same, Changed };
    SinceRecord sinceRecord = SinceRecord::Unknown;

    File() = default; // the empty record: also the end marker of a work list
    // Reads the digest by the entry rule of ParseHash (throws on a bad digest).
    File(bool critical, bool once, std::u16string path, const std::u16string& hashText, int64_t size,
         uint64_t timestamp);

    double TimestampValue() const;
};

// Paths compare as the file system of Windows compares names, without regard to
// letter case (NameCase.h): a folder there holds one file for both.
struct FilePathLess {
    bool operator()(const File& a, const File& b) const;
};

using FileSet = std::set<File, FilePathLess>;
using FileList = std::vector<File>;

enum class HashRule { Self, Entry };

// Throws std::runtime_error("Invalid hash: " + text) when the text breaks its rule.
Digest ParseHash(const std::u16string& text, HashRule rule);

// Manifest text conversions with their limits, which can lose text (the lossless
// ones are Utf8ToUtf16 and Utf16ToUtf8 in Text.h): Utf8ToUtf16Truncated keeps at
// most 8191 UTF-16 units, Utf16ToUtf8Truncated at most 4095 bytes; both show the
// "Too long: " warning box when a value reaches its limit.
std::u16string Utf8ToUtf16Truncated(std::string_view utf8);
std::string Utf16ToUtf8Truncated(const std::u16string& utf16);

double BitsToDouble(uint64_t bits);
uint64_t DoubleToBits(double value);
