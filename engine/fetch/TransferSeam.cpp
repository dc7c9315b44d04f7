#include "fetch/TransferSeam.h"

#include "CredentialStore.h"
#include "SocketBuffer.h"
#include "fetch/ProxyAddress.h"

#include <curl/curl.h>
#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace {
std::mutex g_mutex;
TransferSetupHook g_hook;
TransferLimits g_limits = DefaultTransferLimits;
std::function<std::optional<SystemProxySettings>()> g_readSystemProxy;
AutoProxyFunction g_autoProxy;
thread_local const std::atomic<bool>* t_stop = nullptr;

// The thread's speed limit as a schedule: `due` is when the bytes taken so far
// may have arrived. A transfer that fell behind (a slow link, a pause between
// transfers) may catch up by this much at once, no more.
using Clock = std::chrono::steady_clock;
constexpr auto SpeedCredit = std::chrono::milliseconds(250);
struct SpeedGate {
    uint64_t bytesPerSecond = 0;
    Clock::time_point due{};
};
thread_local SpeedGate t_gate;

// The way of a run's requests, for the thread that runs it. Reached by a plain
// pointer: a run may end its process from its own thread (after its last message
// box), and the Windows C runtime may free a thread's storage before it runs the
// destructors of what that storage holds.
struct ThreadProxy {
    std::string proxy;                    // given to the run; empty: the system's settings
    std::unique_ptr<ProxyRoutes> system;  // what the system's settings say; null: nothing
    // Credentials by proxy: typed by the player in this run, or read from the
    // system's store (once per run; nothing when it holds none).
    std::map<std::string, std::optional<StoredCredentials>> kept;
};
thread_local ThreadProxy* t_proxy = nullptr;

// The credentials a proxy gets: those the player typed in this run; else those
// in its address; else those the player kept for it; else an empty name and
// password, which ask the library for the system's own sign-in (Negotiate or
// NTLM as the logged-on user, where the system provides it).
void SignInToProxy(CURL* handle, const std::string& proxy)
{
    const std::string name = ProxyCredentialsName(proxy);
    auto known = t_proxy->kept.find(name);
    if (known == t_proxy->kept.end()) {
        if (ProxyHasCredentials(proxy))
            return;
        known = t_proxy->kept.emplace(name, ReadStoredCredentials(name)).first;
    }
    if (known->second) {
        curl_easy_setopt(handle, CURLOPT_PROXYUSERNAME, known->second->user.c_str());
        curl_easy_setopt(handle, CURLOPT_PROXYPASSWORD, known->second->password.c_str());
    } else {
        curl_easy_setopt(handle, CURLOPT_PROXYUSERPWD, ":");
    }
}

// A new connection under a speed limit gets a receive buffer of an eighth of a
// second's worth (the size travels as the callback's data): the system's own
// grows to megabytes taken in ahead of the limit, and the six connections of a
// store fetch would each hold that much. An eighth still lets one connection to
// a server 125 ms away keep the line at the limit.
int HoldReceiveBuffer(void* bytes, curl_socket_t socket, curlsocktype purpose)
{
    if (purpose == CURLSOCKTYPE_IPCXN)
        SetReceiveBuffer(static_cast<std::uintptr_t>(socket), static_cast<int>(reinterpret_cast<std::intptr_t>(bytes)));
    return CURL_SOCKOPT_OK;
}

int StopWhenAsked(void* stop, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return static_cast<const std::atomic<bool>*>(stop)->load() ? 1 : 0;
}
} // namespace

void SetTransferStop(const std::atomic<bool>* stop) { t_stop = stop; }

void SetThreadProxy(std::string proxy)
{
    ClearThreadProxy();
    t_proxy = new ThreadProxy{std::move(proxy), nullptr, {}};
    if (!t_proxy->proxy.empty())
        return;
    std::function<std::optional<SystemProxySettings>()> read;
    AutoProxyFunction autoProxy;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        read = g_readSystemProxy ? g_readSystemProxy : &ReadSystemProxySettings;
        autoProxy = g_autoProxy ? g_autoProxy : &AutoProxyFor;
    }
    if (std::optional<SystemProxySettings> settings = read())
        t_proxy->system = std::make_unique<ProxyRoutes>(std::move(*settings), std::move(autoProxy));
}

void ClearThreadProxy()
{
    delete t_proxy;
    t_proxy = nullptr;
}

void SetSystemProxySource(std::function<std::optional<SystemProxySettings>()> read, AutoProxyFunction autoProxy)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_readSystemProxy = std::move(read);
    g_autoProxy = std::move(autoProxy);
}

std::string ProxyOfTransfer(CURL* handle)
{
    if (!t_proxy)
        return {};
    if (!t_proxy->proxy.empty())
        return t_proxy->proxy;
    return t_proxy->system ? t_proxy->system->UsedBy(handle) : std::string();
}

void UseProxyCredentials(const std::string& proxy, const StoredCredentials& credentials)
{
    if (t_proxy)
        t_proxy->kept[ProxyCredentialsName(proxy)] = credentials;
}

bool FellBackFromProxy(CURL* handle) { return t_proxy && t_proxy->system && t_proxy->system->ProxyFailed(handle); }

bool TransferStopAsked() { return t_stop && t_stop->load(); }

void SetThreadSpeedLimit(uint64_t bytesPerSecond)
{
    t_gate.bytesPerSecond = bytesPerSecond ? std::max(bytesPerSecond, SlowestSpeedLimit) : 0;
    t_gate.due = Clock::time_point{};
}

void HoldToSpeedLimit(size_t bytes)
{
    SpeedGate& gate = t_gate;
    if (!gate.bytesPerSecond)
        return;
    const Clock::time_point now = Clock::now();
    gate.due = std::max(gate.due, now - SpeedCredit) +
               std::chrono::nanoseconds(static_cast<int64_t>(bytes * 1'000'000'000.0 / gate.bytesPerSecond));
    // In short sleeps, so that a run asked to stop is not held.
    for (Clock::time_point t = now; t < gate.due; t = Clock::now()) {
        if (t_stop && t_stop->load())
            return;
        std::this_thread::sleep_for(std::min<Clock::duration>(gate.due - t, std::chrono::milliseconds(100)));
    }
}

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

void ApplyTransferSetup(CURL* handle, const std::string& url, uint64_t maxBytesPerSecond)
{
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    TransferSetupHook hook;
    TransferLimits limits;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        hook = g_hook;
        limits = g_limits;
    }
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, limits.connectMilliseconds);
    // Whatever has arrived is taken in one piece of up to this size instead of the
    // library's 16 KiB: on a fast link every piece costs a progress report and a
    // hand-over to the unpacking, and a slow one brings smaller pieces anyway.
    curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, TransferPieceBytes);
    if (maxBytesPerSecond) {
        // The limit itself is the thread's speed gate, held by every write
        // callback (HoldToSpeedLimit): one limiter for all transfers of the run.
        // Pieces of about a quarter second's worth: a piece held back by it
        // never keeps the transfer silent for long.
        const uint64_t limit = std::max(maxBytesPerSecond, SlowestSpeedLimit);
        curl_easy_setopt(handle, CURLOPT_BUFFERSIZE,
                         static_cast<long>(std::clamp<uint64_t>(limit / 4, 1024, TransferPieceBytes)));
        const auto receiveBuffer = static_cast<std::intptr_t>(std::clamp<uint64_t>(limit / 8, 32 * 1024, 4 << 20));
        curl_easy_setopt(handle, CURLOPT_SOCKOPTFUNCTION, &HoldReceiveBuffer);
        curl_easy_setopt(handle, CURLOPT_SOCKOPTDATA, reinterpret_cast<void*>(receiveBuffer));
    } else {
        curl_easy_setopt(handle, CURLOPT_SOCKOPTFUNCTION, nullptr);
    }
    if (!t_proxy) {
        // A transfer outside a run: the environment's proxy, if any.
    } else if (!t_proxy->proxy.empty()) {
        curl_easy_setopt(handle, CURLOPT_PROXY, t_proxy->proxy.c_str());
        SignInToProxy(handle, t_proxy->proxy);
    } else if (std::optional<std::string> way = t_proxy->system ? t_proxy->system->For(handle, url) : std::nullopt) {
        curl_easy_setopt(handle, CURLOPT_PROXY, way->c_str()); // "": direct, whatever the environment says
        if (!way->empty())
            SignInToProxy(handle, *way);
    }
    // Whichever scheme the proxy asks for (Basic, Digest, NTLM, Negotiate), with
    // the credentials it was given; none is sent before the proxy asks.
    curl_easy_setopt(handle, CURLOPT_PROXYAUTH, CURLAUTH_ANY);
    if (t_stop) {
        curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &StopWhenAsked);
        curl_easy_setopt(handle, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(t_stop));
        curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    }
    if (hook)
        hook(handle);
}
