#pragma once
// Which objects of the store a player may still ask for, and so which ones a
// publish may remove. publish keeps this record in OUT_DIR/.publish-versions,
// which the web server need not serve.
//
// A version is the set of store objects that one published manifest names. It
// is current until a publish whose manifest names another set replaces it, and
// retired at that publish's time; a manifest naming the same objects (signed
// anew, flags changed) stays the same version. A version protects its objects
// while it is one of the last `keepVersions` (the current one counted) or fewer
// than `grace` seconds have passed since it was retired. An object that no
// protecting version names may be removed; a version that protects nothing
// leaves the record.
//
// The record may know less than happened (its file lost or damaged, a publish
// stopped between the manifest and the record, objects left by a publish that
// failed). Then it errs towards keeping: the manifest found in the folder
// becomes the current version when the record names another one, which is
// retired now; objects in the store that no recorded version names join the
// current version. A version the record missed only makes older versions count
// as newer than they are, and a retirement noticed late counts from later: both
// keep objects longer, never shorter.
#include "trust/DigestTypes.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

inline constexpr const char* StoreHistoryName = ".publish-versions";

struct StoreVersion {
    std::string manifest;            // SHA-256 (hex) of the manifest's text; empty: not known
    int64_t retired = 0;             // seconds since the epoch; 0: the current version
    std::set<Sha256Digest> objects;
};

class StoreHistory {
public:
    // False, and an empty history, when the file is missing or not one of ours.
    bool Load(const std::string& path);
    std::string Text() const;

    // The current version, when there is one.
    const StoreVersion* Current() const;
    const std::vector<StoreVersion>& Versions() const { return versions_; }

    // The manifest whose text has the SHA-256 `manifest` and which names
    // `objects` is current from `now` on.
    void MakeCurrent(const std::string& manifest, const std::set<Sha256Digest>& objects, int64_t now);
    // Objects present in the store that no version names join the current one.
    void Adopt(const std::set<Sha256Digest>& present);
    // Drops the versions that protect nothing any more; returns every object
    // that stays protected.
    std::set<Sha256Digest> Prune(int keepVersions, int64_t grace, int64_t now);

private:
    std::vector<StoreVersion> versions_; // newest first
};
