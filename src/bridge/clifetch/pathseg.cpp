// Path segment check for IDs and names placed into request paths.
#include "bridge/clifetch/pathseg.h"

#include <cstdint>

#include "base/format.h"

namespace tv::clifetch {

namespace {

// Decodes one UTF-8 character at s[i]; false for an invalid sequence.
bool nextRune(std::string_view s, size_t& i, uint32_t& r) {
  auto b = static_cast<unsigned char>(s[i]);
  int len = 0;
  if (b < 0x80) {
    r = b;
    len = 1;
  } else if ((b & 0xE0) == 0xC0) {
    r = b & 0x1F;
    len = 2;
  } else if ((b & 0xF0) == 0xE0) {
    r = b & 0x0F;
    len = 3;
  } else if ((b & 0xF8) == 0xF0) {
    r = b & 0x07;
    len = 4;
  } else {
    return false;
  }
  // A sequence cut off by the end of the text is refused here, before the loop could read past it.
  if (i + static_cast<size_t>(len) > s.size()) return false;
  for (int k = 1; k < len; ++k) {
    auto c = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
    if ((c & 0xC0) != 0x80) return false;
    // Each continuation byte adds six bits: E3 80 80 starts as 0x3, becomes 0xC0 and ends as
    // 0x3000, the ideographic space.
    r = (r << 6) | (c & 0x3F);
  }
  // Smallest code point for each length, so overlong forms fail: C0 AF would decode to 0x2F, a
  // slash, but two bytes must give at least 0x80. Surrogates and values above 0x10FFFF fail too.
  static const uint32_t minByLen[] = {0, 0, 0x80, 0x800, 0x10000};
  if (r < minByLen[len] || r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) return false;
  i += static_cast<size_t>(len);
  return true;
}

bool isSpaceOrControl(uint32_t r) {
  if (r < 0x20 || r == 0x7F || (r >= 0x80 && r <= 0x9F)) return true;
  switch (r) {
    case 0x20: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000: case 0xFEFF:
      return true;
    default:
      return r >= 0x2000 && r <= 0x200B;
  }
}

Error refuse(std::string_view what, std::string_view value, std::string_view reason) {
  return Error::New(std::string(what) + " " + quote(value) + " 不能用作请求路径的一段：" + std::string(reason));
}

}  // namespace

Error checkPathSegment(std::string_view what, std::string_view value) {
  if (value.empty()) return refuse(what, value, "不能为空");
  if (value.find("..") != std::string_view::npos) return refuse(what, value, "不能包含 \"..\"");
  // A lone "." names the directory itself, not a segment.
  if (value == ".") return refuse(what, value, "不能是 \".\"");
  // Comparing bytes is enough here, since in UTF-8 an ASCII byte never occurs inside a longer
  // character.
  for (char c : value) {
    switch (c) {
      case '/': case '\\': case '?': case '#': case '%':
        return refuse(what, value, std::string("不能包含 \"") + c + "\"");
      default:
        break;
    }
  }
  size_t i = 0;
  while (i < value.size()) {
    uint32_t r = 0;
    // On success nextRune moves i past the whole character, which is what ends this loop; on
    // failure i stays put and the value is refused.
    if (!nextRune(value, i, r)) return refuse(what, value, "不是有效的 UTF-8 文本");
    if (isSpaceOrControl(r)) return refuse(what, value, "不能包含空白或控制字符");
  }
  return Error();
}

}  // namespace tv::clifetch
