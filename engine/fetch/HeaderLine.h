#pragma once
// Reading a response header line as libcurl hands it over ("Name: value\r\n").
#include <optional>
#include <string_view>

// The value of the header `lowerName` (given in lower case, without the colon)
// when `line` is that header, trimmed of blanks and the line end. Names compare
// without regard to case, as HTTP has them (HTTP/2 sends them in lower case).
std::optional<std::string_view> HeaderValue(std::string_view line, std::string_view lowerName);
