// The write callback of every fetch transfer: decompresses the bzip2 streams of
// consecutive entries as they arrive, writes each into a temporary beside its
// target while hashing it, and puts it in place once its digest matches.
#include "run/DownloaderThread.h"
#include "fetch/TransferSeam.h"
#include "fetch/TransferLoop.h"

#include "manifest/PathConfinement.h"

#include "unpack/EntryFinisher.h"
#include "FileSystem.h"
#include "MessageBox.h"
#include "Platform.h"
#include "Text.h"
#include "unpack/EntryFile.h"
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

// The error text when the decompressor cannot be set up.
constexpr char DecompressorSetupFailed[] = "310";

void EndStream(EntryWriting& e)
{
    if (e.stream.state)
        BZ2_bzDecompressEnd(&e.stream);
    e.stream = bz_stream{};
}

// Starts the digest and the decompressor of a new entry.
void StartEntryStreams(EntryWriting& e)
{
    if (!e.md5)
        e.md5.emplace(DigestKind::Md5);
    e.md5->Start();
    e.sha.Reset();
    EndStream(e);
    if (BZ2_bzDecompressInit(&e.stream, 0, 0) != BZ_OK)
        throw std::runtime_error(DecompressorSetupFailed);
}

bool WriteOutput(EntryWriting& e, const char* buffer, size_t produced)
{
    if (produced == 0)
        return true;
    e.md5->Update(buffer, produced);
    if (e.checkSha256)
        e.sha.Update(buffer, produced);
    size_t written = e.file.Write(buffer, produced);
    if (written == produced)
        return true;
    MessageBox(u"n = " + Number(static_cast<long long>(written)) + u", sizeof(buffer) - strm.avail_out = " +
                   Number(static_cast<long long>(produced)) + SystemDescription(e.file.Error()),
               Number(e.file.Error().code), MsgIcon::Error);
    return false;
}

} // namespace

void ShowPlacementFailure(EntryWriting& e, const TextList* texts, const PlacementFailure& failure)
{
    e.index = failure.entry;
    // A target held open by the running game refuses to be replaced on Windows
    // (a sharing violation): string id 16 says so. The data that did not reach
    // the disk (a full disk often shows only there) has no other program in the
    // way, so that text would mislead.
    if (failure.kind == PlacementFailure::NotRenamed)
        MessageBox(LangText(texts, TextIndex(TextId::FileInUse)), Number(failure.error.code), MsgIcon::Error);
    else
        MessageBox(SystemDescription(failure.error).substr(1), Number(failure.error.code), MsgIcon::Error);
}

namespace {

// The entry's stream has ended: the temporary replaces the target only when the
// content is complete on disk and its digest is the manifest's. The finisher
// does the replacing; a failure of an earlier entry stops the transfer here.
bool FinishEntry(EntryWriting& e, const TextList* texts, const File& entry)
{
    Digest md{};
    e.md5->Finish(md.data());
    // A signed manifest's SHA-256 must match as well: trust never rests on MD5 alone.
    const bool matches = md == entry.hash && (!e.checkSha256 || e.sha.Final() == entry.sha256);
    EndStream(e);
    if (!matches) {
        DiscardEntryFile(e);
        e.fetchFailed = true;
        MessageBox(u"Hashes mismatch!", entry.path, MsgIcon::Error);
        return true;
    }
    if (const auto failure = e.finisher.Failure()) {
        // An earlier entry failed: this one, written after it, is dropped as well.
        e.finisher.Wait();
        DiscardEntryFile(e);
        ShowPlacementFailure(e, texts, *failure);
        return false;
    }
    e.finisher.Put(std::move(e.file), std::move(e.tempPath), std::move(e.targetPath), e.index);
    e.tempPath.clear();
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
SysError OpenEntryFile(EntryWriting& w, const std::string& target)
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

bool PutEntryInPlace(EntryWriting& e, const TextList* texts)
{
    auto failure = PlaceEntryFile(std::move(e.file), e.tempPath, e.targetPath);
    e.tempPath.clear();
    if (!failure)
        return true;
    failure->entry = e.index;
    ShowPlacementFailure(e, texts, *failure);
    return false;
}

std::string ReceivedPath(const std::string& target) { return target + ReceivedSuffix; }

void DiscardEntryFile(EntryWriting& e)
{
    EndStream(e);
    e.file.Close();
    if (!e.tempPath.empty()) {
        RemoveFile(e.tempPath);
        e.tempPath.clear();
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
    EntryWriting& e = w.entry;
    FileList& files = *e.list;
    const File finished = files[e.index];
    if (!FinishEntry(e, w.report.Texts(), finished))
        return false;
    do
        ++e.index;
    while (files[e.index].size == 0 && !files[e.index].path.empty());
    const File& next = files[e.index];
    if (next.path.empty() && next.size == 0)
        return true; // the end marker: any input left meets the ended stream
    if (e.index >= e.endIndex) {
        // The transfer was for the entries before: the next transfer opens this one.
        e.openNextEntry = true;
        return true;
    }
    if (const SysError err = OpenEntryFile(e, DiskPath(next.path))) {
        MessageBox(next.path, Number(err.code), MsgIcon::None);
        return false;
    }
    StartEntryStreams(e);
    w.report.SetStatus(TextId::Downloading, next.path);
    w.report.ui.SetFilePosition(0).SetFileMax(next.size);
    return true;
}

// One decoder for the bytes, through one 64 KiB buffer: the path of a single
// processor and the one every doubt of the parallel unpacking comes back to, with
// the messages of the unpacking. Entries end through the sink, which reports each.
bool SerialUnpack(TDownloaderThread& w, UnpackSink& sink, const char* buffer, size_t n)
{
    EntryWriting& e = w.entry;
    bz_stream& strm = e.stream;
    char out[BufferSize];
    strm.next_in = const_cast<char*>(buffer);
    strm.avail_in = static_cast<unsigned int>(n);
    bool outputPending = false;
    while (strm.avail_in > 0 || outputPending) {
        const unsigned int inBefore = strm.avail_in;
        strm.next_out = out;
        strm.avail_out = BufferSize;
        const int rc = BZ2_bzDecompress(&strm);
        e.lastUnpackResult = rc;
        const size_t produced = BufferSize - strm.avail_out;
        // A full buffer may leave output inside the decompressor: fetch it before the piece ends.
        outputPending = rc == BZ_OK && produced == BufferSize;

        if (rc == BZ_OK) {
            if (!WriteOutput(e, out, produced))
                return false;
            continue;
        }
        if (rc == BZ_STREAM_END) {
            if (!WriteOutput(e, out, produced) || !sink.EntryEnd())
                return false;
            continue;
        }
        if (rc == BZ_DATA_ERROR_MAGIC) {
            // Not bzip2 data (a server message): kept for the caller, which may retry.
            EndStream(e);
            w.transfer.serverMessage = PieceText(buffer, n);
            if (BZ2_bzDecompressInit(&strm, 0, 0) != BZ_OK)
                throw std::runtime_error(DecompressorSetupFailed);
            w.report.progress.received += static_cast<int64_t>(n - inBefore);
            return false;
        }
        DiscardEntryFile(e);
        EndStream(e);
        MessageBox(PieceText(buffer, n), u"BZ_Error: " + Number(rc), MsgIcon::None);
        return false;
    }
    return true;
}

class WorkerSink : public UnpackSink {
public:
    explicit WorkerSink(TDownloaderThread& w) : w_(w) {}
    bool Output(const char* data, size_t n) override { return !PastEnd() && WriteOutput(w_.entry, data, n); }
    bool EntryEnd() override
    {
        if (PastEnd())
            return false;
        // Every entry's status is shown, even when several end before a piece reports.
        if (statusPending_)
            w_.report.Report();
        if (!EndOfEntry(w_))
            return false;
        statusPending_ = true;
        if (w_.transfer.pipeline->Finishing()) // no piece reports after the transfer
            Reported();
        return true;
    }
    void Reported()
    {
        if (statusPending_)
            w_.report.Report();
        statusPending_ = false;
    }
    void RestartEntry() override
    {
        EntryWriting& e = w_.entry;
        const File& entry = e.Current();
        if ((entry.path.empty() && entry.size == 0) || e.index >= e.endIndex)
            return; // past the last entry: the ended stream stays ended
        if (e.file.IsOpen()) {
            if (!e.file.Truncate(0) || !e.file.SeekTo(0))
                throw std::runtime_error("Cannot start " + e.tempPath + " over: " + e.file.Error().Message());
        }
        StartEntryStreams(e);
    }
    bool Serial(const char* data, size_t n) override { return !PastEnd() && SerialUnpack(w_, *this, data, n); }

    void PieceReported() { statusPending_ = false; }

private:
    // Bytes after the entries the transfer was for are no part of them: an
    // answer longer than its object is refused there, whatever follows.
    bool PastEnd()
    {
        EntryWriting& e = w_.entry;
        if (e.index < e.endIndex)
            return false;
        e.pastEnd = true;
        return true;
    }

    TDownloaderThread& w_;
    bool statusPending_ = false;
};

} // namespace

int TDownloaderThread::PerformFetch(CURL* handle, UnpackPipeline::Replay replay, bool fresh)
{
    BeginUnpacking(std::move(replay), fresh);
    return EndUnpacking(PerformTransfer(handle));
}

void TDownloaderThread::BeginUnpacking(UnpackPipeline::Replay replay, bool fresh)
{
    if (!transfer.pipeline) {
        transfer.unpackSink = std::make_unique<WorkerSink>(*this);
        transfer.pipeline = std::make_unique<UnpackPipeline>(*transfer.unpackSink, Platform().LogicalProcessors());
    }
    if (fresh)
        transfer.pipeline->Begin(std::move(replay));
}

int TDownloaderThread::EndUnpacking(int result)
{
    auto rc = static_cast<CURLcode>(result);
    if (rc == CURLE_OK && !transfer.pipeline->Finish())
        rc = CURLE_WRITE_ERROR;
    // Whatever follows the transfer sees every entry it finished in place.
    if (const auto failure = entry.finisher.Wait()) {
        DiscardEntryFile(entry);
        ShowPlacementFailure(entry, report.Texts(), *failure);
        rc = CURLE_WRITE_ERROR;
    }
    return rc;
}

void TDownloaderThread::RestartUnpacking(UnpackPipeline::Replay replay)
{
    if (transfer.pipeline)
        transfer.pipeline->Begin(std::move(replay));
    if (transfer.unpackSink && entry.list)
        transfer.unpackSink->RestartEntry();
}

size_t TDownloaderThread::LimitedUnpackWrite(char* buffer, size_t size, size_t count, void* worker)
{
    HoldToSpeedLimit(size * count);
    return UnpackWrite(buffer, size, count, worker);
}

size_t TDownloaderThread::UnpackWrite(char* buffer, size_t size, size_t count, void* worker)
{
    auto& w = *static_cast<TDownloaderThread*>(worker);
    EntryWriting& e = w.entry;
    FetchProgress& progress = w.report.progress;
    const size_t n = size * count;

    // Opening: the first piece of the first transfer opens the first entry (so
    // does the first piece after patches, which open no entry of the list).
    if (progress.received == 0 || e.openNextEntry) {
        e.openNextEntry = false;
        const File& first = e.Current();
        if (const SysError err = OpenEntryFile(e, FirstEntryTarget(first))) {
            MessageBox(w.report.Text(TextId::FileInUse), Number(err.code), MsgIcon::Error);
            return 0;
        }
        StartEntryStreams(e);
        w.report.ShowFetchStart(first.path, first.size);
    }

    // Unpacking, on every core while the bytes arrive.
    if (!w.transfer.pipeline->Feed(buffer, n))
        return 0;

    // Progress, with the current object's compressed bytes consumed so far.
    progress.received += static_cast<int64_t>(n);
    const uint64_t consumed = w.transfer.pipeline->Serial()
                                  ? (static_cast<uint64_t>(e.stream.total_in_hi32) << 32) | e.stream.total_in_lo32
                                  : w.transfer.pipeline->CurrentObjectBytes();
    w.report.ShowFetchProgress(static_cast<int64_t>(consumed));
    static_cast<WorkerSink&>(*w.transfer.unpackSink).PieceReported();
    return n;
}
