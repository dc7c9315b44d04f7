#include "fetch/TransferSeam.h"

#include <curl/curl.h>
#include <algorithm>
#include <mutex>

namespace {
std::mutex g_mutex;
TransferSetupHook g_hook;
TransferLimits g_limits = DefaultTransferLimits;
thread_local const std::atomic<bool>* t_stop = nullptr;

int StopWhenAsked(void* stop, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return static_cast<const std::atomic<bool>*>(stop)->load() ? 1 : 0;
}
} // namespace

void SetTransferStop(const std::atomic<bool>* stop) { t_stop = stop; }

TransferLimits CurrentTransferLimits()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_limits;
}

void SetTransferLimits(const TransferLimits& limits)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_limits = limits;
}

void SetTransferSetupHook(TransferSetupHook hook)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_hook = std::move(hook);
}

void ApplyTransferSetup(CURL* handle, uint64_t maxBytesPerSecond)
{
    TransferSetupHook hook;
    TransferLimits limits;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        hook = g_hook;
        limits = g_limits;
    }
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, limits.connectMilliseconds);
    // Slower than one byte a second for the whole period: nothing is coming.
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, limits.silentSeconds);
    // Whatever has arrived is taken in one piece of up to this size instead of the
    // library's 16 KiB: on a fast link every piece costs a progress report and a
    // hand-over to the unpacking, and a slow one brings smaller pieces anyway.
    curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, TransferPieceBytes);
    if (maxBytesPerSecond)
        curl_easy_setopt(handle, CURLOPT_MAX_RECV_SPEED_LARGE,
                         static_cast<curl_off_t>(std::max(maxBytesPerSecond, SlowestSpeedLimit)));
    if (t_stop) {
        curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &StopWhenAsked);
        curl_easy_setopt(handle, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(t_stop));
        curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    }
    if (hook)
        hook(handle);
}
