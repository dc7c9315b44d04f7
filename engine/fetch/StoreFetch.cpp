// Bringing the small entries, or the patches that lie in packs, from a
// content-addressed store: plain GETs, many at once on the run's multi handle
// (TransferLoop.h: HTTP/2 streams on one connection where the server offers
// it, a few keep-alive HTTP/1.1 connections otherwise, the ones the run's
// earlier transfers opened included), so that a static host, an object store or
// a CDN serves them and caches them.
//
// Where the manifest places objects in packs, one request brings a run of them
// (PackPlan.h): the whole pack, or the range of it the run spans. Every object
// of a pack is checked on its own against its SHA-256, so a pack is never
// trusted as a whole: an object whose bytes are wrong, a pack that no address
// gives, and a server that answers a range from inside a pack with the whole
// pack (the address is then asked for no more ranges) leave the objects
// concerned to requests of their own. A pack cut short is asked again from the
// first byte not yet in, by range.
//
// The unpacking takes entries one after another, as a batch brings them, so the
// objects are handed over (StoreDelivery) in list order: the transfers run
// ahead in a window of at most StoreWindowRequests requests and
// StoreWindowBytes bytes, and every object waits, whole, until those before it
// have been handed over (a pack's objects each as soon as it is in, while the
// rest of the pack comes). Waiting whole has a second use: an object is handed
// over only once its size and its SHA-256 are the ones its name promises, so
// that wrong bytes from one address are fetched again from the next
// (ServerAddresses.h) before anything of them is written. No object takes in
// more than its declared size, so the window's bytes are a bound whatever a
// server sends.
//
// What an ended transfer means for its objects (the same address again after a
// pause, the next address, the end) is TransferPolicy's; a request waiting out
// its pause holds its place in the window without a transfer. The run's one
// speed limiter (TransferSeam.h) holds the pieces of all transfers together.
#include "fetch/StoreFetch.h"

#include "run/DownloaderThread.h"
#include "fetch/AnswerGate.h"
#include "fetch/HeaderLine.h"
#include "fetch/MultipartRanges.h"
#include "fetch/PackPlan.h"
#include "fetch/ServerAddresses.h"
#include "fetch/TransferLoop.h"
#include "fetch/TransferPolicy.h"
#include "fetch/TransferSeam.h"
#include "trust/Sha256.h"

#include <algorithm>
#include <chrono>
#include <curl/curl.h>
#include <list>
#include <optional>

namespace {

using Clock = std::chrono::steady_clock;

// Enough requests in flight to keep a link with a long round trip busy with
// objects of a few kilobytes, few enough to keep the held bytes small.
constexpr size_t StoreWindowRequests = 256;
constexpr uint64_t StoreWindowBytes = 32ull << 20;
// The read buffer of each transfer: objects are small, and many run at once.
constexpr long StorePieceBytes = 64 * 1024;

// One entry's object within a request's answer.
struct Piece {
    size_t index = 0; // the entry
    uint64_t at = 0;  // where it starts in the answer's object (its pack; 0 alone)
    uint64_t size = 0;
    std::string body;
    bool in = false;  // whole, and its SHA-256 the entry's
    bool bad = false; // whole, and another SHA-256
    bool Received() const { return in || bad; }
};

struct Slot {
    const FileList* files = nullptr;
    PackRequest request;
    size_t address = 0;     // the address being asked
    CURL* handle = nullptr; // while its transfer runs
    std::vector<Piece> pieces; // in list order, which is the pack's
    size_t cursor = 0;      // the first piece not received: bytes arrive in order
    size_t handed = 0;      // pieces the unpacking has (a pack's go on as they come)
    uint64_t next = 0;      // the first byte (of the pack, or of the object alone) not yet in
    // This attempt's answer.
    uint64_t askedFrom = 0; // the start of its first range; 0 also without one
    size_t askedRanges = 0;
    bool ranged = false;
    std::optional<MultipartRanges> parts; // an answer of several ranges
    uint64_t answerStart = 0;
    uint64_t got = 0;
    bool decided = false;
    bool enough = false;    // every byte asked for was in: the transfer was ended here
    bool tooLong = false;
    bool notObject = false;
    bool rangesRefused = false; // a range from inside the pack came back as the whole pack
    bool wrongStart = false;
    std::string contentRange;
    bool done = false;      // every object is in, checked
    bool failed = false;    // no address could give it
    AnswerGate gate;        // for the Retry-After
    std::optional<Clock::time_point> waitUntil; // a pause before the next attempt
    RetryPlan plan;

    bool Packed() const { return request.pack.has_value(); }
    bool AllReceived() const
    {
        return std::all_of(pieces.begin(), pieces.end(), [](const Piece& p) { return p.Received(); });
    }

    // What this attempt's answer is, from its status and range; false ends it.
    bool Decide()
    {
        decided = true;
        long status = 0;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
        if (status == 206 && askedRanges > 1)
            if (const auto boundary = MultipartRanges::Boundary(gate.contentType)) {
                parts.emplace(*boundary);
                return true;
            }
        if (status == 206 && ranged && ContentRangeStart(contentRange) == static_cast<int64_t>(askedFrom)) {
            answerStart = askedFrom;
            return true;
        }
        if (status == 206 || (status == 200 && ranged && askedFrom > 0)) {
            // The whole object (or another part of it) where a part was asked for.
            (status == 200 ? rangesRefused : wrongStart) = true;
            return false;
        }
        if (!StatusCarriesObject(status, false)) {
            notObject = true; // an error page is no object, and is not kept
            return false;
        }
        answerStart = 0;
        return true;
    }

    // Hands the answer's bytes to the pieces they belong to; false stops the transfer.
    bool Take(const char* p, size_t n)
    {
        uint64_t offset = answerStart + got;
        got += n;
        while (n > 0) {
            if (offset >= request.to) {
                // Past what was asked: a whole answer to a range from the pack's start ends
                // here; anything else brought more than the object holds.
                (request.whole || !Packed() ? tooLong : enough) = true;
                return false;
            }
            while (cursor < pieces.size() && pieces[cursor].Received())
                ++cursor;
            if (cursor == pieces.size()) {
                enough = true;
                return false;
            }
            Piece* piece = &pieces[cursor];
            // Bytes before the piece's next one: a gap between objects, or what is in already.
            const uint64_t want = piece->at + piece->body.size();
            if (offset > want) {
                wrongStart = true; // a part that leaves out bytes asked for
                return false;
            }
            if (offset < want) {
                const auto skip = static_cast<size_t>(std::min<uint64_t>(n, want - offset));
                p += skip;
                n -= skip;
                offset += skip;
                continue;
            }
            const auto k = static_cast<size_t>(std::min<uint64_t>(n, piece->size - piece->body.size()));
            piece->body.append(p, k);
            p += k;
            n -= k;
            offset += k;
            next = std::max(next, offset);
            if (piece->body.size() == piece->size) {
                piece->in = Sha256Of(piece->body) == *(*files)[piece->index].object;
                piece->bad = !piece->in;
                if (piece->bad)
                    piece->body = std::string();
            }
        }
        return true;
    }

    // The first byte the next attempt asks for: a pack goes on where it stopped.
    void Rewind()
    {
        if (Packed()) {
            next = request.from;
            for (const Piece& x : pieces)
                if (x.Received())
                    next = std::max(next, x.at + x.size);
                else {
                    next = std::max(next, x.at + x.body.size());
                    break;
                }
            return;
        }
        // An object alone comes again whole: what this answer brought may be wrong.
        next = 0;
        cursor = 0;
        pieces.front().body.clear();
        pieces.front().in = pieces.front().bad = false;
    }
};

size_t SlotWrite(char* buffer, size_t size, size_t count, void* data)
{
    auto& slot = *static_cast<Slot*>(data);
    const size_t n = size * count;
    if (!slot.decided && !slot.Decide())
        return 0;
    HoldToSpeedLimit(n);
    if (!slot.parts)
        return slot.Take(buffer, n) ? n : 0;
    const bool taken = slot.parts->Feed(buffer, n, [&](uint64_t offset, const char* p, size_t k) {
        slot.answerStart = offset;
        slot.got = 0;
        return slot.Take(p, k);
    });
    slot.wrongStart = slot.wrongStart || (!taken && !slot.enough && !slot.tooLong);
    return taken ? n : 0;
}

size_t SlotHeader(char* buffer, size_t size, size_t count, void* data)
{
    auto& slot = *static_cast<Slot*>(data);
    const size_t n = size * count;
    const std::string_view line(buffer, n);
    if (line.substr(0, 5) == "HTTP/")
        slot.contentRange.clear();
    if (const auto value = HeaderValue(line, "content-range"))
        slot.contentRange = *value;
    slot.gate.Header(line);
    return n;
}

class StoreFetch {
public:
    StoreFetch(TDownloaderThread& worker, const FileList& files, StoreDelivery& delivery)
        : w_(worker), files_(files), delivery_(delivery),
          loop_(ThreadTransferLoop() ? *ThreadTransferLoop() : ownLoop_.emplace()),
          rangesMost_(Addresses().Count(), PackRangesMost)
    {
    }
    ~StoreFetch()
    {
        for (Slot& slot : window_)
            Stop(slot);
    }

    // missingPath names the object no address gave.
    StoreFetchEnd Run(size_t first, std::u16string& missingPath);

private:
    using Window = std::list<Slot>; // a slot's place stays while others come and go
    const ServerAddresses& Addresses() const { return w_.transfer.addresses; }
    void Fill();
    Slot& Add(Window::iterator before, const PackRequest& request);
    bool Start(Slot& slot);
    void Stop(Slot& slot);
    void Finished(CURL* handle, CURLcode result);
    void Alone(Slot& slot);
    void StartWaiting();
    long PollMilliseconds() const;
    StoreFetchEnd HandOver(std::u16string& missingPath);

    TDownloaderThread& w_;
    const FileList& files_;
    StoreDelivery& delivery_;
    std::optional<TransferLoop> ownLoop_; // only where the thread has no run's loop
    TransferLoop& loop_;
    Window window_;
    size_t next_ = 0;           // the next entry to join the window
    uint64_t heldBytes_ = 0;    // declared sizes of the objects in the window
    // Per address: PackRangesMost, 1 once it answered several ranges with the
    // whole pack, 0 once it answered one range so.
    std::vector<size_t> rangesMost_;
};

Slot& StoreFetch::Add(Window::iterator before, const PackRequest& request)
{
    Slot& slot = *window_.emplace(before);
    slot.files = &files_;
    slot.request = request;
    slot.address = Addresses().NextLive(0);
    for (size_t i = request.first; i < request.end; ++i) {
        const File& f = files_[i];
        if (f.size == 0)
            continue;
        Piece& piece = slot.pieces.emplace_back();
        piece.index = i;
        piece.size = static_cast<uint64_t>(f.size);
        piece.at = request.pack ? static_cast<uint64_t>(f.packed->offset) : 0;
        piece.body.reserve(static_cast<size_t>(piece.size));
    }
    if (!request.pack)
        slot.request.to = slot.pieces.front().size;
    slot.next = slot.request.from;
    return slot;
}

void StoreFetch::Fill()
{
    const size_t end = files_.size() - 1; // the end marker
    while (next_ < end && window_.size() < StoreWindowRequests) {
        if (files_[next_].size == 0) { // placed by a patch: nothing to fetch
            ++next_;
            continue;
        }
        const size_t at = Addresses().NextLive(0);
        const PackRequest request =
            PlanRequest(files_, next_, Addresses().packs, at < rangesMost_.size() ? rangesMost_[at] : 0);
        uint64_t size = 0;
        for (size_t i = request.first; i < request.end; ++i)
            size += static_cast<uint64_t>(files_[i].size);
        if (!window_.empty() && heldBytes_ + size > StoreWindowBytes)
            return;
        heldBytes_ += size;
        next_ = request.end;
        Slot& slot = Add(window_.end(), request);
        if (!Start(slot))
            slot.failed = true;
    }
}

bool StoreFetch::Start(Slot& slot)
{
    if (slot.address >= Addresses().Count())
        return false;
    CURL* h = curl_easy_init();
    if (!h)
        return false;
    slot.gate.Reset();
    slot.waitUntil.reset();
    slot.decided = slot.enough = slot.tooLong = slot.notObject = slot.rangesRefused = slot.wrongStart = false;
    slot.got = 0;
    slot.parts.reset();
    slot.contentRange.clear();
    const std::string url = slot.request.pack
                                ? Addresses().StoreObjectAt(slot.address, Addresses().packs[*slot.request.pack].object)
                                : Addresses().ObjectAt(slot.address, files_[slot.request.first]);
    // A whole pack from its start needs no range; one cut short goes on by range.
    slot.ranged = slot.request.pack && !(slot.request.whole && slot.next == 0);
    slot.askedFrom = 0;
    slot.askedRanges = 0;
    std::string range;
    for (const auto& [from, to] : slot.request.ranges) {
        if (!slot.ranged || to <= slot.next)
            continue;
        const uint64_t start = std::max(from, slot.next);
        if (slot.askedRanges++ == 0)
            slot.askedFrom = start;
        else
            range += ',';
        range += std::to_string(start) + "-" + std::to_string(to - 1);
    }
    if (slot.ranged)
        curl_easy_setopt(h, CURLOPT_RANGE, range.c_str());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &SlotWrite);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &slot);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &SlotHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &slot);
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

void StoreFetch::Stop(Slot& slot)
{
    if (!slot.handle)
        return;
    loop_.Remove(slot.handle);
    curl_easy_cleanup(slot.handle);
    slot.handle = nullptr;
}

// The objects of a pack request that are not in yet come one request each, in
// its place in the window; those that are in stay as they are.
void StoreFetch::Alone(Slot& slot)
{
    const auto at = std::find_if(window_.begin(), window_.end(), [&](const Slot& s) { return &s == &slot; });
    for (Piece& piece : std::vector<Piece>(std::make_move_iterator(slot.pieces.begin() + static_cast<long>(slot.handed)),
                                           std::make_move_iterator(slot.pieces.end()))) {
        PackRequest request;
        request.first = piece.index;
        request.end = piece.index + 1;
        Slot& alone = Add(at, request);
        if (piece.in) {
            alone.pieces.front() = std::move(piece);
            alone.done = true;
        } else if (!Start(alone)) {
            alone.failed = true;
        }
    }
    window_.erase(at);
}

void StoreFetch::Finished(CURL* handle, CURLcode result)
{
    Slot* found = nullptr;
    curl_easy_getinfo(handle, CURLINFO_PRIVATE, &found);
    if (!found)
        return;
    Slot& slot = *found;
    AttemptEnd end;
    end.result = slot.enough ? CURLE_OK : result;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &end.status);
    end.unreachable = AddressUnreachable(handle, result);
    Stop(slot);
    if (slot.rangesRefused) {
        rangesMost_[slot.address] = slot.askedRanges > 1 ? 1 : 0;
        Alone(slot);
        return;
    }
    const bool bad = std::any_of(slot.pieces.begin(), slot.pieces.end(), [](const Piece& p) { return p.bad; });
    if (slot.Packed() && slot.AllReceived()) {
        // Each object that came wrong is asked for alone, from every address in turn.
        if (bad)
            Alone(slot);
        else
            slot.done = true;
        return;
    }
    end.complete = !slot.Packed() && slot.pieces.front().in && end.result == CURLE_OK;
    end.wrongBytes = slot.tooLong || slot.wrongStart || bad;
    // A body that ended cleanly before its objects did was cut short.
    if (end.result == CURLE_OK && !end.complete && !slot.notObject)
        end.result = CURLE_PARTIAL_FILE;
    slot.gate.Into(end);
    switch (slot.plan.After(end)) {
    case RetryPlan::Step::Done:
        slot.done = true;
        return;
    case RetryPlan::Step::Again:
        slot.Rewind();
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
    // The objects a pack could not bring still have addresses of their own.
    if (slot.Packed() && slot.address >= Addresses().Count()) {
        Alone(slot);
        return;
    }
    slot.Rewind();
    if (!Start(slot)) {
        slot.failed = true;
        slot.pieces.front().body = std::string();
    }
}

// Requests whose pause is over ask their address again.
void StoreFetch::StartWaiting()
{
    const Clock::time_point now = Clock::now();
    for (Slot& slot : window_)
        if (slot.waitUntil && *slot.waitUntil <= now && !Start(slot)) {
            if (slot.Packed()) {
                slot.waitUntil.reset();
                slot.address = Addresses().Count();
                continue;
            }
            slot.failed = true;
            slot.pieces.front().body = std::string();
        }
}

// Until the next transfer event, or the end of the nearest pause.
long StoreFetch::PollMilliseconds() const
{
    constexpr long most = 100;
    const Clock::time_point now = Clock::now();
    long wait = most;
    for (const Slot& slot : window_)
        if (slot.waitUntil)
            wait = std::min<long>(
                wait, std::max<long>(0, std::chrono::ceil<std::chrono::milliseconds>(*slot.waitUntil - now).count()));
    return wait;
}

// The objects at the front of the window that are in go to the delivery, in order.
StoreFetchEnd StoreFetch::HandOver(std::u16string& missingPath)
{
    while (!window_.empty()) {
        Slot& slot = window_.front();
        if (slot.failed) {
            for (; slot.handed < slot.pieces.size(); ++slot.handed) {
                const Piece& piece = slot.pieces[slot.handed];
                heldBytes_ -= piece.size;
                if (!delivery_.Lacking(piece.index)) {
                    missingPath = files_[piece.index].path;
                    return StoreFetchEnd::ObjectMissing;
                }
            }
            window_.pop_front();
            continue;
        }
        // A pack's objects go on as each comes in, so that the unpacking keeps up
        // with the transfer; an object alone only once its answer is judged.
        while (slot.handed < slot.pieces.size() && slot.pieces[slot.handed].in && (slot.done || slot.Packed())) {
            Piece& piece = slot.pieces[slot.handed];
            if (!delivery_.Take(piece.index, piece.body))
                return StoreFetchEnd::Stopped;
            heldBytes_ -= piece.size;
            piece.body = std::string();
            ++slot.handed;
        }
        if (!slot.done)
            break;
        window_.pop_front();
    }
    return StoreFetchEnd::Fetched;
}

StoreFetchEnd StoreFetch::Run(size_t first, std::u16string& missingPath)
{
    if (!loop_.Multi()) {
        missingPath = files_[first].path;
        return StoreFetchEnd::ObjectMissing;
    }
    // Without packs every object is a request of its own: more of them at once.
    struct Connections {
        TransferLoop& loop;
        explicit Connections(TransferLoop& l, bool small) : loop(l)
        {
            loop.SetHostConnections(small ? TransferLoop::SmallObjectHostConnections : TransferLoop::HostConnections);
        }
        ~Connections() { loop.SetHostConnections(TransferLoop::HostConnections); }
    } connections(loop_, Addresses().packs.empty());
    next_ = first;
    Fill();
    while (!window_.empty()) {
        if (TransferStopAsked()) {
            missingPath = files_[window_.front().request.first].path;
            return StoreFetchEnd::ObjectMissing;
        }
        // A pack that no address could give leaves its objects to requests of their own.
        for (auto it = window_.begin(); it != window_.end();) {
            Slot& slot = *it++;
            if (slot.Packed() && !slot.handle && !slot.waitUntil && !slot.done && slot.address >= Addresses().Count())
                Alone(slot);
        }
        StartWaiting();
        for (const auto& [handle, result] : loop_.Step(std::chrono::milliseconds(PollMilliseconds())))
            Finished(handle, static_cast<CURLcode>(result));
        if (const StoreFetchEnd handed = HandOver(missingPath); handed != StoreFetchEnd::Fetched)
            return handed;
        Fill();
    }
    return StoreFetchEnd::Fetched;
}

// The entries' own objects go to the unpacking, which walks the list with them.
class Unpacking : public StoreDelivery {
public:
    explicit Unpacking(TDownloaderThread& worker) : w_(worker) {}
    bool Take(size_t, std::string& body) override
    {
        for (size_t at = 0; at < body.size();) {
            const size_t n = std::min<size_t>(body.size() - at, TransferPieceBytes);
            if (TDownloaderThread::UnpackWrite(body.data() + at, 1, n, &w_) != n) {
                stoppedAt = w_.entry.Current().path;
                return false;
            }
            at += n;
        }
        return true;
    }
    bool Lacking(size_t) override { return false; } // the folder cannot be complete without it
    std::u16string stoppedAt;

private:
    TDownloaderThread& w_;
};

} // namespace

StoreFetchEnd FetchStoreObjects(TDownloaderThread& worker, const FileList& files, size_t first,
                                StoreDelivery& delivery, std::u16string& missingPath)
{
    StoreFetch fetch(worker, files, delivery);
    return fetch.Run(first, missingPath);
}

bool TDownloaderThread::FetchFromStore(FileList& files, std::u16string& failedPath)
{
    Unpacking unpacking(*this);
    BeginUnpacking();
    const StoreFetchEnd end = FetchStoreObjects(*this, files, entry.index, unpacking, failedPath);
    if (end == StoreFetchEnd::Stopped)
        failedPath = unpacking.stoppedAt;
    // Every object handed over was whole: when a later one is missing, those are
    // still finished and put in place, as their own transfers would have been.
    const bool unpacked = EndUnpacking(end == StoreFetchEnd::Stopped ? CURLE_WRITE_ERROR : CURLE_OK) == CURLE_OK;
    return unpacked && end == StoreFetchEnd::Fetched;
}
