// Tests of the hint a script's compile error gets: the construct of a later
// edition of the language found on the error's line or the line before it,
// and no hint where the words stand in quoted texts or comments, where the
// message names no line, or where the line is past the script's end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/syntax_hint.h"

namespace tv::runtime {
namespace {

TEST(SyntaxHintTest, NamesTheConstructNearTheErrorLine) {
  struct Case {
    const char* source;
    const char* message;
    std::string hint;  // empty: none
  };
  const std::vector<Case> cases = {
      {"var a = 1;\nvar f = (x) => x;\n", "SyntaxError: parse error (line 2)",
       "; scripts are ECMAScript 5.1, which has no arrow functions (=>): write function (x) { return ...; }"},
      {"let [a, b] = pair;\n", "SyntaxError: unterminated statement (line 1)",
       "; scripts are ECMAScript 5.1, which has no let declarations: declare variables with var"},
      {"var s = f(`a`,\n  1 2);\n", "SyntaxError: parse error (line 2)",
       "; scripts are ECMAScript 5.1, which has no template literals (`...`): join texts with +, as 'a' + value + "
       "'b' (line 1)"},
      {"var o = g(...list);\n", "SyntaxError: parse error (line 1)",
       "; scripts are ECMAScript 5.1, which has no spread and rest (...): pass a list with apply, or copy its items "
       "one by one"},
      {"function share(part, whole = 100) {\n", "SyntaxError: parse error (line 1)",
       "; scripts are ECMAScript 5.1, which has no default parameters (function (a, b = 1)): give the default in "
       "the body, if (b === undefined) b = 1;"},
      {"var pick = function (a, {city}) {\n", "SyntaxError: parse error (line 1)",
       "; scripts are ECMAScript 5.1, which has no destructuring of parameters (function ({a, b})): take one "
       "parameter and read its members, var a = options.a;"},
      {"var x = 1;\nvar {city, total} = row;\n", "SyntaxError: invalid var declaration (line 2)",
       "; scripts are ECMAScript 5.1, which has no destructuring (var {a, b} = value): take each member on its "
       "own, var a = value.a;"},
      {"const [first] = rows;\n", "SyntaxError: parse error (line 1)",
       "; scripts are ECMAScript 5.1, which has no destructuring (var {a, b} = value): take each member on its "
       "own, var a = value.a;"},
      // Comparisons in a body on the line, and a call named function, are
      // neither.
      {"function ok(a, b) { return a == b || a <= b || a >= b || a != b; }\nvar = 1;\n",
       "SyntaxError: parse error (line 2)", ""},
      {"var functional = f(a = 1);\nvar = 1;\n", "SyntaxError: parse error (line 2)", ""},
      // Words in quoted texts, comments or names are no constructs.
      {"var t = \"a => b\"; var u = 'let x'; // class C\nvar = 1;\n", "SyntaxError: parse error (line 2)", ""},
      {"var letter = 1, classy = 2;\nvar = 1;\n", "SyntaxError: parse error (line 2)", ""},
      {"var a = x.class + 1;\n", "SyntaxError: parse error (line 1)", ""},
      // No line, or a line past the end: no hint.
      {"var f = () => 1;\n", "SyntaxError: parse error", ""},
      {"var f = () => 1;\n", "SyntaxError: parse error (line 9)", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(es51SyntaxHint(c.source, c.message), c.hint) << c.source;
  }
}

}  // namespace
}  // namespace tv::runtime
