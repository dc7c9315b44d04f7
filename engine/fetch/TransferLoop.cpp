/*
 * Keeps a set of easy handles on one curl multi handle and moves them forward a short slice at a
 * time. Step looks for a stop, performs what is ready, and only if nothing ended waits in the
 * poll, then performs again and charges the polled time to transfers that got no bytes. Whichever
 * way a transfer ends, it passes through Leave before its result is handed back. PerformTransfer
 * repeats Step until its own handle comes out.
 */
#include "fetch/TransferLoop.h"

#include "fetch/TransferSeam.h"

#include <algorithm>
#include <curl/curl.h>
#include <optional>

namespace {
using Clock = std::chrono::steady_clock;
thread_local TransferLoop* t_loop = nullptr;

// Headers count too, so a server that has sent only headers so far still shows progress.
int64_t BytesReceived(CURL* handle)
{
    curl_off_t body = 0;
    long headers = 0;
    curl_easy_getinfo(handle, CURLINFO_SIZE_DOWNLOAD_T, &body);
    curl_easy_getinfo(handle, CURLINFO_HEADER_SIZE, &headers);
    return static_cast<int64_t>(body) + headers;
}
} // namespace

TransferLoop::TransferLoop() : multi_(curl_multi_init())
{
    if (!multi_)
        return;
    curl_multi_setopt(multi_, CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);
    curl_multi_setopt(multi_, CURLMOPT_MAX_HOST_CONNECTIONS, HostConnections);
}

TransferLoop::~TransferLoop()
{
    // Handles must come off the multi handle before its cleanup; they are not freed here, as they
    // belong to the caller.
    while (!transfers_.empty())
        Leave(transfers_.begin()->first);
    if (multi_)
        curl_multi_cleanup(multi_);
}

void TransferLoop::SetHostConnections(long most)
{
    if (multi_)
        curl_multi_setopt(multi_, CURLMOPT_MAX_HOST_CONNECTIONS, most);
}

bool TransferLoop::Add(CURL* handle)
{
    if (!multi_)
        return false;
    // libcurl keeps a pointer to this entry until Leave clears it, which works because a std::map
    // never moves its elements on other inserts or erases.
    Silence& silence = transfers_[handle] = Silence{};
    curl_easy_setopt(handle, CURLOPT_PREREQFUNCTION, &TransferLoop::Asked);
    curl_easy_setopt(handle, CURLOPT_PREREQDATA, &silence);
    if (curl_multi_add_handle(multi_, handle) == CURLM_OK)
        return true;
    Leave(handle);
    return false;
}

void TransferLoop::Remove(CURL* handle)
{
    if (transfers_.count(handle))
        Leave(handle);
}

// The handle may live on without the loop: nothing of the loop's stays on it.
void TransferLoop::Leave(CURL* handle)
{
    curl_multi_remove_handle(multi_, handle);
    curl_easy_setopt(handle, CURLOPT_PREREQFUNCTION, nullptr);
    curl_easy_setopt(handle, CURLOPT_PREREQDATA, nullptr);
    transfers_.erase(handle);
}

void TransferLoop::Watch(std::chrono::nanoseconds waited, Ended& ended)
{
    const std::chrono::nanoseconds limit = std::chrono::milliseconds(CurrentTransferLimits().silentMilliseconds);
    std::vector<CURL*> silent;
    for (auto& [handle, s] : transfers_) {
        // The count starts at -1, so the first look always differs, even at 0 bytes, and starts
        // the quiet time from zero. With a limit of 1000 ms, ten full polls of 100 ms without a
        // byte then end the transfer.
        const int64_t bytes = BytesReceived(handle);
        if (bytes != s.bytes) {
            s.bytes = bytes;
            s.quiet = std::chrono::nanoseconds{0};
        } else if (s.asked) {
            s.quiet += waited;
        }
        if (s.quiet >= limit)
            silent.push_back(handle);
    }
    // Done after the loop above, since Leave erases from the map it walks.
    for (CURL* handle : silent) {
        Leave(handle);
        ended.emplace_back(handle, CURLE_OPERATION_TIMEDOUT);
    }
}

TransferLoop::Ended TransferLoop::Step(std::chrono::milliseconds wait)
{
    Ended ended;
    auto endAll = [&](int result) {
        while (!transfers_.empty()) {
            CURL* handle = transfers_.begin()->first;
            Leave(handle);
            ended.emplace_back(handle, result);
        }
    };
    auto stopAll = [&] { endAll(CURLE_ABORTED_BY_CALLBACK); };
    auto collect = [&] {
        int running = 0;
        const CURLMcode rc = curl_multi_perform(multi_, &running);
        int queued = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi_, &queued)) {
            if (msg->msg != CURLMSG_DONE)
                continue;
            CURL* handle = msg->easy_handle;
            const int result = msg->data.result;
            // Removing the handle invalidates msg, so handle and result are copied out first.
            Remove(handle);
            ended.emplace_back(handle, result);
        }
        // The multi handle itself failed (out of memory): nothing it runs can end well.
        if (rc != CURLM_OK)
            endAll(CURLE_OUT_OF_MEMORY);
    };
    if (TransferStopAsked()) {
        stopAll();
        return ended;
    }
    collect();
    // With nothing under way (every transfer waiting out a back-off) the poll still waits.
    if (!ended.empty())
        return ended;
    const Clock::time_point before = Clock::now();
    // A wait of 250 ms is cut to 100, a negative one raised to 0.
    curl_multi_poll(multi_, nullptr, 0, static_cast<int>(std::clamp(wait, std::chrono::milliseconds{0}, Slice).count()),
                    nullptr);
    const Clock::time_point polled = Clock::now();
    // A stop asked while the transfers were held (by the speed limit, the unpacking) is seen here.
    if (TransferStopAsked()) {
        stopAll();
        return ended;
    }
    // Runs before Watch, so that bytes which arrived during the poll are counted before silence is
    // judged.
    collect();
    Watch(polled - before, ended);
    return ended;
}

int TransferLoop::Asked(void* silence, char*, char*, int, int)
{
    auto& s = *static_cast<TransferLoop::Silence*>(silence);
    s.asked = true;
    s.quiet = std::chrono::nanoseconds{0};
    return CURL_PREREQFUNC_OK;
}

void SetThreadTransferLoop(TransferLoop* loop) { t_loop = loop; }

TransferLoop* ThreadTransferLoop() { return t_loop; }

int PerformTransfer(CURL* handle)
{
    // Declared outside the branch so that a loop made here lives until the transfer has ended.
    std::optional<TransferLoop> own;
    TransferLoop* loop = t_loop;
    if (!loop)
        loop = &own.emplace();
    if (!loop->Add(handle))
        return CURLE_FAILED_INIT;
    for (;;) {
        for (const auto& [ended, result] : loop->Step(TransferLoop::Slice))
            if (ended == handle)
                return result;
    }
}
