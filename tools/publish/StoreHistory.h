#pragma once
// Which objects of the store a player may still ask for, and so which ones a
// publish may remove. publish keeps this record in OUT_DIR/.publish-versions,
// which the web server need not serve.
//
// Each channel (Channel.h; "" is the default one) has its own list of versions.
// A version is the set of store objects that one published manifest names. It
// is current until a publish of the same channel whose manifest names another
// set replaces it, and retired at that publish's time; a manifest naming the
// same objects (signed anew, flags changed) stays the same version. A version
// protects its objects, and the store object holding its manifest's text,
// while it is one of the last `keepVersions` of its channel (the current one
// counted), fewer than `grace` seconds have passed since it was retired, or a
// manifest still served names all of its objects. An object that no protecting
// version names may be removed; a version that protects nothing leaves the
// record. A rollback marks the version it takes back as withdrawn, so that a
// later rollback does not choose it again. A retired version that a served
// manifest still names (the previous version during a staged rollout) has its
// retirement moved to each publish that finds it served, so its grace period
// counts from the publish that stops serving it.
//
// The record may know less than happened (its file lost or damaged, a publish
// stopped between the manifest and the record, objects left by a publish that
// failed). Then it errs towards keeping: the manifest found in the folder
// becomes the current version when the record names another one, which is
// retired now; objects in the store that no recorded version names join the
// current version. A version the record missed only makes older versions count
// as newer than they are, and a retirement noticed late counts from later: both
// keep objects longer, never shorter.
//
// The file: "publish-versions 2", then the default channel's versions, then
// "channel NAME" before each other channel's. A version is the line
// "version MANIFEST RETIRED" (followed by " withdrawn" for one taken back),
// then one object a line. Records written before channels existed
// ("publish-versions 1", no channel lines) read as the default channel's.
#include "trust/DigestTypes.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

inline constexpr const char* StoreHistoryName = ".publish-versions";

struct StoreVersion {
    std::string manifest;            // SHA-256 (hex) of the manifest's text, its store name; empty: not known
    int64_t retired = 0;             // seconds since the epoch; 0: the current version
    std::set<Sha256Digest> objects;
    bool withdrawn = false;          // taken back by a rollback
};

class StoreHistory {
public:
    // False, and an empty history, when the file is missing or not one of ours.
    bool Load(const std::string& path);
    std::string Text() const;

    // The current version of a channel, when there is one.
    const StoreVersion* Current(const std::string& channel) const;
    // The channels the record knows ("" the default one).
    std::vector<std::string> ChannelNames() const;
    // A channel's versions, newest first.
    const std::vector<StoreVersion>& Versions(const std::string& channel) const;

    // The manifest whose text has the SHA-256 `manifest` and which names
    // `objects` is the channel's current version from `now` on.
    void MakeCurrent(const std::string& channel, const std::string& manifest, const std::set<Sha256Digest>& objects,
                     int64_t now);
    // Marks the channel's current version as taken back, with every earlier
    // record of the same objects: a version brought back by a rollback is
    // recorded again, and taking it back withdraws it under both records.
    void WithdrawCurrent(const std::string& channel);
    // Versions of any channel that a served manifest still names (`live`, as
    // served before a change) count as retired from `now` at the earliest:
    // their grace period starts when the last manifest naming them goes, not
    // when a newer version (a staged rollout, say) was first published.
    void StillServed(const std::set<Sha256Digest>& live, int64_t now);
    // Objects present in the store that no version of any channel names join
    // the channel's current one.
    void Adopt(const std::string& channel, const std::set<Sha256Digest>& present);
    // Drops the channel's versions that protect nothing any more (those of the
    // other channels stay as they are); returns every object, of any channel,
    // that stays protected. `live`: the objects of the manifests still served.
    std::set<Sha256Digest> Prune(const std::string& channel, int keepVersions, int64_t grace, int64_t now,
                                 const std::set<Sha256Digest>& live);

private:
    std::map<std::string, std::vector<StoreVersion>> channels_; // each newest first
};
