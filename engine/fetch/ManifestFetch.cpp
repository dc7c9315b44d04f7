// The manifest's transfer: from the first address that answers (the base
// address, then the mirrors), asked so that a cache on the way revalidates it;
// its length sizes the bars and the buffer, and every piece that arrives is
// shown (and, in a signed run, hashed for the signature check while the window
// shows it).
//
// Only a 200 answer is the manifest, and none is read past ManifestLimit: the
// bytes are held before their signature can be checked. Faults are judged as
// every other request's (TransferPolicy.h). A network's sign-in page in its
// place (SignInAnswer.h) is a fault of the address, and told apart at the end.
#include "run/DownloaderThread.h"

#include "fetch/HeaderLine.h"
#include "fetch/ServerAddresses.h"
#include "fetch/SignInAnswer.h"
#include "fetch/TransferPolicy.h"
#include "fetch/TransferSeam.h"
#include "fetch/TransferLoop.h"

#include "LargePages.h"
#include "MessageBox.h"
#include "Text.h"
#include "Platform.h"

#include <algorithm>
#include <curl/curl.h>
#include <cstdlib>
#include <string_view>

namespace {
// Far beyond a game's manifest (about a hundred thousand entries); while it
// grows to this, the buffer takes at most half as much again.
constexpr size_t ManifestLimit = 32u << 20;
} // namespace

size_t TDownloaderThread::ManifestHeader(char* buffer, size_t size, size_t count, void* worker)
{
    auto* self = static_cast<TDownloaderThread*>(worker);
    const size_t n = size * count;
    self->transfer.manifestGate.Header(std::string_view(buffer, n));
    if (const auto value = HeaderValue(std::string_view(buffer, n), "content-length")) {
        const std::string digits(*value);
        const int64_t length = std::strtoll(digits.c_str(), nullptr, 10);
        // Room for the whole body at once saves copying a large manifest as it grows.
        // Only address space is taken until bytes arrive, and a bogus length is capped.
        // Large pages make the first writes into that room cheaper.
        constexpr int64_t reserveLimit = 64 << 20;
        std::unique_ptr<std::string>& body = self->transfer.manifestBuffer;
        // Only before the body: room made later would copy what already came.
        if (length > 0 && body && body->empty()) {
            body->reserve(static_cast<size_t>(std::min(length, reserveLimit)));
            PreferLargePages(body->data(), body->capacity());
        }
        self->report.ui.SetFilePosition(0).SetFileMax(length).SetTotalPosition(0).SetTotalMax(length);
        self->report.Report();
    }
    return n;
}

size_t TDownloaderThread::ManifestWrite(char* buffer, size_t size, size_t count, void* worker)
{
    auto* self = static_cast<TDownloaderThread*>(worker);
    RunReporter& report = self->report;
    FetchProgress& progress = report.progress;
    std::string& body = *self->transfer.manifestBuffer;
    const size_t n = size * count;
    // An error page is no manifest, and none is read past its cap.
    if (!self->transfer.manifestGate.Admit(self->transfer.handle, n))
        return 0;
    HoldToSpeedLimit(n);
    body.append(buffer, n);
    const auto b = static_cast<int64_t>(body.size());
    report.ui.SetSizeText(ManifestSizeText(b, report.TotalBarMax()));
    report.ui.SetFilePosition(b).SetTotalPosition(b);
    progress.counterNow = Platform().PerformanceCounter();
    const double seconds = static_cast<double>(progress.counterNow - progress.sampleStart) /
                           static_cast<double>(progress.counterFrequency);
    report.ui.SetSpeedText(SpeedText(static_cast<double>(b) / seconds));
    if (StreamedVerification* check = self->transfer.streamedCheck.get()) {
        // The piece is hashed while the window applies its report, in the time
        // this thread would otherwise only wait.
        const std::string_view piece(body.data() + body.size() - n, n);
        report.ReportWhile([&] { check->Update(piece); });
    } else {
        report.Report();
    }
    return n;
}

TDownloaderThread::ManifestFetched TDownloaderThread::FetchManifest()
{
    ServerAddresses& addresses = transfer.addresses;
    bool unreachable = true;
    bool tooLarge = false;
    bool signIn = false;
    bool proxyRefused = false;
    RetryPlan plan;
    for (size_t at = addresses.NextLive(0); at < addresses.Count();) {
        addresses.origin = at;
        transfer.streamedCheck.reset();
        if (entry.checkSha256)
            StartStreamedCheck();
        transfer.address = addresses.Origin() + transfer.manifestName;
        transfer.manifestBuffer = std::make_unique<std::string>();
        transfer.manifestGate.Reset();
        transfer.manifestGate.limit = ManifestLimit;
        // Certificate and host name verification stay as the library has them (on).
        CURL* h = transfer.handle;
        curl_easy_setopt(h, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &TDownloaderThread::ManifestWrite);
        curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &TDownloaderThread::ManifestHeader);
        curl_easy_setopt(h, CURLOPT_HEADERDATA, this);
        // Never a stale copy: a cache on the way asks the origin whether it changed.
        curl_slist* revalidate = curl_slist_append(nullptr, "Cache-Control: no-cache");
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, revalidate);
        ApplyTransferSetup(h, transfer.address, settings.maxSpeed);
        // No speed yet.
        report.ui.SetSpeedText(u"");
        report.Report();
        // The manifest transfer, timed for the speed text.
        report.progress.sampleStart = Platform().PerformanceCounter();
        AttemptEnd end;
        end.result = PerformTransfer(h);
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &end.status);
        end.unreachable = AddressUnreachable(h, end.result);
        transfer.manifestGate.Into(end);
        end.complete = end.result == CURLE_OK && StatusCarriesObject(end.status, false);
        const std::string_view body = end.status == 200 ? std::string_view(*transfer.manifestBuffer) : std::string_view{};
        if (IsSignInAnswer({.status = end.status,
                            .contentType = transfer.manifestGate.contentType,
                            .bodyStart = body.substr(0, 512),
                            .location = transfer.manifestGate.location,
                            .asked = transfer.manifestName})) {
            // Another address may lie outside what the network holds back (a mirror the
            // player's network lets through); the page is no manifest at any of them.
            signIn = true;
            end.complete = false;
            end.wrongBytes = true;
        }
        // 407 comes as the answer to a plain http:// request through a proxy, and as
        // the answer to the tunnel's CONNECT for https://.
        long tunnel = 0;
        curl_easy_getinfo(h, CURLINFO_HTTP_CONNECTCODE, &tunnel);
        if (end.status == 407 || tunnel == 407) {
            proxyRefused = true;
            transfer.refusingProxy = ProxyOfTransfer(h);
        }
        curl_easy_reset(h);
        curl_slist_free_all(revalidate);
        tooLarge = tooLarge || transfer.manifestGate.tooLong;
        if (!end.unreachable)
            unreachable = false;
        switch (plan.After(end)) {
        case RetryPlan::Step::Done:
            return ManifestFetched::Fetched;
        case RetryPlan::Step::Again:
            if (!PauseUnlessStopped(plan.Pause()))
                at = addresses.Count();
            continue;
        case RetryPlan::Step::NextAddress:
            if (end.unreachable)
                addresses.MarkUnreachable(at);
            at = addresses.NextLive(at + 1);
            continue;
        case RetryPlan::Step::GiveUp:
            at = addresses.Count();
            continue;
        }
    }
    transfer.streamedCheck.reset();
    transfer.manifestBuffer = std::make_unique<std::string>();
    if (tooLarge && !Terminated())
        MessageBox(u"The updates list is larger than " + Utf8ToUtf16(std::to_string(ManifestLimit >> 20)) +
                       u" MB: it is not read.",
                   u"Error", MsgIcon::Error);
    if (proxyRefused)
        return ManifestFetched::ProxyRefused;
    if (signIn)
        return ManifestFetched::SignIn;
    return unreachable ? ManifestFetched::Unreachable : ManifestFetched::Failed;
}
