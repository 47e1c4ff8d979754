// The constant count of a script against the interpreter itself: a script
// compiles exactly when no function of it holds more than the most
// constants one may hold.
#include "scripttext/script_constants.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/vm.h"

namespace tv::scripttext {
namespace {

// "var a = [<n> items];" with items made by `item(i)`.
template <class F>
std::string listScript(size_t n, F item) {
  std::string s = "var a = [";
  for (size_t i = 0; i < n; ++i) s += (i > 0 ? "," : "") + item(i);
  return s + "];";
}

std::string text(size_t i) { return "\"t" + std::to_string(i) + "\""; }

// "var o = {k0: "v0", ...};" of n members.
std::string objectScript(size_t n) {
  std::string s = "var o = {";
  for (size_t i = 0; i < n; ++i) s += (i > 0 ? ", k" : "k") + std::to_string(i) + ": \"v" + std::to_string(i) + "\"";
  return s + "};";
}

TEST(ScriptConstantPeak, AgreesWithTheInterpreterAtTheLimit) {
  struct Case {
    const char* what;
    std::string script;
    size_t want;
  };
  const size_t max = kMaxFunctionConstants;
  std::string functions = "var a = (function () { return " + listScript(40000, text).substr(8) + " }());";
  functions += "var b = (function () { return " + listScript(40000, text).substr(8) + " }());";
  std::string sharedLate = "var a = [";
  for (size_t i = 0; i < 300; ++i) sharedLate += text(i) + ",";
  for (size_t i = 0; i < max; ++i) sharedLate += "\"late\",";
  sharedLate += "0];";
  const Case cases[] = {
      // "a" and the texts.
      {"texts at the limit", listScript(max - 1, text), max},
      {"texts past the limit", listScript(max, text), max + 1},
      {"keys and texts", objectScript(max / 2 - 1), max - 1},
      {"keys and texts past the limit", objectScript(max / 2), max + 1},
      {"numbers past the limit", listScript(max, [](size_t i) { return std::to_string(i) + ".5"; }), max + 1},
      {"small whole numbers take none", listScript(max, [](size_t i) { return std::to_string(i); }), 1},
      {"a text repeated among the first 256 is one", listScript(max + 10, [](size_t) { return std::string("\"x\""); }), 2},
      {"a text first met after 256 counts each time", sharedLate, 301 + max},
      {"each function counts its own", functions, 40000},
  };
  for (const Case& c : cases) {
    const std::string& script = c.script;
    const size_t peak = scriptConstantPeak(script);
    EXPECT_EQ(peak, c.want) << c.what;
    runtime::VM vm;
    Error e = vm.evalScript(script, "s.js");
    EXPECT_EQ(static_cast<bool>(e), peak > max) << c.what << ": " << (e ? e.message() : "compiled");
    if (e) {
      EXPECT_NE(e.message().find("const limit"), std::string::npos) << e.message();
    }
  }
}

TEST(ScriptConstantPeak, CommentsAndStringsHideWhatTheyHold) {
  EXPECT_EQ(scriptConstantPeak("// a b c { function\n/* d e } */ f(\"g { h\", 'i\\' j');"), 3u);
  EXPECT_EQ(scriptConstantPeak("var x = -0; var y = 1e400; var z = 0x1F;"), 6u);
}

}  // namespace
}  // namespace tv::scripttext
