// The write callback of every fetch transfer: decompresses the bzip2 streams of
// consecutive entries as they arrive, writes each into a temporary beside its
// target while hashing it, and puts it in place once its digest matches.
#include "run/DownloaderThread.h"

#include "unpack/EntryFinisher.h"
#include "FileSystem.h"
#include "MessageBox.h"
#include "Platform.h"
#include "Text.h"
#include "unpack/Unpack.h"
#include "unpack/UnpackPipeline.h"

#include <curl/curl.h>

#include <stdexcept>

namespace {

constexpr unsigned int BufferSize = 65536;

std::u16string Number(long long v) { return Utf8ToUtf16(std::to_string(v)); }

std::u16string PieceText(const char* p, size_t n) { return Utf8ToUtf16(std::string_view(p, n)); }

// The system's own words for an error ("No space left on device"), on a line of
// their own after a text that shows only its number.
std::u16string SystemDescription(const SysError& err) { return u"\n" + Utf8ToUtf16(err.Message()); }

// Starts the digest and the decompressor of a new entry.
void StartEntryStreams()
{
    TransferGlobals& t = Transfer();
    if (!t.c)
        t.c.emplace(DigestKind::Md5);
    t.c->Start();
    t.sha.Reset();
    if (t.strm.state)
        BZ2_bzDecompressEnd(&t.strm);
    t.strm.bzalloc = nullptr;
    t.strm.bzfree = nullptr;
    t.strm.opaque = nullptr;
    if (BZ2_bzDecompressInit(&t.strm, 0, 0) != BZ_OK)
        throw std::runtime_error("310");
}

void EndStream()
{
    TransferGlobals& t = Transfer();
    if (t.strm.state)
        BZ2_bzDecompressEnd(&t.strm);
}

bool WriteOutput(TDownloaderThread& w, const char* buffer, size_t produced)
{
    if (produced == 0)
        return true;
    Transfer().c->Update(buffer, produced);
    if (w.signedRun)
        Transfer().sha.Update(buffer, produced);
    size_t written = w.file.Write(buffer, produced);
    if (written == produced)
        return true;
    MessageBox(u"n = " + Number(static_cast<long long>(written)) + u", sizeof(buffer) - strm.avail_out = " +
                   Number(static_cast<long long>(produced)) + SystemDescription(w.file.Error()),
               Number(w.file.Error().code), MsgIcon::Error);
    return false;
}

// An entry could not be put in place: says why, and makes it the current entry again.
void ShowPlacementFailure(TDownloaderThread& w, const PlacementFailure& failure)
{
    w.currentEntry = failure.entry;
    // A target held open by the running game refuses to be replaced on Windows
    // (a sharing violation): string id 16 says so. The data that did not reach
    // the disk (a full disk often shows only there) has no other program in the
    // way, so that text would mislead.
    if (failure.kind == PlacementFailure::NotRenamed)
        MessageBox(LangText(w.texts, 16), Number(failure.error.code), MsgIcon::Error);
    else
        MessageBox(SystemDescription(failure.error).substr(1), Number(failure.error.code), MsgIcon::Error);
}

// The entry's stream has ended: the temporary replaces the target only when the
// content is complete on disk and its digest is the manifest's. The finisher
// does the replacing; a failure of an earlier entry stops the transfer here.
bool FinishEntry(TDownloaderThread& w, const File& entry)
{
    Digest md{};
    Transfer().c->Finish(md.data());
    // A signed manifest's SHA-256 must match as well: trust never rests on MD5 alone.
    const bool matches = md == entry.hash && (!w.signedRun || Transfer().sha.Final() == entry.sha256);
    EndStream();
    if (!matches) {
        DiscardEntryFile(w);
        w.fetchFailed = true;
        MessageBox(u"Hashes mismatch!", entry.path, MsgIcon::Error);
        return true;
    }
    if (const auto failure = w.finisher.Failure()) {
        // An earlier entry failed: this one, written after it, is dropped as well.
        w.finisher.Wait();
        DiscardEntryFile(w);
        ShowPlacementFailure(w, *failure);
        return false;
    }
    w.finisher.Put(std::move(w.file), std::move(w.tempPath), std::move(w.targetPath), w.currentEntry);
    w.tempPath.clear();
    return true;
}

} // namespace

std::string PartialPath(const std::string& target) { return target + PartialSuffix; }

std::string FirstEntryTarget(const File& entry)
{
    std::string target = DiskPath(entry.path);
    if (Utf16ToUtf8(entry.path) == FileNameOf(Platform().ExecutablePath()))
        target += ".new";
    return target;
}

// The temporary takes the mode of the file it will replace, so a replaced program
// stays executable.
SysError OpenEntryFile(TDownloaderThread& w, const std::string& target)
{
    DiscardEntryFile(w);
    w.targetPath = target;
    w.tempPath = PartialPath(target);
    uint32_t mode = 0644;
    if (auto info = PathInfo(target); info && info->kind == PathKind::File)
        mode = info->permissions;
    SysError error;
    w.file = OsFile::Create(w.tempPath, 0600, &error);
    if (!w.file.IsOpen()) {
        w.tempPath.clear();
        return error;
    }
    w.file.SetPermissions(mode);
    return {};
}

bool PutEntryInPlace(TDownloaderThread& w)
{
    auto failure = PlaceEntryFile(std::move(w.file), w.tempPath, w.targetPath);
    w.tempPath.clear();
    if (!failure)
        return true;
    failure->entry = w.currentEntry;
    ShowPlacementFailure(w, *failure);
    return false;
}

std::string ReceivedPath(const std::string& target) { return target + ReceivedSuffix; }

void DiscardEntryFile(TDownloaderThread& w)
{
    // The next run's worker resets the stream's allocation hooks: no state may outlive this run.
    EndStream();
    w.file.Close();
    if (!w.tempPath.empty()) {
        RemoveFile(w.tempPath);
        w.tempPath.clear();
    }
}

void RemoveLeftoverPartials(const std::vector<std::string>& folders, const std::set<std::string>& keep)
{
    const size_t suffixLen = sizeof(PartialSuffix) - 1;
    const size_t receivedLen = sizeof(ReceivedSuffix) - 1;
    for (const std::string& folder : folders) {
        std::vector<FolderEntry> entries;
        if (ListFolder(folder.empty() ? "." : folder, entries) != ListResult::Listed)
            continue;
        for (const FolderEntry& e : entries) {
            const std::string& name = e.name;
            const std::string path = folder.empty() ? name : folder + "/" + name;
            if (name.size() > suffixLen && name.compare(name.size() - suffixLen, suffixLen, PartialSuffix) == 0)
                RemoveFile(path);
            if (name.size() > receivedLen && name.compare(name.size() - receivedLen, receivedLen, ReceivedSuffix) == 0 &&
                !keep.count(path))
                RemoveFile(path);
        }
    }
}

namespace {

// The current entry's stream has ended: its file is finished and the next entry
// with something to fetch is opened (none at the end marker).
bool EndOfEntry(TDownloaderThread& w)
{
    FileList& files = *w.currentList;
    const File entry = files[w.currentEntry];
    if (!FinishEntry(w, entry))
        return false;
    do
        ++w.currentEntry;
    while (files[w.currentEntry].size == 0 && !files[w.currentEntry].path.empty());
    const File& next = files[w.currentEntry];
    if (next.path.empty() && next.size == 0)
        return true; // the end marker: any input left meets the ended stream
    if (const SysError err = OpenEntryFile(w, DiskPath(next.path))) {
        MessageBox(next.path, Number(err.code), MsgIcon::None);
        return false;
    }
    StartEntryStreams();
    w.SetStatus(4, next.path);
    w.ui.SetFilePosition(0).SetFileMax(next.size);
    return true;
}

// One decoder for the bytes, through one 64 KiB buffer: the path of a single
// processor and the one every doubt of the parallel unpacking comes back to, with
// the messages of the unpacking. Entries end through the sink, which reports each.
bool SerialUnpack(TDownloaderThread& w, UnpackSink& sink, const char* buffer, size_t n)
{
    TransferGlobals& t = Transfer();
    char out[BufferSize];
    t.strm.next_in = const_cast<char*>(buffer);
    t.strm.avail_in = static_cast<unsigned int>(n);
    bool outputPending = false;
    while (t.strm.avail_in > 0 || outputPending) {
        const unsigned int inBefore = t.strm.avail_in;
        t.strm.next_out = out;
        t.strm.avail_out = BufferSize;
        const int rc = BZ2_bzDecompress(&t.strm);
        w.lastUnpackResult = rc;
        const size_t produced = BufferSize - t.strm.avail_out;
        // A full buffer may leave output inside the decompressor: fetch it before the piece ends.
        outputPending = rc == BZ_OK && produced == BufferSize;

        if (rc == BZ_OK) {
            if (!WriteOutput(w, out, produced))
                return false;
            continue;
        }
        if (rc == BZ_STREAM_END) {
            if (!WriteOutput(w, out, produced) || !sink.EntryEnd())
                return false;
            continue;
        }
        if (rc == BZ_DATA_ERROR_MAGIC) {
            // Not bzip2 data (a server message): kept for the caller, which may retry.
            EndStream();
            t.serverMessage = PieceText(buffer, n);
            if (BZ2_bzDecompressInit(&t.strm, 0, 0) != BZ_OK)
                throw std::runtime_error("310");
            w.received += static_cast<int64_t>(n - inBefore);
            return false;
        }
        DiscardEntryFile(w);
        EndStream();
        MessageBox(PieceText(buffer, n), u"BZ_Error: " + Number(rc), MsgIcon::None);
        return false;
    }
    return true;
}

class WorkerSink : public UnpackSink {
public:
    explicit WorkerSink(TDownloaderThread& w) : w_(w) {}
    bool Output(const char* data, size_t n) override { return WriteOutput(w_, data, n); }
    bool EntryEnd() override
    {
        // Every entry's status is shown, even when several end before a piece reports.
        if (statusPending_)
            w_.Report();
        if (!EndOfEntry(w_))
            return false;
        statusPending_ = true;
        if (w_.pipeline->Finishing()) // no piece reports after the transfer
            Reported();
        return true;
    }
    void Reported()
    {
        if (statusPending_)
            w_.Report();
        statusPending_ = false;
    }
    void RestartEntry() override
    {
        const File& entry = (*w_.currentList)[w_.currentEntry];
        if (entry.path.empty() && entry.size == 0)
            return; // past the last entry: the ended stream stays ended
        if (w_.file.IsOpen()) {
            if (!w_.file.Truncate(0) || !w_.file.SeekTo(0))
                throw std::runtime_error("Cannot start " + w_.tempPath + " over: " + w_.file.Error().Message());
        }
        StartEntryStreams();
    }
    bool Serial(const char* data, size_t n) override { return SerialUnpack(w_, *this, data, n); }

    void PieceReported() { statusPending_ = false; }

private:
    TDownloaderThread& w_;
    bool statusPending_ = false;
};

} // namespace

int TDownloaderThread::PerformFetch(CURL* handle, UnpackPipeline::Replay replay, bool fresh)
{
    if (!pipeline) {
        unpackSink = std::make_unique<WorkerSink>(*this);
        pipeline = std::make_unique<UnpackPipeline>(*unpackSink, Platform().LogicalProcessors());
    }
    if (fresh)
        pipeline->Begin(std::move(replay));
    CURLcode rc = curl_easy_perform(handle);
    if (rc == CURLE_OK && !pipeline->Finish())
        rc = CURLE_WRITE_ERROR;
    // Whatever follows the transfer sees every entry it finished in place.
    if (const auto failure = finisher.Wait()) {
        DiscardEntryFile(*this);
        ShowPlacementFailure(*this, *failure);
        rc = CURLE_WRITE_ERROR;
    }
    return rc;
}

void TDownloaderThread::RestartUnpacking(UnpackPipeline::Replay replay)
{
    if (pipeline)
        pipeline->Begin(std::move(replay));
    if (unpackSink && currentList)
        unpackSink->RestartEntry();
}

size_t TDownloaderThread::UnpackWrite(char* buffer, size_t size, size_t count, void* worker)
{
    auto& w = *static_cast<TDownloaderThread*>(worker);
    TransferGlobals& t = Transfer();
    FileList& files = *w.currentList;
    const size_t n = size * count;

    // A. The first piece of the first transfer opens the first entry (so does the
    // first piece after patches, which open no entry of the list).
    if (w.received == 0 || w.openNextEntry) {
        w.openNextEntry = false;
        const File& entry = files[w.currentEntry];
        if (const SysError err = OpenEntryFile(w, FirstEntryTarget(entry))) {
            MessageBox(LangText(w.texts, 16), Number(err.code), MsgIcon::Error);
            return 0;
        }
        StartEntryStreams();
        w.SetStatus(4, entry.path);
        w.SetProgressLabelsVisible(true);
        w.ui.SetFilePosition(0).SetFileMax(entry.size);
        if (w.received == 0) {
            w.ui.SetSpeedText(u"");
            w.receivedAtSample = 0;
        }
        w.Report();
    }

    // B. Unpacking, on every core while the bytes arrive.
    if (!w.pipeline->Feed(buffer, n))
        return 0;

    // C. Progress.
    w.received += static_cast<int64_t>(n);
    const uint64_t consumed = w.pipeline->Serial()
                                  ? (static_cast<uint64_t>(t.strm.total_in_hi32) << 32) | t.strm.total_in_lo32
                                  : w.pipeline->CurrentObjectBytes();
    w.ShowFetchProgress(static_cast<int64_t>(consumed));
    static_cast<WorkerSink&>(*w.unpackSink).PieceReported();
    return n;
}

void TDownloaderThread::ShowFetchProgress(int64_t filePosition)
{
    ui.SetTotalPosition(received).SetFilePosition(filePosition);
    ui.SetSizeText(FetchSizeText(received, total));
    if (total != 0)
        ui.SetPercentText(PercentText(received, total));
    counterNow = Platform().PerformanceCounter();
    if (counterNow - sampleStart > counterFrequency) {
        const double seconds = static_cast<double>(counterNow - sampleStart) / static_cast<double>(counterFrequency);
        ui.SetSpeedText(SpeedText(static_cast<double>(received - receivedAtSample) / seconds));
        sampleStart = counterNow;
        receivedAtSample = received;
    }
    Report();
}
