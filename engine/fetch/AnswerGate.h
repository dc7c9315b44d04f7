#pragma once
// What any answer's body must pass before a byte of it is used: its status must
// be the object's (an error page is no object) and it may not bring more than
// the object can hold. The header callback hands every line over, so that a
// Retry-After reaches the policy (TransferPolicy.h).
#include "fetch/TransferPolicy.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

typedef void CURL;

struct AnswerGate {
    uint64_t limit = std::numeric_limits<uint64_t>::max(); // the most bytes one answer may bring
    uint64_t got = 0;        // bytes of this answer let through
    bool looked = false;     // the status was read
    bool notObject = false;  // the status is not the object's
    bool tooLong = false;    // the answer went past the limit
    std::optional<long> retryAfter;     // a Retry-After in seconds, in milliseconds
    std::optional<int64_t> retryAt;     // a Retry-After that names a moment instead
    std::string contentType;           // as the answer names it, for telling a sign-in page
    std::string location;              // where a redirect points, for the same
    std::optional<int64_t> serverTime; // the answer's Date header, for telling a wrong clock

    // Before each attempt.
    void Reset();
    // A header line as libcurl hands it over.
    void Header(std::string_view line);
    // Whether the next `n` bytes of the answer on `handle` may be used; false stops the transfer.
    bool Admit(CURL* handle, size_t n);
    // What the gate saw, for the policy.
    void Into(AttemptEnd& end) const;
};

// A libcurl header callback whose userdata is an AnswerGate.
size_t AnswerGateHeader(char* buffer, size_t size, size_t count, void* gate);
