/*
 * Judges from status, redirect target, content type and first bytes whether a sign-in page
 * answered instead of the server. The status is tried first, and only a 200 has its body examined.
 * The checks keep no state, and the views must outlive the call.
 */
#include "fetch/SignInAnswer.h"

#include "fetch/HeaderLine.h"

#include <cctype>

namespace {

std::string_view Trimmed(std::string_view body)
{
    if (body.substr(0, 3) == "\xEF\xBB\xBF")
        body.remove_prefix(3);
    while (!body.empty() && (body.front() == ' ' || body.front() == '\t' || body.front() == '\r' || body.front() == '\n'))
        body.remove_prefix(1);
    return body;
}

// Whether the redirect's target names the same object (its path, before any query, ends with it).
bool PointsToTheSameName(std::string_view location, std::string_view asked)
{
    const size_t query = location.find_first_of("?#");
    if (query != std::string_view::npos)
        location = location.substr(0, query);
    return !asked.empty() && location.size() > asked.size() &&
           location.substr(location.size() - asked.size()) == asked && location[location.size() - asked.size() - 1] == '/';
}

} // namespace

bool IsSignInAnswer(const AnswerClues& answer)
{
    const long status = answer.status;
    if (status == 511)
        return true;
    // A redirect without a location cannot match the name, so it counts as a sign-in answer.
    if ((status >= 301 && status <= 303) || status == 307 || status == 308)
        return !PointsToTheSameName(answer.location, answer.asked);
    if (status != 200)
        return false;
    const std::string_view body = Trimmed(answer.bodyStart);
    if (StartsWithFolded(body, "<!doctype html") || StartsWithFolded(body, "<html"))
        return true;
    return StartsWithFolded(Trimmed(answer.contentType), "text/html") && !StartsWithFolded(body, "<?xml") &&
           !StartsWithFolded(body, "<files");
}
