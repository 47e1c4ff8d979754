// ASCII text helpers: trimming ASCII white space, ASCII case mapping, hex
// digits, and splitting and joining on a separator; and how a growing text
// takes room. Bytes outside ASCII pass unchanged;
// for Unicode white space and case mapping see unicode.h.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tv::strutil {

// The text without leading and trailing ASCII white space (blank, \t, \n,
// \v, \f, \r).
std::string trimAsciiSpace(std::string_view s);

// The room a growing text takes to hold `need` bytes, now holding
// `capacity`: a small one doubles; a large one (past 8 MiB) grows by an
// eighth of what it needs, so that it is held in little more than its size
// (doubling holds up to twice it).
size_t grownCapacity(size_t capacity, size_t need);

// A..Z mapped to a..z (lower) or a..z to A..Z (upper); other bytes kept.
std::string lower(std::string_view s);
std::string upper(std::string_view s);

// The value of a hex digit (0-9, a-f, A-F), or -1 for any other byte.
int hexDigitValue(char c);

// Every piece between separators, empty ones included: "a,,b" gives
// {"a", "", "b"} and "" gives {""}.
std::vector<std::string> splitAll(std::string_view s, char sep);

// The items with `sep` between them.
std::string join(const std::vector<std::string>& items, std::string_view sep);

// A text escaped for a URL query: letters, digits and - _ . ~ stay, a blank
// becomes "+", every other byte %XX (upper-case hex).
std::string queryEscape(std::string_view s);

// A text escaped as one segment of a request path: everything but letters,
// digits and "-_.~$&+:=@" is percent-encoded (upper-case hex).
std::string pathEscapeSegment(std::string_view s);

// A text made safe to print on a terminal or a log line: control characters
// (U+0000-U+001F, U+007F and U+0080-U+009F) are written as \xNN or \u00NN,
// and so is a byte 0x80-0x9F that is not part of a UTF-8 character (to a
// terminal that reads single bytes it is a control character too); line
// feeds and tabs stay when `keepLines` (a message of several lines).
// Everything else, other invalid UTF-8 included, is left as it is.
std::string escapeControls(std::string_view s, bool keepLines = false);
// The number of bytes at the end of `s` that begin a UTF-8 character whose
// other bytes have not come yet (0 to 3).
size_t unfinishedUtf8Tail(std::string_view s);

// A boolean written as 1, t, T, true, TRUE, True (true) or 0, f, F, false,
// FALSE, False (false); anything else is not one and leaves out alone.
bool parseBool(std::string_view s, bool& out);

}  // namespace tv::strutil
