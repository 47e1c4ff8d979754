// Standard Base64 (RFC 4648 alphabet with + and /, "=" fill to a multiple
// of four characters, no line breaks).
#pragma once

#include <string>
#include <string_view>

namespace tv::base64 {

std::string encode(std::string_view data);

}  // namespace tv::base64
