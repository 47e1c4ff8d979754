#include "checkout/script_text.h"

#include <cstdio>

#include "base/unicode.h"

namespace tv::checkout {

namespace {

void appendHex(std::string& out, const char* prefix, unsigned value, int digits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%s%0*x", prefix, digits, value);
  out += buf;
}

}  // namespace

std::string scriptStringLiteral(std::string_view text) {
  std::string out = "\"";
  for (size_t pos = 0; pos < text.size();) {
    unicode::Rune r = unicode::decodeRune(text, pos);
    const std::string_view bytes = text.substr(pos, r.len);
    pos += r.len;
    if (!r.valid) {
      out += "\\ufffd";
      continue;
    }
    switch (r.cp) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\b': out += "\\b"; continue;
      case '\f': out += "\\f"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case '\v': out += "\\v"; continue;
      default: break;
    }
    if (r.cp < 0x20 || r.cp == 0x7f) {
      appendHex(out, "\\x", static_cast<unsigned>(r.cp), 2);
    } else if (unicode::isPrint(r.cp)) {
      out += bytes;
    } else if (r.cp > 0xFFFF) {
      const char32_t v = r.cp - 0x10000;
      appendHex(out, "\\u", static_cast<unsigned>(0xD800 + (v >> 10)), 4);
      appendHex(out, "\\u", static_cast<unsigned>(0xDC00 + (v & 0x3FF)), 4);
    } else {
      appendHex(out, "\\u", static_cast<unsigned>(r.cp), 4);
    }
  }
  out += '"';
  return out;
}

std::string scriptCommentText(std::string_view text) {
  std::string out;
  for (size_t pos = 0; pos < text.size();) {
    unicode::Rune r = unicode::decodeRune(text, pos);
    const std::string_view bytes = text.substr(pos, r.len);
    pos += r.len;
    if (!r.valid) {
      unicode::appendRune(out, unicode::kRuneError);
    } else if (r.cp == '\n' || r.cp == '\r' || r.cp == 0x2028 || r.cp == 0x2029) {
      out += ' ';
    } else {
      out += bytes;
    }
  }
  return out;
}

}  // namespace tv::checkout
