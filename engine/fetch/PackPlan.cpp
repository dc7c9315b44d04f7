#include "fetch/PackPlan.h"

#include <algorithm>

PackRequest PlanRequest(const FileList& files, size_t first, const PackList& packs, size_t rangesMost)
{
    PackRequest r;
    r.first = first;
    r.end = first + 1;
    const File& start = files[first];
    if (!start.packed || start.packed->pack >= packs.size())
        return r;
    const uint32_t pack = start.packed->pack;
    const auto packSize = static_cast<uint64_t>(packs[pack].size);
    const auto from = static_cast<uint64_t>(start.packed->offset);
    std::vector<std::pair<uint64_t, uint64_t>> ranges{{from, from + static_cast<uint64_t>(start.size)}};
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
        const uint64_t to = ranges.back().second;
        if (at < to || needed + static_cast<uint64_t>(f.size) > PackRequestBytesMost)
            break;
        if (at - to <= PackGapBytes)
            ranges.back().second = at + static_cast<uint64_t>(f.size);
        else if (ranges.size() < std::max<size_t>(rangesMost, 1))
            ranges.emplace_back(at, at + static_cast<uint64_t>(f.size));
        else
            break;
        needed += static_cast<uint64_t>(f.size);
        end = i + 1;
    }
    // Most of the pack: the rest costs less than a cache's miss on a range would.
    const bool most = packSize - needed <= packSize / 8 && packSize <= PackRequestBytesMost;
    if (rangesMost == 0 && !most)
        return r;
    r.pack = pack;
    r.end = end;
    r.whole = most;
    r.from = most ? 0 : ranges.front().first;
    r.to = most ? packSize : ranges.back().second;
    if (!most)
        r.ranges = std::move(ranges);
    else
        r.ranges = {{0, packSize}};
    return r;
}
