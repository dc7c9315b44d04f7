#pragma once
// Whether what a run is about to write fits on the game folder's volume, told
// before the first object is requested, so that a disk too small stops the run
// with nothing changed instead of filling up half way.
//
// What a run takes at its fullest moment: every entry is unpacked into a
// temporary beside its target and renamed over it only once it is whole, so
// while it is written the old file and the new one both exist. The finisher
// renames a transfer's entries while the transfer goes on and has renamed them
// all when it ends, so the temporaries of one transfer (a batch, or a large entry
// with its kept compressed bytes) may exist together, never those of two. Files
// that shrink free their room only when they are replaced, which may come late,
// so no room they give back is counted on.
#include "manifest/File.h"

#include <cstdint>
#include <string>
#include <vector>

// One file a run will write.
struct PlannedWrite {
    uint64_t newBytes = 0;  // its new content
    uint64_t oldBytes = 0;  // what lies at its target now (0: nothing)
    uint64_t keptBytes = 0; // compressed bytes kept beside it while it arrives (large entries)
    size_t transfer = 0;    // the transfer it arrives with: those of one transfer coexist
};

// The most room the writes take at one moment beyond what the volume holds now,
// each file counted in whole blocks of `blockBytes`.
uint64_t PeakSpaceNeeded(const std::vector<PlannedWrite>& writes, uint64_t blockBytes);

// The writes of a fetch list (in fetch order, end marker included), grouped into
// transfers as the fetch sends them; `target` names where each entry is written.
// An entry whose manifest gives no unpacked length counts its compressed size,
// the least it can take.
std::vector<PlannedWrite> PlanWrites(const FileList& files, std::string (*target)(const File&));

// "1.4 GB", "312 MB", "0.4 MB": decimal units, as the progress texts have them.
std::u16string SpaceAmountText(uint64_t bytes);
// "Not enough disk space: the update needs 1.4 GB, 312 MB are free on <folder>."
std::u16string NotEnoughSpaceText(uint64_t needed, uint64_t freeBytes, const std::string& folder);
