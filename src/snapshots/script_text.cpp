// The one escaper of generated scripts.
#include "snapshots/script_text.h"

#include <cstdio>

#include "base/format.h"
#include "base/files/fsutil.h"
#include "base/unicode.h"

namespace tv::snapshots {

namespace {

// Turns text and JSON into source that a generated script can hold, and checks the size of such a
// script before it is written. Arbitrary text is escaped rune by rune into the body of a
// double-quoted literal, while finished JSON is copied with only troublesome characters rewritten.
// Both paths replace undecodable bytes with an escape instead of failing.
void appendUnicodeEscape(std::string& out, char32_t cp) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(cp >> shift) & 0xF]);
}

bool needsEscape(char32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029; }

// The digit count is a minimum width padded with zeros, so value 1 with two digits gives 01.
void appendHex(std::string& out, const char* prefix, unsigned value, int digits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%s%0*x", prefix, digits, value);
  out += buf;
}

}  // namespace

std::string escapeJS(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    const auto c = static_cast<unsigned char>(text[pos]);
    // Plain printable ASCII skips decoding; the quote and backslash must go on to the switch
    // below.
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      out.push_back(static_cast<char>(c));
      ++pos;
      continue;
    }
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
    // Controls without a short form end here, so 0x01 becomes \x01. JSON has no such escape, so
    // the result suits script source only.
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
  return out;
}

std::string scriptStringLiteral(std::string_view text) { return "\"" + escapeJS(text) + "\""; }

std::string scriptJSON(std::string_view json) {
  std::string out;
  out.reserve(json.size());
  size_t i = 0;
  while (i < json.size()) {
    auto c = static_cast<unsigned char>(json[i]);
    // Quotes, backslashes and line breaks pass untouched because the input is already JSON;
    // escaping them again would change its structure.
    if (c < 0x80) {
      ++i;
      if (c == 0x7F) {
        appendUnicodeEscape(out, c);
      } else {
        out.push_back(static_cast<char>(c));
      }
      continue;
    }
    unicode::Rune r = unicode::decodeRune(json, i);
    if (!r.valid) {
      appendUnicodeEscape(out, unicode::kRuneError);
    } else if (needsEscape(r.cp)) {
      appendUnicodeEscape(out, r.cp);
    } else {
      out.append(json.substr(i, r.len));
    }
    i += r.len;
  }
  return out;
}

Error checkReadableSnapshot(std::string_view name, size_t bytes) {
  // A size equal to the limit still passes.
  if (static_cast<int64_t>(bytes) <= files::kMaxNamedFileBytes) return Error();
  return errorf("%s would be %d bytes, larger than the %d bytes the project reads back from a script; nothing was "
                "written",
                name, bytes, files::kMaxNamedFileBytes);
}

Result<std::string> readableSnapshot(std::string_view name, std::string text) {
  if (Error e = checkReadableSnapshot(name, text.size())) return e;
  return text;
}

}  // namespace tv::snapshots
