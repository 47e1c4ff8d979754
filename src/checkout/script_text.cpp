/*
 * Walks a text rune by rune so that it fits on one comment line; CR LF turns into two blanks
 * because each rune is replaced on its own.
 */
#include "checkout/script_text.h"

#include "base/unicode.h"

namespace tv::checkout {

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
