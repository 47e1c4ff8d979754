// Local-time texts through localtime_r, which honours TZ.
#include "shared/base/timefmt.h"

#include <cstdio>
#include <ctime>

namespace tv {

namespace {

// Whole seconds (floored, also before 1970) and the milliseconds past them.
void split(std::chrono::system_clock::time_point t, std::time_t* secs, int* millis) {
  using namespace std::chrono;
  auto ms = duration_cast<milliseconds>(t.time_since_epoch()).count();
  auto s = ms / 1000;
  auto rem = ms % 1000;
  // Integer division rounds toward zero, so 1 ms before 1970 gives s = 0 and rem = -1; the borrow
  // turns that into second -1 with 999 ms.
  if (rem < 0) {
    rem += 1000;
    --s;
  }
  *secs = static_cast<std::time_t>(s);
  *millis = static_cast<int>(rem);
}

}  // namespace

std::string cardTimestamp(std::chrono::system_clock::time_point t) {
  std::time_t secs;
  int millis;
  split(t, &secs, &millis);
  std::tm tm{};
  localtime_r(&secs, &tm);
  char buf[64];
  // Integer division cuts the milliseconds to tenths, so 999 ms prints as ".9" and never rounds up
  // into the next second.
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%d", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, millis / 100);
  return buf;
}

std::string formatRFC3339Local(std::chrono::system_clock::time_point t) {
  std::time_t secs;
  int millis;
  split(t, &secs, &millis);
  std::tm tm{};
  localtime_r(&secs, &tm);
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                        tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  // The offset belongs to this very instant, so daylight saving is already in it.
  long off = tm.tm_gmtoff;
  if (off == 0) {
    std::snprintf(buf + n, sizeof buf - static_cast<size_t>(n), "Z");
  } else {
    char sign = off < 0 ? '-' : '+';
    if (off < 0) off = -off;
    // The sign is taken off first so that the minutes carry none of their own: -12600 prints as
    // "-03:30".
    std::snprintf(buf + n, sizeof buf - static_cast<size_t>(n), "%c%02ld:%02ld", sign, off / 3600,
                  (off % 3600) / 60);
  }
  return buf;
}

}  // namespace tv
