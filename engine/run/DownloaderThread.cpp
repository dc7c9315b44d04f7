#include "run/DownloaderThread.h"

#include "check/CheckFiles.h"
#include "install/Channel.h"
#include "install/InstallRecord.h"
#include "install/RecordFile.h"
#include "FolderLock.h"
#include "MainThread.h"
#include "MessageBox.h"
#include "Platform.h"
#include "fetch/TransferLoop.h"
#include "fetch/TransferSeam.h"
#include "unpack/EntryFile.h"
#include "run/CompletenessMark.h"
#include "run/CutRunRepair.h"
#include "run/DataFile.h"
#include "run/EngineTexts.h"
#include "FileSystem.h"
#include "Text.h"

#include <curl/curl.h>
#include <stdexcept>

TDownloaderThread::TDownloaderThread(bool createSuspended, uint64_t* storedTimestamp, ITaskbar** taskbar,
                                     const DownloadSettings& settings)
    : TThread(true), settings{settings.baseAddress, settings.gamePath,    settings.fullCheck, settings.publicKeys,
                              settings.mirrors,     settings.requireUpdate, settings.maxSpeed,  storedTimestamp, {}, settings.proxy},
      report(settings, taskbar)
{
    const std::optional<std::string> chosen =
        ReadPlayerChannel(PlayerChannelPath(Platform().LauncherFolder(), settings.gamePath));
    this->settings.channel = chosen.value_or(settings.channel);
    if (this->settings.channel == DefaultChannel)
        this->settings.channel.clear();
    std::vector<std::string> addresses{Utf16ToUtf8(settings.baseAddress)};
    addresses.insert(addresses.end(), settings.mirrors.begin(), settings.mirrors.end());
    transfer.addresses = ServerAddresses(std::move(addresses));
    if (this->settings.baseAddress.empty() || this->settings.baseAddress.back() != u'/') {
        MessageBox(u"Address is not ending with \"/\"! (Did you use Brandsmith?)", u"Error", MsgIcon::Error);
        usable_ = false;
        outcome_ = {RunEnd::StartupFailed, {}};
        return;
    }
    // The operator's channel names files beside "data.dat" ("serial-NAME.dat");
    // an older brandsmith embedded any text there.
    if (!this->settings.channel.empty() && !ChannelNameValid(this->settings.channel)) {
        MessageBox(u"Channel \"" + Utf8ToUtf16(this->settings.channel) +
                       u"\" is not a channel name! (Did you use Brandsmith?)",
                   u"Error", MsgIcon::Error);
        usable_ = false;
        outcome_ = {RunEnd::StartupFailed, {}};
        return;
    }
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        usable_ = false;
        outcome_ = {RunEnd::StartupFailed, {}};
        return;
    }
    // The thread starts only once every member above is set.
    if (!createSuspended)
        Start();
}

TDownloaderThread::~TDownloaderThread()
{
    StopAndWait();
    // Before the library's global state goes: the handle is the library's.
    transfer.ReleaseHandle();
    if (usable_)
        curl_global_cleanup();
}

void TDownloaderThread::Execute()
{
    if (!usable_)
        return;
    SetTransferStop(&TerminatedFlag());
    SetThreadSpeedLimit(settings.maxSpeed);
    SetThreadProxy(settings.proxy);
    {
        // Every transfer of the run on one multi handle: its connections serve them all.
        TransferLoop loop;
        SetThreadTransferLoop(&loop);
        outcome_ = Run();
        SetThreadTransferLoop(nullptr);
    }
    SetThreadSpeedLimit(0);
    ClearThreadProxy();
    SetTransferStop(nullptr);
    if (runEnded)
        runEnded(outcome_);
}

RunOutcome TDownloaderThread::Closing(RunEnd end, std::u16string reason)
{
    transfer.ReleaseHandle();
    report.ClosingReport();
    return {end, std::move(reason)};
}

RunOutcome TDownloaderThread::StoppedEarly()
{
    DiscardEntryFile(entry);
    transfer.ReleaseHandle();
    if (!pauseRequested_)
        return {RunEnd::Stopped, {}};
    const std::u16string paused = PausedText(report.Texts() ? report.Texts()->LanguageBase() : 0);
    report.SetProgressLabelsVisible(false);
    // Tag 0: a change of language leaves the text to the window, which knows it is paused.
    report.SetStatusTag(0);
    report.ui.SetStatusText(paused).SetSpeedText(u"").SetSizeText(u"");
    report.Report();
    report.SetTaskbarState(TaskbarState::NoProgress);
    return {RunEnd::Paused, paused};
}

RunOutcome TDownloaderThread::Run()
{
    try {
        // One launcher at a time updates a folder; the lock goes with the run (or
        // with the process, when a front end ends it). A folder the system cannot
        // lock at all (a file system without locks) is updated as before.
        const FolderLock folderLock = FolderLock::TryTake(Platform().LauncherFolder());
        if (folderLock.State() == FolderLock::Outcome::HeldElsewhere) {
            report.FolderBusyReport();
            return Closing(RunEnd::FolderBusy);
        }
        // A transfer handle for the whole run.
        transfer.handle = curl_easy_init();
        if (!transfer.handle) {
            report.FailureReport();
            return Closing(RunEnd::Failed);
        }
        // The progress labels show, the buttons wait until the run is over.
        report.SetProgressLabelsVisible(true);
        report.SetButtonsEnabled(false);
        report.SetStatus(TextId::DownloadingList);
        report.Report();
        FileSet entries;
        File self;
        Sha256Digest manifestDigest{};
        if (std::optional<RunOutcome> ended = TakeManifest(entries, self, manifestDigest))
            return *ended;
        ListChannels();
        if (Terminated())
            return StoppedEarly();
        // The launcher itself first: a newer one replaces it and this run ends.
        if (!self.path.empty()) {
            if (selfUpdateAllowed) {
                if (std::optional<RunOutcome> ended = SelfUpdate(self))
                    return ended->end == RunEnd::SelfUpdateStarted ? *ended : Closing(ended->end, ended->reason);
            } else if (selfEntrySkipped) {
                selfEntrySkipped(self);
            }
        }
        // The entries in manifest order, as a list the check and the fetch share.
        FileList files;
        files.reserve(entries.size());
        while (!entries.empty())
            files.push_back(std::move(entries.extract(entries.begin()).value()));
        // The newest time stamp of the whole list becomes the stored one once the
        // fetch succeeded: taken before the check drops the current entries, since
        // a run that resumes a paused one may find the newest already in place.
        const long newest = FindNewest(files);
        const uint64_t newestBits = newest >= 0 ? files[static_cast<size_t>(newest)].timestamp : 0;
        // The check decides what to fetch: quick against the stored time stamp, or full.
        const uint64_t stored = *settings.storedTimestamp;
        const bool quick = !settings.fullCheck && BitsToDouble(stored) != 0.0;
        // A run that stopped half way (paused, cut, killed) left the mark: the
        // files it put in place are newer than the stored time stamp, but need not
        // come again when their digest says they are current. It may have followed
        // another manifest than this run does, so what it set out to write is
        // compared by digest whatever the record and the time stamps say.
        const std::string mark = IncompleteMarkPath(Platform().LauncherFolder(), settings.gamePath);
        const std::optional<CutRun> cut = ReadIncompleteMark(mark);
        // What the last complete run installed: entries other than those are
        // compared by digest, and what the publisher removed since goes at the end.
        const std::string recordPath = InstallRecordPath(Platform().LauncherFolder(), settings.gamePath);
        const bool newVersion = RecordedManifest(recordPath) != manifestDigest;
        const std::optional<InstallRecord> record =
            newVersion ? ReadInstallRecord(recordPath) : std::optional<InstallRecord>();
        // Written again after a cut run too: what it left and cannot be removed is retried.
        const bool newRecord = newVersion || cut;
        InstallRecord installed;
        if (newRecord)
            installed = RecordOf(manifestDigest, files, self);
        if (record && newVersion)
            MarkChangedSinceRecord(files, *record);
        if (cut)
            DistrustTouchedEntries(files, *cut);
        CheckFiles(files, quick, stored, report, [this] { return Terminated(); }, cut.has_value());
        // Asked to stop (the owner is going away): no fetch, no "data.dat", and no
        // window changes, since the window that asked may be tearing down.
        if (Terminated())
            return StoppedEarly();
        // Large entries travel alone, the others in batches.
        PartitionLarge(files);
        // Nothing is requested, and nothing changes, when the files would not fit.
        if (std::optional<std::u16string> why = NoRoomFor(files))
            return Closing(RunEnd::Failed, *why);
        // From the first change on, the folder counts as incomplete until the run has finished.
        if (!files.empty() || (record && newVersion) || cut)
            MarkIncomplete(mark, manifestDigest, files, cut);
        if (!FetchFiles(files))
            return Terminated() ? StoppedEarly() : RunOutcome{RunEnd::FetchFailed, {}};
        if (newest >= 0 && BitsToDouble(newestBits) > BitsToDouble(*settings.storedTimestamp)) {
            WriteDataFile(DataFilePath(Platform().LauncherFolder(), settings.gamePath), newestBits);
            *settings.storedTimestamp = newestBits;
        }
        if (newRecord) {
            const auto stopped = [this] { return Terminated(); };
            if (record)
                RemoveDropped(*record, installed, stopped);
            if (cut)
                RemoveLeftByCutRun(*cut, installed, stopped);
            // A removal cut short leaves the old record, and the mark, to the next run.
            if (Terminated())
                return StoppedEarly();
            if (cut)
                RemoveCutRunTemporaries(*cut, installed, record);
            WriteInstallRecord(recordPath, installed);
        }
        MarkComplete(mark);
        files.clear();
        return Closing(RunEnd::UpToDate);
    } catch (const std::exception& e) {
        // The run ends here; the buttons stay disabled, as with the application's error display.
        entry.file.Close();
        transfer.ReleaseHandle();
        const std::u16string why = Utf8ToUtf16(e.what());
        MessageBox(why, u"Error", MsgIcon::Error);
        return {RunEnd::Aborted, why};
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
