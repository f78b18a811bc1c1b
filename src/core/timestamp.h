// Wall-clock times as they are written into our JSON files: RFC 3339 text with the local
// offset and up to nine fractional second digits ("2026-12-15T03:25:00.123+03:00"),
// trailing zeros of the fraction left out. The epoch itself stands for "no time" and is
// written as "0001-01-01T00:00:00Z", the usual text of an unset time.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "core/error.h"

namespace zelvik {

using Time = std::chrono::sys_time<std::chrono::nanoseconds>;

// The current time with the clock's full resolution.
Time Now();

inline bool IsZeroTime(Time t) { return t.time_since_epoch().count() == 0; }

// `t` in RFC 3339 with the local offset in force at that moment.
std::string FormatRFC3339(Time t);

// `t` in RFC 3339 in UTC ("Z").
std::string FormatRFC3339UTC(Time t);

// Parses RFC 3339 text with any offset; "0001-01-01T00:00:00Z" gives the zero time.
// Anything else outside the years 1678..2261 is InvalidInput.
Result<Time> ParseRFC3339(std::string_view text);

// Offset of local time from UTC at `t`, in seconds east of Greenwich.
long LocalUTCOffsetSeconds(Time t);

// `t` in local time as two-digit day, English three-letter month and 24-hour clock
// ("05 Mar 14:07"): how saved sessions are dated in lists.
std::string FormatDayMonthClock(Time t);

}  // namespace zelvik
