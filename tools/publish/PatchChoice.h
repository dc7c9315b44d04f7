#pragma once
// The patch a changed file gets from one of its earlier versions: both kinds are
// made (Patch.h), each on a thread of its own and within its share of the
// memory ceiling, the smaller is kept, and none when neither stays under the
// limit (the full object then serves as well, for one request less).
#include "MemoryBudget.h"
#include "patch/Patch.h"

#include <cstddef>
#include <cstdint>
#include <string>

struct PatchChoice {
    std::string bytes; // the patch kept; empty: none pays
    PatchKind kind = PatchKind::ZstdFrom;
    uint64_t zstdBytes = 0;   // each kind's size; 0: not made, or not under the limit
    uint64_t suffixBytes = 0;
    // The suffix diff was not tried: its suffix array would not fit under the
    // memory ceiling (or the base is beyond what the kind indexes).
    bool suffixSkipped = false;
};

// Memory that making the zstd kind takes: the result's window and the matcher's tables.
uint64_t ZstdPatchMemory(uint64_t resultSize);

// The kinds a publish makes (an operator whose players mostly run launchers from
// before the suffix diff may keep to the zstd kind, which those apply).
struct PatchKinds {
    bool zstd = true;
    bool suffix = true;
};

// When a patch pays, which decides whether one is made and kept. A patch in a
// pack costs no request, only its element in the manifest (about 200 bytes, 300
// signed), which every player fetches on every run while the entry stays: it is
// offered when it saves a few times that, and a sixty-fourth of the object (a
// "patch" that is little more than the new content stored again, as between
// unrelated versions, is not worth its element and its applying). A patch that
// travels alone (no packs) costs a request of its own: then it must save half
// the object and 32 KiB, and files under 64 KiB are not worth trying.
struct PatchThresholds {
    uint64_t minSize = 0;   // of the file's content
    uint64_t minSaving = 0; // against the full object
    uint64_t share = 2;     // and at least 1/share of the full object
    // The size a patch of an entry whose object is `objectBytes` must stay
    // under; 0 when none can pay.
    uint64_t Limit(uint64_t objectBytes) const;
};
PatchThresholds DefaultPatchThresholds(bool inPacks);

PatchChoice ChoosePatch(const unsigned char* base, size_t baseSize, const Digest& baseMd5, const unsigned char* result,
                        size_t resultSize, uint64_t limit, int level, MemoryBudget& budget, PatchKinds kinds = {});
