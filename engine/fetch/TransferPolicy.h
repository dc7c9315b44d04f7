#pragma once
// How every request of a run is judged once it has ended, and what comes next:
// the same answer at the same address again after a pause, the next address, or
// the end of the object. The manifest, the small files beside it, the objects
// of the store and by path, patches, the launcher's own object and batches all
// decide here, so that a server fault costs the same everywhere.
//
// - A transient fault (a 5xx, 429 or 408 answer, a refused or reset connection,
//   a body cut short, an HTTP/2 stream error, a time-out, a silent server) is
//   asked again at the same address, after a back-off with jitter (or the
//   server's Retry-After, up to a cap), a bounded number of times; then the
//   next address.
// - A permanent fault (404, 410, any other answer that is not the object, wrong
//   bytes, a wrong size) goes to the next address at once.
// - An address that cannot be reached at all goes to the next and is not asked
//   again in the run (ServerAddresses.h).
// - A refusal on this side (the disk, the unpacking, a stop) ends the object:
//   no address would help.
#include "fetch/TransferSeam.h"

#include <chrono>
#include <optional>
#include <string_view>

// How one attempt at an object ended, as its transfer saw it.
struct AttemptEnd {
    int result = 0;             // the CURLcode
    long status = 0;            // the HTTP status; 0 when no answer came
    bool complete = false;      // the object arrived whole and, where it can be, verified
    bool unreachable = false;   // no connection could be made (AddressUnreachable)
    bool wrongBytes = false;    // an answer came, but not the object: too long, too short, another digest
    bool refusedHere = false;   // this side refused the bytes (the disk, the unpacking)
    std::optional<long> retryAfterMilliseconds; // what the server asked for
};

enum class FaultKind { None, Transient, Permanent, Unreachable, Local };
FaultKind ClassifyAttempt(const AttemptEnd& end);

// An answer status whose body is the object asked for: 200, or 206 to a range request.
bool StatusCarriesObject(long status, bool rangeAsked);

// A Retry-After value in delta-seconds, in milliseconds, at most a day's (the
// policy's cap is far below it); nothing for a date (AnswerGate.h reads it) or a
// value that is no number (the back-off then decides alone).
std::optional<long> RetryAfterMilliseconds(std::string_view value);
constexpr long MaxRetryAfterSeconds = 24 * 3600;

// One object's way through the addresses: asked once per attempt.
class RetryPlan {
public:
    explicit RetryPlan(const TransferLimits& limits = CurrentTransferLimits()) : limits_(limits) {}

    enum class Step {
        Done,        // the object is in
        Again,       // the same address, after Pause()
        NextAddress, // the next live address (mark this one unreachable when the attempt said so)
        GiveUp,      // refused here: no address helps
    };
    Step After(const AttemptEnd& end);
    std::chrono::milliseconds Pause() const { return pause_; }

private:
    TransferLimits limits_;
    int attempts_ = 0; // failed attempts at the current address
    std::chrono::milliseconds pause_{0};
};

// Sleeps for `pause` in short slices; false as soon as the thread's stop flag is set.
bool PauseUnlessStopped(std::chrono::milliseconds pause);
