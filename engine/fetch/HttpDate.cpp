#include "fetch/HttpDate.h"

#include <array>
#include <chrono>

namespace {

// Reads the decimal number of exactly `width` digits (1 or 2 for a day of
// asctime's, padded with a blank) at the front of `s`, and moves past it.
bool TakeNumber(std::string_view& s, size_t width, unsigned& value)
{
    if (s.size() < width)
        return false;
    value = 0;
    for (size_t i = 0; i < width; ++i) {
        const char c = s[i];
        if (c == ' ' && i == 0 && width == 2)
            continue;
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    s.remove_prefix(width);
    return true;
}

bool TakeText(std::string_view& s, std::string_view expected)
{
    if (s.substr(0, expected.size()) != expected)
        return false;
    s.remove_prefix(expected.size());
    return true;
}

bool TakeMonth(std::string_view& s, unsigned& month)
{
    static constexpr std::array<std::string_view, 12> names = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (unsigned i = 0; i < names.size(); ++i) {
        if (TakeText(s, names[i])) {
            month = i + 1;
            return true;
        }
    }
    return false;
}

// "HH:MM:SS"
bool TakeTime(std::string_view& s, unsigned& h, unsigned& m, unsigned& sec)
{
    return TakeNumber(s, 2, h) && TakeText(s, ":") && TakeNumber(s, 2, m) && TakeText(s, ":") &&
           TakeNumber(s, 2, sec);
}

// Skips the day's name up to and including `end` (its spelling is not checked:
// the date alone says which moment it is).
bool SkipDayName(std::string_view& s, std::string_view end)
{
    const size_t at = s.find(end);
    if (at == std::string_view::npos || at == 0 || at > 9)
        return false;
    s.remove_prefix(at + end.size());
    return true;
}

std::optional<int64_t> Moment(int year, unsigned month, unsigned day, unsigned h, unsigned m, unsigned s)
{
    using namespace std::chrono;
    const year_month_day date{std::chrono::year{year}, std::chrono::month{month}, std::chrono::day{day}};
    // 60: a leap second, as the standard allows; it is read as the next second.
    if (!date.ok() || h > 23 || m > 59 || s > 60)
        return std::nullopt;
    return (sys_days{date} + hours{h} + minutes{m} + seconds{s}).time_since_epoch().count();
}

} // namespace

std::optional<int64_t> ParseHttpDate(std::string_view s, int64_t now)
{
    unsigned day = 0, month = 0, year = 0, h = 0, m = 0, sec = 0;
    std::string_view rest = s;
    // The fixed form: "Sun, 06 Nov 1994 08:49:37 GMT".
    if (SkipDayName(rest, ", ") && TakeNumber(rest, 2, day) && TakeText(rest, " ") && TakeMonth(rest, month) &&
        TakeText(rest, " ") && TakeNumber(rest, 4, year) && TakeText(rest, " ") && TakeTime(rest, h, m, sec) &&
        rest == " GMT")
        return Moment(static_cast<int>(year), month, day, h, m, sec);
    // The form of RFC 850: "Sunday, 06-Nov-94 08:49:37 GMT".
    rest = s;
    if (SkipDayName(rest, ", ") && TakeNumber(rest, 2, day) && TakeText(rest, "-") && TakeMonth(rest, month) &&
        TakeText(rest, "-") && TakeNumber(rest, 2, year) && TakeText(rest, " ") && TakeTime(rest, h, m, sec) &&
        rest == " GMT") {
        using namespace std::chrono;
        const int thisYear = static_cast<int>(year_month_day{floor<days>(sys_seconds{seconds{now}})}.year());
        int full = thisYear / 100 * 100 + static_cast<int>(year);
        if (full > thisYear + 50)
            full -= 100;
        return Moment(full, month, day, h, m, sec);
    }
    // asctime's form: "Sun Nov  6 08:49:37 1994".
    rest = s;
    if (SkipDayName(rest, " ") && TakeMonth(rest, month) && TakeText(rest, " ") && TakeNumber(rest, 2, day) &&
        TakeText(rest, " ") && TakeTime(rest, h, m, sec) && TakeText(rest, " ") && TakeNumber(rest, 4, year) &&
        rest.empty())
        return Moment(static_cast<int>(year), month, day, h, m, sec);
    return std::nullopt;
}
