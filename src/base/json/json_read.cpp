// The JSON reader: the fast road, else the full one, within the budget of
// one read, and the mending of texts with bytes that are not UTF-8.
#include <string>

#include "base/json/json.h"
#include "base/json/json_read.h"
#include "base/strutil.h"
#include "base/unicode.h"

namespace tv::json {

namespace internal {

Error readTooLarge(size_t limit) {
  return Error::New("JSON too large to read: its values take more than " + std::to_string(limit >> 20) +
                    " MiB of memory");
}

}  // namespace internal

namespace {

using internal::heapBlock;
using internal::ReadBudget;
using internal::readFast;
using internal::readFull;
using internal::readTooLarge;
using unicode::validSequenceLength;

// The length of the text once every byte that is not part of valid UTF-8
// is written as U+FFFD (three bytes).
size_t repairedSize(std::string_view sv) {
  const auto* s = reinterpret_cast<const unsigned char*>(sv.data());
  size_t size = 0, i = 0, n = sv.size();
  while (i < n) {
    const size_t len = s[i] < 0x80 ? 1 : validSequenceLength(s, i, n);
    size += len == 0 ? 3 : len;
    i += len == 0 ? 1 : len;
  }
  return size;
}

// The text with every byte that is not part of valid UTF-8 replaced by U+FFFD.
std::string replaceInvalidUTF8(std::string_view sv) {
  std::string out;
  out.reserve(repairedSize(sv));
  const auto* s = reinterpret_cast<const unsigned char*>(sv.data());
  size_t i = 0, n = sv.size();
  while (i < n) {
    if (s[i] < 0x80) {
      out.push_back(static_cast<char>(s[i++]));
      continue;
    }
    size_t len = validSequenceLength(s, i, n);
    if (len == 0) {
      out.append("\xEF\xBF\xBD");
      ++i;
    } else {
      out.append(sv.data() + i, len);
      i += len;
    }
  }
  return out;
}

// The code unit of the escape \uXXXX at s[i], or -1.
int32_t unicodeEscapeAt(std::string_view s, size_t i) {
  if (i + 6 > s.size() || s[i] != '\\' || s[i + 1] != 'u') return -1;
  int32_t v = 0;
  for (size_t k = i + 2; k < i + 6; ++k) {
    int h = strutil::hexDigitValue(s[k]);
    if (h < 0) return -1;
    v = v * 16 + h;
  }
  return v;
}

// Writes every \u escape of a surrogate that is not half of a pair (a high
// one followed at once by an escaped low one) in the text as \ufffd, which
// has the same length: such strings read as U+FFFD.
void replaceLoneSurrogateEscapes(std::string& out) {
  size_t i = 0;
  while (i < out.size()) {
    if (out[i] != '\\') {
      ++i;
      continue;
    }
    int32_t unit = unicodeEscapeAt(out, i);
    if (unit < 0) {
      i += 2;  // any other escape, an escaped backslash included
      continue;
    }
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      int32_t next = unicodeEscapeAt(out, i + 6);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        i += 12;
        continue;
      }
    }
    if (unit >= 0xD800 && unit <= 0xDFFF) out.replace(i, 6, "\\ufffd");
    i += 6;
  }
}

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The first value by the fast road, else by the full reader, each within a
// budget of `limit` bytes of its own of which the read already holds `held`.
Result<Value> parseFirstOnce(std::string_view text, size_t* end, bool* repairable, bool ordered, bool fast,
                             size_t limit, size_t held) {
  if (fast) {
    // A byte-order mark at the start is stepped over as the full reader
    // steps over it, so a well-formed text reads by the fast road with or
    // without one, and the full road never judges a text the fast road
    // could read.
    const size_t mark = text.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
    Value v;
    size_t stop = 0;
    ReadBudget budget(limit);
    budget.take(held);
    if (readFast(text.substr(mark), ordered, budget, v, stop)) {
      *end = mark + stop;
      return v;
    }
    if (budget.over()) return readTooLarge(limit);
  }
  ReadBudget budget(limit);
  budget.take(held);
  return readFull(text, end, repairable, ordered, budget);
}

Result<Value> parsePrefixImpl(std::string_view text, size_t* end, bool ordered, bool fast, size_t limit) {
  size_t stop = 0;
  bool repairable = false;
  Result<Value> r = parseFirstOnce(text, &stop, &repairable, ordered, fast, limit, 0);
  if (!r.ok() && repairable) {
    // Texts with bytes that are not UTF-8, or with escapes of lone
    // surrogates, read as if those bytes or escapes were U+FFFD. The
    // mended copy is part of what the read holds.
    const size_t copy = heapBlock(repairedSize(text) + 1);
    if (copy > limit) return readTooLarge(limit);
    std::string fixed = replaceInvalidUTF8(text);
    replaceLoneSurrogateEscapes(fixed);
    bool again = false;
    size_t fixedStop = 0;
    Result<Value> r2 = parseFirstOnce(fixed, &fixedStop, &again, ordered, fast, limit, copy);
    if (!r2.ok()) return r2;
    // Map the end back onto the original text: count original bytes whose
    // replacement fits before fixedStop.
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    size_t i = 0, j = 0, n = text.size();
    while (i < n && j < fixedStop) {
      if (s[i] < 0x80) {
        ++i;
        ++j;
        continue;
      }
      size_t len = validSequenceLength(s, i, n);
      if (len == 0) {
        ++i;
        j += 3;
      } else {
        i += len;
        j += len;
      }
    }
    if (end) *end = i;
    return r2;
  }
  if (r.ok() && end) *end = stop;
  return r;
}

Result<Value> parseWhole(std::string_view text, bool ordered, bool fast, size_t limit) {
  size_t end = 0;
  Result<Value> r = parsePrefixImpl(text, &end, ordered, fast, limit);
  if (!r.ok()) return r;
  for (size_t i = end; i < text.size(); ++i) {
    if (!isSpace(text[i])) {
      return Error::New("invalid JSON at offset " + std::to_string(i) +
                        ": unexpected trailing data after JSON value");
    }
  }
  return r;
}

}  // namespace

Result<Value> parsePrefix(std::string_view text, size_t* end) {
  return parsePrefixImpl(text, end, false, true, kMaxReadBytes);
}
Result<Value> parse(std::string_view text) { return parseWhole(text, false, true, kMaxReadBytes); }
Result<Value> parseOrdered(std::string_view text) { return parseWhole(text, true, true, kMaxReadBytes); }

namespace detail {
Result<Value> parseByFullReader(std::string_view text, bool ordered) {
  return parseWhole(text, ordered, false, kMaxReadBytes);
}
Result<Value> parseWithin(std::string_view text, bool ordered, size_t limit, bool fast) {
  return parseWhole(text, ordered, fast, limit);
}
}  // namespace detail

}  // namespace tv::json
