#pragma once
// The moment an HTTP date header names (Date, Last-Modified), in seconds since
// 1970-01-01 UTC. Servers send the fixed form ("Sun, 06 Nov 1994 08:49:37 GMT");
// a receiver also takes the two obsolete ones HTTP still allows ("Sunday,
// 06-Nov-94 08:49:37 GMT" and asctime's "Sun Nov  6 08:49:37 1994"). A two-digit
// year more than 50 years ahead of `now` is read in the century before.
#include <cstdint>
#include <optional>
#include <string_view>

std::optional<int64_t> ParseHttpDate(std::string_view text, int64_t now);
