// Server texts as they go into the scripts a checkout generates: string
// literals that read back as exactly the server's text, and comment lines
// that stay one line.
#pragma once

#include <string>
#include <string_view>

#include "snapshots/script_text.h"

namespace tv::checkout {

// Server texts go into string literals by the one escaper of generated
// scripts.
using snapshots::scriptStringLiteral;

// The text for a "// " comment line: CR, LF, U+2028 and U+2029 become
// blanks, so the text never ends the line; a byte that is not valid UTF-8
// becomes U+FFFD.
std::string scriptCommentText(std::string_view text);

}  // namespace tv::checkout
