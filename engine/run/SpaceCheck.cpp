#include "run/SpaceCheck.h"

#include "FileSystem.h"
#include "MessageBox.h"
#include "Platform.h"
#include "Text.h"
#include "VolumeSpace.h"
#include "fetch/BatchFetch.h"
#include "manifest/PathConfinement.h"
#include "run/DownloaderThread.h"
#include "run/EngineTexts.h"
#include "unpack/EntryFile.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>

namespace {

// Sizes come from the manifest: a sum that would wrap stays at the ceiling, which no volume holds.
constexpr uint64_t Ceiling = UINT64_MAX;

uint64_t Plus(uint64_t a, uint64_t b) { return a > Ceiling - b ? Ceiling : a + b; }

uint64_t InBlocks(uint64_t bytes, uint64_t block)
{
    return bytes > Ceiling - (block - 1) ? Ceiling : (bytes + block - 1) / block * block;
}

} // namespace

uint64_t PeakSpaceNeeded(const std::vector<PlannedWrite>& writes, uint64_t blockBytes)
{
    const uint64_t block = std::max<uint64_t>(blockBytes, 1);
    uint64_t growth = 0;
    std::map<size_t, uint64_t> coexisting;
    for (const PlannedWrite& w : writes) {
        const uint64_t now = InBlocks(w.oldBytes, block);
        const uint64_t next = InBlocks(w.newBytes, block);
        growth = Plus(growth, next > now ? next - now : 0);
        // Beyond its growth, while it is written, a file holds the smaller of its
        // two versions once more, and its kept bytes.
        uint64_t& together = coexisting[w.transfer];
        together = Plus(together, Plus(std::min(now, next), InBlocks(w.keptBytes, block)));
    }
    uint64_t worst = 0;
    for (const auto& [transfer, bytes] : coexisting)
        worst = std::max(worst, bytes);
    return Plus(growth, worst);
}

std::vector<PlannedWrite> PlanWrites(const FileList& files, std::string (*target)(const File&))
{
    std::vector<PlannedWrite> writes;
    size_t transfer = 0;
    uint32_t gathered = 0;
    for (const File& f : files) {
        if (f.path.empty() || f.size <= 0)
            continue;
        PlannedWrite w;
        w.newBytes = static_cast<uint64_t>(f.length >= 0 ? f.length : f.size);
        if (const std::optional<FileInfo> info = PathInfo(target(f)); info && info->kind == PathKind::File)
            w.oldBytes = info->size;
        if (f.size > LargeFileSize) {
            // Alone, with its compressed bytes kept beside it.
            w.keptBytes = static_cast<uint64_t>(f.size);
            w.transfer = transfer++;
        } else {
            // A batch closes once the sizes gathered in it pass BatchSize (the
            // name list's bounds only close it earlier, with fewer files together).
            w.transfer = transfer;
            gathered += static_cast<uint32_t>(static_cast<uint64_t>(f.size) & 0xffffffffu);
            if (gathered > BatchSize) {
                gathered = 0;
                ++transfer;
            }
        }
        writes.push_back(w);
    }
    return writes;
}

std::u16string SpaceAmountText(uint64_t bytes)
{
    char buf[32];
    const double b = static_cast<double>(bytes);
    if (bytes >= 1'000'000'000)
        std::snprintf(buf, sizeof buf, "%.1f GB", b * 1e-9);
    else if (bytes >= 10'000'000)
        std::snprintf(buf, sizeof buf, "%.0f MB", b * 1e-6);
    else
        std::snprintf(buf, sizeof buf, "%.1f MB", b * 1e-6);
    return Utf8ToUtf16(buf);
}

std::u16string NotEnoughSpaceText(uint64_t needed, uint64_t freeBytes, const std::string& folder)
{
    return u"Not enough disk space: the update needs " + SpaceAmountText(needed) + u", " +
           SpaceAmountText(freeBytes) + u" are free on " + Utf8ToUtf16(folder) + u".";
}

std::optional<std::u16string> TDownloaderThread::NoRoomFor(const FileList& files)
{
    const std::string folder = Platform().LauncherFolder();
    const std::optional<VolumeSpace> space = FreeSpaceOf(folder);
    // A volume that does not say how full it is is written as before: a full
    // disk is still caught when a write fails.
    if (!space)
        return std::nullopt;
    const uint64_t needed = PeakSpaceNeeded(PlanWrites(files, &FirstEntryTarget), space->blockBytes);
    if (needed <= space->freeBytes)
        return std::nullopt;
    const std::string shown = folder.size() > 1 && folder.back() == '/' ? folder.substr(0, folder.size() - 1) : folder;
    const std::u16string text = NotEnoughSpaceText(needed, space->freeBytes, shown);
    report.SetStatusTag(TextIndex(TextId::UpdateFailed));
    MessageBox(text, NotEnoughSpaceCaption, MsgIcon::Error);
    report.SetStatus(TextId::UpdateFailed);
    report.Report();
    return text;
}
