// How much a JSON input grows when its values are written again.
#include "base/json/json_growth.h"

#include <string>

#include "base/format.h"
#include "base/json/json_utf8.h"

namespace tv::json {

size_t rewrittenSize(std::string_view sv) {
  const auto* s = reinterpret_cast<const unsigned char*>(sv.data());
  const size_t n = sv.size();
  size_t size = n;
  for (size_t i = 0; i < n;) {
    const unsigned char c = s[i];
    if (c < 0x80) {
      if (c == '<' || c == '>' || c == '&') size += 5;
      ++i;
      continue;
    }
    const size_t len = internal::utf8SequenceLength(s, i, n);
    if (len == 0) {
      size += 5;
      ++i;
    } else {
      if (len == 3 && c == 0xE2 && s[i + 1] == 0x80 && (s[i + 2] == 0xA8 || s[i + 2] == 0xA9)) size += 3;
      i += len;
    }
  }
  return size;
}

Error checkRewrittenSize(std::string_view text, size_t limit) {
  const size_t size = rewrittenSize(text);
  if (size <= limit) return Error();
  return errorf("written again it takes %d bytes (each <, > and & of its texts becomes the six bytes of \\u003c, "
                "\\u003e or \\u0026), more than %d bytes, the most the tool writes from one input",
                size, limit);
}

}  // namespace tv::json
