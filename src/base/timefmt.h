// Local-time texts: the card time stamp "YYYY-MM-DD hh:mm:ss.t" (tenths of a
// second, truncated) and RFC 3339 with the local offset.
#pragma once

#include <chrono>
#include <string>

namespace tv {

// Local time as 2026-03-05 14:07:09.3 (24-hour clock, one digit of tenths,
// truncated, never rounded up).
std::string cardTimestamp(std::chrono::system_clock::time_point t = std::chrono::system_clock::now());

// Local time as 2026-03-05T14:07:09+08:00 (Z when the offset is zero),
// whole seconds.
std::string formatRFC3339Local(std::chrono::system_clock::time_point t = std::chrono::system_clock::now());

}  // namespace tv
