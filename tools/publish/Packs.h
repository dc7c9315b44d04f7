#pragma once
// Packs: the objects a publish adds to the store also travel together, back to
// back in store objects of a few megabytes, so that an install asks for a pack
// where it would ask for hundreds of objects. Over HTTP/1.1 each request costs
// a round trip on its connection, and a CDN counts (and bills) requests.
//
// - A pack holds the objects of entries, in the manifest's order, whose object
//   changed since the previous manifest or that no pack still in the store
//   holds: on the first publish with packs every object, later only the new
//   ones. An entry whose object stayed keeps its place in an older pack. A
//   content under two paths is in a pack twice: a launcher takes its entries
//   in the manifest's order, and a pack front to back.
// - The patches new in a version go into its packs too, packs of their own
//   after those of its entries' objects (an install never asks for them, an
//   update takes them together), the first patch of every entry before the
//   second ones: with them in packs a patch costs no request of its own, so
//   that small files are worth patching. A patch of an entry whose object
//   stayed keeps its place like the entry.
// - Only objects a launcher fetches many at a time go into packs: those of at
//   most PackedObjectMost bytes (larger ones travel alone, resumably).
// - A pack is closed once the next object would take it past its target size,
//   8 MiB: over a link of 50 Mbit/s a round trip of 40 ms is 3% of one pack's
//   transfer (under 1% with four of them sharing the link), a fresh install
//   asks about 120 times per GB, and a cut pack is resumed by range or its
//   objects fetched one by one, so a fault never costs more than a few seconds.
// - Packs are store objects like the others: named by their SHA-256, named by
//   the manifest (its "packs" list, so the signature covers them), kept and
//   removed by the same rules. The per-file objects stay: patches, repairs of
//   single files and launchers from before packs use them.
#include "PublishedManifest.h"
#include "manifest/File.h"

#include <cstdint>
#include <string>

// The launcher's LargeFileSize: a larger object travels alone.
inline constexpr int64_t PackedObjectMost = 9'437'184;

struct PackedManifest {
    FileSet entries; // with their places
    PackList packs;  // the ones the entries name, older ones first
    size_t packsAdded = 0;
    uint64_t packBytesAdded = 0;
};

// Places the entries' objects and their patches in packs: the old manifest's
// places where its entry of the same path names the same object (the same
// patch object) and its pack is still in the store (when `reuseOld`; a signed
// publish does not take packs an unknown key named), new packs of about
// `target` bytes written into the store for the rest, flushed before it
// returns. Every object the entries name must be in the store already.
PackedManifest PackObjects(const FileSet& entries, const OldManifest& old, bool reuseOld, const std::string& outDir,
                           int64_t target);
