// How much a JSON input grows when the tool writes its values again: the
// writer escapes "<", ">" and "&", U+2028 and U+2029 as six bytes each, and
// writes each byte that is not UTF-8 as the six bytes of \ufffd, so one
// input of text full of them comes out up to six times its size, and every
// text built from it with it. Readers of outside input that the tool writes
// again refuse, naming the input, what would grow past what one input may
// take. The writer goes by the same rules (wideCharAt, isHTMLByte).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/error.h"
#include "base/unicode.h"

namespace tv::json {

namespace internal {

// The bytes of each escape the writer makes of a character that grows.
inline constexpr size_t kEscapeBytes = 6;

// The bytes the writer escapes as \u003c, \u003e and \u0026 (by default).
constexpr bool isHTMLByte(unsigned char c) { return c == '<' || c == '>' || c == '&'; }

// What the writer makes of a character of 0x80 and up: itself, the escape
// \u2028 or \u2029 of a line or paragraph separator, or \ufffd for a byte
// that is not UTF-8.
enum class WideChar : uint8_t { Kept, Separator, NotUTF8 };
struct WideCharAt {
  size_t len;  // bytes of the text it stands for
  WideChar what;
};
inline WideCharAt wideCharAt(const unsigned char* s, size_t i, size_t n) {
  const size_t len = unicode::validSequenceLength(s, i, n);
  if (len == 0) return {1, WideChar::NotUTF8};
  if (len == 3 && s[i] == 0xE2 && s[i + 1] == 0x80 && (s[i + 2] == 0xA8 || s[i + 2] == 0xA9)) {
    return {3, WideChar::Separator};
  }
  return {len, WideChar::Kept};
}

}  // namespace internal

// What an input comes to once its values are written again: its bytes,
// and how many of each character that grows it holds.
struct Rewritten {
  size_t size = 0;        // its own size and six bytes for each below (less what it takes now)
  size_t html = 0;        // "<", ">" and "&"
  size_t separators = 0;  // U+2028 and U+2029
  size_t notUTF8 = 0;     // bytes that are not UTF-8
};

// The input once its values are written again. Blanks and escapes the
// input already holds are counted as they are.
Rewritten rewrittenSize(std::string_view text);

// Refuses an input whose values, written again, would take more than
// `limit` bytes: "written again it takes N bytes (each <, > and & of its
// texts becomes the six bytes of \u003c, \u003e or \u0026), more than M
// bytes, the most the tool writes from one input", the brackets naming
// what grows in it (also: "each U+2028 and U+2029 becomes the six bytes of
// \u2028 or \u2029", "each byte that is not UTF-8 becomes the six bytes of
// \ufffd"). No error otherwise.
Error checkRewrittenSize(std::string_view text, size_t limit);

}  // namespace tv::json
