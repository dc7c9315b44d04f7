// Bringing the small entries from a content-addressed store: one plain GET per
// object, many at once on one multi handle (HTTP/2 streams on one connection
// where the server offers it, a few keep-alive HTTP/1.1 connections otherwise),
// so that a static host, an object store or a CDN serves them and caches them.
//
// The unpacking takes entries one after another, as a batch brings them, so the
// objects are handed to it in list order: the transfers run ahead of it in a
// window of at most StoreWindowObjects objects and StoreWindowBytes bytes, and
// every object waits, whole, until those before it have been handed over.
// Waiting whole has a second use: an object is handed over only once its size
// and its SHA-256 are the ones its name promises, so that wrong bytes from one
// address are fetched again from the next (ServerAddresses.h) before anything
// of them is written.
//
// The run's speed limit holds for all the transfers together: when more has
// arrived than the limit allows since the fetch began, every transfer is paused
// until the clock catches up. A paused transfer never counts as a silent one.
#include "run/DownloaderThread.h"

#include "fetch/ServerAddresses.h"
#include "fetch/TransferSeam.h"
#include "trust/Sha256.h"

#include <chrono>
#include <curl/curl.h>
#include <deque>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Enough streams in flight to keep a link with a long round trip busy with
// objects of a few kilobytes, few enough to keep the held bytes small.
constexpr size_t StoreWindowObjects = 256;
constexpr uint64_t StoreWindowBytes = 64ull << 20;
// Connections to one host when it speaks only HTTP/1.1.
constexpr long StoreConnections = 4;
// The read buffer of each transfer: objects are small, and many run at once.
constexpr long StorePieceBytes = 64 * 1024;

struct ObjectSlot {
    size_t index = 0;       // the entry in the list
    size_t address = 0;     // the address being asked
    CURL* handle = nullptr; // while its transfer runs
    std::string body;
    bool done = false;      // the whole object is in, checked
    bool failed = false;    // no address could give it
    uint64_t* arrived = nullptr; // the fetch's count of all bytes that came
};

size_t SlotWrite(char* buffer, size_t size, size_t count, void* data)
{
    auto& slot = *static_cast<ObjectSlot*>(data);
    const size_t n = size * count;
    slot.body.append(buffer, n);
    *slot.arrived += n;
    return n;
}

class StoreFetch {
public:
    StoreFetch(TDownloaderThread& worker, FileList& files) : w_(worker), files_(files) {}
    ~StoreFetch()
    {
        for (ObjectSlot& slot : window_)
            Stop(slot);
        if (multi_)
            curl_multi_cleanup(multi_);
    }

    // False when an object could not be had (failedPath names it) or the unpacking stopped.
    bool Run(std::u16string& failedPath);

private:
    const ServerAddresses& Addresses() const { return w_.transfer.addresses; }
    void Fill();
    bool Start(ObjectSlot& slot);
    void Stop(ObjectSlot& slot);
    void Finished(CURL* handle, CURLcode result);
    bool HandOver(std::u16string& failedPath);
    void HoldToSpeedLimit();

    TDownloaderThread& w_;
    FileList& files_;
    CURLM* multi_ = nullptr;
    std::deque<ObjectSlot> window_;
    size_t next_ = 0;           // the next entry to join the window
    uint64_t heldBytes_ = 0;    // declared sizes of the objects in the window
    uint64_t arrived_ = 0;      // bytes of all transfers, for the speed limit
    Clock::time_point began_;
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
        window_.push_back(ObjectSlot{});
        ObjectSlot& slot = window_.back();
        slot.index = next_++;
        slot.arrived = &arrived_;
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
    const std::string url = Addresses().ObjectAt(slot.address, files_[slot.index]);
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &SlotWrite);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &slot);
    curl_easy_setopt(h, CURLOPT_PRIVATE, &slot);
    // An error page is no object: the next address is asked instead.
    curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
    // Wait for a connection that can carry one more stream rather than open another.
    curl_easy_setopt(h, CURLOPT_PIPEWAIT, 1L);
    ApplyTransferSetup(h); // the speed limit is this fetch's own, for all transfers together
    curl_easy_setopt(h, CURLOPT_BUFFERSIZE, StorePieceBytes);
    slot.handle = h;
    if (curl_multi_add_handle(multi_, h) != CURLM_OK) {
        Stop(slot);
        return false;
    }
    return true;
}

void StoreFetch::Stop(ObjectSlot& slot)
{
    if (!slot.handle)
        return;
    curl_multi_remove_handle(multi_, slot.handle);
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
    const bool unreachable = AddressUnreachable(handle, result);
    Stop(slot);
    const File& f = files_[slot.index];
    if (result == CURLE_OK && slot.body.size() == static_cast<uint64_t>(f.size) &&
        Sha256Of(slot.body) == *f.object) {
        slot.done = true;
        return;
    }
    if (unreachable)
        w_.transfer.addresses.MarkUnreachable(slot.address);
    slot.address = Addresses().NextLive(slot.address + 1);
    if (!Start(slot)) {
        slot.failed = true;
        slot.body = std::string();
    }
}

// The objects at the front of the window that are in go to the unpacking, in order.
bool StoreFetch::HandOver(std::u16string& failedPath)
{
    while (!window_.empty() && (window_.front().done || window_.front().failed)) {
        ObjectSlot& slot = window_.front();
        if (slot.failed) {
            failedPath = files_[slot.index].path;
            return false;
        }
        const std::string& body = slot.body;
        for (size_t at = 0; at < body.size();) {
            const size_t n = std::min<size_t>(body.size() - at, TransferPieceBytes);
            if (TDownloaderThread::UnpackWrite(const_cast<char*>(body.data() + at), 1, n, &w_) != n) {
                failedPath = files_[w_.entry.index].path;
                return false;
            }
            at += n;
        }
        heldBytes_ -= static_cast<uint64_t>(files_[slot.index].size);
        window_.pop_front();
    }
    return true;
}

void StoreFetch::HoldToSpeedLimit()
{
    const uint64_t limit = w_.settings.maxSpeed ? std::max(w_.settings.maxSpeed, SlowestSpeedLimit) : 0;
    if (!limit)
        return;
    const auto due = began_ + std::chrono::microseconds(arrived_ * 1'000'000 / limit);
    if (Clock::now() >= due)
        return;
    for (ObjectSlot& slot : window_)
        if (slot.handle)
            curl_easy_pause(slot.handle, CURLPAUSE_RECV);
    std::this_thread::sleep_until(due);
    for (ObjectSlot& slot : window_)
        if (slot.handle)
            curl_easy_pause(slot.handle, CURLPAUSE_CONT);
}

bool StoreFetch::Run(std::u16string& failedPath)
{
    multi_ = curl_multi_init();
    if (!multi_) {
        failedPath = files_[w_.entry.index].path;
        return false;
    }
    curl_multi_setopt(multi_, CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);
    curl_multi_setopt(multi_, CURLMOPT_MAX_HOST_CONNECTIONS, StoreConnections);
    next_ = w_.entry.index;
    began_ = Clock::now();
    Fill();
    while (!window_.empty()) {
        int running = 0;
        if (curl_multi_perform(multi_, &running) != CURLM_OK) {
            failedPath = files_[window_.front().index].path;
            return false;
        }
        int queued = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi_, &queued))
            if (msg->msg == CURLMSG_DONE)
                Finished(msg->easy_handle, msg->data.result);
        if (!HandOver(failedPath))
            return false;
        Fill();
        HoldToSpeedLimit();
        if (running > 0)
            curl_multi_poll(multi_, nullptr, 0, 100, nullptr);
    }
    return true;
}

} // namespace

bool TDownloaderThread::FetchFromStore(FileList& files, std::u16string& failedPath)
{
    StoreFetch fetch(*this, files);
    BeginUnpacking();
    const bool fetched = fetch.Run(failedPath);
    return EndUnpacking(fetched ? CURLE_OK : CURLE_WRITE_ERROR) == CURLE_OK && fetched;
}
