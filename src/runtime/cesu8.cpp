// UTF-8 <-> CESU-8 conversion for text crossing the interpreter's border.
#include "runtime/cesu8.h"

#include <cstdint>

namespace tv::runtime {

namespace {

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
  if (b0 != 0xED || b1 < 0xA0 || b1 > 0xBF || !isCont(b2)) return 0;
  return 0xD000u | ((b1 & 0x3Fu) << 6) | (b2 & 0x3Fu);
}

}  // namespace

std::string toCESU8(std::string_view in) {
  size_t i = 0;
  while (i < in.size() && static_cast<unsigned char>(in[i]) < 0xF0) ++i;
  if (i == in.size()) return std::string(in);

  std::string out;
  out.reserve(in.size() + in.size() / 2);
  out.append(in.substr(0, i));
  while (i < in.size()) {
    auto b0 = static_cast<unsigned char>(in[i]);
    if (b0 >= 0xF0 && b0 <= 0xF4 && i + 4 <= in.size()) {
      auto b1 = static_cast<unsigned char>(in[i + 1]);
      auto b2 = static_cast<unsigned char>(in[i + 2]);
      auto b3 = static_cast<unsigned char>(in[i + 3]);
      if (isCont(b1) && isCont(b2) && isCont(b3)) {
        uint32_t cp = ((b0 & 0x07u) << 18) | ((b1 & 0x3Fu) << 12) | ((b2 & 0x3Fu) << 6) | (b3 & 0x3Fu);
        if (cp >= 0x10000 && cp <= 0x10FFFF) {
          cp -= 0x10000;
          put3(out, 0xD800 + (cp >> 10));
          put3(out, 0xDC00 + (cp & 0x3FF));
          i += 4;
          continue;
        }
      }
    }
    out.push_back(static_cast<char>(b0));
    ++i;
  }
  return out;
}

std::string fromCESU8(std::string_view in) {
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
          if (lo >= 0xDC00) {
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
        i += 3;
        continue;
      }
    }
    out.push_back(static_cast<char>(b0));
    ++i;
  }
  return out;
}

}  // namespace tv::runtime
