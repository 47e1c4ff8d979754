// Tests of the local-time texts under fixed time zones.
#include "base/timefmt.h"

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "support/scoped_env.h"

namespace tv {
namespace {

using namespace std::chrono;

// Sets TZ for one test and restores it afterwards.
class TimeZone : public testsupport::ScopedEnv {
 public:
  // A POSIX TZ offset counts westward from UTC, so its sign is the reverse of the printed one:
  // "CST-8" gives +08:00 and "XYZ5:30" gives -05:30.
  explicit TimeZone(const char* tz) : ScopedEnv("TZ", tz) {}
};

// The fields are read as a UTC date and time; TZ plays no part, so the same input can be checked
// under different zones.
system_clock::time_point utc(int y, unsigned m, unsigned d, int hh, int mm, int ss, int ms) {
  return sys_days{year{y} / month{m} / day{d}} + hours{hh} + minutes{mm} + seconds{ss} + milliseconds{ms};
}

TEST(TimeFmtTest, CardTimestampIsLocalWithTruncatedTenths) {
  TimeZone tz("CST-8");  // UTC+8, no daylight saving
  EXPECT_EQ(cardTimestamp(utc(2026, 3, 5, 6, 7, 9, 399)), "2026-03-05 14:07:09.3");
  EXPECT_EQ(cardTimestamp(utc(2026, 3, 5, 6, 7, 9, 999)), "2026-03-05 14:07:09.9");  // never rounded up
  EXPECT_EQ(cardTimestamp(utc(2026, 3, 5, 6, 7, 9, 0)), "2026-03-05 14:07:09.0");
  // 16:00 UTC plus eight hours is midnight, which carries the day, month and year; 50 ms is less
  // than a tenth and shows as .0.
  EXPECT_EQ(cardTimestamp(utc(2026, 12, 31, 16, 0, 0, 50)), "2027-01-01 00:00:00.0");
  // Before the epoch the split must round down: -1 ms is second -1 plus 999 ms, hence 59.9.
  // Rounding toward zero would give second 0.
  EXPECT_EQ(cardTimestamp(system_clock::time_point{} - milliseconds{1}), "1970-01-01 07:59:59.9");
}

TEST(TimeFmtTest, LocalDateTimeHasWholeSeconds) {
  TimeZone tz("CST-8");
  EXPECT_EQ(localDateTime(utc(2026, 3, 5, 6, 7, 9, 999)), "2026-03-05 14:07:09");
  EXPECT_EQ(localDateTime(utc(2026, 12, 31, 16, 0, 0, 0)), "2027-01-01 00:00:00");
}

TEST(TimeFmtTest, Rfc3339CarriesTheLocalOffset) {
  {
    TimeZone tz("CST-8");
    EXPECT_EQ(formatRFC3339Local(utc(2026, 3, 5, 6, 7, 9, 500)), "2026-03-05T14:07:09+08:00");
  }
  {
    TimeZone tz("UTC0");
    EXPECT_EQ(formatRFC3339Local(utc(2026, 3, 5, 6, 7, 9, 0)), "2026-03-05T06:07:09Z");
  }
  {
    TimeZone tz("XYZ5:30");
    EXPECT_EQ(formatRFC3339Local(utc(2026, 3, 5, 6, 7, 9, 0)), "2026-03-05T00:37:09-05:30");
  }
}

TEST(TimeFmtTest, StampClockCanBeFixedForTests) {
  TimeZone tz("UTC0");
  {
    // The value is in seconds since the epoch with a decimal fraction: .35 becomes 350 ms, which
    // the card text then cuts to .3.
    testsupport::ScopedEnv fixed(kFixedClockEnv, "1767225600.35");
    EXPECT_EQ(cardTimestamp(), "2026-01-01 00:00:00.3");
    EXPECT_EQ(stampClock(), system_clock::time_point(milliseconds(1767225600350)));
  }
  // A text that is not a plain non-negative decimal is ignored and the real clock is read, so the
  // result is no earlier than `before`.
  for (const char* notATime : {"", "soon", "-5", "1.2.3"}) {
    testsupport::ScopedEnv fixed(kFixedClockEnv, notATime);
    const auto before = system_clock::now();
    EXPECT_GE(stampClock(), before) << notATime;
  }
}

}  // namespace
}  // namespace tv
