// Standard Base64 (RFC 4648 alphabet with + and /, "=" fill to a multiple
// of four characters, no line breaks).
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace tv::base64 {

std::string encode(std::string_view data);

// The bytes of a standard Base64 text with its "=" fill; line breaks (CR,
// LF) anywhere are skipped. Anything else out of place fails with "illegal
// base64 data at input byte <offset>" (the offset in the text as given).
Result<std::string> decode(std::string_view text);

}  // namespace tv::base64
