#pragma once
// The addresses a run fetches from: the base address first, then the mirrors,
// each a copy of the same published folder. The manifest comes from the first
// that answers (its "origin"); an object that fails from one address is fetched
// from the next. An address that refused a connection, or whose name did not
// resolve, is not asked again in that run, so a dead address costs one connect
// attempt, not one per object.
//
// When the manifest names a content-addressed store, objects are fetched from it
// by their SHA-256 ("<address><store><2 hex digits>/<64 hex digits>"); otherwise
// by path ("<address><path>.bz2") and in batches from "download.php".
#include "manifest/File.h"

#include <cstddef>
#include <string>
#include <vector>

class ServerAddresses {
public:
    ServerAddresses() = default;
    // Each address ends with "/" (UTF-8).
    explicit ServerAddresses(std::vector<std::string> addresses);

    size_t Count() const { return addresses_.size(); }
    const std::string& At(size_t i) const { return addresses_[i]; }
    bool Live(size_t i) const { return i < live_.size() && live_[i]; }
    // The first live address at or after `from`; Count() when none is left.
    size_t NextLive(size_t from) const;
    // The first live address, where objects fetched from one address only are
    // asked (patches, the launcher's own); the origin when none is left.
    size_t First() const { return NextLive(0) < Count() ? NextLive(0) : origin; }
    // The address refused a connection (or does not resolve): not asked again.
    void MarkUnreachable(size_t i);

    // Where the manifest came from: signatures come from the same address.
    size_t origin = 0;
    const std::string& Origin() const { return addresses_[origin]; }

    // The manifest's store folder ("store/"); empty when it names none.
    std::string store;
    // The manifest's packs, in that store (PackPlan.h).
    PackList packs;
    // Whether the entry's object is fetched from the store.
    bool FromStore(const File& entry) const { return !store.empty() && entry.object.has_value(); }
    bool FromStore(const PatchRef& patch) const { return !store.empty() && patch.object.has_value(); }
    // The entry's object at address i: from the store, or by its path.
    std::string ObjectAt(size_t i, const File& entry) const;
    // A store object at address i.
    std::string StoreObjectAt(size_t i, const Sha256Digest& object) const;

private:
    std::vector<std::string> addresses_;
    std::vector<bool> live_;
};

// The address could not be reached at all: no connection, a name that does not
// resolve, or the connect time-out. One that answered (an error status, a cut
// answer) is reachable.
bool AddressUnreachable(void* handle, int result);

// "ab/ab12...": a store object's place below the store folder.
std::string StoreObjectPath(const Sha256Digest& object);
