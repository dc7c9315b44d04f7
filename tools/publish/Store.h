#pragma once
// The content-addressed store: every object a manifest names (full objects,
// patches, the launcher's own) also lies in OUT_DIR/store/ under the SHA-256 of
// its bytes, "store/ab/ab12...(64 hexadecimal digits)", where a launcher whose
// manifest names the store fetches it with a plain GET from any static host.
//
// Invariants:
// - A name in the store is the SHA-256 of the bytes under it, and those bytes
//   never change: a name already present is left alone, so a cache may keep an
//   object for as long as it likes.
// - A name appears complete and on disk. It is a hard link to the file of the
//   path-named object (or patch), flushed before it is linked; publish replaces
//   path-named objects only by renaming a new file over them, never by writing
//   into them, so the store's name keeps the old bytes when the path's object
//   changes. Where the file system refuses the link (no hard links, another
//   mount, too many links) the object is copied under a temporary name, flushed
//   and renamed. The folders that got new names are flushed by Sync(), which
//   publish calls before the manifest that names them is written.
// - Only names of the store's own form are ever removed (RemoveFromStore);
//   anything else in store/ is left alone.
#include "trust/DigestTypes.h"

#include <cstdint>
#include <set>
#include <string>
#include <utility>

// The store's folder relative to OUT_DIR and to the manifest's address, as the
// manifest's "store" attribute names it.
inline constexpr const char* StoreFolder = "store/";

std::string StoreObjectPath(const std::string& outDir, const Sha256Digest& object);

// An object is usable as it stands when it is a regular file of the size the
// manifest gives.
bool ObjectIntact(const std::string& path, int64_t size);

// Whether the store holds `object` as a regular file of `size` bytes.
bool InStore(const std::string& outDir, const Sha256Digest& object, int64_t size);

// Adds objects to the store of one output folder.
class StoreWriter {
public:
    explicit StoreWriter(std::string outDir) : outDir_(std::move(outDir)) {}

    // Puts the complete file at `path` (`size` bytes) into the store as
    // `object` unless a file of that name and size is already there. True when
    // it added the object. Throws std::runtime_error when it cannot, or when
    // something other than a file holds the name.
    bool Add(const std::string& path, const Sha256Digest& object, int64_t size);
    // Puts `bytes` into the store under their SHA-256 (a manifest's text, kept
    // for a later rollback) unless they are there already; returns the name.
    Sha256Digest AddBytes(const std::string& bytes);
    // Flushes every folder that got a new name (and the parents of new folders).
    void Sync();

    size_t Linked() const { return linked_; }
    size_t Copied() const { return copied_; }

private:
    void MakeFolder(const std::string& folder, const std::string& parent);

    std::string outDir_;
    std::set<std::string> touched_;
    size_t linked_ = 0;
    size_t copied_ = 0;
};

// A copy of the store's `object` (a hard link where the file system allows)
// under a hidden temporary name beside `finalPath`, renamed over it by Commit:
// how a path-named object is put back from the store. Uncommitted, the
// temporary goes with this.
class PlacedObject {
public:
    PlacedObject(const std::string& storePath, std::string finalPath);
    ~PlacedObject();
    PlacedObject(PlacedObject&& other) noexcept;
    PlacedObject& operator=(PlacedObject&&) = delete;
    PlacedObject(const PlacedObject&) = delete;
    PlacedObject& operator=(const PlacedObject&) = delete;
    void Commit();

private:
    std::string temp_;
    std::string final_;
};

// True when both paths name the same file (one a hard link of the other).
bool SameFile(const std::string& a, const std::string& b);

// Every object the store holds: the names of its own form.
std::set<Sha256Digest> ListStore(const std::string& outDir);

// Removes one object, and its folder once that is empty. True when removed.
bool RemoveFromStore(const std::string& outDir, const Sha256Digest& object);
