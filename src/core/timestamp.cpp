// RFC 3339 formatting and parsing with nanoseconds and a numeric offset.
#include "core/timestamp.h"

#include <cstdio>
#include <ctime>

namespace zelvik {

namespace {

using namespace std::chrono;

// Format writes this for the zero time and ParseRFC3339 maps exactly this text back to it, though
// year 1 lies outside the range it otherwise accepts.
constexpr std::string_view kZeroText = "0001-01-01T00:00:00Z";

std::string Format(Time t, long offsetSeconds) {
  if (IsZeroTime(t)) return std::string(kZeroText);
  // Shifting the instant by the offset makes the date and clock digits show local time while the
  // suffix shows the offset. Example: offset 10800 turns 00:30 UTC into 03:30 with suffix +03:00.
  const auto local = t + seconds(offsetSeconds);
  const auto day = floor<days>(local);
  const year_month_day ymd{day};
  const hh_mm_ss<nanoseconds> clock{local - day};

  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()));
  std::string out = buffer;

  long long fraction = clock.subseconds().count();
  if (fraction != 0) {
    std::snprintf(buffer, sizeof buffer, ".%09lld", fraction);
    std::string digits = buffer;
    while (digits.back() == '0') digits.pop_back();
    out += digits;
  }

  // A zero offset is written as Z, never +00:00.
  if (offsetSeconds == 0) {
    out += 'Z';
  } else {
    const char sign = offsetSeconds < 0 ? '-' : '+';
    const long magnitude = offsetSeconds < 0 ? -offsetSeconds : offsetSeconds;
    std::snprintf(buffer, sizeof buffer, "%c%02ld:%02ld", sign, magnitude / 3600, (magnitude / 60) % 60);
    out += buffer;
  }
  return out;
}

// Reads exactly `width` decimal digits at `pos`.
bool Digits(std::string_view s, std::size_t pos, std::size_t width, int& value) {
  // Bounds are checked first, so callers may probe positions past the end of short text.
  if (pos + width > s.size()) return false;
  value = 0;
  for (std::size_t i = pos; i < pos + width; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    value = value * 10 + (s[i] - '0');
  }
  return true;
}

Error Invalid(std::string_view text) {
  return Error::New("parse time \"" + std::string(text) + "\": not RFC 3339", ErrorKind::InvalidInput);
}

}  // namespace

Time Now() { return time_point_cast<nanoseconds>(system_clock::now()); }

long LocalUTCOffsetSeconds(Time t) {
  const std::time_t whole = system_clock::to_time_t(time_point_cast<system_clock::duration>(t));
  std::tm local{};
#ifdef _WIN32
  // A failed local-time conversion yields offset 0, that is UTC.
  if (localtime_s(&local, &whole) != 0) return 0;
#else
  if (localtime_r(&whole, &local) == nullptr) return 0;
#endif
  // The local calendar fields read back as if they were UTC differ from the instant by
  // exactly the offset; this avoids platform-specific members such as tm_gmtoff.
  const sys_days day = year_month_day{year{local.tm_year + 1900}, month{static_cast<unsigned>(local.tm_mon + 1)},
                                      std::chrono::day{static_cast<unsigned>(local.tm_mday)}};
  const long long asUTC = duration_cast<seconds>(day.time_since_epoch()).count() + local.tm_hour * 3600LL +
                          local.tm_min * 60LL + local.tm_sec;
  // Example: when whole is 12:00 UTC and the local fields read 15:00, the difference is 10800.
  return static_cast<long>(asUTC - static_cast<long long>(whole));
}

// The zero time skips the offset lookup so it formats as the fixed zero text.
std::string FormatRFC3339(Time t) { return Format(t, IsZeroTime(t) ? 0 : LocalUTCOffsetSeconds(t)); }

std::string FormatRFC3339UTC(Time t) { return Format(t, 0); }

Result<Time> ParseRFC3339(std::string_view text) {
  if (text == kZeroText) return Time{};
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  // The length check of 20 guarantees that position 19, read next, exists.
  if (!Digits(text, 0, 4, y) || text.size() < 20 || text[4] != '-' || !Digits(text, 5, 2, mo) || text[7] != '-' ||
      !Digits(text, 8, 2, d) || (text[10] != 'T' && text[10] != 't') || !Digits(text, 11, 2, h) || text[13] != ':' ||
      !Digits(text, 14, 2, mi) || text[16] != ':' || !Digits(text, 17, 2, s)) {
    return Invalid(text);
  }
  std::size_t pos = 19;
  long long nanos = 0;
  if (text[pos] == '.') {
    ++pos;
    int count = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      // Digits past the ninth are consumed but ignored.
      if (count < 9) {
        nanos = nanos * 10 + (text[pos] - '0');
        ++count;
      }
      ++pos;
    }
    if (count == 0) return Invalid(text);
    // Scales to nanoseconds. Example: ".5" reads 5 and is multiplied by 10 eight times to give
    // 500000000.
    for (; count < 9; ++count) nanos *= 10;
  }
  long offset = 0;
  // Z must be the last character, and a numeric offset must be exactly sign, hh:mm.
  if (pos < text.size() && (text[pos] == 'Z' || text[pos] == 'z') && pos + 1 == text.size()) {
    offset = 0;
  } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-') && pos + 6 == text.size() &&
             text[pos + 3] == ':') {
    int oh = 0, om = 0;
    if (!Digits(text, pos + 1, 2, oh) || !Digits(text, pos + 4, 2, om) || oh > 23 || om > 59) return Invalid(text);
    // Example: "-05:30" gives -(5·3600 + 30·60) = -19800.
    offset = (oh * 3600L + om * 60L) * (text[pos] == '-' ? -1 : 1);
  } else {
    return Invalid(text);
  }

  const year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
  // A seconds value of 60 is accepted and carries into the next minute. The year bounds keep the
  // instant within signed 64-bit nanoseconds around 1970.
  if (!ymd.ok() || h > 23 || mi > 59 || s > 60 || y < 1678 || y > 2261) return Invalid(text);
  // Subtracting the offset turns local time into UTC. Example: 10:00 at -05:30 becomes 15:30 UTC.
  const auto whole = sys_days{ymd}.time_since_epoch() + hours{h} + minutes{mi} + seconds{s} - seconds{offset};
  return Time{duration_cast<nanoseconds>(whole) + nanoseconds{nanos}};
}

std::string FormatDayMonthClock(Time t) {
  using namespace std::chrono;
  auto local = t + seconds(LocalUTCOffsetSeconds(t));
  auto day = floor<days>(local);
  year_month_day date{day};
  // Flooring to minutes drops seconds rather than rounding them.
  hh_mm_ss clock{floor<minutes>(local - day)};
  static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char out[32];
  std::snprintf(out, sizeof out, "%02u %s %02d:%02d", static_cast<unsigned>(date.day()),
                months[(static_cast<unsigned>(date.month()) + 11) % 12], static_cast<int>(clock.hours().count()),
                static_cast<int>(clock.minutes().count()));
  return out;
}

}  // namespace zelvik
