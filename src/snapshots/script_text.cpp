// The one escaper of generated scripts.
#include "snapshots/script_text.h"

#include "base/format.h"
#include "base/fsutil.h"
#include "base/unicode.h"

namespace tv::snapshots {

namespace {

void appendUnicodeEscape(std::string& out, char32_t cp) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(cp >> shift) & 0xF]);
}

bool needsEscape(char32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029; }

// `literal`: the text is the body of a string literal (quotes, backslashes
// and every control character escaped); otherwise it is the writer's JSON
// text, whose own escapes and layout (line feeds between members) stay.
std::string escape(std::string_view s, bool literal) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      if (literal) {
        switch (c) {
          case '\\': out += "\\\\"; continue;
          case '"': out += "\\\""; continue;
          case '\n': out += "\\n"; continue;
          case '\r': out += "\\r"; continue;
          case '\t': out += "\\t"; continue;
          case '\b': out += "\\b"; continue;
          case '\f': out += "\\f"; continue;
          default:
            if (needsEscape(c)) {
              appendUnicodeEscape(out, c);
              continue;
            }
        }
      } else if (c == 0x7F) {
        appendUnicodeEscape(out, c);
        continue;
      }
      out.push_back(static_cast<char>(c));
      continue;
    }
    unicode::Rune r = unicode::decodeRune(s, i);
    if (!r.valid) {
      appendUnicodeEscape(out, unicode::kRuneError);
    } else if (needsEscape(r.cp)) {
      appendUnicodeEscape(out, r.cp);
    } else {
      out.append(s.substr(i, r.len));
    }
    i += r.len;
  }
  return out;
}

}  // namespace

std::string escapeJS(std::string_view s) { return escape(s, true); }

std::string scriptJSON(std::string_view json) { return escape(json, false); }

Error checkReadableSnapshot(std::string_view name, size_t bytes) {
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
