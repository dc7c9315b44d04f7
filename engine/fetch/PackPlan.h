#pragma once
// Which requests bring the store's small objects: where the manifest places
// objects in packs (store objects that hold many, back to back), a run of
// entries of the work list whose objects follow one another in one pack comes
// with one request, the whole pack when the run takes most of it (a cache then
// holds the pack as it is), else the range of bytes it spans. Objects of other
// entries come one request each.
//
// A run crosses the bytes of objects it does not need when they are few: a
// round trip costs more than those bytes on any link this is made for. Farther
// apart, the objects of one pack still share a request where the server answers
// several ranges at once (multipart/byteranges), up to PackRangesMost. The
// list's order decides, not the pack's: the unpacking takes entries in list
// order, so a pack whose objects the list splits (critical entries first) is
// asked in several ranges.
#include "manifest/File.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

// What a run of objects may skip between two it needs.
constexpr uint64_t PackGapBytes = 64 * 1024;
// Ranges in one request: servers refuse many more (Apache's MaxRanges is 200),
// and a cut answer costs its ranges again.
constexpr size_t PackRangesMost = 16;
// The objects' bytes one request brings at most: they wait in memory for the
// unpacking, and a manifest may name packs of any size. publish makes packs of
// about half this.
constexpr uint64_t PackRequestBytesMost = 16ull << 20;

struct PackRequest {
    size_t first = 0;               // the list entries [first, end) it brings
    size_t end = 0;
    std::optional<uint32_t> pack;   // none: the object of `first` alone
    uint64_t from = 0;              // the pack's bytes [from, to) it asks for
    uint64_t to = 0;
    bool whole = false;             // the whole pack, without a range
    // The ranges within [from, to), in order, apart by more than PackGapBytes.
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
};

// The request for the entries from `first` on (`first` has an object to fetch;
// the list ends with its end marker), with at most `rangesMost` ranges. With 0
// (the server answers a range with the whole pack) a run takes its pack whole
// when it needs most of it, and its objects one by one otherwise.
PackRequest PlanRequest(const FileList& files, size_t first, const PackList& packs, size_t rangesMost);
