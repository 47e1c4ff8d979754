// UTF-8 <-> CESU-8 conversion for text crossing the interpreter's border.
#include "runtime/cesu8.h"

#include <cstdint>

namespace tv::runtime {

namespace {

// Needs cp in 0x800..0xFFFF, which holds for the surrogates toCESU8 passes.
void put3(std::string& out, uint32_t cp) {
  out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
  out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
  out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
}

bool isCont(unsigned char c) { return (c & 0xC0) == 0x80; }

// The surrogate (U+D800..U+DFFF) encoded as three bytes at s[i], or 0.
uint32_t surrogateAt(std::string_view s, size_t i) {
  if (i + 3 > s.size()) return 0;
  auto b0 = static_cast<unsigned char>(s[i]);
  auto b1 = static_cast<unsigned char>(s[i + 1]);
  auto b2 = static_cast<unsigned char>(s[i + 2]);
  // ED with a second byte of 80..9F is an ordinary character, U+D000..U+D7FF.
  if (b0 != 0xED || b1 < 0xA0 || b1 > 0xBF || !isCont(b2)) return 0;
  // ED A0 BD gives 0xD000 | 0x800 | 0x3D = U+D83D.
  return 0xD000u | ((b1 & 0x3Fu) << 6) | (b2 & 0x3Fu);
}

// The length of the UTF-8 sequence at s[i] (2, 3 or 4 bytes, with three-byte
// surrogates allowed), or 0 when the bytes there are not one.
size_t sequenceLength(std::string_view s, size_t i) {
  auto c = static_cast<unsigned char>(s[i]);
  auto at = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
  // C0 and C1 could only start overlong forms, so leads begin at C2.
  if (c >= 0xC2 && c <= 0xDF) return i + 2 <= s.size() && isCont(at(1)) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (i + 3 > s.size() || !isCont(at(1)) || !isCont(at(2))) return 0;
    // E0 followed by less than A0 is overlong. ED gets no such limit, which lets surrogates
    // through.
    return c == 0xE0 && at(1) < 0xA0 ? 0 : 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (i + 4 > s.size() || !isCont(at(1)) || !isCont(at(2)) || !isCont(at(3))) return 0;
    if (c == 0xF0 && at(1) < 0x90) return 0;
    // F4 90 and up would lie beyond U+10FFFF.
    if (c == 0xF4 && at(1) > 0x8F) return 0;
    return 4;
  }
  return 0;
}

}  // namespace

std::string toCESU8(std::string_view in) {
  size_t i = 0;
  while (i < in.size() && static_cast<unsigned char>(in[i]) < 0x80) ++i;
  if (i == in.size()) return std::string(in);

  std::string out;
  // Enough when four-byte sequences grow to six; many invalid bytes, each turning into three, can
  // still make the string grow further.
  out.reserve(in.size() + in.size() / 2);
  out.append(in.substr(0, i));
  while (i < in.size()) {
    auto b0 = static_cast<unsigned char>(in[i]);
    if (b0 < 0x80) {
      out.push_back(static_cast<char>(b0));
      ++i;
      continue;
    }
    size_t len = sequenceLength(in, i);
    if (len == 4) {
      auto b1 = static_cast<unsigned char>(in[i + 1]);
      auto b2 = static_cast<unsigned char>(in[i + 2]);
      auto b3 = static_cast<unsigned char>(in[i + 3]);
      uint32_t cp = ((b0 & 0x07u) << 18) | ((b1 & 0x3Fu) << 12) | ((b2 & 0x3Fu) << 6) | (b3 & 0x3Fu);
      // U+1F600 leaves 0xF600: the top ten bits 0x3D give D83D, the low ten 0x200 give DE00.
      cp -= 0x10000;
      put3(out, 0xD800 + (cp >> 10));
      put3(out, 0xDC00 + (cp & 0x3FF));
    } else if (len > 0) {
      out.append(in.substr(i, len));
    } else {
      out.append("\xEF\xBF\xBD");
      // Stepping a single byte keeps valid text behind a broken sequence: F0 9F 41 becomes two
      // U+FFFD and then "A".
      len = 1;
    }
    i += len;
  }
  return out;
}

std::string fromCESU8(std::string_view in) {
  // Every encoded surrogate starts with ED, so text without that byte needs no change.
  size_t i = in.find('\xED');
  if (i == std::string_view::npos) return std::string(in);

  std::string out;
  out.reserve(in.size());
  out.append(in.substr(0, i));
  while (i < in.size()) {
    auto b0 = static_cast<unsigned char>(in[i]);
    if (b0 == 0xED) {
      uint32_t hi = surrogateAt(in, i);
      if (hi != 0) {
        if (hi <= 0xDBFF) {
          uint32_t lo = surrogateAt(in, i + 3);
          // Fails for 0 (no surrogate follows) and for a second high surrogate.
          if (lo >= 0xDC00) {
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
            uint32_t cp = 0x10000 + ((hi - 0xD800) << 10) + (lo - 0xDC00);
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
            i += 6;
            continue;
          }
        }
        out.append("\xEF\xBF\xBD");
        // Only the lone surrogate is skipped, so in D83D D83D DE00 the second one can still pair
        // up.
        i += 3;
        continue;
      }
    }
    // An ED that starts an ordinary character also lands here, and its other bytes follow one by
    // one.
    out.push_back(static_cast<char>(b0));
    ++i;
  }
  return out;
}

}  // namespace tv::runtime
