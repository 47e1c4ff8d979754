// ASCII trimming, case mapping, hex digits, splitting and joining; room for growing texts.
#include "base/strutil.h"

#include <algorithm>

namespace tv::strutil {

// Plain string helpers that work byte by byte, with ASCII ranges written out so that the locale
// has no say. They keep no state between calls, and those that make text return a new string. The
// two percent-encoders differ in the bytes they let through and in how they write a space.
// `escapeControls` and `unfinishedUtf8Tail` both rely on `sequenceLength` to tell how many bytes a
// UTF-8 character should have.
std::string trimAsciiSpace(std::string_view s) {
  const char* ws = " \t\n\r\v\f";
  size_t b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return "";
  size_t e = s.find_last_not_of(ws);
  return std::string(s.substr(b, e - b + 1));
}

// Doubling keeps repeated small appends cheap, while from 8 MiB on only an eighth is added to
// limit unused memory. Capacity 1000 with need 1001 gives 2000; a need of 16 MiB gives 18 MiB,
// whatever the capacity was.
size_t grownCapacity(size_t capacity, size_t need) {
  constexpr size_t kLarge = size_t(8) << 20;
  return need < kLarge ? std::max(need, 2 * capacity) : need + need / 8;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// Gives -1 for a byte that is no hex digit, so callers must test for it before combining digits.
int hexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Empty pieces are kept, so there is one piece more than there are separators: "a,,b" gives "a",
// "" and "b", and an empty text gives one empty piece.
std::vector<std::string> splitAll(std::string_view s, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t pos = s.find(sep, start);
    if (pos == std::string_view::npos) {
      out.emplace_back(s.substr(start));
      return out;
    }
    out.emplace_back(s.substr(start, pos - start));
    start = pos + 1;
  }
}

std::string join(const std::vector<std::string>& items, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += sep;
    out += items[i];
  }
  return out;
}

// Form style: a space becomes '+', so a real '+' has to become "%2B". Other bytes are encoded
// singly, a two-byte character such as C3 A9 as "%C3%A9".
std::string queryEscape(std::string_view s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// Accepts just these spellings, so "tRUE" fails; on failure `out` keeps its earlier value.
bool parseBool(std::string_view s, bool& out) {
  if (s == "1" || s == "t" || s == "T" || s == "true" || s == "TRUE" || s == "True") {
    out = true;
    return true;
  }
  if (s == "0" || s == "f" || s == "F" || s == "false" || s == "FALSE" || s == "False") {
    out = false;
    return true;
  }
  return false;
}

namespace {

bool isContinuation(std::string_view s, size_t i) {
  return i < s.size() && (static_cast<unsigned char>(s[i]) & 0xc0) == 0x80;
}

// The length of the UTF-8 sequence that a lead byte announces (0 for a byte
// that leads none).
size_t sequenceLength(unsigned char c) {
  // 0xC0 and 0xC1 could only start overlong forms, and bytes above 0xF4 would lie past U+10FFFF,
  // so none of them counts as a lead.
  if (c >= 0xc2 && c <= 0xdf) return 2;
  if (c >= 0xe0 && c <= 0xef) return 3;
  if (c >= 0xf0 && c <= 0xf4) return 4;
  return 0;
}

}  // namespace

std::string escapeControls(std::string_view s, bool keepLines) {
  static const char* hex = "0123456789abcdef";
  // At i: the number of bytes to escape as one control character (0: none),
  // and in `keep` how many bytes to copy as they are.
  auto control = [&](size_t i, size_t& keep) -> size_t {
    auto c = static_cast<unsigned char>(s[i]);
    keep = 1;
    if (c < 0x20 || c == 0x7f) return (keepLines && (c == '\n' || c == '\t')) ? 0 : 1;
    if (c < 0x80) return 0;
    const size_t n = sequenceLength(c);
    // Counts the bytes really present. For E2 82 followed by 'a' it stops at 2 of 3, so E2 is
    // copied alone and 82 is then judged by itself and escaped.
    size_t have = n == 0 ? 0 : 1;
    while (have != 0 && have < n && isContinuation(s, i + have)) ++have;
    if (n != 0 && have == n) {
      // A whole character: U+0080-U+009F is a control of its own.
      if (c == 0xc2 && static_cast<unsigned char>(s[i + 1]) <= 0x9f) return 2;
      keep = n;
      return 0;
    }
    // A byte outside any character: 0x80-0x9F is a control character to a
    // terminal that reads single bytes (0x9B opens a control sequence).
    return c <= 0x9f ? 1 : 0;
  };
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    size_t keep = 1;
    const size_t n = control(i, keep);
    if (n == 1) {
      auto c = static_cast<unsigned char>(s[i]);
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    } else if (n == 2) {
      auto d = static_cast<unsigned char>(s[i + 1]);
      out += "\\u00";
      out += hex[d >> 4];
      out += hex[d & 15];
    } else {
      out.append(s.substr(i, keep));
    }
    // Moves on by at least one byte in every case, because `keep` is never below 1.
    i += n != 0 ? n : keep;
  }
  return out;
}

// For text arriving in chunks: the number of bytes at the end that begin a character still
// incomplete. An end of E2 82 gives 2, and E2 82 AC gives 0. Three bytes back suffice, as the
// longest sequence has four.
size_t unfinishedUtf8Tail(std::string_view s) {
  for (size_t back = 1; back <= 3 && back <= s.size(); ++back) {
    const auto c = static_cast<unsigned char>(s[s.size() - back]);
    if ((c & 0xc0) == 0x80) continue;  // a continuation byte: look further back
    const size_t n = sequenceLength(c);
    return n > back ? back : 0;
  }
  return 0;
}

// Unlike `queryEscape`, a space becomes "%20" and '+' stays, while '/' becomes "%2F" so that the
// text remains a single path segment.
std::string pathEscapeSegment(std::string_view s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                c == '_' || c == '.' || c == '~' || c == '$' || c == '&' || c == '+' || c == ':' || c == '=' ||
                c == '@';
    if (keep) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

}  // namespace tv::strutil
