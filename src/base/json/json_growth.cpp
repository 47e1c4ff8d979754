// How much a JSON input grows when its values are written again.
#include "base/json/json_growth.h"

#include <string>
#include <vector>

#include "base/format.h"
#include "base/strutil.h"

namespace tv::json {

Rewritten rewrittenSize(std::string_view sv) {
  const auto* s = reinterpret_cast<const unsigned char*>(sv.data());
  const size_t n = sv.size();
  Rewritten r;
  for (size_t i = 0; i < n;) {
    const unsigned char c = s[i];
    if (c < 0x80) {
      if (internal::isHTMLByte(c)) ++r.html;
      ++i;
      continue;
    }
    const internal::WideCharAt w = internal::wideCharAt(s, i, n);
    if (w.what == internal::WideChar::Separator) ++r.separators;
    if (w.what == internal::WideChar::NotUTF8) ++r.notUTF8;
    i += w.len;
  }
  r.size = n + r.html * (internal::kEscapeBytes - 1) + r.separators * (internal::kEscapeBytes - 3) +
           r.notUTF8 * (internal::kEscapeBytes - 1);
  return r;
}

Error checkRewrittenSize(std::string_view text, size_t limit) {
  const Rewritten r = rewrittenSize(text);
  if (r.size <= limit) return Error();
  std::vector<std::string> grows;
  if (r.html > 0) grows.push_back("each <, > and & of its texts becomes the six bytes of \\u003c, \\u003e or \\u0026");
  if (r.separators > 0) grows.push_back("each U+2028 and U+2029 becomes the six bytes of \\u2028 or \\u2029");
  if (r.notUTF8 > 0) grows.push_back("each byte that is not UTF-8 becomes the six bytes of \\ufffd");
  // An input past the limit with nothing that grows is past it by its own
  // size: the readers refuse such an input before, by its bytes.
  const std::string why = grows.empty() ? std::string() : " (" + strutil::join(grows, "; ") + ")";
  return errorf("written again it takes %d bytes%s, more than %d bytes, the most the tool writes from one input",
                r.size, why, limit);
}

}  // namespace tv::json
