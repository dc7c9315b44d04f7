#pragma once
// The manifest's "expires" attribute: a moment in UTC written as
// "YYYY-MM-DDTHH:MM:SSZ", converted to and from seconds since 1970-01-01 with
// std::chrono's calendar (the proleptic Gregorian one, years -32767 to 32767).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

std::string UtcText(int64_t secondsSinceEpoch);
// Accepts exactly the form UtcText writes, with a real date and time of day.
std::optional<int64_t> ParseUtcText(std::string_view text);
// Seconds since the epoch now, from the system clock.
int64_t UtcNow();
