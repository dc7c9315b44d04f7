// Patches: an outdated file whose local content a patch of its entry starts from
// is brought by that patch (a plain GET of the patch object beside the full one),
// applied against the local file mapped read-only into the same temporary the
// full object would be unpacked into, and put in place only once the result's
// digests are the manifest's. The temporary is mapped for writing, so that the
// result's history, which the patch refers back to, is the file itself rather
// than a copy in memory: neither version is held in memory. Whatever goes wrong on the way (an error page, a
// damaged or cut patch, a failed apply, a result that does not match) leaves the
// entry to its full object in the same run, without a message: the player sees
// the status texts of a normal fetch, and the progress counts every byte fetched.
#include "run/DownloaderThread.h"

#include "MappedFile.h"
#include "patch/Patch.h"
#include "Platform.h"
#include "Text.h"
#include "fetch/TransferSeam.h"
#include "fetch/TransferLoop.h"
#include "fetch/ObjectAddress.h"
#include "fetch/ServerAddresses.h"
#include "manifest/PathConfinement.h"
#include "unpack/EntryFile.h"

#include <cstdint>
#include <curl/curl.h>

namespace {

struct PatchTransfer {
    PatchTransfer(TDownloaderThread& w, CURL* h, const PatchRef& p, PatchApply& a) : worker(w), handle(h), patch(p), apply(a)
    {
        patchMd5.Start();
    }
    TDownloaderThread& worker;
    CURL* handle;
    const PatchRef& patch;
    PatchApply& apply;
    PatchSink sink;
    Hasher patchMd5{DigestKind::Md5};
    Sha256 patchSha;
    int64_t got = 0; // bytes of the patch received, all counted as fetched
};

size_t PatchWrite(char* buffer, size_t size, size_t count, void* data)
{
    auto& p = *static_cast<PatchTransfer*>(data);
    TDownloaderThread& w = p.worker;
    const size_t n = size * count;
    if (p.got == 0) {
        long status = 0;
        curl_easy_getinfo(p.handle, CURLINFO_RESPONSE_CODE, &status);
        if (status != 200)
            return 0; // an error page is no patch, and is not counted as one
    }
    // More than the manifest announced is not the patch it names.
    if (n > static_cast<uint64_t>(p.patch.size - p.got))
        return 0;
    HoldToSpeedLimit(n);
    p.got += static_cast<int64_t>(n);
    p.patchMd5.Update(buffer, n);
    if (w.entry.checkSha256)
        p.patchSha.Update(buffer, n);
    w.report.progress.received += static_cast<int64_t>(n);
    try {
        p.apply.Write(reinterpret_cast<const unsigned char*>(buffer), n, p.sink);
    } catch (const PatchError&) {
        return 0;
    }
    w.report.ShowFetchProgress(p.got);
    return n;
}

} // namespace

const PatchRef* TDownloaderThread::PatchFor(const File& file) const
{
    return file.localHash ? OfferedPatch(file, *file.localHash, entry.checkSha256) : nullptr;
}

TDownloaderThread::PatchOutcome TDownloaderThread::FetchPatch(const File& file, const PatchRef& patch,
                                                              const std::string& basePath, const std::string& target)
{
    FetchProgress& progress = report.progress;
    const bool signedRun = entry.checkSha256;
    report.SetStatus(TextId::Downloading, file.path);
    report.SetProgressLabelsVisible(true);
    report.ui.SetFilePosition(0).SetFileMax(patch.size);
    if (progress.received == 0) {
        report.ui.SetSpeedText(u"");
        progress.receivedAtSample = 0;
    }
    report.Report();

    Hasher resultMd5(DigestKind::Md5);
    Sha256 resultSha;
    resultMd5.Start();
    int64_t got = 0;
    bool applied = false;
    {
        // The base stays mapped only while the patch is applied: a mapped file
        // cannot be replaced on every system.
        MappedFile mapped;
        MappedFile room;
        std::string why;
        CURL* h = nullptr;
        if (mapped.Open(basePath, why) && !OpenEntryFile(entry, target) && (h = curl_easy_init())) {
            try {
                // Where the temporary cannot be mapped, the result is written piece by piece.
                PatchApply apply(mapped.Data(), mapped.Size(), patch.base, [&](uint64_t size) -> unsigned char* {
                    return size <= SIZE_MAX && room.OpenForWriting(entry.tempPath, static_cast<size_t>(size), why)
                               ? room.WritableData()
                               : nullptr;
                });
                PatchTransfer p(*this, h, patch, apply);
                p.sink = [&](const unsigned char* d, size_t n) {
                    resultMd5.Update(d, n);
                    if (signedRun)
                        resultSha.Update(d, n);
                    return room.WritableData() || entry.file.Write(d, n) == n;
                };
                const ServerAddresses& addresses = transfer.addresses;
                transfer.address =
                    addresses.FromStore(patch)
                        ? addresses.StoreObjectAt(addresses.First(), *patch.object)
                        : addresses.At(addresses.First()) +
                              SingleFileAddressPath(Utf8ToUtf16(
                                  PatchObjectPath(DiskPath(file.path), patch.base, file.hash)));
                curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &PatchWrite);
                curl_easy_setopt(h, CURLOPT_WRITEDATA, &p);
                ApplyTransferSetup(h, transfer.address, settings.maxSpeed);
                const auto rc = static_cast<CURLcode>(PerformTransfer(h));
                got = p.got;
                if (rc == CURLE_OK && p.got == patch.size) {
                    apply.Finish();
                    // The digests are of what the decoder gave; the file must hold exactly that.
                    const std::optional<FileInfo> info = entry.file.Info();
                    if (!info || info->size != apply.ResultBytes())
                        throw PatchError("the result on disk is not the result");
                    // Written in place: the file's own flush then takes the result to the disk.
                    if (room.WritableData() && !room.Flush())
                        throw PatchError("the result could not be written");
                    Digest patchMd5{};
                    p.patchMd5.Finish(patchMd5.data());
                    applied = patchMd5 == patch.hash && (!signedRun || p.patchSha.Final() == patch.sha256);
                }
            } catch (const PatchError&) {
                applied = false;
            }
        }
        if (h)
            curl_easy_cleanup(h);
    }
    if (applied) {
        Digest md{};
        resultMd5.Finish(md.data());
        // A signed manifest's SHA-256 must match as well: trust never rests on MD5 alone.
        applied = md == file.hash && (!signedRun || resultSha.Final() == file.sha256);
    }
    if (!applied) {
        DiscardEntryFile(entry);
        // The full object comes instead: the total holds what was fetched of the patch.
        progress.total += got + file.size - patch.size;
        report.ui.SetTotalMax(progress.total);
        return PatchOutcome::FallBack;
    }
    return PutEntryInPlace(entry, report.Texts()) ? PatchOutcome::Placed : PatchOutcome::Failed;
}

bool TDownloaderThread::FetchPatches(FileList& files)
{
    bool tried = false;
    for (size_t i = 0; i + 1 < files.size(); ++i) {
        if (Terminated())
            return false; // asked to stop: the patches left come with the next run
        File& file = files[i];
        const PatchRef* patch = PatchFor(file);
        if (!patch)
            continue;
        tried = true;
        const std::string path = DiskPath(file.path);
        switch (FetchPatch(file, *patch, path, path)) {
        case PatchOutcome::Placed:
            file.size = 0;
            break;
        case PatchOutcome::FallBack:
            break;
        case PatchOutcome::Failed:
            entry.index = i;
            return false;
        }
    }
    if (!tried)
        return true;
    // The patched entries leave the list (the end marker stays); the order of the
    // others, large ones first, is kept.
    std::erase_if(files, [](const File& f) { return f.size == 0 && !f.path.empty(); });
    entry.index = 0;
    entry.openNextEntry = true;
    return true;
}
