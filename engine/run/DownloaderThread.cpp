#include "run/DownloaderThread.h"

#include "run/EngineTexts.h"
#include "FolderLock.h"
#include "LargePages.h"
#include "MainThread.h"
#include "MessageBox.h"
#include "Platform.h"
#include "Text.h"
#include "fetch/TransferSeam.h"

#include <algorithm>
#include <cstdlib>
#include <curl/curl.h>
#include <stdexcept>
#include <string_view>

TransferGlobals& Transfer()
{
    static TransferGlobals globals;
    return globals;
}

void ReleaseTransferHandle()
{
    TransferGlobals& t = Transfer();
    if (t.transferHandle) {
        curl_easy_cleanup(t.transferHandle);
        t.transferHandle = nullptr;
    }
}

TDownloaderThread::TDownloaderThread(bool createSuspended, uint64_t* storedTimestamp, ITaskbar** taskbar,
                                     const DownloadSettings& settings)
    : TThread(true), baseAddress(settings.baseAddress), gamePath(settings.gamePath), fullCheck(settings.fullCheck),
      publicKeys(settings.publicKeys), controls(settings), texts(settings.texts), taskbar(taskbar), storedTimestamp(storedTimestamp)
{
    currentList = nullptr;
    currentEntry = 0;
    address.clear();
    manifestBuffer.reset();
    ui.statusText.clear();
    ui.sizeText.clear();
    ui.speedText.clear();
    ui.percentText.clear();

    if (baseAddress.empty() || baseAddress.back() != u'/') {
        MessageBox(u"Address is not ending with \"/\"! (Did you use Brandsmith?)", u"Error", MsgIcon::Error);
        Platform().ExitProcess(1);
    }
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
        Platform().ExitProcess(1);
    counterFrequency = Platform().PerformanceFrequency();
    Transfer().strm.bzalloc = nullptr;
    Transfer().strm.bzfree = nullptr;
    Transfer().strm.opaque = nullptr;

    // The thread starts only once every member above is set.
    if (!createSuspended)
        Start();
}

TDownloaderThread::~TDownloaderThread()
{
    StopAndWait();
    curl_global_cleanup();
}

void TDownloaderThread::SetStatusTag(int tag, const std::u16string& variablePart)
{
    pendingTag_ = true;
    tag_ = tag;
    variablePart_ = variablePart;
}

void TDownloaderThread::SetStatus(int id)
{
    SetStatusTag(id);
    ui.SetStatusText(LangText(texts, id));
}

void TDownloaderThread::SetStatus(int id, const std::u16string& variablePart)
{
    SetStatusTag(-id, variablePart);
    ui.SetStatusText(StatusCaption(LangText(texts, id), variablePart));
}

void TDownloaderThread::SetProgressLabelsVisible(bool visible)
{
    pendingVisibility_ = true;
    labelsVisible_ = visible;
}

void TDownloaderThread::Report() { ReportWhile(nullptr); }

void TDownloaderThread::ReportWhile(const std::function<void()>& meanwhile)
{
    MainThread().SynchronizeWhile([this] {
        if (pendingVisibility_) {
            pendingVisibility_ = false;
            if (controls.sizeLabel)
                controls.sizeLabel->SetVisible(labelsVisible_);
            if (controls.speedLabel)
                controls.speedLabel->SetVisible(labelsVisible_);
        }
        if (pendingTag_) {
            pendingTag_ = false;
            if (controls.statusLabel) {
                controls.statusLabel->SetTag(tag_);
                controls.statusLabel->SetVariablePart(variablePart_);
            }
        }
        ApplyUiState(ui, controls, taskbar ? *taskbar : nullptr);
        if (controls.totalBar)
            totalBarMax_ = controls.totalBar->Max();
    }, meanwhile);
}

void TDownloaderThread::FailureReport()
{
    SetStatusTag(3);
    MessageBox(u"", u"Unable to download...", MsgIcon::Error);
    SetStatus(3);
    Report();
}

void TDownloaderThread::FolderBusyReport()
{
    SetStatusTag(3);
    MessageBox(FolderBusyText, FolderBusyCaption, MsgIcon::Warning);
    SetStatus(3);
    Report();
}

void TDownloaderThread::ClosingSteps()
{
    ReleaseTransferHandle();
    SetProgressLabelsVisible(false);
    ui.SetFileMax(1).SetFilePosition(1).SetTotalMax(1).SetTotalPosition(1).SetSizeText(u"").SetSpeedText(u"");
    Report();
    MainThread().Synchronize([this] {
        if (taskbar && *taskbar)
            (*taskbar)->SetProgressState(TaskbarState::NoProgress);
    });
    buttonsEnabled = true;
    MainThread().Synchronize([this] { ApplyButtons(controls, buttonsEnabled); });
}

size_t TDownloaderThread::ManifestHeader(char* buffer, size_t size, size_t count, void* worker)
{
    auto* self = static_cast<TDownloaderThread*>(worker);
    const size_t n = size * count;
    std::string_view line(buffer, n);
    if (line.find("Content-Length:") != std::string_view::npos) {
        size_t colon = line.find(':');
        std::string rest(line.substr(colon + 1));
        const char* p = rest.c_str();
        while (*p == ' ' || *p == '\t')
            ++p;
        const int64_t length = std::strtoll(p, nullptr, 10);
        // Room for the whole body at once saves copying a large manifest as it grows.
        // Only address space is taken until bytes arrive, and a bogus length is capped.
        // Large pages make the first writes into that room cheaper.
        constexpr int64_t reserveLimit = 64 << 20;
        // Only before the body: room made later would copy what already came.
        if (length > 0 && self->manifestBuffer && self->manifestBuffer->empty()) {
            self->manifestBuffer->reserve(static_cast<size_t>(std::min(length, reserveLimit)));
            PreferLargePages(self->manifestBuffer->data(), self->manifestBuffer->capacity());
        }
        self->ui.SetFilePosition(0).SetFileMax(length).SetTotalPosition(0).SetTotalMax(length);
        self->Report();
    }
    return n;
}

size_t TDownloaderThread::ManifestWrite(char* buffer, size_t size, size_t count, void* worker)
{
    auto* self = static_cast<TDownloaderThread*>(worker);
    const size_t n = size * count;
    self->manifestBuffer->append(buffer, n);
    const auto b = static_cast<int64_t>(self->manifestBuffer->size());
    self->ui.SetSizeText(ManifestSizeText(b, self->totalBarMax_));
    self->ui.SetFilePosition(b).SetTotalPosition(b);
    self->counterNow = Platform().PerformanceCounter();
    const double seconds = static_cast<double>(self->counterNow - self->sampleStart) /
                           static_cast<double>(self->counterFrequency);
    self->ui.SetSpeedText(SpeedText(static_cast<double>(b) / seconds));
    if (self->streamedCheck) {
        // The piece is hashed while the window applies its report, in the time
        // this thread would otherwise only wait.
        const std::string_view piece(self->manifestBuffer->data() + self->manifestBuffer->size() - n, n);
        self->ReportWhile([&] { self->streamedCheck->Update(piece); });
    } else {
        self->Report();
    }
    return n;
}

void TDownloaderThread::Execute()
{
    TransferGlobals& t = Transfer();
    try {
        // One launcher at a time updates a folder; the lock goes with the run (or
        // with the process, when a run ends it). A folder the system cannot lock
        // at all (a file system without locks) is updated as before.
        const FolderLock folderLock = FolderLock::TryTake(Platform().LauncherFolder());
        if (folderLock.State() == FolderLock::Outcome::HeldElsewhere) {
            FolderBusyReport();
            ClosingSteps();
            return;
        }
        // A transfer handle for the whole run.
        t.transferHandle = curl_easy_init();
        if (!t.transferHandle) {
            FailureReport();
            ClosingSteps();
            return;
        }
        // The progress labels show, the buttons wait until the run is over.
        SetProgressLabelsVisible(true);
        buttonsEnabled = false;
        MainThread().Synchronize([this] { ApplyButtons(controls, buttonsEnabled); });
        // "Downloading updates list".
        SetStatus(8);
        Report();
        // With public keys the signature comes first, so that the manifest is
        // checked as it arrives.
        signedRun = !publicKeys.empty();
        streamedCheck.reset();
        if (signedRun)
            StartStreamedCheck();
        // The manifest is fetched from beside the base address.
        address = Utf16ToUtf8(baseAddress + u"files.xml");
        manifestBuffer = std::make_unique<std::string>();
        // Certificate and host name verification stay as the library has them (on).
        curl_easy_setopt(t.transferHandle, CURLOPT_URL, address.c_str());
        curl_easy_setopt(t.transferHandle, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(t.transferHandle, CURLOPT_WRITEFUNCTION, &TDownloaderThread::ManifestWrite);
        curl_easy_setopt(t.transferHandle, CURLOPT_HEADERFUNCTION, &TDownloaderThread::ManifestHeader);
        curl_easy_setopt(t.transferHandle, CURLOPT_HEADERDATA, this);
        ApplyTransferSetup(t.transferHandle);
        // No speed yet.
        ui.SetSpeedText(u"");
        Report();
        // The manifest transfer, timed for the speed text.
        sampleStart = Platform().PerformanceCounter();
        const CURLcode transferred = curl_easy_perform(t.transferHandle);
        curl_easy_reset(t.transferHandle);
        // A failed transfer ends the run with the failure report.
        if (transferred != CURLE_OK) {
            streamedCheck.reset();
            FailureReport();
            ClosingSteps();
            return;
        }
        // The manifest is in: status, speed and progress labels are cleared.
        ui.SetStatusText(u"").SetSpeedText(u"");
        SetProgressLabelsVisible(false);
        Report();
        // The manifest is read (and, with public keys, checked first).
        FileSet entries;
        File self;
        ManifestSeal seal;
        // With public keys, nothing of the manifest is shown or used before its
        // exact bytes passed the signature check.
        bool parsed = false;
        if (signedRun) {
            const int verdict = ParseSignedManifest(entries, self, seal);
            if (verdict < 0)
                return;
            parsed = verdict > 0;
        } else {
            // Nothing reads the received bytes after the parse, which takes them over.
            parsed = ParseManifest(std::move(*manifestBuffer), entries, self);
        }
        manifestBuffer = std::make_unique<std::string>();
        if (!parsed) {
            ClosingSteps();
            return;
        }
        // A path that leaves the game folder must be refused before anything is written.
        try {
            CheckPathsConfined(entries, self);
        } catch (const std::exception& e) {
            MessageBox(Utf8ToUtf16(e.what()), u"Error", MsgIcon::Error);
            ClosingSteps();
            return;
        }
        // Serial, expiry and digests, before any entry is used.
        if (signedRun) {
            if (auto refusal = CheckSealAndRecord(seal)) {
                RefuseManifest(*refusal);
                return;
            }
        }
        // The launcher itself first: a newer one replaces it and this run ends.
        if (!self.path.empty()) {
            if (selfUpdateAllowed) {
                const int replaced = SelfUpdate(self);
                if (replaced == 1)
                    return;
                if (replaced == -1) {
                    ClosingSteps();
                    return;
                }
            } else if (selfEntrySkipped) {
                selfEntrySkipped(self);
            }
        }
        // The entries in manifest order, as a list the check and the fetch share.
        FileList files;
        files.reserve(entries.size());
        while (!entries.empty())
            files.push_back(std::move(entries.extract(entries.begin()).value()));
        // The check decides what to fetch: quick against the stored time stamp, or full.
        const bool quick = !fullCheck && BitsToDouble(*storedTimestamp) != 0.0;
        CheckFiles(files, quick, *storedTimestamp);
        // Asked to stop (the owner is going away): no fetch, no "data.dat", and no
        // window changes, since the window that asked may be tearing down.
        if (Terminated()) {
            ReleaseTransferHandle();
            return;
        }
        // Large entries travel alone, the others in batches.
        PartitionLarge(files);
        // The newest time stamp becomes the stored one once the fetch succeeded.
        const long newest = FindNewest(files);
        const uint64_t newestBits = newest >= 0 ? files[static_cast<size_t>(newest)].timestamp : 0;
        // The fetch.
        const bool fetched = FetchFiles(files);
        // A failed fetch ends the process; a finished one stores the newest time stamp.
        if (!fetched)
            Platform().ExitProcess(0);
        if (newest >= 0 && BitsToDouble(newestBits) > BitsToDouble(*storedTimestamp)) {
            WriteDataFile(DataFilePath(Platform().LauncherFolder(), gamePath), newestBits);
            *storedTimestamp = newestBits;
        }
        // The run is over.
        files.clear();
        ClosingSteps();
    } catch (const std::exception& e) {
        // The run ends here; the buttons stay disabled, as with the application's error display.
        file.Close();
        ReleaseTransferHandle();
        MessageBox(Utf8ToUtf16(e.what()), u"Error", MsgIcon::Error);
    }
}

void PartitionLarge(FileList& files)
{
    const size_t n = files.size();
    size_t k = 0;
    while (k < n && files[k].size > LargeFileSize)
        ++k;
    for (size_t p = k + 1; p < n; ++p) {
        if (files[p].size > LargeFileSize) {
            std::swap(files[k], files[p]);
            ++k;
        }
    }
}

long FindNewest(const FileList& files)
{
    if (files.empty())
        return -1;
    size_t best = 0;
    for (size_t i = 1; i < files.size(); ++i)
        if (files[i].TimestampValue() > files[best].TimestampValue())
            best = i;
    return static_cast<long>(best);
}
