/*
 * Gathers what an HTTP answer's headers say and decides, piece by piece, whether its body may be
 * taken. AnswerGateHeader feeds lines to Header; Admit judges the status at the first piece and
 * counts bytes against limit; Into hands the retry wait and an overlong body to the attempt's
 * result. Reset comes before the gate is used for another transfer, as the counts and flags
 * otherwise carry over.
 */
#include "fetch/AnswerGate.h"

#include "fetch/HeaderLine.h"
#include "fetch/HttpDate.h"
#include "trust/UtcTime.h"

#include <algorithm>
#include <curl/curl.h>

void AnswerGate::Reset()
{
    got = 0;
    looked = notObject = tooLong = false;
    retryAfter.reset();
    retryAt.reset();
    contentType.clear();
    location.clear();
    serverTime.reset();
}

void AnswerGate::Header(std::string_view line)
{
    // Each answer's own headers: a redirect's or an interim one's do not count.
    if (line.substr(0, 5) == "HTTP/") {
        retryAfter.reset();
        retryAt.reset();
        contentType.clear();
        location.clear();
        serverTime.reset();
    }
    if (const auto value = HeaderValue(line, "retry-after")) {
        retryAfter = RetryAfterMilliseconds(*value);
        // The value is tried as a date only when it did not parse as a wait, so at most one of the
        // two is set.
        retryAt = retryAfter ? std::nullopt : ParseHttpDate(*value, UtcNow());
    }
    else if (const auto type = HeaderValue(line, "content-type"))
        contentType.assign(type->substr(0, 200));
    else if (const auto target = HeaderValue(line, "location"))
        location.assign(target->substr(0, 2000));
    else if (const auto date = HeaderValue(line, "date"))
        serverTime = ParseHttpDate(*date, UtcNow());
}

bool AnswerGate::Admit(CURL* handle, size_t n)
{
    if (!looked) {
        looked = true;
        long status = 0;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
        notObject = !StatusCarriesObject(status, false);
    }
    if (notObject)
        return false;
    // Subtracting avoids overflow in got + n. With limit 100 and got 90, a piece of 10 passes and
    // one of 11 is refused whole.
    if (n > limit - got) {
        tooLong = true;
        return false;
    }
    got += n;
    return true;
}

void AnswerGate::Into(AttemptEnd& end) const
{
    end.retryAfterMilliseconds = retryAfter;
    if (retryAt) {
        // Counted on the server's own clock where the answer gave it: the
        // player's may be off by hours. A moment past is no wait.
        const int64_t seconds = std::clamp<int64_t>(*retryAt - serverTime.value_or(UtcNow()), 0, MaxRetryAfterSeconds);
        // A retry date 30 seconds after the server's own gives 30000, within the cap.
        end.retryAfterMilliseconds = static_cast<long>(seconds * 1000);
    }
    end.wrongBytes = end.wrongBytes || tooLong;
}

size_t AnswerGateHeader(char* buffer, size_t size, size_t count, void* gate)
{
    const size_t n = size * count;
    static_cast<AnswerGate*>(gate)->Header(std::string_view(buffer, n));
    // Any other count would make curl abort the transfer.
    return n;
}
