// The _xHHHH_ escape of cell texts.
#include "xlsx/cell_text.h"

#include "base/format.h"
#include "base/unicode.h"

namespace tv::xlsx {

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The code unit of an escape at `pos` (_x and four hexadecimal digits and
// _), or -1.
int escapeAt(std::string_view s, size_t pos) {
  if (pos + 7 > s.size() || s[pos] != '_' || s[pos + 1] != 'x' || s[pos + 6] != '_') return -1;
  int v = 0;
  for (size_t i = pos + 2; i < pos + 6; ++i) {
    const int d = hexValue(s[i]);
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}

// Characters outside XML's character range (apart from the surrogates,
// which UTF-8 cannot hold) and the carriage return.
bool needsEscape(char32_t c) {
  return (c < 0x20 && c != '\t' && c != '\n') || c == 0xFFFE || c == 0xFFFF;
}

}  // namespace

std::string escapeCellText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const unicode::Rune r = unicode::decodeRune(text, i);
    if (r.valid && needsEscape(r.cp)) {
      out += sprintf("_x%04X_", int64_t(r.cp));
    } else if (r.valid && r.cp == '_' && escapeAt(text, i) >= 0) {
      out += "_x005F_";
    } else {
      out.append(text.substr(i, r.len));
    }
    i += r.len;
  }
  return out;
}

std::string unescapeCellText(std::string_view stored) {
  if (stored.find("_x") == std::string_view::npos) return std::string(stored);
  std::string out;
  out.reserve(stored.size());
  size_t i = 0;
  while (i < stored.size()) {
    const int unit = escapeAt(stored, i);
    if (unit < 0) {
      out += stored[i++];
      continue;
    }
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      const int low = escapeAt(stored, i + 7);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        unicode::appendRune(out, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(low) - 0xDC00));
        i += 14;
        continue;
      }
    }
    if (unit >= 0xD800 && unit <= 0xDFFF) {
      out.append(stored.substr(i, 7));
    } else {
      unicode::appendRune(out, char32_t(unit));
    }
    i += 7;
  }
  return out;
}

}  // namespace tv::xlsx
