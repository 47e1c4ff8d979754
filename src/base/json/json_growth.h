// How much a JSON input grows when the tool writes its values again: the
// writer escapes "<", ">" and "&" (and U+2028, U+2029, bytes that are not
// UTF-8) as six bytes each, so one input of text full of them comes out up
// to six times its size, and every text built from it with it. Readers of
// outside input that the tool writes again refuse, naming the input, what
// would grow past what one input may take.
#pragma once

#include <cstddef>
#include <string_view>

#include "base/error.h"

namespace tv::json {

// The bytes of the input once its values are written again: its own size
// and six bytes for each "<", ">", "&", U+2028, U+2029 and byte that is not
// UTF-8 where it stands (less what those take now). Blanks and escapes the
// input already holds are counted as they are.
size_t rewrittenSize(std::string_view text);

// Refuses an input whose values, written again, would take more than
// `limit` bytes: "written again it takes N bytes (each <, > and & of its
// texts becomes the six bytes of \u003c, \u003e or \u0026), more than M
// bytes, the most the tool writes from one input". No error otherwise.
Error checkRewrittenSize(std::string_view text, size_t limit);

}  // namespace tv::json
