// Bringing the small entries from a content-addressed store: one plain GET per
// object, many at once on the run's multi handle (TransferLoop.h: HTTP/2 streams
// on one connection where the server offers it, a few keep-alive HTTP/1.1
// connections otherwise, the ones the run's earlier transfers opened included),
// so that a static host, an object store or a CDN serves them and caches them.
//
// The unpacking takes entries one after another, as a batch brings them, so the
// objects are handed to it in list order: the transfers run ahead of it in a
// window of at most StoreWindowObjects objects and StoreWindowBytes bytes, and
// every object waits, whole, until those before it have been handed over.
// Waiting whole has a second use: an object is handed over only once its size
// and its SHA-256 are the ones its name promises, so that wrong bytes from one
// address are fetched again from the next (ServerAddresses.h) before anything
// of them is written. No object takes in more than its declared size, so the
// window's bytes are a bound whatever a server sends.
//
// What an ended transfer means for its object (the same address again after a
// pause, the next address, the end) is TransferPolicy's; a slot waiting out its
// pause holds its place in the window without a transfer. The run's one speed
// limiter (TransferSeam.h) holds the pieces of all transfers together.
#include "run/DownloaderThread.h"

#include "fetch/AnswerGate.h"
#include "fetch/ServerAddresses.h"
#include "fetch/TransferLoop.h"
#include "fetch/TransferPolicy.h"
#include "fetch/TransferSeam.h"
#include "trust/Sha256.h"

#include <algorithm>
#include <chrono>
#include <curl/curl.h>
#include <deque>
#include <optional>

namespace {

using Clock = std::chrono::steady_clock;

// Enough streams in flight to keep a link with a long round trip busy with
// objects of a few kilobytes, few enough to keep the held bytes small.
constexpr size_t StoreWindowObjects = 256;
constexpr uint64_t StoreWindowBytes = 32ull << 20;
// The read buffer of each transfer: objects are small, and many run at once.
constexpr long StorePieceBytes = 64 * 1024;

struct ObjectSlot {
    size_t index = 0;       // the entry in the list
    size_t address = 0;     // the address being asked
    uint64_t size = 0;      // the object's declared size
    CURL* handle = nullptr; // while its transfer runs
    std::string body;
    bool done = false;      // the whole object is in, checked
    bool failed = false;    // no address could give it
    AnswerGate gate;        // no more than the declared size is taken in
    std::optional<Clock::time_point> waitUntil; // a pause before the next attempt
    RetryPlan plan;
};

size_t SlotWrite(char* buffer, size_t size, size_t count, void* data)
{
    auto& slot = *static_cast<ObjectSlot*>(data);
    const size_t n = size * count;
    if (!slot.gate.Admit(slot.handle, n))
        return 0; // an error page is no object, and is not kept
    HoldToSpeedLimit(n);
    slot.body.append(buffer, n);
    return n;
}

class StoreFetch {
public:
    StoreFetch(TDownloaderThread& worker, FileList& files)
        : w_(worker), files_(files), loop_(ThreadTransferLoop() ? *ThreadTransferLoop() : ownLoop_.emplace())
    {
    }
    ~StoreFetch()
    {
        for (ObjectSlot& slot : window_)
            Stop(slot);
    }

    enum class Result { Fetched, ObjectMissing, UnpackingStopped };
    // failedPath names the object no address gave, or the entry the unpacking stopped at.
    Result Run(std::u16string& failedPath);

private:
    const ServerAddresses& Addresses() const { return w_.transfer.addresses; }
    void Fill();
    bool Start(ObjectSlot& slot);
    void Stop(ObjectSlot& slot);
    void Finished(CURL* handle, CURLcode result);
    void StartWaiting();
    long PollMilliseconds() const;
    Result HandOver(std::u16string& failedPath);

    TDownloaderThread& w_;
    FileList& files_;
    std::optional<TransferLoop> ownLoop_; // only where the thread has no run's loop
    TransferLoop& loop_;
    std::deque<ObjectSlot> window_;
    size_t next_ = 0;           // the next entry to join the window
    uint64_t heldBytes_ = 0;    // declared sizes of the objects in the window
};

void StoreFetch::Fill()
{
    const size_t end = files_.size() - 1; // the end marker
    while (next_ < end && window_.size() < StoreWindowObjects) {
        const File& f = files_[next_];
        if (f.size == 0) { // placed by a patch: nothing to fetch
            ++next_;
            continue;
        }
        const uint64_t size = static_cast<uint64_t>(f.size);
        if (!window_.empty() && heldBytes_ + size > StoreWindowBytes)
            return;
        window_.emplace_back();
        ObjectSlot& slot = window_.back();
        slot.index = next_++;
        slot.size = size;
        slot.address = Addresses().NextLive(0);
        slot.body.reserve(static_cast<size_t>(size));
        heldBytes_ += size;
        if (!Start(slot))
            slot.failed = true;
    }
}

bool StoreFetch::Start(ObjectSlot& slot)
{
    if (slot.address >= Addresses().Count())
        return false;
    CURL* h = curl_easy_init();
    if (!h)
        return false;
    slot.body.clear();
    slot.gate.Reset();
    slot.gate.limit = slot.size;
    slot.waitUntil.reset();
    const std::string url = Addresses().ObjectAt(slot.address, files_[slot.index]);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &SlotWrite);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &slot);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &AnswerGateHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &slot.gate);
    curl_easy_setopt(h, CURLOPT_PRIVATE, &slot);
    // Wait for a connection that can carry one more stream rather than open another.
    curl_easy_setopt(h, CURLOPT_PIPEWAIT, 1L);
    // The speed limit is the thread's, held in SlotWrite for all transfers
    // together; under it pieces are of a quarter second's worth at most, so that
    // no transfer waits long while another's piece is held.
    const uint64_t limit = w_.settings.maxSpeed;
    ApplyTransferSetup(h, url, limit);
    curl_easy_setopt(h, CURLOPT_BUFFERSIZE,
                     limit ? std::clamp<long>(static_cast<long>(std::max(limit, SlowestSpeedLimit) / 4), 1024,
                                              StorePieceBytes)
                           : StorePieceBytes);
    slot.handle = h;
    if (!loop_.Add(h)) {
        Stop(slot);
        return false;
    }
    return true;
}

void StoreFetch::Stop(ObjectSlot& slot)
{
    if (!slot.handle)
        return;
    loop_.Remove(slot.handle);
    curl_easy_cleanup(slot.handle);
    slot.handle = nullptr;
}

void StoreFetch::Finished(CURL* handle, CURLcode result)
{
    ObjectSlot* found = nullptr;
    curl_easy_getinfo(handle, CURLINFO_PRIVATE, &found);
    if (!found)
        return;
    ObjectSlot& slot = *found;
    AttemptEnd end;
    end.result = result;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &end.status);
    end.unreachable = AddressUnreachable(handle, result);
    Stop(slot);
    const File& f = files_[slot.index];
    if (result == CURLE_OK && !slot.gate.notObject) {
        end.complete = slot.body.size() == slot.size && Sha256Of(slot.body) == *f.object;
        end.wrongBytes = !end.complete;
    }
    slot.gate.Into(end);
    switch (slot.plan.After(end)) {
    case RetryPlan::Step::Done:
        slot.done = true;
        return;
    case RetryPlan::Step::Again:
        slot.body.clear();
        slot.waitUntil = Clock::now() + slot.plan.Pause();
        return;
    case RetryPlan::Step::NextAddress:
        if (end.unreachable)
            w_.transfer.addresses.MarkUnreachable(slot.address);
        slot.address = Addresses().NextLive(slot.address + 1);
        break;
    case RetryPlan::Step::GiveUp:
        slot.address = Addresses().Count();
        break;
    }
    if (!Start(slot)) {
        slot.failed = true;
        slot.body = std::string();
    }
}

// Slots whose pause is over ask their address again.
void StoreFetch::StartWaiting()
{
    const Clock::time_point now = Clock::now();
    for (ObjectSlot& slot : window_)
        if (slot.waitUntil && *slot.waitUntil <= now && !Start(slot)) {
            slot.failed = true;
            slot.body = std::string();
        }
}

// Until the next transfer event, or the end of the nearest pause.
long StoreFetch::PollMilliseconds() const
{
    constexpr long most = 100;
    const Clock::time_point now = Clock::now();
    long wait = most;
    for (const ObjectSlot& slot : window_)
        if (slot.waitUntil)
            wait = std::min<long>(
                wait, std::max<long>(0, std::chrono::ceil<std::chrono::milliseconds>(*slot.waitUntil - now).count()));
    return wait;
}

// The objects at the front of the window that are in go to the unpacking, in order.
StoreFetch::Result StoreFetch::HandOver(std::u16string& failedPath)
{
    while (!window_.empty() && (window_.front().done || window_.front().failed)) {
        ObjectSlot& slot = window_.front();
        if (slot.failed) {
            failedPath = files_[slot.index].path;
            return Result::ObjectMissing;
        }
        const std::string& body = slot.body;
        for (size_t at = 0; at < body.size();) {
            const size_t n = std::min<size_t>(body.size() - at, TransferPieceBytes);
            if (TDownloaderThread::UnpackWrite(const_cast<char*>(body.data() + at), 1, n, &w_) != n) {
                failedPath = files_[w_.entry.index].path;
                return Result::UnpackingStopped;
            }
            at += n;
        }
        heldBytes_ -= static_cast<uint64_t>(files_[slot.index].size);
        window_.pop_front();
    }
    return Result::Fetched;
}

StoreFetch::Result StoreFetch::Run(std::u16string& failedPath)
{
    if (!loop_.Multi()) {
        failedPath = files_[w_.entry.index].path;
        return Result::ObjectMissing;
    }
    next_ = w_.entry.index;
    Fill();
    while (!window_.empty()) {
        if (TransferStopAsked()) {
            failedPath = files_[window_.front().index].path;
            return Result::ObjectMissing;
        }
        StartWaiting();
        for (const auto& [handle, result] : loop_.Step(std::chrono::milliseconds(PollMilliseconds())))
            Finished(handle, static_cast<CURLcode>(result));
        if (const Result handed = HandOver(failedPath); handed != Result::Fetched)
            return handed;
        Fill();
    }
    return Result::Fetched;
}

} // namespace

bool TDownloaderThread::FetchFromStore(FileList& files, std::u16string& failedPath)
{
    StoreFetch fetch(*this, files);
    BeginUnpacking();
    const StoreFetch::Result result = fetch.Run(failedPath);
    // Every object handed over was whole: when a later one is missing, those are
    // still finished and put in place, as their own transfers would have been.
    const bool unpacked = EndUnpacking(result == StoreFetch::Result::UnpackingStopped ? CURLE_WRITE_ERROR : CURLE_OK) ==
                          CURLE_OK;
    return unpacked && result == StoreFetch::Result::Fetched;
}
