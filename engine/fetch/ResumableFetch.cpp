// A large entry's single-file request, with what makes a cut one cheap: the
// compressed bytes received so far are kept beside the target, a dropped
// connection is retried from where it stopped, and the next run asks only for
// the rest. A server that ignores ranges still works: its whole answer starts
// the object over.
//
// The kept bytes ("<target>\received") begin with the entry's digest and size,
// so that bytes of another version of the object are never continued. They are
// removed once the file is in place, when the digest did not match, and when the
// unpacking refused them; only a transfer that was cut keeps them.
#include "run/DownloaderThread.h"

#include "FileSystem.h"
#include "fetch/TransferSeam.h"
#include "fetch/HeaderLine.h"
#include "fetch/ServerAddresses.h"
#include "manifest/PathConfinement.h"
#include "unpack/EntryFile.h"

#include <chrono>
#include <cstring>
#include <curl/curl.h>
#include <string_view>
#include <thread>

namespace {

constexpr size_t KeptHeaderSize = 24; // the entry's MD5 digest and its size, little-endian
constexpr size_t ReplayChunk = 1u << 20;

std::string KeptHeader(const File& entry)
{
    std::string h(reinterpret_cast<const char*>(entry.hash.data()), entry.hash.size());
    for (int i = 0; i < 8; ++i)
        h += static_cast<char>((static_cast<uint64_t>(entry.size) >> (8 * i)) & 0xff);
    return h;
}

// Reads the kept bytes [HeaderSize + from, + length) in pieces.
bool ReadKept(OsFile& file, uint64_t from, uint64_t length, const std::function<bool(const char*, size_t)>& take)
{
    std::string chunk(ReplayChunk, '\0');
    uint64_t at = KeptHeaderSize + from;
    while (length > 0) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(length, chunk.size()));
        const int64_t got = file.ReadAt(at, chunk.data(), want);
        if (got <= 0)
            return false;
        if (!take(chunk.data(), static_cast<size_t>(got)))
            return false;
        at += static_cast<uint64_t>(got);
        length -= static_cast<uint64_t>(got);
    }
    return true;
}

// "bytes START-END/TOTAL" -> START, or -1.
int64_t ContentRangeStart(std::string_view value)
{
    if (value.substr(0, 6) != "bytes ")
        return -1;
    int64_t start = 0;
    size_t i = 6;
    if (i >= value.size() || value[i] < '0' || value[i] > '9')
        return -1;
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i)
        start = start * 10 + (value[i] - '0');
    return i < value.size() && value[i] == '-' ? start : -1;
}

struct LargeFetch {
    TDownloaderThread* worker = nullptr;
    CURL* handle = nullptr;
    std::string keptPath;
    OsFile file;                  // the kept bytes; closed when they cannot be kept
    uint64_t kept = 0;            // object bytes in it
    uint64_t askedFrom = 0;       // the range asked for in this attempt (0: none)
    bool decided = false;         // the answer of this attempt was looked at
    bool redoWithoutRange = false;
    bool lastByteAgain = false;   // everything was kept: asked again from the last byte
    bool lastByteAsked = false;
    bool writeFailed = false;
    bool objectStarted = false;   // bytes of the object went to the unpacking in this run
    int64_t receivedAtObjectStart = 0;
    std::string contentRange;

    UnpackPipeline::Replay Replay()
    {
        if (!file.IsOpen())
            return {};
        return [this](uint64_t length, const std::function<bool(const char*, size_t)>& take) {
            return ReadKept(file, 0, length, take);
        };
    }

    void OpenKept(const File& entry)
    {
        keptPath = ReceivedPath(DiskPath(entry.path));
        file = OsFile::OpenOrCreate(keptPath, 0600);
        if (!file.IsOpen())
            return;
        const std::string header = KeptHeader(entry);
        std::string stored(KeptHeaderSize, '\0');
        const int64_t size = file.SeekToEnd();
        if (size >= static_cast<int64_t>(KeptHeaderSize) &&
            file.ReadAt(0, stored.data(), KeptHeaderSize) == static_cast<int64_t>(KeptHeaderSize) &&
            stored == header) {
            kept = static_cast<uint64_t>(size) - KeptHeaderSize;
            return;
        }
        kept = 0;
        if (!file.Truncate(0) || !file.SeekTo(0) || file.Write(header.data(), header.size()) != header.size()) {
            Drop();
        }
    }

    // Keeps only the first `n` object bytes of what was kept.
    void KeepOnly(uint64_t n)
    {
        if (!file.IsOpen() || !file.Truncate(KeptHeaderSize + n) || file.SeekToEnd() < 0) {
            Drop();
            return;
        }
        kept = n;
    }

    void Drop()
    {
        file.Close();
        if (!keptPath.empty())
            RemoveFile(keptPath);
        kept = 0;
    }

    void Close()
    {
        file.Close();
    }

    // Whatever the unpacking did with this object so far is dropped.
    void StartObjectOver()
    {
        if (file.IsOpen() && (!file.Truncate(KeptHeaderSize) || file.SeekToEnd() < 0))
            Drop();
        kept = 0;
        if (objectStarted) {
            worker->report.progress.received = receivedAtObjectStart;
            worker->RestartUnpacking(Replay());
        }
        objectStarted = false;
    }

    // The bytes an earlier run received go to the unpacking first.
    bool FeedKept()
    {
        objectStarted = true;
        return ReadKept(file, 0, kept, [this](const char* p, size_t n) {
            return TDownloaderThread::UnpackWrite(const_cast<char*>(p), 1, n, worker) == n;
        });
    }
};

size_t LargeHeader(char* buffer, size_t size, size_t count, void* data)
{
    auto& f = *static_cast<LargeFetch*>(data);
    const size_t n = size * count;
    std::string_view line(buffer, n);
    if (line.substr(0, 5) == "HTTP/")
        f.contentRange.clear();
    if (const auto value = HeaderValue(line, "content-range"))
        f.contentRange = *value;
    return n;
}

size_t LargeWrite(char* buffer, size_t size, size_t count, void* data)
{
    auto& f = *static_cast<LargeFetch*>(data);
    const size_t n = size * count;
    HoldToSpeedLimit(n);
    if (!f.decided) {
        f.decided = true;
        long status = 0;
        curl_easy_getinfo(f.handle, CURLINFO_RESPONSE_CODE, &status);
        if (f.askedFrom > 0) {
            const bool rest = status == 206 && ContentRangeStart(f.contentRange) == static_cast<int64_t>(f.askedFrom);
            // A run that stopped after the object's last byte came, before it was
            // put in place, kept all of it: the request from its end is refused.
            // Asking for the last byte again costs one byte, not the whole object.
            if (status == 416 && f.askedFrom == f.kept && !f.lastByteAsked) {
                f.lastByteAgain = true;
                return 0;
            }
            if (!rest && (status == 206 || status == 416)) {
                // Some other part than asked for: asked again, for the whole object.
                f.redoWithoutRange = true;
                return 0;
            }
            if (!rest)
                f.StartObjectOver(); // the whole object, from a server that ignores ranges
            else if (!f.objectStarted && !f.FeedKept())
                return 0;
        } else if (f.objectStarted) {
            f.StartObjectOver();
        }
    }
    if (f.file.IsOpen()) {
        if (f.file.Write(buffer, n) != n) {
            // Without all of its bytes kept, the object could not be read again: it stops here.
            f.writeFailed = true;
            return 0;
        }
        f.kept += n;
    }
    f.objectStarted = true;
    return TDownloaderThread::UnpackWrite(buffer, size, count, f.worker);
}

} // namespace

bool TDownloaderThread::FetchLargeEntry()
{
    const size_t index = entry.index;
    const File& e = entry.Current();
    LargeFetch f;
    f.worker = this;
    f.OpenKept(e);
    f.receivedAtObjectStart = report.progress.received;
    const TransferLimits limits = CurrentTransferLimits();
    bool noRange = false;
    // From the store or by path, at the first address that works; the kept bytes
    // are the same object's at every address.
    ServerAddresses& addresses = transfer.addresses;
    size_t at = addresses.NextLive(0);
    // With mirrors, or from the store, an error page is no object: the next address is asked.
    const bool failOnError = addresses.Count() > 1 || addresses.FromStore(e);
    for (int attempt = 0;;) {
        if (at >= addresses.Count()) {
            f.Close(); // for the next run
            return false;
        }
        CURL* h = curl_easy_init();
        if (!h) {
            f.Close();
            return false;
        }
        transfer.address = addresses.ObjectAt(at, e);
        f.handle = h;
        f.decided = false;
        f.redoWithoutRange = false;
        f.contentRange.clear();
        f.askedFrom = !noRange && f.file.IsOpen() ? f.kept : 0;
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &f);
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &LargeWrite);
        curl_easy_setopt(h, CURLOPT_HEADERDATA, &f);
        curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &LargeHeader);
        curl_easy_setopt(h, CURLOPT_URL, transfer.address.c_str());
        const std::string range = std::to_string(f.askedFrom) + "-";
        if (f.askedFrom > 0)
            curl_easy_setopt(h, CURLOPT_RANGE, range.c_str());
        if (failOnError)
            curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
        ApplyTransferSetup(h, settings.maxSpeed);
        const auto rc = static_cast<CURLcode>(PerformFetch(h, f.Replay(), !f.objectStarted));
        const bool unreachable = AddressUnreachable(h, rc);
        curl_easy_cleanup(h);
        if (rc == CURLE_OK && entry.index != index) {
            f.Drop(); // the file is in place (or its digest failed it): nothing to continue
            return true;
        }
        if (Terminated()) {
            f.Close(); // the run was asked to stop: the next one continues from here
            return false;
        }
        if (f.lastByteAgain) {
            f.lastByteAgain = false;
            f.lastByteAsked = true;
            f.KeepOnly(f.kept - 1);
            continue;
        }
        if (f.redoWithoutRange) {
            noRange = true;
            f.StartObjectOver();
            continue;
        }
        // Refused by the unpacking (or not kept whole): the kept bytes are no good for another try.
        if (rc == CURLE_WRITE_ERROR) {
            f.Drop();
            return false;
        }
        // An address that cannot be reached, or answers with an error, is not
        // asked again for this entry; one whose connection dropped is, a few times.
        if (unreachable)
            addresses.MarkUnreachable(at);
        if (unreachable || rc == CURLE_HTTP_RETURNED_ERROR || attempt >= limits.retries) {
            at = addresses.NextLive(at + 1);
            attempt = 0;
            continue;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(limits.backoffMilliseconds << attempt));
        ++attempt;
    }
}
