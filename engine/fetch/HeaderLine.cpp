/*
 * Picks header values out of single lines without copying: a returned view points into the
 * caller's line and lasts only as long as it does. The number parsing refuses malformed input with
 * -1 instead of a partial result.
 */
#include "fetch/HeaderLine.h"

#include <cctype>

std::optional<std::string_view> HeaderValue(std::string_view line, std::string_view lowerName)
{
    // The colon must follow the name directly, so "content-range" does not match a longer name
    // that begins with it.
    if (line.size() <= lowerName.size() || line[lowerName.size()] != ':')
        return std::nullopt;
    for (size_t i = 0; i < lowerName.size(); ++i) {
        const char c = line[i];
        if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c) != lowerName[i])
            return std::nullopt;
    }
    std::string_view v = line.substr(lowerName.size() + 1);
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t'))
        v.remove_prefix(1);
    while (!v.empty() && (v.back() == '\r' || v.back() == '\n' || v.back() == ' ' || v.back() == '\t'))
        v.remove_suffix(1);
    return v;
}

int64_t ContentRangeStart(std::string_view value)
{
    if (value.substr(0, 6) != "bytes ")
        return -1;
    int64_t start = 0;
    size_t i = 6;
    if (i >= value.size() || value[i] < '0' || value[i] > '9')
        return -1;
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
        const int digit = value[i] - '0';
        // Tested before multiplying, as signed overflow is undefined: 922337203685477580 may take
        // a final 7, but an 8 gives -1.
        if (start > (INT64_MAX - digit) / 10)
            return -1;
        start = start * 10 + digit;
    }
    return i < value.size() && value[i] == '-' ? start : -1;
}

bool StartsWithFolded(std::string_view text, std::string_view lowerPrefix)
{
    if (text.size() < lowerPrefix.size())
        return false;
    for (size_t i = 0; i < lowerPrefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != lowerPrefix[i])
            return false;
    return true;
}
