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
//
// No answer adds more than the entry's declared size. A store object is named
// by the SHA-256 of its bytes: they are hashed as they arrive (kept bytes
// included) and the last byte is held back from the unpacking until the digest
// is known, so that wrong bytes are never put in place; they are dropped and the
// next address is asked. What each ended attempt means is TransferPolicy's; the
// answers to a range request (416, a 206 from elsewhere) are read from the status.
#include "run/DownloaderThread.h"

#include "FileSystem.h"
#include "fetch/TransferSeam.h"
#include "fetch/TransferLoop.h"
#include "fetch/AnswerGate.h"
#include "fetch/HeaderLine.h"
#include "fetch/ServerAddresses.h"
#include "fetch/TransferPolicy.h"
#include "manifest/PathConfinement.h"
#include "trust/Sha256.h"
#include "unpack/EntryFile.h"

#include <cstring>
#include <curl/curl.h>
#include <string_view>
#include <optional>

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

struct LargeFetch {
    TDownloaderThread* worker = nullptr;
    CURL* handle = nullptr;
    std::string keptPath;
    OsFile file;                  // the kept bytes; closed when they cannot be kept
    uint64_t kept = 0;            // object bytes in it
    uint64_t size = 0;            // the entry's declared size: no answer brings more
    uint64_t objectBytes = 0;     // of the object as this attempt has it, kept ones included
    uint64_t askedFrom = 0;       // the range asked for in this attempt (0: none)
    bool decided = false;         // the answer of this attempt was looked at
    bool redoWithoutRange = false;
    bool lastByteAgain = false;   // everything was kept: asked again from the last byte
    bool lastByteAsked = false;
    bool writeFailed = false;
    bool objectStarted = false;   // bytes of the object went to the unpacking in this run
    bool usedKept = false;        // the object so far includes bytes an earlier run kept
    bool tooLong = false;         // the answer went past the declared size
    bool notObject = false;       // the answer's status is no part of the object
    int64_t receivedAtObjectStart = 0;
    std::string contentRange;
    AnswerGate gate;              // for the Retry-After only: ranges make the rest this fetch's own
    // A store object's digest, the hash of its bytes so far and the byte held back.
    std::optional<Sha256Digest> object;
    Sha256 sha;
    std::string heldBack;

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
        objectBytes = 0;
        usedKept = false;
        sha.Reset();
        heldBack.clear();
        if (objectStarted) {
            worker->report.progress.received = receivedAtObjectStart;
            worker->RestartUnpacking(Replay());
        }
        objectStarted = false;
    }

    bool Unpack(const char* p, size_t n)
    {
        return n == 0 || TDownloaderThread::UnpackWrite(const_cast<char*>(p), 1, n, worker) == n;
    }

    // Hands bytes to the unpacking; a store object's last byte so far stays back.
    bool Take(const char* p, size_t n)
    {
        objectStarted = true;
        if (!object)
            return Unpack(p, n);
        sha.Update(p, n);
        if (n == 0)
            return true;
        const std::string before = std::move(heldBack);
        heldBack.assign(p + n - 1, 1);
        return Unpack(before.data(), before.size()) && Unpack(p, n - 1);
    }

    // The bytes an earlier run received go to the unpacking first.
    bool FeedKept()
    {
        usedKept = kept > 0;
        return ReadKept(file, 0, kept, [this](const char* p, size_t n) { return Take(p, n); });
    }

    // What this attempt's answer is, from its status and range; false ends it.
    bool Decide()
    {
        decided = true;
        long status = 0;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
        if (askedFrom > 0) {
            const bool rest = status == 206 && ContentRangeStart(contentRange) == static_cast<int64_t>(askedFrom);
            // A run that stopped after the object's last byte came, before it was
            // put in place, kept all of it: the request from its end is refused.
            // Asking for the last byte again costs one byte, not the whole object.
            if (status == 416 && askedFrom == kept && !lastByteAsked) {
                lastByteAgain = true;
                return false;
            }
            if (!rest && (status == 206 || status == 416)) {
                // Some other part than asked for: asked again, for the whole object.
                redoWithoutRange = true;
                return false;
            }
            if (rest) {
                objectBytes = askedFrom;
                if (!objectStarted)
                    return FeedKept();
                return true;
            }
        }
        if (!StatusCarriesObject(status, false)) {
            notObject = true; // an error page is no object, and is not kept
            return false;
        }
        StartObjectOver(); // the whole object, from the first byte
        return true;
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
    f.gate.Header(line);
    return n;
}

size_t LargeWrite(char* buffer, size_t size, size_t count, void* data)
{
    auto& f = *static_cast<LargeFetch*>(data);
    const size_t n = size * count;
    if (!f.decided && !f.Decide())
        return 0;
    if (n > f.size - f.objectBytes) {
        f.tooLong = true;
        return 0;
    }
    HoldToSpeedLimit(n);
    if (f.file.IsOpen()) {
        if (f.file.Write(buffer, n) != n) {
            // Without all of its bytes kept, the object could not be read again: it stops here.
            f.writeFailed = true;
            return 0;
        }
        f.kept += n;
    }
    f.objectBytes += n;
    return f.Take(buffer, n) ? n : 0;
}

} // namespace

bool TDownloaderThread::FetchLargeEntry()
{
    const size_t index = entry.index;
    const File& e = entry.Current();
    LargeFetch f;
    f.worker = this;
    f.size = static_cast<uint64_t>(e.size);
    f.OpenKept(e);
    f.receivedAtObjectStart = report.progress.received;
    bool noRange = false;
    // From the store or by path, at the first address that works; the kept bytes
    // are the same object's at every address.
    ServerAddresses& addresses = transfer.addresses;
    if (addresses.FromStore(e))
        f.object = *e.object;
    size_t at = addresses.NextLive(0);
    RetryPlan plan;
    for (;;) {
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
        f.redoWithoutRange = f.tooLong = f.notObject = false;
        f.contentRange.clear();
        f.gate.Reset();
        f.askedFrom = !noRange && f.file.IsOpen() ? f.kept : 0;
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &f);
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &LargeWrite);
        curl_easy_setopt(h, CURLOPT_HEADERDATA, &f);
        curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &LargeHeader);
        const std::string range = std::to_string(f.askedFrom) + "-";
        if (f.askedFrom > 0)
            curl_easy_setopt(h, CURLOPT_RANGE, range.c_str());
        ApplyTransferSetup(h, transfer.address, settings.maxSpeed);
        // This entry alone: an answer that goes on after its stream (a server
        // that appends to the object) is refused there.
        entry.endIndex = index + 1;
        entry.pastEnd = false;
        BeginUnpacking(f.Replay(), !f.objectStarted);
        auto rc = static_cast<CURLcode>(PerformTransfer(h));
        // An answer without a body (a 416, a 204) is read from its status all the same.
        if (rc == CURLE_OK && !f.decided)
            f.Decide();
        AttemptEnd end;
        end.result = rc;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &end.status);
        end.unreachable = AddressUnreachable(h, rc);
        f.gate.Into(end);
        curl_easy_cleanup(h);
        const bool answered = rc == CURLE_OK && f.decided && !f.notObject && !f.lastByteAgain && !f.redoWithoutRange;
        if (answered && f.object) {
            // The whole store object is in: its digest decides whether its last byte goes on.
            if (f.sha.Final() == *f.object)
                end.complete = f.Unpack(f.heldBack.data(), f.heldBack.size());
            else
                end.wrongBytes = true;
            if (!end.complete)
                rc = CURLE_WRITE_ERROR;
        }
        rc = static_cast<CURLcode>(EndUnpacking(rc));
        entry.endIndex = static_cast<size_t>(-1);
        // The entry's stream ended and its file is in place (or its digest failed
        // it), even when the answer went on after it: nothing to continue. (A
        // file that could not be put in place is the current entry again.)
        if ((rc == CURLE_OK || entry.pastEnd) && entry.index != index) {
            f.Drop();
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
        if (f.redoWithoutRange || (end.wrongBytes && f.usedKept)) {
            // Kept bytes that do not make the object are no reason to leave the address.
            noRange = true;
            f.StartObjectOver();
            continue;
        }
        end.wrongBytes = end.wrongBytes || f.tooLong;
        // A body that ended cleanly before its object did was cut short.
        if (rc == CURLE_OK && !f.notObject)
            end.result = CURLE_PARTIAL_FILE;
        // Refused by the unpacking (or not kept whole): the kept bytes are no good for another try.
        end.refusedHere = rc == CURLE_WRITE_ERROR && !end.wrongBytes && !f.notObject;
        switch (plan.After(end)) {
        case RetryPlan::Step::Done:
        case RetryPlan::Step::GiveUp:
            f.Drop();
            return false;
        case RetryPlan::Step::Again:
            if (!PauseUnlessStopped(plan.Pause())) {
                f.Close();
                return false;
            }
            break;
        case RetryPlan::Step::NextAddress:
            if (end.wrongBytes)
                f.StartObjectOver(); // not this object's bytes: none of them are kept
            if (end.unreachable)
                addresses.MarkUnreachable(at);
            at = addresses.NextLive(at + 1);
            break;
        }
    }
}
