// RFC 3339 times as written into session files.
#include "core/timestamp.h"

#include <gtest/gtest.h>

#include "support/temp_home.h"

namespace zelvik {
namespace {

using namespace std::chrono;

// Builds a UTC Time from a civil date: days since the epoch plus hours, minutes, seconds and
// nanoseconds.
Time At(int y, unsigned mo, unsigned d, int h, int mi, int s, long long ns = 0) {
  return Time{sys_days{year{y} / mo / d}.time_since_epoch() + hours{h} + minutes{mi} + seconds{s} + nanoseconds{ns}};
}

TEST(Timestamp, FormatsWithTrimmedFractionAndOffset) {
  // ScopedEnv restores TZ afterwards; tzset is called after each change so the C library reads TZ
  // again.
  zelvik::testing::ScopedEnv env;
  env.Set("TZ", "UTC");
  tzset();
  // 120000000 ns is 0.12 s, so trailing zeros are trimmed, and a whole second has no fraction at
  // all.
  EXPECT_EQ(FormatRFC3339(At(2026, 12, 15, 3, 25, 7, 120000000)), "2026-12-15T03:25:07.12Z");
  EXPECT_EQ(FormatRFC3339(At(2026, 1, 2, 0, 0, 0)), "2026-01-02T00:00:00Z");
  EXPECT_EQ(FormatRFC3339(At(2026, 1, 2, 0, 0, 0, 1)), "2026-01-02T00:00:00.000000001Z");
  // A default Time formats as year 1, not as the Unix epoch.
  EXPECT_EQ(FormatRFC3339(Time{}), "0001-01-01T00:00:00Z");

  env.Set("TZ", "MSK-3");
  tzset();
  // In POSIX TZ syntax "MSK-3" is 3 h east of UTC, so 22:30 UTC on Dec 31 is 01:30 next year,
  // +03:00.
  EXPECT_EQ(FormatRFC3339(At(2026, 12, 31, 22, 30, 0)), "2027-01-01T01:30:00+03:00");
  env.Set("TZ", "NST+3:30");
  tzset();
  // "NST+3:30" lies 3 h 30 min west, so 12:00 UTC becomes 08:30 at -03:30.
  EXPECT_EQ(FormatRFC3339(At(2026, 6, 1, 12, 0, 0, 5)), "2026-06-01T08:30:00.000000005-03:30");
  env.Set("TZ", std::nullopt);
  tzset();
}

TEST(Timestamp, ParsesWhatItWritesAndOtherOffsets) {
  const Time t = At(2026, 3, 4, 5, 6, 7, 890123456);
  EXPECT_EQ(ParseRFC3339(FormatRFC3339(t)).value(), t);
  // 08:36:07 at +03:30 is 05:06:07 UTC, the same instant as t.
  EXPECT_EQ(ParseRFC3339("2026-03-04T08:36:07.890123456+03:30").value(), t);
  EXPECT_EQ(ParseRFC3339("2026-03-04t05:06:07.890123456z").value(), t);
  EXPECT_EQ(ParseRFC3339("2026-03-04T05:06:07.8901234567Z").value(), t) << "extra digits are cut";
  EXPECT_TRUE(IsZeroTime(ParseRFC3339("0001-01-01T00:00:00Z").value()));
  // The refused inputs are a missing time, a missing offset, Feb 30, an empty fraction, an offset
  // without a colon, year 1200 and hour 25.
  for (const char* bad : {"", "2026-03-04", "2026-03-04T05:06:07", "2026-02-30T00:00:00Z", "2026-03-04T05:06:07.Z",
                          "2026-03-04T05:06:07+0300", "1200-01-01T00:00:00Z", "2026-03-04T25:00:00Z"}) {
    EXPECT_TRUE(ParseRFC3339(bad).error().Is(ErrorKind::InvalidInput)) << bad;
  }
}

}  // namespace
}  // namespace zelvik
