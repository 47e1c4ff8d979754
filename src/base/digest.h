// Message digests as lower-case hexadecimal text.
#pragma once

#include <string>
#include <string_view>

namespace tv {

// The SHA-256 digest of the bytes: 64 lower-case hexadecimal digits.
std::string sha256Hex(std::string_view data);

}  // namespace tv
