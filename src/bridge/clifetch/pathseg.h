// The one check for IDs and names that are pasted into a request path: a
// value from the command line or from a server reply must stay one path
// segment, so it may not carry separators, queries, fragments, escapes,
// parent steps, white space or control characters.
#pragma once

#include <string_view>

#include "base/error.h"

namespace tv::clifetch {

// No error when `value` is safe as one segment of a request path; otherwise
// an error naming `what` (for instance "dataset ID") and the value. Refused:
// empty values, a lone ".", and values holding "/", "\", "?", "#", "%",
// "..", white space or control characters.
Error checkPathSegment(std::string_view what, std::string_view value);

}  // namespace tv::clifetch
