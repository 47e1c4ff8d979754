// UTF-8 decoding and encoding by hand (strict: no overlong forms, no
// surrogates, by validSequenceLength), Unicode properties and case mapping
// through utf8proc.
#include "base/unicode.h"

#include <utf8proc.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace tv::unicode {

Rune decodeRune(std::string_view s, size_t pos) {
  if (pos >= s.size()) return {kRuneError, 0, false};
  const auto* p = reinterpret_cast<const unsigned char*>(s.data()) + pos;
  const unsigned char c0 = p[0];
  if (c0 < 0x80) return {c0, 1, true};
  // The length passed is what is left from pos, so a character cut short by the end of the text
  // gives 0. The cases below may therefore read their continuation bytes without checks of their
  // own.
  switch (validSequenceLength(p, 0, s.size() - pos)) {
    case 2:
      // The lead byte gives the high bits and each continuation byte six more: C3 A9 gives (3 <<
      // 6) | 0x29 = 0xE9.
      return {static_cast<char32_t>(((c0 & 0x1F) << 6) | (p[1] & 0x3F)), 2, true};
    case 3:
      return {static_cast<char32_t>(((c0 & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F)), 3, true};
    case 4:
      return {static_cast<char32_t>(((c0 & 0x07) << 18) | ((p[1] & 0x3F) << 12) | ((p[2] & 0x3F) << 6) |
                                    (p[3] & 0x3F)),
              4, true};
    default:
      return {kRuneError, 1, false};
  }
}

void appendRune(std::string& out, char32_t cp) {
  // Replaced before the length is chosen, so the bytes appended are valid UTF-8 whatever cp was.
  if (cp > kMaxRune || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kRuneError;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string encodeRune(char32_t cp) {
  std::string s;
  appendRune(s, cp);
  return s;
}

bool isValidUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    Rune r = decodeRune(s, i);
    // The flag is tested, not the code point: a U+FFFD properly written in the text decodes to
    // kRuneError too, and is valid.
    if (!r.valid) return false;
    i += r.len;
  }
  return true;
}

size_t runeCount(std::string_view s) {
  size_t n = 0;
  // decodeRune gives a len of at least 1 while i is inside the text, so the loop ends even on
  // broken bytes.
  for (size_t i = 0; i < s.size(); i += decodeRune(s, i).len) ++n;
  return n;
}

size_t utf16Length(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size();) {
    Rune r = decodeRune(s, i);
    n += r.cp > 0xFFFF ? 2 : 1;
    i += r.len;
  }
  return n;
}

namespace {

// Maps one code point to one code point. The result may still differ from s in bytes, so the
// reserved size is only a first guess.
template <class Map>
std::string mapRunes(std::string_view s, Map map) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    Rune r = decodeRune(s, i);
    if (r.valid) {
      appendRune(out, static_cast<char32_t>(map(static_cast<utf8proc_int32_t>(r.cp))));
    } else {
      // Copied as it stands, since appendRune would turn the broken byte into U+FFFD and lose it.
      out.append(s.substr(i, r.len));
    }
    i += r.len;
  }
  return out;
}

utf8proc_category_t category(char32_t cp) {
  // Counted as unassigned, which keeps such a value out of the classes below.
  if (cp > kMaxRune) return UTF8PROC_CATEGORY_CN;
  return utf8proc_category(static_cast<utf8proc_int32_t>(cp));
}

}  // namespace

std::string toLower(std::string_view s) { return mapRunes(s, utf8proc_tolower); }
std::string toUpper(std::string_view s) { return mapRunes(s, utf8proc_toupper); }

std::string sameNameKey(std::string_view s) {
  utf8proc_uint8_t* out = nullptr;
  const utf8proc_ssize_t n =
      utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(s.data()), utf8proc_ssize_t(s.size()), &out,
                   utf8proc_option_t(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
  if (n < 0) return toLower(s);
  std::string key = toLower(std::string_view(reinterpret_cast<const char*>(out), size_t(n)));
  // utf8proc_map allocated the buffer and leaves it to the caller; it may go only now that toLower
  // has made its own copy.
  std::free(out);
  // Final sigma is a small sigma of its own, which no case mapping joins.
  static constexpr std::string_view kFinalSigma = "\u03c2", kSigma = "\u03c3";
  // A capital sigma lowers to the plain small one, so without this a name in capitals would not
  // match its lower-case spelling that ends in a final sigma. The replacement is not itself a
  // match, so searching on from the same place ends.
  for (size_t at = key.find(kFinalSigma); at != std::string::npos; at = key.find(kFinalSigma, at)) {
    key.replace(at, kFinalSigma.size(), kSigma);
  }
  return key;
}

bool isLetter(char32_t cp) {
  // Setting bit 0x20 folds capitals onto small letters: 'A' 0x41 becomes 0x61, while '@' becomes
  // 0x60, just below 'a'.
  if (cp < 0x80) return (cp | 0x20) >= 'a' && (cp | 0x20) <= 'z';
  auto c = category(cp);
  // utf8proc numbers its categories in the order Lu, Ll, Lt, Lm, Lo, so one range covers the
  // letters; isNumber and isPrint rely on that order too.
  return c >= UTF8PROC_CATEGORY_LU && c <= UTF8PROC_CATEGORY_LO;
}

bool isDigit(char32_t cp) {
  if (cp < 0x80) return cp >= '0' && cp <= '9';
  return category(cp) == UTF8PROC_CATEGORY_ND;
}

bool isNumber(char32_t cp) {
  auto c = category(cp);
  return c >= UTF8PROC_CATEGORY_ND && c <= UTF8PROC_CATEGORY_NO;
}

bool isSpace(char32_t cp) {
  switch (cp) {
    // The controls listed here have category Cc, so the separator categories tested below would
    // miss them.
    case '\t': case '\n': case '\v': case '\f': case '\r': case ' ': case 0x85: case 0xA0:
      return true;
    default:
      break;
  }
  if (cp < 0x100) return false;
  auto c = category(cp);
  return c == UTF8PROC_CATEGORY_ZS || c == UTF8PROC_CATEGORY_ZL || c == UTF8PROC_CATEGORY_ZP;
}

bool isPrint(char32_t cp) {
  if (cp < 0x80) return cp >= 0x20 && cp < 0x7F;
  auto c = category(cp);
  return c >= UTF8PROC_CATEGORY_LU && c <= UTF8PROC_CATEGORY_SO;
}

bool isUpper(char32_t cp) { return category(cp) == UTF8PROC_CATEGORY_LU; }
bool isLower(char32_t cp) { return category(cp) == UTF8PROC_CATEGORY_LL; }

std::string_view trimSpace(std::string_view s) {
  size_t b = 0;
  while (b < s.size()) {
    Rune r = decodeRune(s, b);
    if (!r.valid || !isSpace(r.cp)) break;
    b += r.len;
  }
  size_t e = s.size();
  while (e > b) {
    // Step back to the start of the previous character.
    size_t start = e - 1;
    // Goes back over at most three continuation bytes, the most a character has, and never past b.
    while (start > b && e - start < 4 &&
           (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) {
      --start;
    }
    Rune r = decodeRune(s.substr(0, e), start);
    // The character must end exactly at e. For a blank followed by a stray 0x80, start lands on
    // the blank with len 1, so trimming stops and both bytes stay.
    if (!r.valid || start + r.len != e) break;
    if (!isSpace(r.cp)) break;
    e = start;
  }
  return s.substr(b, e - b);
}

namespace {

std::u32string runesOf(std::string_view s) {
  std::u32string out;
  for (size_t at = 0; at < s.size();) {
    Rune r = decodeRune(s, at);
    // Each broken byte becomes kRuneError, so editDistance sees different broken bytes as equal.
    out.push_back(r.cp);
    at += r.len;
  }
  return out;
}

// Edits between a and b: insertions, deletions, replacements, and two
// neighbours swapped as one.
size_t editDistance(const std::u32string& a, const std::u32string& b) {
  // d[i][j] is the distance between the first i characters of a and the first j of b; time and
  // memory grow with the product of the lengths.
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      // "ab" to "ba" costs d[0][0] + 1 = 1 instead of 2. A swapped pair is not edited again, so
      // "ca" to "abc" costs 3.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

}  // namespace

std::string closestName(std::string_view name, const std::vector<std::string>& candidates) {
  if (name.empty()) return {};
  const std::string lowered = toLower(name);
  const std::u32string wanted = runesOf(name);
  std::string best;
  size_t bestDistance = SIZE_MAX;
  for (const std::string& candidate : candidates) {
    if (candidate == name) continue;
    // Wins at once over a closer spelling found earlier. The distance below minds case, so "ABC"
    // and "abc" would be three edits apart.
    if (toLower(candidate) == lowered) return candidate;
    const std::u32string other = runesOf(candidate);
    const size_t distance = editDistance(wanted, other);
    const size_t longer = std::max(wanted.size(), other.size());
    // For "comit" and "commit" the longer has 6 characters, so 2 edits are allowed and 1 is
    // needed.
    const size_t allowed = longer <= 5 ? 1 : (longer <= 8 ? 2 : longer / 3);
    // Being below the length of name stops a one-letter name from matching any other letter; the
    // strict comparison with bestDistance keeps the first of equals.
    if (distance <= allowed && distance < wanted.size() && distance < bestDistance) {
      best = candidate;
      bestDistance = distance;
    }
  }
  return best;
}

}  // namespace tv::unicode
