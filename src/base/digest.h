// Message digests as lower-case hexadecimal text.
#pragma once

#include <string>
#include <string_view>

namespace tv {

// The SHA-256 digest of the bytes: 64 lower-case hexadecimal digits.
std::string sha256Hex(std::string_view data);

// The SHA-1 digest of the bytes: 40 lower-case hexadecimal digits. Only for
// deriving stable keys and IDs, never for checking integrity.
std::string sha1Hex(std::string_view data);

}  // namespace tv
