// The write callback of every fetch transfer: decompresses the bzip2 streams of
// consecutive entries as they arrive, writes each into a temporary beside its
// target while hashing it, and puts it in place once its digest matches.
#include "DownloaderThread.h"

#include "MessageBox.h"
#include "Platform.h"
#include "Text.h"
#include "Unpack.h"
#include "UnpackPipeline.h"

#include <curl/curl.h>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr unsigned int BufferSize = 65536;

std::u16string Number(long long v) { return Utf8ToUtf16(std::to_string(v)); }

std::u16string PieceText(const char* p, size_t n) { return Utf8ToUtf16(std::string_view(p, n)); }

// The system's own words for an error ("No space left on device"), on a line of
// their own after a text that shows only its number.
std::u16string SystemDescription(int err) { return u"\n" + Utf8ToUtf16(std::strerror(err)); }

// Starts the digest and the decompressor of a new entry.
void StartEntryStreams()
{
    TransferGlobals& t = Transfer();
    if (!t.c)
        t.c = EVP_MD_CTX_new();
    EVP_DigestInit_ex(t.c, EVP_md5(), nullptr);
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

// Opens the temporary of the entry at currentEntry; on failure leaves file at -1
// and returns errno. The temporary takes the mode of the file it will replace, so
// a replaced program stays executable.
int OpenEntryFile(TDownloaderThread& w, const std::string& target)
{
    DiscardEntryFile(w);
    w.targetPath = target;
    w.tempPath = PartialPath(target);
    mode_t mode = 0644;
    struct stat st;
    if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        mode = st.st_mode & 07777;
    int fd = ::open(w.tempPath.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        int err = errno;
        w.tempPath.clear();
        return err;
    }
    ::fchmod(fd, mode);
    w.file = fd;
    return 0;
}


bool WriteOutput(TDownloaderThread& w, const char* buffer, size_t produced)
{
    if (produced == 0)
        return true;
    EVP_DigestUpdate(Transfer().c, buffer, produced);
    if (w.signedRun)
        Transfer().sha.Update(buffer, produced);
    size_t written = WriteAll(w.file, buffer, produced);
    if (written == produced)
        return true;
    int err = errno;
    MessageBox(u"n = " + Number(static_cast<long long>(written)) + u", sizeof(buffer) - strm.avail_out = " +
                   Number(static_cast<long long>(produced)) + SystemDescription(err),
               Number(err), MsgIcon::Error);
    return false;
}

// Manifests carry no permissions (their origin has none), yet a fresh install
// must be able to start its game: a new file whose content is a program (an ELF
// image or a "#!" script) becomes executable. A replaced file keeps the mode of
// the file it replaces, set when its temporary was opened.
void MarkProgramExecutable(int fd, const std::string& target)
{
    struct stat st;
    if (::stat(target.c_str(), &st) == 0)
        return;
    char head[4] = {};
    ssize_t n = ::pread(fd, head, sizeof head, 0);
    bool elf = n == 4 && std::memcmp(head, "\x7f" "ELF", 4) == 0;
    bool script = n >= 2 && head[0] == '#' && head[1] == '!';
    if ((elf || script) && ::fstat(fd, &st) == 0)
        ::fchmod(fd, (st.st_mode & 07777) | ((st.st_mode & 0444) >> 2));
}

// The entry's stream has ended: the temporary replaces the target only when the
// content is complete on disk and its digest is the manifest's.
bool FinishEntry(TDownloaderThread& w, const File& entry)
{
    Digest md{};
    unsigned int len = 0;
    EVP_DigestFinal_ex(Transfer().c, md.data(), &len);
    // A signed manifest's SHA-256 must match as well: trust never rests on MD5 alone.
    const bool matches = md == entry.hash && (!w.signedRun || Transfer().sha.Final() == entry.sha256);
    int fd = w.file;
    w.file = -1;
    EndStream();
    if (matches)
        MarkProgramExecutable(fd, w.targetPath);
    bool synced = ::fdatasync(fd) == 0;
    int syncErr = synced ? 0 : errno;
    bool closed = ::close(fd) == 0;
    if (synced && !closed)
        syncErr = errno;
    if (!matches) {
        ::unlink(w.tempPath.c_str());
        w.tempPath.clear();
        w.fetchFailed = true;
        MessageBox(u"Hashes mismatch!", entry.path, MsgIcon::Error);
        return true;
    }
    if (!synced || !closed) {
        // The data did not reach the disk (a full disk often shows only here): no
        // other program is in the way, so the "file in use" text would mislead.
        ::unlink(w.tempPath.c_str());
        w.tempPath.clear();
        MessageBox(SystemDescription(syncErr).substr(1), Number(syncErr), MsgIcon::Error);
        return false;
    }
    if (::rename(w.tempPath.c_str(), w.targetPath.c_str()) != 0) {
        int err = errno;
        ::unlink(w.tempPath.c_str());
        w.tempPath.clear();
        MessageBox(LangText(w.texts, 16), Number(err), MsgIcon::Error);
        return false;
    }
    w.tempPath.clear();
    return true;
}

} // namespace

// Writes all of it; returns the count written.
size_t WriteAll(int fd, const char* p, size_t n)
{
    size_t done = 0;
    while (done < n) {
        ssize_t w = ::write(fd, p + done, n - done);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            break;
        done += static_cast<size_t>(w);
    }
    return done;
}

std::string PartialPath(const std::string& target) { return target + PartialSuffix; }

std::string ReceivedPath(const std::string& target) { return target + ReceivedSuffix; }

void DiscardEntryFile(TDownloaderThread& w)
{
    // The next run's worker resets the stream's allocation hooks: no state may outlive this run.
    EndStream();
    if (w.file >= 0) {
        ::close(w.file);
        w.file = -1;
    }
    if (!w.tempPath.empty()) {
        ::unlink(w.tempPath.c_str());
        w.tempPath.clear();
    }
}

void RemoveLeftoverPartials(const std::vector<std::string>& folders, const std::set<std::string>& keep)
{
    const size_t suffixLen = sizeof(PartialSuffix) - 1;
    const size_t receivedLen = sizeof(ReceivedSuffix) - 1;
    for (const std::string& folder : folders) {
        std::string dirPath = folder.empty() ? "." : folder;
        DIR* dir = ::opendir(dirPath.c_str());
        if (!dir)
            continue;
        while (dirent* e = ::readdir(dir)) {
            size_t n = std::strlen(e->d_name);
            if (n > suffixLen && std::memcmp(e->d_name + n - suffixLen, PartialSuffix, suffixLen) == 0)
                ::unlinkat(::dirfd(dir), e->d_name, 0);
            if (n > receivedLen && std::memcmp(e->d_name + n - receivedLen, ReceivedSuffix, receivedLen) == 0 &&
                !keep.count(folder.empty() ? std::string(e->d_name) : folder + "/" + e->d_name))
                ::unlinkat(::dirfd(dir), e->d_name, 0);
        }
        ::closedir(dir);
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
    if (int err = OpenEntryFile(w, DiskPath(next.path))) {
        MessageBox(next.path, Number(err), MsgIcon::None);
        return false;
    }
    StartEntryStreams();
    w.SetStatus(4, next.path);
    w.ui.SetFilePosition(0).SetFileMax(next.size);
    return true;
}

// One decoder for the bytes, through one 64 KiB buffer: the path every doubt of
// the parallel unpacking comes back to, with the messages of the unpacking.
bool SerialUnpack(TDownloaderThread& w, const char* buffer, size_t n)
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
            if (!WriteOutput(w, out, produced) || !EndOfEntry(w))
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
        if (w_.file >= 0) {
            if (::ftruncate(w_.file, 0) != 0 || ::lseek(w_.file, 0, SEEK_SET) != 0)
                throw std::runtime_error("Cannot start " + w_.tempPath + " over: " + std::strerror(errno));
        }
        StartEntryStreams();
    }
    bool Serial(const char* data, size_t n) override { return SerialUnpack(w_, data, n); }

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

    // A. The first piece of the first transfer opens the first entry.
    if (w.received == 0) {
        const File& entry = files[w.currentEntry];
        std::string target = DiskPath(entry.path);
        if (Utf16ToUtf8(entry.path) == FileNameOf(Platform().ExecutablePath()))
            target += ".new";
        if (int err = OpenEntryFile(w, target)) {
            MessageBox(LangText(w.texts, 16), Number(err), MsgIcon::Error);
            return 0;
        }
        StartEntryStreams();
        w.SetStatus(4, entry.path);
        w.SetProgressLabelsVisible(true);
        w.ui.SetFilePosition(0).SetFileMax(entry.size).SetSpeedText(u"");
        w.Report();
        w.receivedAtSample = 0;
    }

    // B. Unpacking, on every core while the bytes arrive.
    if (!w.pipeline->Feed(buffer, n))
        return 0;

    // C. Progress.
    w.received += static_cast<int64_t>(n);
    const uint64_t consumed = w.pipeline->Serial()
                                  ? (static_cast<uint64_t>(t.strm.total_in_hi32) << 32) | t.strm.total_in_lo32
                                  : w.pipeline->CurrentObjectBytes();
    w.ui.SetTotalPosition(w.received).SetFilePosition(static_cast<int64_t>(consumed));
    w.ui.SetSizeText(FetchSizeText(w.received, w.total));
    if (w.total != 0)
        w.ui.SetPercentText(PercentText(w.received, w.total));
    w.counterNow = Platform().PerformanceCounter();
    if (w.counterNow - w.sampleStart > w.counterFrequency) {
        const double seconds =
            static_cast<double>(w.counterNow - w.sampleStart) / static_cast<double>(w.counterFrequency);
        w.ui.SetSpeedText(SpeedText(static_cast<double>(w.received - w.receivedAtSample) / seconds));
        w.sampleStart = w.counterNow;
        w.receivedAtSample = w.received;
    }
    w.Report();
    static_cast<WorkerSink&>(*w.unpackSink).PieceReported();
    return n;
}
