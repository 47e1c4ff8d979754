// The text conversions: UTF-8 to CESU-8 and back at the interpreter's
// border, the UTF-8 decoder and encoder, counts, case mapping and trimming,
// and the JSON writer's own UTF-8 check, on any bytes.
//
// Properties:
// - a text without three-byte surrogate forms survives UTF-8 -> CESU-8 ->
//   UTF-8 with only its bytes outside valid UTF-8 turned into U+FFFD (one
//   each); a valid text's CESU-8 form has no four-byte sequence
//   and is two bytes longer per character above U+FFFF;
// - CESU-8 -> UTF-8 leaves no surrogate form behind, is idempotent, turns
//   text that is valid but for its surrogates into valid UTF-8 and keeps
//   its UTF-16 length;
// - decoding walks every byte, a valid character encodes back to its bytes,
//   and counts and validity agree with the walk;
// - case mapping keeps validity and the character count; trimming gives a
//   piece of the text with no white space left at either end;
// - a JSON string literal of the text reads back as the text with every
//   invalid byte replaced by U+FFFD, as the UTF-8 decoder sees them.
#include <cstdint>
#include <string>

#include "base/json/json.h"
#include "base/unicode.h"
#include "fuzz_check.h"
#include "runtime/cesu8.h"

namespace {

using namespace tv;

bool isCont(unsigned char c) { return (c & 0xC0) == 0x80; }

// A three-byte surrogate form (ED A0..BF cont) at s[i].
bool surrogateAt(std::string_view s, size_t i) {
  return i + 3 <= s.size() && static_cast<unsigned char>(s[i]) == 0xED &&
         static_cast<unsigned char>(s[i + 1]) >= 0xA0 && static_cast<unsigned char>(s[i + 1]) <= 0xBF &&
         isCont(static_cast<unsigned char>(s[i + 2]));
}

bool hasSurrogate(std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    if (surrogateAt(s, i)) return true;
  }
  return false;
}

// Valid UTF-8 but for surrogate forms, which are allowed; `units` receives
// the UTF-16 length (a surrogate form is one unit, a high one directly
// followed by a low one a single character of two).
bool validButSurrogates(std::string_view s, size_t& units) {
  units = 0;
  for (size_t i = 0; i < s.size();) {
    if (surrogateAt(s, i)) {
      const unsigned char b1 = static_cast<unsigned char>(s[i + 1]);
      const bool high = b1 <= 0xAF;
      if (high && surrogateAt(s, i + 3) && static_cast<unsigned char>(s[i + 4]) >= 0xB0) {
        units += 2;
        i += 6;
      } else {
        units += 1;  // a lone one becomes U+FFFD
        i += 3;
      }
      continue;
    }
    unicode::Rune r = unicode::decodeRune(s, i);
    if (!r.valid) return false;
    units += r.cp > 0xFFFF ? 2 : 1;
    i += r.len;
  }
  return true;
}

void checkCESU8(std::string_view s) {
  const std::string cesu = runtime::toCESU8(s);
  const std::string back = runtime::fromCESU8(cesu);
  if (!hasSurrogate(s)) {
    // Bytes outside valid UTF-8 come back as U+FFFD, one for each byte.
    FUZZ_CHECK(back == fuzz::utf8Form(s), "round trip changed " + fuzz::shown(s) + " into " + fuzz::shown(back));
  }
  if (unicode::isValidUtf8(s)) {
    size_t astral = 0;
    for (size_t i = 0; i < s.size();) {
      unicode::Rune r = unicode::decodeRune(s, i);
      if (r.cp > 0xFFFF) ++astral;
      i += r.len;
    }
    FUZZ_CHECK(cesu.size() == s.size() + 2 * astral, "CESU-8 length of " + fuzz::shown(s));
    for (char c : cesu) FUZZ_CHECK(static_cast<unsigned char>(c) < 0xF0, "four-byte lead left in " + fuzz::shown(cesu));
  }

  // The input as interpreter text.
  const std::string utf8 = runtime::fromCESU8(s);
  FUZZ_CHECK(!hasSurrogate(utf8), "surrogate form left in " + fuzz::shown(utf8));
  FUZZ_CHECK(runtime::fromCESU8(utf8) == utf8, "fromCESU8 is not idempotent on " + fuzz::shown(s));
  if (s.find('\xED') == std::string_view::npos) FUZZ_CHECK(utf8 == s, "text without ED changed");
  size_t units = 0;
  if (validButSurrogates(s, units)) {
    FUZZ_CHECK(unicode::isValidUtf8(utf8), "CESU-8 text became invalid UTF-8: " + fuzz::shown(utf8));
    FUZZ_CHECK(unicode::utf16Length(utf8) == units,
               "UTF-16 length " + std::to_string(unicode::utf16Length(utf8)) + " want " + std::to_string(units));
  }
}

void checkUnicode(std::string_view s) {
  size_t steps = 0, units = 0;
  bool allValid = true;
  for (size_t i = 0; i < s.size();) {
    unicode::Rune r = unicode::decodeRune(s, i);
    FUZZ_CHECK(r.len >= 1 && r.len <= 4 && i + r.len <= s.size(), "decode step at " + std::to_string(i));
    if (r.valid) {
      FUZZ_CHECK(r.cp <= unicode::kMaxRune && !(r.cp >= 0xD800 && r.cp <= 0xDFFF), "decoded a non-character");
      FUZZ_CHECK(unicode::encodeRune(r.cp) == s.substr(i, r.len), "encode of a decoded character differs");
    } else {
      FUZZ_CHECK(r.len == 1 && r.cp == unicode::kRuneError, "an invalid step is not one replaced byte");
      allValid = false;
    }
    (void)unicode::isLetter(r.cp);
    (void)unicode::isPrint(r.cp);
    (void)unicode::isNumber(r.cp);
    ++steps;
    units += r.cp > 0xFFFF ? 2 : 1;
    i += r.len;
  }
  FUZZ_CHECK(unicode::isValidUtf8(s) == allValid, "isValidUtf8 disagrees with the walk");
  FUZZ_CHECK(unicode::runeCount(s) == steps, "runeCount disagrees with the walk");
  FUZZ_CHECK(unicode::utf16Length(s) == units, "utf16Length disagrees with the walk");

  for (const std::string& mapped : {unicode::toLower(s), unicode::toUpper(s)}) {
    FUZZ_CHECK(unicode::isValidUtf8(mapped) == allValid, "case mapping changed validity of " + fuzz::shown(s));
    FUZZ_CHECK(unicode::runeCount(mapped) == steps, "case mapping changed the count of " + fuzz::shown(s));
  }

  const std::string_view trimmed = unicode::trimSpace(s);
  FUZZ_CHECK(trimmed.data() >= s.data() && trimmed.data() + trimmed.size() <= s.data() + s.size(),
             "trimSpace left the text");
  if (!trimmed.empty()) {
    unicode::Rune first = unicode::decodeRune(trimmed, 0);
    FUZZ_CHECK(!(first.valid && unicode::isSpace(first.cp)), "leading space kept in " + fuzz::shown(s));
    size_t start = trimmed.size() - 1;
    while (start > 0 && trimmed.size() - start < 4 && isCont(static_cast<unsigned char>(trimmed[start]))) --start;
    unicode::Rune last = unicode::decodeRune(trimmed, start);
    FUZZ_CHECK(!(last.valid && start + last.len == trimmed.size() && unicode::isSpace(last.cp)),
               "trailing space kept in " + fuzz::shown(s));
  }
}

void checkQuoted(std::string_view s) {
  const std::string want = fuzz::utf8Form(s);
  for (bool html : {true, false}) {
    const std::string quoted = json::quoteString(s, html);
    Result<json::Value> v = json::parse(quoted);
    FUZZ_CHECK(v.ok() && v->isString(), "a quoted text does not read: " + fuzz::shown(quoted));
    FUZZ_CHECK(v->asString() == want, "quoted text reads as " + fuzz::shown(v->asString()) + " want " +
                                          fuzz::shown(want));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view s(reinterpret_cast<const char*>(data), size);
  checkCESU8(s);
  checkUnicode(s);
  checkQuoted(s);
  return 0;
}
