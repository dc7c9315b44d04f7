#pragma once
// Reading a response header line as libcurl hands it over ("Name: value\r\n").
#include <cstdint>
#include <optional>
#include <string_view>

// The value of the header `lowerName` (given in lower case, without the colon)
// when `line` is that header, trimmed of blanks and the line end. Names compare
// without regard to case, as HTTP has them (HTTP/2 sends them in lower case).
std::optional<std::string_view> HeaderValue(std::string_view line, std::string_view lowerName);

// The first byte a Content-Range value ("bytes START-END/TOTAL") gives, or -1
// when it is no such value or START lies past what a file offset can hold.
int64_t ContentRangeStart(std::string_view value);

// Whether `text` begins with `lowerPrefix` (given in lower case), whatever the
// case of its letters: media types and the like compare so.
bool StartsWithFolded(std::string_view text, std::string_view lowerPrefix);
