// Bringing the listed files from the server: entries larger than LargeFileSize
// one request each, all others from the manifest's store when it names one
// (StoreFetch.cpp), else in batches from "download.php".
#include "run/DownloaderThread.h"

#include "FileSystem.h"
#include "MessageBox.h"
#include "Platform.h"
#include "Text.h"
#include "fetch/BatchFetch.h"
#include "fetch/GatedUnpack.h"
#include "fetch/TransferPolicy.h"
#include "fetch/TransferSeam.h"
#include "manifest/PathConfinement.h"
#include "patch/Patch.h"
#include "unpack/EntryFile.h"

#include <bzlib.h>
#include <curl/curl.h>
#include <set>
#include <stdexcept>

std::string Bz2Compress(const char* source, unsigned int sourceLen, int blockSize100k, int verbosity,
                        int workFactor)
{
    // The bound the bzip2 documentation gives for the compressed size.
    unsigned int destLen = static_cast<unsigned int>(sourceLen * 1.01) + 1 + 600;
    std::string dest(destLen, '\0');
    int rc = BZ2_bzBuffToBuffCompress(dest.data(), &destLen, const_cast<char*>(source), sourceLen, blockSize100k,
                                      verbosity, workFactor);
    if (rc != BZ_OK)
        throw std::runtime_error("BZ2_bzBuffToBuffCompress: " + std::to_string(rc));
    dest.resize(destLen);
    return dest;
}

std::vector<std::string> FoldersOf(const FileList& files)
{
    // Ordered by UTF-16 code units: a folder sorts before every folder inside it.
    std::set<std::u16string> names;
    for (const File& f : files) {
        const std::u16string& p = f.path;
        size_t end = p.find_last_of(u"\\/:");
        if (end == std::u16string::npos)
            continue;
        for (size_t i = 0; i <= end; ++i)
            if (p[i] == u'\\' || p[i] == u'/')
                if (i > 0)
                    names.insert(p.substr(0, i));
    }
    std::vector<std::string> out;
    for (const auto& n : names)
        out.push_back(DiskPath(n));
    return out;
}

namespace {

// A folder that cannot be made stops the fetch: its files could not be written.
bool CreateDirectories(const FileList& files)
{
    for (const std::string& name : FoldersOf(files)) {
        if (IsFolder(name))
            continue;
        if (const SysError err = MakeFolder(name)) {
            MessageBox(Utf8ToUtf16(name), Utf8ToUtf16(std::to_string(err.code)), MsgIcon::None);
            return false;
        }
    }
    return true;
}

// Whether the batch's name list ("name.bz2*" each, the last separator dropped
// when sent) must be sent before the next entry joins it.
bool NameListFull(const std::string& names, size_t listed, const File& next)
{
    if (listed >= BatchNames)
        return true;
    const size_t nextName = Utf16ToUtf8Truncated(next.path).size() + 4;
    return names.size() + nextName > BatchListBytes;
}

// The fetch has failed: the status line says so. The launcher ends after a
// failed fetch; the handle goes first all the same.
bool FetchFailedStatus(TDownloaderThread& w)
{
    w.transfer.ReleaseHandle();
    w.report.SetStatus(TextId::UpdateFailed);
    w.report.Report();
    return false;
}

bool FailWithBox(TDownloaderThread& w, const std::u16string& text)
{
    DiscardEntryFile(w.entry);
    // A run asked to stop abandoned its transfer: nothing failed, nothing is said.
    if (w.Terminated()) {
        w.transfer.ReleaseHandle();
        return false;
    }
    w.report.SetStatusTag(TextIndex(TextId::UpdateFailed));
    MessageBox(text, u"Unable to download...", MsgIcon::Error);
    return FetchFailedStatus(w);
}

// Whether entries are left from `from` on (the end marker aside) and every one
// of them has its object in the manifest's store. Entries a patch placed (size
// 0) need none.
bool StoreHoldsTheRest(const ServerAddresses& addresses, const FileList& files, size_t from)
{
    if (addresses.store.empty())
        return false;
    bool any = false;
    for (size_t i = from; i + 1 < files.size(); ++i) {
        if (files[i].size == 0)
            continue;
        if (!addresses.FromStore(files[i]))
            return false;
        any = true;
    }
    return any;
}

// Room for the text download.php answers instead of objects ("Missing <name>").
constexpr uint64_t BatchMessageRoom = 64 * 1024;

} // namespace

bool TDownloaderThread::FetchFiles(FileList& files)
{
    entry.fetchFailed = false;
    transfer.serverMessage.clear();

    if (!CreateDirectories(files))
        return FetchFailedStatus(*this);
    if (files.empty()) {
        report.SetStatus(TextId::AllUpToDate);
        report.Report();
        return true;
    }
    std::vector<std::string> folders = FoldersOf(files);
    folders.insert(folders.begin(), std::string());
    std::set<std::string> resumable;
    for (const File& f : files)
        if (f.size > LargeFileSize)
            resumable.insert(ReceivedPath(DiskPath(f.path)));
    RemoveLeftoverPartials(folders, resumable);

    {
        std::u16string game = settings.gamePath;
        for (char16_t& c : game)
            if (c == u'\\')
                c = u'/';
        const std::string gameFolder = FolderOf(Platform().LauncherFolder() + Utf16ToUtf8(game));
        if (!gameFolder.empty() && MakeFolderTree(gameFolder))
            MessageBox(u"Nie utworzono dla run_custom", u"", MsgIcon::Error);
    }

    report.SetTaskbarState(TaskbarState::Normal);

    FetchProgress& progress = report.progress;
    entry.list = &files;
    entry.index = 0;
    progress.received = 0;
    entry.openNextEntry = false;
    // What is fetched: the patch in place of the full object, where one applies.
    for (const File& f : files)
        if (const PatchRef* patch = PatchFor(f))
            progress.total += patch->size - f.size;
    report.ui.SetTotalPosition(0).SetTotalMax(progress.total);
    report.Report();
    progress.sampleStart = Platform().PerformanceCounter();


    // Patches first, each alone; what they could not bring comes as full objects.
    if (!FetchPatches(files))
        return FailWithBox(*this, files[entry.index].path);

    // Large entries, each alone with a handle of its own.
    while (files[entry.index].size > LargeFileSize) {
        if (!FetchLargeEntry())
            return FailWithBox(*this, files[entry.index].path);
    }

    // From the store, when it holds every object left: no batch, no POST.
    if (StoreHoldsTheRest(transfer.addresses, files, entry.index)) {
        std::u16string failedPath;
        if (!FetchFromStore(files, failedPath))
            return FailWithBox(*this, failedPath);
        if (entry.fetchFailed)
            return FetchFailedStatus(*this);
        report.SetStatus(TextId::DownloadComplete);
        report.Report();
        return true;
    }

    // Batches of the remaining (small) entries on the run's handle.
    CURL* h = transfer.handle;
    // At the first address still answering, as every other object: a base
    // address that could not be reached is not asked again.
    transfer.address = transfer.addresses.At(transfer.addresses.First()) + "download.php";
    curl_easy_reset(h);
    // Only a 200 carries objects (or the server's "Missing" text); any other
    // answer is judged by TransferPolicy before a byte of it reaches the unpacking.
    GatedUnpack answer;
    answer.worker = this;
    answer.handle = h;
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &answer);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &GatedUnpackWrite);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &answer.gate);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &AnswerGateHeader);
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    ApplyTransferSetup(h, transfer.address, settings.maxSpeed);

    std::string names;
    std::u16string retryPath;
    RetryPlan plan;
    uint32_t gathered = 0;
    uint64_t batchBytes = 0; // the declared sizes of the batch's objects: no answer brings more
    size_t listed = 0;
    const size_t endIndex = files.size() - 1; // the end marker
    for (size_t i = entry.index;; ++i) {
        if (i >= endIndex) {
            // A digest mismatch kept the old file: the folder is not up to date.
            if (entry.fetchFailed)
                return FetchFailedStatus(*this);
            report.SetStatus(TextId::DownloadComplete);
            report.Report();
            return true;
        }
        gathered += static_cast<uint32_t>(static_cast<uint64_t>(files[i].size) & 0xffffffffu);
        batchBytes += static_cast<uint64_t>(files[i].size);
        names += Utf16ToUtf8Truncated(files[i].path) + ".bz2*";
        ++listed;
        if (gathered <= BatchSize && i != endIndex - 1 && !NameListFull(names, listed, files[i + 1]))
            continue;

        names.pop_back();
        const std::string packed = Bz2Compress(names.data(), static_cast<unsigned int>(names.size()), 9, 0, 0);
        char* escaped = curl_escape(packed.data(), static_cast<int>(packed.size()));
        const std::string post = std::string("files=") + (escaped ? escaped : "");
        curl_free(escaped);
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, post.c_str());
        answer.gate.Reset();
        answer.gate.limit = batchBytes + BatchMessageRoom;
        const int64_t receivedBefore = progress.received;
        const size_t batchStart = entry.index;
        const auto rc = static_cast<CURLcode>(PerformFetch(h));
        gathered = 0;
        batchBytes = 0;
        names.clear();
        listed = 0;

        if (rc == CURLE_OK && entry.index == i + 1) {
            plan = RetryPlan();
            continue;
        }
        // A fault of the server's (an error answer, a cut body, a time-out) sends
        // the batch again from the entry it stopped at, after a pause, a few times.
        AttemptEnd end;
        end.result = rc;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &end.status);
        answer.gate.Into(end);
        end.refusedHere = rc == CURLE_WRITE_ERROR && !answer.gate.notObject;
        if (rc != CURLE_OK && plan.After(end) == RetryPlan::Step::Again) {
            if (!PauseUnlessStopped(plan.Pause()))
                return FailWithBox(*this, files[entry.index].path);
            // The entry that was cut comes again whole: its bytes so far are not counted twice.
            progress.received = receivedBefore;
            for (size_t k = batchStart; k < entry.index; ++k)
                progress.received += files[k].size;
            RestartUnpacking({});
            i = entry.index - 1;
            continue;
        }
        if (rc != CURLE_OK && entry.lastUnpackResult == BZ_DATA_ERROR_MAGIC && files[entry.index].path != retryPath) {
            retryPath = files[entry.index].path;
            i = entry.index - 1; // the next batch starts at the refused entry
            continue;
        }

        // The batch failed (or its answer ended inside an entry's stream).
        std::u16string message = transfer.serverMessage;
        if (message.compare(0, 7, u"Missing") == 0)
            message = message.size() > 12 ? message.substr(8, message.size() - 12) : std::u16string();
        return FailWithBox(*this, message + u"\n" + report.Text(TextId::PathCaseHint));
    }
}
