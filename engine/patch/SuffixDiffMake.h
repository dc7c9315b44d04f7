#pragma once
// Making suffix-diff patches (SuffixDiff.h): the publisher's side, kept out of
// the launcher (it alone needs libdivsufsort).
//
// The base's suffix array finds, for each place in the result, the longest run
// of the base it starts with. Runs whose bytes mostly agree with the base under
// the current alignment are stretched into "add" ranges, which also cover the
// few bytes that differ (a changed address inside moved code), so the diff
// stream is nearly all zeros; what matches nothing becomes "extra" bytes.
#include "patch/Patch.h"

#include <cstddef>
#include <cstdint>

// Largest base the suffix array can index (32-bit positions).
inline constexpr uint64_t MaxSuffixDiffBase = (uint64_t{1} << 31) - 1;

// Memory the making takes for a base and result of these sizes, beyond the two
// files' mappings: the suffix array (4 bytes a base byte), the streams before
// they are compressed (about the result's size) and the compressor.
uint64_t SuffixDiffMemory(uint64_t baseSize, uint64_t resultSize);

bool SuffixDiffPossible(uint64_t baseSize, uint64_t resultSize);

// Writes the patch (header and body) into `sink`. Returns false when the sink
// stopped it. Throws PatchError when the sizes are beyond the kind or memory or
// the compressor fails.
bool MakeSuffixDiff(const unsigned char* base, size_t baseSize, const Digest& baseMd5, const unsigned char* result,
                    size_t resultSize, const PatchSink& sink, int level = DefaultPatchLevel);
