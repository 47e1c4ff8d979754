// Text conversion at the interpreter's border. The interpreter counts string
// length in UTF-16 code units only when characters outside the Basic
// Multilingual Plane arrive as surrogate pairs, so text going in is written
// as CESU-8 (each such character as two three-byte surrogates) and text
// coming out is turned back into ordinary UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace tv::runtime {

// UTF-8 to CESU-8: every valid four-byte sequence becomes its surrogate pair;
// a byte that is not part of a valid sequence becomes U+FFFD (one for each
// such byte); surrogates already written as three bytes, and all other text,
// are copied unchanged.
std::string toCESU8(std::string_view utf8);

// CESU-8 (as the interpreter holds text) to UTF-8: surrogate pairs become one
// four-byte sequence, a surrogate without its partner becomes U+FFFD; all
// other bytes are copied unchanged.
std::string fromCESU8(std::string_view cesu8);

}  // namespace tv::runtime
