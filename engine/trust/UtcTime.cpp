/*
 * Turns seconds since 1970-01-01 into a fixed-width UTC text and back, and reads the system clock
 * in the same unit, so that a parsed time and the current one compare as plain integers.
 */
#include "trust/UtcTime.h"

#include <chrono>
#include <cstdio>

namespace {

// The caller makes sure that at + n lies within s; ParseUtcText does so by its length check. A
// sign or a space fails, and four digits, the longest field asked for, cannot overflow.
bool Digits(std::string_view s, size_t at, size_t n, unsigned& value)
{
    value = 0;
    for (size_t i = at; i < at + n; ++i) {
        if (s[i] < '0' || s[i] > '9')
            return false;
        value = value * 10 + static_cast<unsigned>(s[i] - '0');
    }
    return true;
}

} // namespace

// The calendar is std::chrono's proleptic Gregorian one, in UTC whatever the
// machine's time zone; it holds the years -32767 to 32767.
std::string UtcText(int64_t t)
{
    using namespace std::chrono;
    const sys_seconds moment{seconds{t}};
    // floor rounds down before 1970 too, so the time of day is not negative: -1 gives 1969-12-31
    // and 23:59:59.
    const sys_days day = floor<days>(moment);
    const year_month_day date{day};
    const hh_mm_ss<seconds> time{moment - day};
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    return buf;
}

std::optional<int64_t> ParseUtcText(std::string_view s)
{
    // 0123456789012345678 9
    // YYYY-MM-DDTHH:MM:SSZ
    if (s.size() != 20 || s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' || s[16] != ':' || s[19] != 'Z')
        return std::nullopt;
    unsigned y, mo, d, h, mi, se;
    if (!Digits(s, 0, 4, y) || !Digits(s, 5, 2, mo) || !Digits(s, 8, 2, d) || !Digits(s, 11, 2, h) ||
        !Digits(s, 14, 2, mi) || !Digits(s, 17, 2, se))
        return std::nullopt;
    using namespace std::chrono;
    const year_month_day date{year{static_cast<int>(y)}, month{mo}, day{d}};
    // date.ok() knows month lengths and leap years, so 2023-02-29 is refused; so is a leap second
    // written as :60.
    if (!date.ok() || h > 23 || mi > 59 || se > 59)
        return std::nullopt;
    const sys_seconds moment = sys_days{date} + hours{h} + minutes{mi} + seconds{se};
    return moment.time_since_epoch().count();
}

int64_t UtcNow()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}
