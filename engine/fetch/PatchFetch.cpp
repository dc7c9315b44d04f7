// Patches: an outdated file whose local content a patch of its entry starts from
// is brought by that patch, applied against the local file mapped read-only into
// the same temporary the full object would be unpacked into, and put in place
// only once the result's digests are the manifest's. The temporary is mapped for
// writing, so that the result's history, which the patch refers back to, is the
// file itself rather than a copy in memory: neither version is held in memory.
//
// Patches that lie in the manifest's packs come as the store's other objects do
// (StoreFetch.h), many in one request, each checked against its SHA-256 before
// it is applied; one that a pack cannot bring comes alone from the store, by the
// same transfers. Every other patch is a plain GET of its own, applied as it
// arrives. Whatever goes wrong on the way (an error page, a damaged or cut
// patch, a failed apply, a result that does not match) leaves the entry to its
// full object in the same run, without a message: the player sees the status
// texts of a normal fetch, and the progress counts every byte fetched.
#include "run/DownloaderThread.h"

#include "MappedFile.h"
#include "patch/Patch.h"
#include "Platform.h"
#include "Text.h"
#include "fetch/StoreFetch.h"
#include "fetch/TransferSeam.h"
#include "fetch/TransferLoop.h"
#include "fetch/ObjectAddress.h"
#include "fetch/ServerAddresses.h"
#include "manifest/PathConfinement.h"
#include "unpack/EntryFile.h"

#include <algorithm>
#include <cstdint>
#include <curl/curl.h>
#include <optional>

namespace {

// One patch being applied as its bytes come: the base mapped, the result
// written into the entry's temporary, the digests of both taken on the way.
class PatchWriting {
public:
    PatchWriting(EntryWriting& entry, const PatchRef& patch) : entry_(entry), patch_(patch)
    {
        patchMd5_.Start();
        resultMd5_.Start();
        sink_ = [this](const unsigned char* d, size_t k) {
            resultMd5_.Update(d, k);
            if (entry_.checkSha256)
                resultSha_.Update(d, k);
            return room_.WritableData() || entry_.file.Write(d, k) == k;
        };
    }

    // The base mapped and the entry's temporary open; false when either cannot be.
    bool Open(const std::string& basePath, const std::string& target)
    {
        std::string why;
        if (!base_.Open(basePath, why) || OpenEntryFile(entry_, target))
            return false;
        try {
            // Where the temporary cannot be mapped, the result is written piece by piece.
            apply_.emplace(base_.Data(), base_.Size(), patch_.base, [this](uint64_t size) -> unsigned char* {
                std::string error;
                return size <= SIZE_MAX && room_.OpenForWriting(entry_.tempPath, static_cast<size_t>(size), error)
                           ? room_.WritableData()
                           : nullptr;
            });
        } catch (const PatchError&) {
            return false;
        }
        return true;
    }

    // The patch's next bytes; false once they cannot be its: more than it has,
    // or bytes its decoder refuses.
    bool Write(const char* data, size_t n)
    {
        if (!apply_ || n > static_cast<uint64_t>(patch_.size - got_))
            return false;
        got_ += static_cast<int64_t>(n);
        patchMd5_.Update(data, n);
        if (entry_.checkSha256)
            patchSha_.Update(data, n);
        try {
            apply_->Write(reinterpret_cast<const unsigned char*>(data), n, sink_);
        } catch (const PatchError&) {
            return false;
        }
        return true;
    }

    // After the patch's last byte: whether the patch is the one named and the
    // result on disk the entry's content.
    bool Finish(const File& file)
    {
        if (!apply_ || got_ != patch_.size)
            return false;
        try {
            apply_->Finish();
        } catch (const PatchError&) {
            return false;
        }
        // The digests are of what the decoder gave; the file must hold exactly that.
        const std::optional<FileInfo> info = entry_.file.Info();
        if (!info || info->size != apply_->ResultBytes())
            return false;
        // Written in place: the file's own flush then takes the result to the disk.
        if (room_.WritableData() && !room_.Flush())
            return false;
        Digest md{};
        patchMd5_.Finish(md.data());
        if (md != patch_.hash || (entry_.checkSha256 && patchSha_.Final() != patch_.sha256))
            return false;
        resultMd5_.Finish(md.data());
        // A signed manifest's SHA-256 must match as well: trust never rests on MD5 alone.
        return md == file.hash && (!entry_.checkSha256 || resultSha_.Final() == file.sha256);
    }

    // Bytes of the patch taken so far.
    int64_t Got() const { return got_; }

private:
    EntryWriting& entry_;
    const PatchRef& patch_;
    // The base and the room outlive the decoder that reads and writes them.
    MappedFile base_;
    MappedFile room_;
    std::optional<PatchApply> apply_;
    Hasher patchMd5_{DigestKind::Md5};
    Hasher resultMd5_{DigestKind::Md5};
    Sha256 patchSha_;
    Sha256 resultSha_;
    PatchSink sink_; // the result's pieces: digested, and written where not in place already
    int64_t got_ = 0;
};

// The patch's result goes in place, or the entry is left to its full object;
// `got`: the patch's bytes fetched, which the progress counted.
TDownloaderThread::PatchOutcome PatchEnded(TDownloaderThread& w, const File& file, const PatchRef& patch,
                                           bool applied, int64_t got)
{
    if (applied)
        return PutEntryInPlace(w.entry, w.report.Texts()) ? TDownloaderThread::PatchOutcome::Placed
                                                          : TDownloaderThread::PatchOutcome::Failed;
    DiscardEntryFile(w.entry);
    // The full object comes instead: the total holds what was fetched of the patch.
    FetchProgress& progress = w.report.progress;
    progress.total += got + file.size - patch.size;
    w.report.ui.SetTotalMax(progress.total);
    return TDownloaderThread::PatchOutcome::FallBack;
}

struct PatchTransfer {
    TDownloaderThread& worker;
    CURL* handle;
    PatchWriting& writing;
};

size_t PatchWrite(char* buffer, size_t size, size_t count, void* data)
{
    auto& p = *static_cast<PatchTransfer*>(data);
    TDownloaderThread& w = p.worker;
    const size_t n = size * count;
    if (p.writing.Got() == 0) {
        long status = 0;
        curl_easy_getinfo(p.handle, CURLINFO_RESPONSE_CODE, &status);
        if (status != 200)
            return 0; // an error page is no patch, and is not counted as one
    }
    HoldToSpeedLimit(n);
    const int64_t before = p.writing.Got();
    const bool taken = p.writing.Write(buffer, n);
    w.report.progress.received += p.writing.Got() - before;
    if (!taken)
        return 0;
    w.report.ShowFetchProgress(p.writing.Got());
    return n;
}

// The patches that lie in packs, as the store fetch hands them over: each is
// applied to its entry at once; one that no address gave leaves its entry to
// the full object.
class PackedPatches : public StoreDelivery {
public:
    // `objects` lists the patch objects (with their places), `entries` the
    // entry of `files` each is for.
    PackedPatches(TDownloaderThread& worker, FileList& files, const std::vector<size_t>& entries)
        : w_(worker), files_(files), entries_(entries)
    {
    }
    bool Take(size_t index, std::string& body) override
    {
        File& file = files_[entries_[index]];
        const PatchRef& patch = *w_.PatchFor(file);
        w_.report.ShowFetchStart(file.path, patch.size);
        bool applied = false;
        {
            // The base is mapped only while the patch is applied: a mapped file
            // cannot be replaced on every system.
            PatchWriting writing(w_.entry, patch);
            const std::string path = DiskPath(file.path);
            applied = writing.Open(path, path) && writing.Write(body.data(), body.size()) && writing.Finish(file);
        }
        w_.report.progress.received += patch.size;
        w_.report.ShowFetchProgress(patch.size);
        switch (PatchEnded(w_, file, patch, applied, patch.size)) {
        case TDownloaderThread::PatchOutcome::Placed:
            file.size = 0;
            return true;
        case TDownloaderThread::PatchOutcome::FallBack:
            return true;
        case TDownloaderThread::PatchOutcome::Failed:
            break;
        }
        w_.entry.index = entries_[index];
        return false;
    }
    bool Lacking(size_t index) override
    {
        const File& file = files_[entries_[index]];
        PatchEnded(w_, file, *w_.PatchFor(file), false, 0);
        return true;
    }

private:
    TDownloaderThread& w_;
    FileList& files_;
    const std::vector<size_t>& entries_;
};

} // namespace

const PatchRef* TDownloaderThread::PatchFor(const File& file) const
{
    return file.localHash ? OfferedPatch(file, *file.localHash, entry.checkSha256) : nullptr;
}

TDownloaderThread::PatchOutcome TDownloaderThread::FetchPatch(const File& file, const PatchRef& patch,
                                                              const std::string& basePath, const std::string& target)
{
    report.ShowFetchStart(file.path, patch.size);
    int64_t got = 0;
    bool applied = false;
    {
        // The base stays mapped only while the patch is applied: a mapped file
        // cannot be replaced on every system.
        PatchWriting writing(entry, patch);
        CURL* h = nullptr;
        if (writing.Open(basePath, target) && (h = curl_easy_init())) {
            PatchTransfer p{*this, h, writing};
            const ServerAddresses& addresses = transfer.addresses;
            transfer.address =
                addresses.FromStore(patch)
                    ? addresses.StoreObjectAt(addresses.First(), *patch.object)
                    : addresses.At(addresses.First()) +
                          SingleFileAddressPath(Utf8ToUtf16(PatchObjectPath(DiskPath(file.path), patch.base, file.hash)));
            curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &PatchWrite);
            curl_easy_setopt(h, CURLOPT_WRITEDATA, &p);
            ApplyTransferSetup(h, transfer.address, settings.maxSpeed);
            const auto rc = static_cast<CURLcode>(PerformTransfer(h));
            got = writing.Got();
            applied = rc == CURLE_OK && writing.Finish(file);
        }
        if (h)
            curl_easy_cleanup(h);
    }
    return PatchEnded(*this, file, patch, applied, got);
}

bool TDownloaderThread::FetchPatches(FileList& files)
{
    const ServerAddresses& addresses = transfer.addresses;
    auto inPack = [&](const PatchRef& patch) {
        return addresses.FromStore(patch) && patch.packed && patch.packed->pack < addresses.packs.size();
    };
    bool tried = false;
    // The packed patches first, all at once, in the order of their places in
    // the packs, so that the patches one pack holds for this folder come in as
    // few requests as their places allow.
    std::vector<size_t> packed;
    for (size_t i = 0; i + 1 < files.size(); ++i)
        if (const PatchRef* patch = PatchFor(files[i])) {
            tried = true;
            if (inPack(*patch))
                packed.push_back(i);
        }
    if (!packed.empty()) {
        auto place = [&](size_t i) {
            const PackPlace& at = *PatchFor(files[i])->packed;
            return std::pair(at.pack, at.offset);
        };
        std::sort(packed.begin(), packed.end(), [&](size_t a, size_t b) { return place(a) < place(b); });
        // The patches' objects as entries of a list of their own: what the store fetch plans.
        FileList objects;
        for (size_t i : packed) {
            const PatchRef& patch = *PatchFor(files[i]);
            File& object = objects.emplace_back();
            object.path = files[i].path;
            object.size = patch.size;
            object.object = patch.object;
            object.packed = patch.packed;
        }
        objects.emplace_back(); // the end marker
        PackedPatches delivery(*this, files, packed);
        std::u16string missingPath;
        const StoreFetchEnd end = FetchStoreObjects(*this, objects, 0, delivery, missingPath);
        if (end == StoreFetchEnd::ObjectMissing) {
            // Asked to stop, or no transfer could be started at all.
            const auto at = std::find_if(files.begin(), files.end(), [&](const File& f) { return f.path == missingPath; });
            entry.index = at != files.end() ? static_cast<size_t>(at - files.begin()) : 0;
            return false;
        }
        if (end == StoreFetchEnd::Stopped)
            return false; // entry.index is the entry whose result could not be put in place
    }
    for (size_t i = 0; i + 1 < files.size(); ++i) {
        if (Terminated())
            return false; // asked to stop: the patches left come with the next run
        File& file = files[i];
        const PatchRef* patch = PatchFor(file);
        // A packed patch that failed leaves its entry to the full object.
        if (!patch || inPack(*patch))
            continue;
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
