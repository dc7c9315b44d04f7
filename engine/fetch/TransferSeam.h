#pragma once
// What every transfer handle gets right before it runs: the time-out that keeps
// an unreachable server from holding the run for ever (a silent one is the
// transfer loop's, TransferLoop.h), the size of the pieces its write callback
// is handed, then a hook that tests use to adjust the
// handle (for instance to trust a certificate authority they created). The
// launcher itself never installs a hook, so production transfers keep the
// library's defaults otherwise: certificate and host-name verification on.
#include "CredentialStore.h"
#include "fetch/ProxyRoutes.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <functional>

typedef void CURL;

// How long a transfer may wait, and how a transient fault is retried (TransferPolicy.h).
struct TransferLimits {
    long connectMilliseconds;  // for the connection to be made
    long silentMilliseconds;   // without a single byte arriving (TransferLoop.h)
    int retries;               // further attempts at one address after a transient fault
    long backoffMilliseconds;  // before the first of them; doubled for each next one
    long retryAfterCapMilliseconds = 30'000; // the longest Retry-After honoured
};
constexpr TransferLimits DefaultTransferLimits{30'000, 60'000, 3, 1'000, 30'000};
// The largest piece a transfer's write callback is handed.
constexpr long TransferPieceBytes = 512 * 1024;

// The limits in force. Tests shorten them; an update run reads them once per transfer.
TransferLimits CurrentTransferLimits();
void SetTransferLimits(const TransferLimits& limits);

using TransferSetupHook = std::function<void(CURL*)>;

// Installs the hook for the whole process; an empty function removes it.
void SetTransferSetupHook(TransferSetupHook hook);

// The slowest limit a run takes: a piece held back by it is never held for long.
constexpr uint64_t SlowestSpeedLimit = 1024;

// A flag that, once set, ends every transfer of the calling thread (the
// transfer loop looks between its slices, TransferLoop.h, even while nothing
// arrives; the limiter and the back-off look as they wait), so that a run asked
// to stop does not wait for its transfers. Null: none. Each thread has its own.
void SetTransferStop(const std::atomic<bool>* stop);
// Whether the calling thread's stop flag is set.
bool TransferStopAsked();

// The run's one speed limit (bytes per second, 0: none; each thread its own),
// kept by the engine itself for every transfer: the library's own limit is
// checked only between its read loops, and on a fast link one loop takes in
// megabytes. Every write callback hands each piece to HoldToSpeedLimit, which
// returns once the limit allows it (at once when the thread's stop flag is set).
void SetThreadSpeedLimit(uint64_t bytesPerSecond);
void HoldToSpeedLimit(size_t bytes);

// The proxy every transfer set up afterwards on the calling thread goes through
// ("http://host:port/", credentials in it when it asks for them). Empty: the
// system's proxy settings decide each request's way (ProxyRoutes.h), read now,
// once for the run; where they say nothing, the standard environment variables
// (http_proxy, https_proxy, no_proxy) as libcurl reads them. Each thread has its
// own, until ClearThreadProxy.
void SetThreadProxy(std::string proxy);
void ClearThreadProxy();
// Tests stand in for the system's settings and for its script's answers; empty
// functions give the system back.
void SetSystemProxySource(std::function<std::optional<SystemProxySettings>()> read, AutoProxyFunction autoProxy);
// The transfer on `handle` could not reach the proxy the system's settings chose
// for it: later transfers to its host take the next way they name. False when it
// went through no such proxy or none is left to try.
bool FellBackFromProxy(CURL* handle);

// The proxy the transfer on `handle` was set up to go through (its address as
// given or as the system's settings named it); "" when none is known (direct,
// or one the environment's variables name).
std::string ProxyOfTransfer(CURL* handle);
// Credentials the player typed for `proxy`: the calling thread's transfers
// through it take them from now on, until ClearThreadProxy. Kept nowhere.
void UseProxyCredentials(const std::string& proxy, const StoredCredentials& credentials);

// Called by the engine right before each transfer to `url`: the address, the
// time-outs, the piece size (smaller under the run's speed limit, bytes per
// second, 0: none), the thread's stop flag and proxy, then the hook.
void ApplyTransferSetup(CURL* handle, const std::string& url, uint64_t maxBytesPerSecond = 0);
