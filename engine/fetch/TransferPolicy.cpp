#include "fetch/TransferPolicy.h"

#include <algorithm>
#include <curl/curl.h>
#include <random>
#include <thread>

namespace {

bool TransientStatus(long status) { return status == 408 || status == 429 || status >= 500; }

bool TransientResult(int result)
{
    switch (result) {
    case CURLE_COULDNT_CONNECT: // refused after it had been reached once
    case CURLE_COULDNT_RESOLVE_PROXY: // the system's next proxy, or a name server that hiccuped
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_SSL_CONNECT_ERROR:
        return true;
    default:
        return false;
    }
}

// Between half and all of the doubled back-off, so that the clients a fault hit
// together do not come back together.
std::chrono::milliseconds Backoff(long base, int attempt)
{
    thread_local std::minstd_rand random{std::random_device{}()};
    const long full = base << std::min(attempt, 16);
    std::uniform_int_distribution<long> pick(full / 2, std::max(full / 2, full));
    return std::chrono::milliseconds(pick(random));
}

} // namespace

FaultKind ClassifyAttempt(const AttemptEnd& end)
{
    if (end.complete)
        return FaultKind::None;
    if (end.refusedHere || end.result == CURLE_ABORTED_BY_CALLBACK)
        return FaultKind::Local;
    if (end.wrongBytes)
        return FaultKind::Permanent;
    if (end.unreachable)
        return FaultKind::Unreachable;
    if (end.status >= 300 || (end.status > 0 && end.status < 200))
        return TransientStatus(end.status) ? FaultKind::Transient : FaultKind::Permanent;
    if (TransientResult(end.result))
        return FaultKind::Transient;
    // A write callback refused for its own side's reasons; an answer without a
    // transport error that was not the object (a 204) may be had elsewhere.
    return end.result == CURLE_WRITE_ERROR ? FaultKind::Local : FaultKind::Permanent;
}

bool StatusCarriesObject(long status, bool rangeAsked) { return status == 200 || (rangeAsked && status == 206); }

std::optional<long> RetryAfterMilliseconds(std::string_view value)
{
    if (value.empty() || value.size() > 9)
        return std::nullopt;
    long seconds = 0;
    for (const char c : value) {
        if (c < '0' || c > '9')
            return std::nullopt;
        seconds = seconds * 10 + (c - '0');
    }
    // In milliseconds a long of 32 bits (Windows) holds some 24 days.
    return std::min(seconds, MaxRetryAfterSeconds) * 1000;
}

RetryPlan::Step RetryPlan::After(const AttemptEnd& end)
{
    switch (ClassifyAttempt(end)) {
    case FaultKind::None:
        return Step::Done;
    case FaultKind::Local:
        return Step::GiveUp;
    case FaultKind::Permanent:
    case FaultKind::Unreachable:
        attempts_ = 0;
        return Step::NextAddress;
    case FaultKind::Transient:
        break;
    }
    if (attempts_ >= limits_.retries) {
        attempts_ = 0;
        return Step::NextAddress;
    }
    pause_ = Backoff(limits_.backoffMilliseconds, attempts_);
    if (end.retryAfterMilliseconds)
        pause_ = std::max(pause_, std::chrono::milliseconds(
                                      std::min(*end.retryAfterMilliseconds, limits_.retryAfterCapMilliseconds)));
    ++attempts_;
    return Step::Again;
}

bool PauseUnlessStopped(std::chrono::milliseconds pause)
{
    const auto until = std::chrono::steady_clock::now() + pause;
    for (auto now = std::chrono::steady_clock::now(); now < until; now = std::chrono::steady_clock::now()) {
        if (TransferStopAsked())
            return false;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(until - now,
                                                                                  std::chrono::milliseconds(50)));
    }
    return !TransferStopAsked();
}
