#pragma once
// Release management on top of publish: channels, staged rollouts, rollback.
//
// Channels (Channel.h): `publish --channel NAME` writes only the channel's
// manifest (OUT_DIR/channels/NAME/files.xml, .sig when signed) and store
// objects; OUT_DIR/channels.xml lists the channels (ChannelList.h), replaced
// after the channel's manifest.
//
// A staged rollout (`--rollout PERCENT`) writes the new version as the channel's
// rollout.xml and files.xml again as the version that reached everyone (its
// entries as they were), with the new serial and the root attributes
// rollout="PERCENT" rollout-manifest="rollout.xml". A launcher that knows
// rollouts takes rollout.xml when its installation's number (0 to 9999) is below
// PERCENT * 100; older ones ignore the attributes. New objects go only into the
// store, so the default channel's path-named objects stay those files.xml names.
// A publish without --rollout reaches everyone: files.xml becomes the new
// version, the path-named objects follow it (put back from the store where the
// rollout left them behind), and rollout.xml goes once files.xml is in place.
//
// Every manifest publish writes is also kept in the store under the SHA-256 of
// its text, which .publish-versions records per channel (StoreHistory.h): that
// is how a rollback finds the version before the current one.
#include "trust/Signature.h"

#include <cstdint>
#include <optional>
#include <string>

struct RollbackOptions {
    std::string outDir;
    std::string channel;                 // empty or "default": the default channel
    std::optional<KeyPair> signingKey;
    bool dropSigning = false;            // an unsigned rollback may replace a signed manifest
    int expiresDays = 30;
    double now = 0;                      // seconds since the epoch; 0: the clock. For tests.
};

struct RollbackSummary {
    bool endedRollout = false;   // a staged rollout was taken back; files.xml kept its entries
    size_t files = 0;            // entries of the restored version
    size_t restamped = 0;        // of those, given the rollback's time stamp
    size_t placed = 0;           // path-named objects and patches put back from the store
    uint64_t serial = 0;         // of a signed manifest
    std::string expires;
};

// Makes the version before the channel's current one current again, with a
// new serial: its entries as they were, except that every entry whose content
// differs from the version taken back (or that it lacked) gets the rollback's
// time stamp, newer than every earlier one, so that launchers choosing changed
// files by time stamp see it. During a staged rollout, ends it: files.xml
// already holds the version before, only its serial grows and rollout.xml goes.
// For the default channel the restored version's path-named objects are put
// back from the store before files.xml changes. Throws PublishError (exit
// status 2, the folder unchanged) when there is no version to go back to, the
// store no longer holds its objects, or the channel is signed and no key is
// given (RefuseUnsignedOverSigned).
RollbackSummary Rollback(const RollbackOptions& options);
