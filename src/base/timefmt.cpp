// Local-time texts through localtime_r, which honours TZ.
#include "base/timefmt.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string_view>

namespace tv {

namespace {

// The local time of the whole second (floored, also before 1970) and the
// milliseconds past it.
std::tm localParts(std::chrono::system_clock::time_point t, int* millis) {
  using namespace std::chrono;
  auto ms = duration_cast<milliseconds>(t.time_since_epoch()).count();
  auto s = ms / 1000;
  auto rem = ms % 1000;
  // Division truncates toward zero, so a time before 1970 leaves a negative remainder. For -300
  // ms, s is 0 and rem is -300; this makes them second -1 and 700 ms, keeping the milliseconds in
  // 0 to 999 for the callers.
  if (rem < 0) {
    rem += 1000;
    --s;
  }
  const std::time_t secs = static_cast<std::time_t>(s);
  *millis = static_cast<int>(rem);
  std::tm tm{};
  localtime_r(&secs, &tm);
  return tm;
}

// "<seconds>[.<fraction>]" as milliseconds since the epoch (digits past
// the third of the fraction are dropped).
std::optional<int64_t> fixedClockMillis(std::string_view text) {
  size_t i = 0;
  int64_t seconds = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    // Checked before the multiplication, so seconds ends at 1000000000009 at most and its product
    // with 1000 below fits an int64_t.
    if (seconds > 100000000000LL) return std::nullopt;
    seconds = seconds * 10 + (text[i] - '0');
  }
  if (i == 0) return std::nullopt;
  int64_t millis = 0;
  if (i < text.size() && text[i] == '.') {
    int scale = 100;
    // The scale runs 100, 10, 1, then 0, so "3" adds 300 and "3456" adds 345, the fourth digit
    // counting for nothing. A point with no digits after it is accepted and adds 0.
    for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, scale /= 10) millis += (text[i] - '0') * scale;
  }
  // Any leftover character, such as a blank or a second point, rejects the whole text, and
  // stampClock then uses the real clock.
  if (i != text.size()) return std::nullopt;
  return seconds * 1000 + millis;
}

}  // namespace

std::chrono::system_clock::time_point stampClock() {
  if (const char* fixed = std::getenv(kFixedClockEnv)) {
    if (std::optional<int64_t> millis = fixedClockMillis(fixed)) {
      return std::chrono::system_clock::time_point(std::chrono::milliseconds(*millis));
    }
  }
  return std::chrono::system_clock::now();
}

std::string cardTimestamp(std::chrono::system_clock::time_point t) {
  int millis;
  const std::tm tm = localParts(t, &millis);
  char buf[64];
  // millis is 0 to 999, so the integer division gives a single digit: 387 gives 3.
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%d", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, millis / 100);
  return buf;
}

std::string localDateTime(std::chrono::system_clock::time_point t) {
  int millis;
  const std::tm tm = localParts(t, &millis);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

std::string formatRFC3339Local(std::chrono::system_clock::time_point t) {
  int millis;
  const std::tm tm = localParts(t, &millis);
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                        tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  // Seconds east of UTC, as localtime_r filled them in for this very time, daylight saving
  // included.
  long off = tm.tm_gmtoff;
  if (off == 0) {
    std::snprintf(buf + n, sizeof buf - static_cast<size_t>(n), "Z");
  } else {
    char sign = off < 0 ? '-' : '+';
    // The sign is already kept, so both parts divide a positive number: -12600 gives "-03:30",
    // where a negative remainder would print a second minus.
    if (off < 0) off = -off;
    std::snprintf(buf + n, sizeof buf - static_cast<size_t>(n), "%c%02ld:%02ld", sign, off / 3600,
                  (off % 3600) / 60);
  }
  return buf;
}

}  // namespace tv
