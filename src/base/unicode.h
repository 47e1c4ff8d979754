// UTF-8 and Unicode character helpers: decoding and encoding code points,
// counting them (the width used for padding and table alignment), case
// mapping, character classes and white-space trimming.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tv::unicode {

// The replacement character that stands for a byte that is not valid UTF-8.
inline constexpr char32_t kRuneError = 0xFFFD;
inline constexpr char32_t kMaxRune = 0x10FFFF;

// One decoded character: `len` bytes were read. An invalid or truncated
// sequence decodes as kRuneError with len 1 (and `valid` false), so a text
// with broken bytes is still walked one byte at a time. An empty input gives
// len 0.
struct Rune {
  char32_t cp = 0;
  size_t len = 0;
  bool valid = false;
};

// The length of the valid UTF-8 sequence that starts at s[i] (a byte of
// 0x80 or more), or 0 where the bytes there are not valid UTF-8 (an
// overlong form, a surrogate, past U+10FFFF, cut short by n). The one rule
// of what valid UTF-8 is: decodeRune and the JSON readers and writer go by
// it; inline, for the readers' loops over every byte.
inline size_t validSequenceLength(const unsigned char* s, size_t i, size_t n) {
  const unsigned char c = s[i];
  if (c < 0xC2) return 0;
  if (c < 0xE0) return i + 1 < n && (s[i + 1] & 0xC0) == 0x80 ? 2 : 0;
  const bool four = c >= 0xF0;
  if (c >= 0xF5 || i + (four ? 3 : 2) >= n) return 0;
  // The second byte's range: no overlong form, no surrogate, nothing past U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;
  if (c == 0xE0) lo = 0xA0;
  if (c == 0xED) hi = 0x9F;
  if (c == 0xF0) lo = 0x90;
  if (c == 0xF4) hi = 0x8F;
  if (s[i + 1] < lo || s[i + 1] > hi || (s[i + 2] & 0xC0) != 0x80) return 0;
  if (!four) return 3;
  return (s[i + 3] & 0xC0) == 0x80 ? 4 : 0;
}

// Decodes the character starting at byte `pos` of `s`.
Rune decodeRune(std::string_view s, size_t pos = 0);

// Appends the UTF-8 form of `cp`; surrogates and values above U+10FFFF are
// written as U+FFFD.
void appendRune(std::string& out, char32_t cp);
std::string encodeRune(char32_t cp);

// True when the whole text is valid UTF-8.
bool isValidUtf8(std::string_view s);

// Number of characters; each invalid byte counts as one. This is the width
// used when padding and aligning text.
size_t runeCount(std::string_view s);

// Number of UTF-16 code units the text needs (characters above U+FFFF take
// two; an invalid byte counts as one, as its replacement character would).
size_t utf16Length(std::string_view s);

// Unicode simple case mapping of every character; invalid bytes are kept.
std::string toLower(std::string_view s);
std::string toUpper(std::string_view s);

// The key under which two names are the same name to a user: canonical
// composition (NFC, so "é" as one or two code points agree), then toLower,
// with final sigma read as sigma. A text that is not valid UTF-8 gets
// toLower alone.
std::string sameNameKey(std::string_view s);

// Character classes.
bool isLetter(char32_t cp);  // categories Lu Ll Lt Lm Lo
bool isDigit(char32_t cp);   // category Nd
bool isNumber(char32_t cp);  // categories Nd Nl No
bool isSpace(char32_t cp);   // Unicode white space: \t \n \v \f \r, blank, U+0085, U+00A0, Zs, U+2028, U+2029
bool isPrint(char32_t cp);   // letters, marks, numbers, punctuation, symbols and the ASCII blank
bool isUpper(char32_t cp);
bool isLower(char32_t cp);

// The text without leading and trailing Unicode white space.
std::string_view trimSpace(std::string_view s);

// The candidate closest to `name`, for a "did you mean" hint: one that
// differs only in letter case, else the first at the fewest edits of
// characters (two neighbours swapped count as one), when those are few for
// the longer of the two (one in up to five characters, two in up to eight,
// a third of it beyond) and fewer than the name has characters. Empty when
// none is that close.
std::string closestName(std::string_view name, const std::vector<std::string>& candidates);

}  // namespace tv::unicode
