// Local-time texts: the card time stamp "YYYY-MM-DD hh:mm:ss.t" (tenths of a
// second, truncated) and RFC 3339 with the local offset; and the clock of
// the time stamps the tool writes into what it generates.
#pragma once

#include <chrono>
#include <string>

namespace tv {

// The environment variable that fixes stampClock(), for tests that compare
// generated output byte for byte: seconds since 1970-01-01 UTC, optionally
// with a fraction ("1767225600.3"). Unset (or not such a number) means the
// real clock.
inline constexpr const char* kFixedClockEnv = "TARNVUE_TEST_FIXED_CLOCK";

// The current time, or the time kFixedClockEnv names (read on every call).
std::chrono::system_clock::time_point stampClock();

// Local time as 2026-03-05 14:07:09.3 (24-hour clock, one digit of tenths,
// truncated, never rounded up).
std::string cardTimestamp(std::chrono::system_clock::time_point t = stampClock());

// Local time as 2026-03-05 14:07:09 (24-hour clock, whole seconds).
std::string localDateTime(std::chrono::system_clock::time_point t);

// Local time as 2026-03-05T14:07:09+08:00 (Z when the offset is zero),
// whole seconds.
std::string formatRFC3339Local(std::chrono::system_clock::time_point t = std::chrono::system_clock::now());

}  // namespace tv
