// What the run reads from an answer's headers and first bytes besides the
// object: the server's clock, when to ask again, and whether a network's sign-in
// page came in the manifest's place.
#include "fetch/AnswerGate.h"
#include "fetch/HttpDate.h"
#include "fetch/SignInAnswer.h"

#include <gtest/gtest.h>

namespace {

constexpr int64_t Nov1994 = 784111777; // Sun, 06 Nov 1994 08:49:37 GMT
constexpr int64_t Dec2026 = 1797552000; // 2026-12-18, "now" for two-digit years

// The second argument is "now" and settles two-digit years. Seen from 2026, 94 as 2094 would be 68
// years ahead and 80 as 2080 would be 54, so they become 1994 and 1980, while 26 stays 2026.
TEST(HttpDate, ReadsTheThreeFormsHttpAllowsAndNothingElse)
{
    // An empty `moment` means the text must be refused. The refused texts are near misses of the
    // valid forms: another zone name, a one-digit day, hour 24, text after the end, a missing
    // weekday, and a bare count of seconds.
    struct Case {
        const char* text;
        std::optional<int64_t> moment;
    } cases[] = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", Nov1994},
        {"Sunday, 06-Nov-94 08:49:37 GMT", Nov1994},
        {"Sun Nov  6 08:49:37 1994", Nov1994},
        {"Fri, 18 Dec 2026 00:00:00 GMT", Dec2026},
        {"Thu, 31 Dec 1998 23:59:60 GMT", 915148800}, // a leap second is the next second
        {"Friday, 18-Dec-26 00:00:00 GMT", Dec2026},
        {"Thursday, 18-Dec-80 00:00:00 GMT", 345945600}, // more than 50 years ahead: the century before
        {"Sun, 06 Nov 1994 08:49:37 UTC", std::nullopt},
        {"Sun, 31 Nov 1994 08:49:37 GMT", std::nullopt}, // no such day
        {"Sun, 06 Nov 1994 24:00:00 GMT", std::nullopt},
        {"Sun, 6 Nov 1994 08:49:37 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 08:49:37 GMT trailing", std::nullopt},
        {"06 Nov 1994 08:49:37 GMT", std::nullopt},
        {"1797552000", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseHttpDate(c.text, Dec2026), c.moment) << c.text;
}

// With status 200 the start of the body outweighs the content type: a manifest sent as text/html
// still counts as one, and a doctype or html tag marks a page even as text/xml. Error statuses
// other than 511 are the server's own faults, whatever they carry.
TEST(SignInAnswer, TellsANetworksPageFromTheManifestAndFromServerFaults)
{
    // Only the beginning of a manifest, with <files> left open: the decision has to work on the
    // first bytes of a body.
    const std::string manifest = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<files>";
    // For a redirect, `asked` is compared with the end of the location's path, leaving out the
    // query. The match must begin at a path separator, or "oldfiles.xml" would pass for
    // "files.xml". Clues a case leaves out keep their defaults.
    struct Case {
        const char* what;
        AnswerClues answer;
        bool signIn;
    } cases[] = {
        {"the manifest", {.status = 200, .contentType = "text/xml", .bodyStart = manifest}, false},
        {"the manifest sent as text/html", {.status = 200, .contentType = "text/html", .bodyStart = manifest}, false},
        {"a manifest without a declaration, as text/html", {200, "text/html", "<files store=\"store/\">"}, false},
        {"a page with a doctype", {.status = 200, .contentType = "text/xml", .bodyStart = "\r\n<!DOCTYPE html>"}, true},
        {"a page after a byte order mark", {.status = 200, .bodyStart = "\xEF\xBB\xBF<HTML><body>"}, true},
        {"a page sent as text/html", {.status = 200, .contentType = " TEXT/HTML; charset=utf-8", .bodyStart = "<p>Hi"},
         true},
        {"511", {.status = 511}, true},
        {"a redirect elsewhere", {.status = 302, .location = "http://10.1.1.1/portal?u=x", .asked = "files.xml"}, true},
        {"a redirect without a location", {.status = 307, .asked = "files.xml"}, true},
        {"a redirect to https", {.status = 301, .location = "https://game.example/files.xml", .asked = "files.xml"},
         false},
        {"a redirect to the same name with a query",
         {.status = 308, .location = "https://cdn.example/up/channels/beta/files.xml?v=2",
          .asked = "channels/beta/files.xml"},
         false},
        {"a redirect to a longer name ending the same", {302, "", "", "https://x.example/oldfiles.xml", "files.xml"},
         true},
        {"a server's error page", {.status = 404, .contentType = "text/html", .bodyStart = "<html>"}, false},
        {"503", {.status = 503, .contentType = "text/html"}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsSignInAnswer(c.answer), c.signIn) << c.what;
}

} // namespace

// Retry-After in both forms HTTP allows: seconds, or a moment, counted on the
// server's clock where its answer gives one; what no number or date is, nothing.
TEST(AnswerGate, TakesRetryAfterInSecondsOrAsAMoment)
{
    // Headers are listed in order of arrival. A date gives its distance from the Date header,
    // 08:50:07 less 08:49:37 being 30 seconds, whichever of the two comes first. A moment already
    // past gives 0, which differs from no value, and long waits are capped at
    // MaxRetryAfterSeconds. A new status line discards what the answer before it said.
    struct Case {
        std::vector<std::string> headers;
        std::optional<long> milliseconds;
    } cases[] = {
        {{"Retry-After: 120"}, 120'000},
        {{"Retry-After: 999999999"}, MaxRetryAfterSeconds * 1000},
        {{"Date: Sun, 06 Nov 1994 08:49:37 GMT", "Retry-After: Sun, 06 Nov 1994 08:50:07 GMT"}, 30'000},
        {{"Retry-After: Sun, 06 Nov 1994 08:50:07 GMT", "Date: Sun, 06 Nov 1994 08:49:37 GMT"}, 30'000},
        {{"Date: Sun, 06 Nov 1994 08:49:37 GMT", "Retry-After: Sun, 06 Nov 1994 08:40:00 GMT"}, 0},
        {{"Date: Sun, 06 Nov 1994 08:49:37 GMT", "Retry-After: Fri, 31 Dec 9999 23:59:59 GMT"}, MaxRetryAfterSeconds * 1000},
        {{"Retry-After: soon"}, std::nullopt},
        {{"Retry-After: 30", "HTTP/1.1 200 OK"}, std::nullopt}, // another answer's
    };
    for (const Case& c : cases) {
        // Each case needs its own gate, because a gate carries what it has read from one header
        // line to the next.
        AnswerGate gate;
        for (const std::string& line : c.headers)
            gate.Header(line + "\r\n");
        AttemptEnd end;
        // The wait is read only after the last line, since a Date may follow the Retry-After it
        // applies to.
        gate.Into(end);
        EXPECT_EQ(end.retryAfterMilliseconds, c.milliseconds) << testing::PrintToString(c.headers);
    }
}
