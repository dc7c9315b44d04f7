/*
 * Fetches one short body into a string on the caller's handle, trying again while the retry plan
 * says so and no stop breaks off the pause. The handle is reset after each attempt, so every
 * option is set anew inside the loop. The caller gets the last attempt's outcome, failed or not,
 * and has to check Ok() before using the bytes.
 */
#include "fetch/SmallBody.h"

#include "fetch/AnswerGate.h"
#include "fetch/ServerAddresses.h"
#include "fetch/TransferPolicy.h"
#include "fetch/TransferSeam.h"
#include "fetch/TransferLoop.h"

#include <curl/curl.h>

namespace {
struct Receiving {
    CURL* handle = nullptr;
    std::string* bytes = nullptr;
    AnswerGate gate;
};

size_t Append(char* buffer, size_t size, size_t count, void* target)
{
    auto& into = *static_cast<Receiving*>(target);
    const size_t n = size * count;
    // Returning 0 for a non-empty piece makes libcurl end the transfer with CURLE_WRITE_ERROR, so
    // nothing of a refused piece is appended.
    if (!into.gate.Admit(into.handle, n))
        return 0;
    HoldToSpeedLimit(n);
    into.bytes->append(buffer, n);
    return n;
}
} // namespace

bool SmallBody::Ok() const { return result == CURLE_OK && StatusCarriesObject(status, false); }

SmallBody FetchSmallBody(CURL* h, const std::string& address, size_t limit, uint64_t maxSpeed)
{
    SmallBody body;
    RetryPlan plan;
    Receiving into;
    into.handle = h;
    into.bytes = &body.bytes;
    into.gate.limit = limit;
    for (;;) {
        // Without this a retry would append to what a cut attempt left behind.
        body.bytes.clear();
        into.gate.Reset();
        curl_slist* revalidate = curl_slist_append(nullptr, "Cache-Control: no-cache");
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, revalidate);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &into);
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Append);
        curl_easy_setopt(h, CURLOPT_HEADERDATA, &into.gate);
        curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &AnswerGateHeader);
        ApplyTransferSetup(h, address, maxSpeed);
        body.result = PerformTransfer(h);
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &body.status);
        body.tooLong = into.gate.tooLong;
        AttemptEnd end;
        end.result = body.result;
        end.status = body.status;
        end.unreachable = AddressUnreachable(h, body.result);
        end.complete = body.Ok();
        into.gate.Into(end);
        curl_easy_reset(h);
        // libcurl does not copy the list, so it is freed only once the reset has made the handle
        // forget it.
        curl_slist_free_all(revalidate);
        // Read from one address (the manifest's): only a transient fault is worth another try.
        if (plan.After(end) != RetryPlan::Step::Again || !PauseUnlessStopped(plan.Pause()))
            return body;
    }
}
