#include "PatchChoice.h"

#include "patch/SuffixDiffMake.h"

#include <algorithm>
#include <exception>
#include <thread>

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

uint64_t PatchThresholds::Limit(uint64_t objectBytes) const
{
    const uint64_t saving = std::max(minSaving, objectBytes / std::max<uint64_t>(share, 1));
    return objectBytes > saving ? objectBytes - saving : 0;
}

PatchThresholds DefaultPatchThresholds(bool inPacks)
{
    if (inPacks) return {4 << 10, 1 << 10, 64};
    return {64 << 10, 32 << 10, 2};
}

uint64_t ZstdPatchMemory(uint64_t resultSize)
{
    // Long-distance matching's table and a high level's chains: a few hundred MiB.
    return resultSize + (uint64_t{320} << 20);
}

namespace {

// The suffix diff, when its memory fits; empty when it was not made or does not pay.
std::string SuffixPatch(const unsigned char* base, size_t baseSize, const Digest& baseMd5, const unsigned char* result,
                        size_t resultSize, uint64_t limit, int level, MemoryBudget& budget, bool& skipped)
{
    std::string patch;
    if (!SuffixDiffPossible(baseSize, resultSize)) {
        skipped = true;
        return patch;
    }
    const MemoryBudget::Share share(budget, SuffixDiffMemory(baseSize, resultSize));
    if (!share.Held()) {
        skipped = true;
        return patch;
    }
    try {
        if (!MakeSuffixDiff(base, baseSize, baseMd5, result, resultSize, Under(patch, limit), level)) patch.clear();
    } catch (const std::exception&) {
        patch.clear(); // the zstd kind stands alone
    }
    return patch;
}

} // namespace

// The two kinds are made side by side, so that one large file does not keep a
// single core busy while the others have run out of files.
PatchChoice ChoosePatch(const unsigned char* base, size_t baseSize, const Digest& baseMd5, const unsigned char* result,
                        size_t resultSize, uint64_t limit, int level, MemoryBudget& budget, PatchKinds kinds)
{
    PatchChoice choice;
    std::string zstd;
    std::exception_ptr zstdFailed;
    std::thread zstdMaker;
    if (kinds.zstd && PatchPossible(baseSize, resultSize))
        zstdMaker = std::thread([&] {
            try {
                // Never refused for memory: above the ceiling it takes all of it, alone.
                const MemoryBudget::Share share(budget, std::min(ZstdPatchMemory(resultSize), budget.Ceiling()));
                if (!MakePatch(base, baseSize, baseMd5, result, resultSize, Under(zstd, limit), level)) zstd.clear();
            } catch (...) {
                zstd.clear();
                zstdFailed = std::current_exception();
            }
        });
    std::string suffix;
    if (kinds.suffix)
        suffix = SuffixPatch(base, baseSize, baseMd5, result, resultSize, limit, level, budget, choice.suffixSkipped);
    if (zstdMaker.joinable()) zstdMaker.join();
    // The zstd kind's failure counts only where no suffix diff stands in.
    if (zstdFailed && suffix.empty()) std::rethrow_exception(zstdFailed);
    choice.zstdBytes = zstd.size();
    choice.suffixBytes = suffix.size();
    if (!suffix.empty() && (zstd.empty() || suffix.size() < zstd.size())) {
        choice.bytes = std::move(suffix);
        choice.kind = PatchKind::SuffixDiff;
    } else {
        choice.bytes = std::move(zstd);
    }
    return choice;
}
