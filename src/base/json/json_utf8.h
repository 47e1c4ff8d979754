// The UTF-8 rule the JSON writer and readers share (inside base/ only).
#pragma once

#include <cstddef>

namespace tv::json::internal {

// Length of the valid UTF-8 sequence starting at s[i] (a byte >= 0x80), or 0
// when the bytes there are not valid UTF-8.
inline size_t utf8SequenceLength(const unsigned char* s, size_t i, size_t n) {
  unsigned char c = s[i];
  if (c < 0xC2) return 0;
  if (c < 0xE0) {
    if (i + 1 < n && (s[i + 1] & 0xC0) == 0x80) return 2;
    return 0;
  }
  if (c < 0xF0) {
    if (i + 2 >= n) return 0;
    unsigned char c1 = s[i + 1];
    unsigned char lo = 0x80, hi = 0xBF;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;  // no surrogates
    if (c1 < lo || c1 > hi) return 0;
    if ((s[i + 2] & 0xC0) != 0x80) return 0;
    return 3;
  }
  if (c < 0xF5) {
    if (i + 3 >= n) return 0;
    unsigned char c1 = s[i + 1];
    unsigned char lo = 0x80, hi = 0xBF;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    if (c1 < lo || c1 > hi) return 0;
    if ((s[i + 2] & 0xC0) != 0x80 || (s[i + 3] & 0xC0) != 0x80) return 0;
    return 4;
  }
  return 0;
}

}  // namespace tv::json::internal
