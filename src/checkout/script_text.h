// Server texts as they go into the scripts a checkout generates: string
// literals that read back as exactly the server's text, and comment lines
// that stay one line.
#pragma once

#include <string>
#include <string_view>

namespace tv::checkout {

// A double-quoted ECMAScript 5.1 string literal that evaluates to the text:
// the double quote and the backslash escaped; BS, FF, LF, CR, TAB and VT as
// \b, \f, \n, \r, \t and \v; other characters below U+0020 and DEL as \x and
// two lower-case hexadecimal digits; characters that are not printable
// (printable: letters, marks, numbers, punctuation, symbols and the ASCII
// blank) as \u and four lower-case digits, above U+FFFF as the \u pair of
// their surrogates; a byte that is not valid UTF-8 as \ufffd (what reading
// the server's JSON made of it); every other character unchanged.
std::string scriptStringLiteral(std::string_view text);

// The text for a "// " comment line: CR, LF, U+2028 and U+2029 become
// blanks, so the text never ends the line; a byte that is not valid UTF-8
// becomes U+FFFD.
std::string scriptCommentText(std::string_view text);

}  // namespace tv::checkout
