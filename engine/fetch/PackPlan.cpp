#include "fetch/PackPlan.h"

PackRequest PlanRequest(const FileList& files, size_t first, const PackList& packs, bool ranges)
{
    PackRequest r;
    r.first = first;
    r.end = first + 1;
    const File& start = files[first];
    if (!start.packed || start.packed->pack >= packs.size())
        return r;
    const uint32_t pack = start.packed->pack;
    const auto packSize = static_cast<uint64_t>(packs[pack].size);
    uint64_t from = static_cast<uint64_t>(start.packed->offset);
    uint64_t to = from + static_cast<uint64_t>(start.size);
    uint64_t needed = static_cast<uint64_t>(start.size);
    size_t end = first + 1;
    // Entries placed by a patch (size 0) ride along: the unpacking steps over them.
    for (size_t i = end; i + 1 < files.size(); ++i) {
        const File& f = files[i];
        if (f.size == 0)
            continue;
        if (!f.packed || f.packed->pack != pack)
            break;
        const auto at = static_cast<uint64_t>(f.packed->offset);
        if (at < to || at - to > PackGapBytes)
            break;
        to = at + static_cast<uint64_t>(f.size);
        needed += static_cast<uint64_t>(f.size);
        end = i + 1;
    }
    // Most of the pack: the rest costs less than a cache's miss on a range would.
    const bool most = packSize - needed <= packSize / 8;
    if (!ranges && !most)
        return r;
    r.pack = pack;
    r.end = end;
    r.whole = most;
    r.from = most ? 0 : from;
    r.to = most ? packSize : to;
    return r;
}
