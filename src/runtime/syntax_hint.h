// What a script's compile error says about the language: project scripts
// are ECMAScript 5.1, and the constructs of later editions that people
// write most (arrow functions, let, classes, template literals, for...of,
// spread, destructuring, default parameters) only give the engine's "parse
// error". The hint names the
// construct found on the error's line (or the line before it).
#pragma once

#include <string>
#include <string_view>

namespace tv::runtime {

// The hint for a compile error `message` of the script `source`: "; scripts
// are ECMAScript 5.1, which has no ..." naming the construct and what to
// write instead, or empty when the message names no line or neither line
// holds such a construct outside quoted texts and comments.
std::string es51SyntaxHint(std::string_view source, std::string_view message);

}  // namespace tv::runtime
