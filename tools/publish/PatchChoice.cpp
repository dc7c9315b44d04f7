#include "PatchChoice.h"

#include "patch/SuffixDiffMake.h"

#include <algorithm>

namespace {

// A sink that keeps the patch while it stays under `limit` bytes.
PatchSink Under(std::string& out, uint64_t limit)
{
    return [&out, limit](const unsigned char* d, size_t n) {
        if (out.size() + n >= limit) return false;
        out.append(reinterpret_cast<const char*>(d), n);
        return true;
    };
}

} // namespace

uint64_t ZstdPatchMemory(uint64_t resultSize)
{
    // Long-distance matching's table and a high level's chains: a few hundred MiB.
    return resultSize + (uint64_t{320} << 20);
}

PatchChoice ChoosePatch(const unsigned char* base, size_t baseSize, const Digest& baseMd5, const unsigned char* result,
                        size_t resultSize, uint64_t limit, int level, MemoryBudget& budget, PatchKinds kinds)
{
    PatchChoice choice;
    if (kinds.zstd && PatchPossible(baseSize, resultSize)) {
        // Never refused for memory: above the ceiling it takes all of it, alone.
        MemoryBudget::Share share(budget, std::min(ZstdPatchMemory(resultSize), budget.Ceiling()));
        std::string patch;
        if (MakePatch(base, baseSize, baseMd5, result, resultSize, Under(patch, limit), level)) {
            choice.zstdBytes = patch.size();
            choice.bytes = std::move(patch);
        }
    }
    if (!kinds.suffix) return choice;
    if (!SuffixDiffPossible(baseSize, resultSize)) {
        choice.suffixSkipped = true;
        return choice;
    }
    MemoryBudget::Share share(budget, SuffixDiffMemory(baseSize, resultSize));
    if (!share.Held()) {
        choice.suffixSkipped = true;
        return choice;
    }
    std::string patch;
    try {
        if (!MakeSuffixDiff(base, baseSize, baseMd5, result, resultSize, Under(patch, limit), level)) return choice;
    } catch (const std::exception&) {
        return choice; // the zstd kind stands alone
    }
    choice.suffixBytes = patch.size();
    if (choice.bytes.empty() || patch.size() < choice.bytes.size()) {
        choice.bytes = std::move(patch);
        choice.kind = PatchKind::SuffixDiff;
    }
    return choice;
}
