// Local-time texts through localtime_r, which honours TZ.
#include "base/timefmt.h"

#include <cstdio>
#include <ctime>

namespace tv {

namespace {

// The local time of the whole second (floored, also before 1970) and the
// milliseconds past it.
std::tm localParts(std::chrono::system_clock::time_point t, int* millis) {
  using namespace std::chrono;
  auto ms = duration_cast<milliseconds>(t.time_since_epoch()).count();
  auto s = ms / 1000;
  auto rem = ms % 1000;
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

}  // namespace

std::string cardTimestamp(std::chrono::system_clock::time_point t) {
  int millis;
  const std::tm tm = localParts(t, &millis);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%d", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, millis / 100);
  return buf;
}

std::string formatRFC3339Local(std::chrono::system_clock::time_point t) {
  int millis;
  const std::tm tm = localParts(t, &millis);
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                        tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  long off = tm.tm_gmtoff;
  if (off == 0) {
    std::snprintf(buf + n, sizeof buf - static_cast<size_t>(n), "Z");
  } else {
    char sign = off < 0 ? '-' : '+';
    if (off < 0) off = -off;
    std::snprintf(buf + n, sizeof buf - static_cast<size_t>(n), "%c%02ld:%02ld", sign, off / 3600,
                  (off % 3600) / 60);
  }
  return buf;
}

}  // namespace tv
