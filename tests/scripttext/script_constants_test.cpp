// The constant count of a script against the interpreter itself: a script
// compiles exactly when no function of it holds more than the most
// constants one may hold, and the count is never below the interpreter's.
#include "scripttext/script_constants.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "runtime/vm.h"
#include "support/script_compile.h"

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

// Scripts of one list: first `window` (the constants that fill the first
// 256 with "a", numbered texts after them), then `repeated` as many times
// as takes the interpreter one past its limit when it gives each a constant
// of its own; so the script compiles exactly when the interpreter shares
// the repeated constant with one among the first 256.
std::string pastTheWindow(const std::vector<std::string>& window, const std::string& repeated) {
  std::string s = "var a = [";
  for (const std::string& w : window) s += w + ",";
  for (size_t i = window.size() + 1; i < 256; ++i) s += "\"w" + std::to_string(i) + "\",";
  for (size_t i = 256; i <= kMaxFunctionConstants; ++i) s += repeated + ",";
  return s + "0];";
}

// The count against the interpreter: for each case whether the
// interpreter compiles it, and what the count says (above the limit where
// the interpreter refuses, never below; above it too where it counts apart
// what the interpreter shares, which costs a split form, never a failed
// build).
TEST(ScriptConstantPeak, IsNeverBelowTheInterpretersCount) {
  struct Case {
    const char* what;
    std::string script;
    bool compiles;
    bool countedWithin;
  };
  const Case cases[] = {
      {"a decimal and its negation are two", pastTheWindow({"1.5"}, "-1.5"), false, false},
      {"a negation and the decimal are two", pastTheWindow({"-1.5"}, "1.5"), false, false},
      {"a signed decimal shares with itself", pastTheWindow({"-1.5"}, "-1.5"), true, true},
      {"a sign after blanks is a sign", pastTheWindow({"1.5"}, "- 1.5"), false, false},
      {"a subtraction leaves the number unsigned", pastTheWindow({"x - 1.5"}, "-1.5"), false, false},
      {"a subtracted number shares with the unsigned", pastTheWindow({"x - 1.5"}, "1.5"), true, true},
      {"-0 is not 0", pastTheWindow({"0.5"}, "-0"), false, false},
      {"-0 shares with itself", pastTheWindow({"-0"}, "-0"), true, true},
      {"a signed whole number takes none", pastTheWindow({}, "-7"), true, true},
      {"1.50 shares with 1.5", pastTheWindow({"1.5"}, "1.50"), true, false},
      {"an exponent shares with its decimal", pastTheWindow({"0.25"}, "2.5e-1"), true, false},
      {"a whole number with an exponent takes none", pastTheWindow({}, "1e3"), true, false},
      {"infinities of two signs are two", pastTheWindow({"1e400"}, "-1e400"), false, false},
      {"an escape shares with its character", pastTheWindow({"\"b\""}, "\"\\x62\""), true, false},
      {"a Unicode escape shares with its character", pastTheWindow({"\"\xc3\xa9\""}, "\"\\u00e9\""), true, false},
      {"a string and a number of one text are two", pastTheWindow({"\"1.5\""}, "1.5"), false, false},
      {"a property name shares with the string", pastTheWindow({"\"k\"", "o"}, "o.k"), true, true},
      {"a key shares with the string", pastTheWindow({"\"k\""}, "{k: 0}"), true, true},
      {"a string shares with the key", pastTheWindow({"{k: 0}"}, "\"k\""), true, true},
      {"a string shares with a global name", pastTheWindow({"k"}, "\"k\""), true, true},
  };
  for (const Case& c : cases) {
    const size_t peak = scriptConstantPeak(c.script);
    const std::optional<std::string> error = testsupport::compileError(c.script);
    EXPECT_EQ(!error, c.compiles) << c.what << ": " << error.value_or("compiled");
    if (error) {
      EXPECT_EQ(*error, "RangeError: const limit (line 1)") << c.what;
    }
    EXPECT_EQ(peak <= kMaxFunctionConstants, c.countedWithin) << c.what << ": " << peak;
  }
}

// Where the compiler gives constants in another order than the text's, or
// none to a name: the count stays at or above the interpreter's.
TEST(ScriptConstantPeak, NamesTheCompilerPlacesApartDoNotShare) {
  auto repeated = [](const std::string& item) {
    std::string s;
    for (size_t i = 0; i <= kMaxFunctionConstants; ++i) s += item + ",";
    return s;
  };
  auto texts = [](size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += "\"w" + std::to_string(i) + "\",";
    return s;
  };
  struct Case {
    const char* what;
    std::string script;
  };
  const Case cases[] = {
      // The declared names take the first constants, before the texts that
      // stand ahead of them: "r" comes after the first 256.
      {"names declared at the end", "var a = [" + texts(250) + repeated("\"r\"") + "0];\n"
                                    "var v1, v2, v3; var v4; var v5; var v6; var v7; var v8; var v9;"},
      // A variable of a function is no constant: the text of its name is
      // first given one after the first 256.
      {"a variable of a function", "(function () { var r = 1; r; return [" + texts(300) + repeated("\"r\"") +
                                       "0]; }());"},
      {"a parameter of a function", "(function (r) { r; return [" + texts(300) + repeated("\"r\"") + "0]; }());"},
  };
  for (const Case& c : cases) {
    const std::optional<std::string> error = testsupport::compileError(c.script);
    ASSERT_TRUE(error) << c.what;
    EXPECT_EQ(*error, "RangeError: const limit (line 1)") << c.what;
    EXPECT_GT(scriptConstantPeak(c.script), kMaxFunctionConstants) << c.what;
  }
}

// The count of a script written piece by piece is the count of the whole,
// wherever the pieces end: inside a string and its escapes, a comment or
// where one may begin, a number and its exponent, a name before the colon
// that makes it a key, a declaration the count looks ahead for; and past
// the text the count lets go of as it goes.
TEST(ScriptConstantPeak, AScriptWrittenPieceByPieceCountsAsTheWhole) {
  std::string sharedLate = "var a = [";
  for (size_t i = 0; i < 300; ++i) sharedLate += text(i) + ",";
  for (size_t i = 0; i < 70000; ++i) sharedLate += "\"late\", -1.5e+3, 'it\\'s', /* \"c\" */ {k" +
                                                   std::to_string(i % 400) + ": 1.25},\n";
  sharedLate += "0];\nvar v1, v2; function f() { return x; }";
  const std::vector<std::string> small = {
      "// a b c { function\n/* d e } */ f(\"g { h\", 'i\\' j');",
      "var x = -0; var y = 1e400; var z = 0x1F; var w = .5 - -.5e-7;",
      "a.b({c: \"d\", e: [1.5, -1.5, \"\\u0041\", \"A\"]}) / 2 // end",
      "var q = [\"w\", w]; function w() { var r = {w: 1}; return r.w; } /* open",
      "(function (p) { return {k: p, 'k': \"k\"}; }({}));\n// last line without its end",
  };
  auto pieces = [](const std::string& script, const std::vector<size_t>& cuts) -> PieceWriter {
    return [&script, cuts](const PieceSink& sink) {
      size_t at = 0;
      for (size_t cut : cuts) {
        sink(std::string_view(script).substr(at, cut - at));
        at = cut;
      }
      sink(std::string_view(script).substr(at));
      return Error();
    };
  };
  for (const std::string& script : small) {
    const size_t whole = scriptConstantPeak(script);
    for (size_t cut = 0; cut <= script.size(); ++cut) {
      Result<size_t> n = scriptConstantPeak(pieces(script, {cut}));
      ASSERT_TRUE(n);
      EXPECT_EQ(*n, whole) << script << " cut at " << cut;
    }
    std::vector<size_t> bytes;
    for (size_t i = 1; i < script.size(); ++i) bytes.push_back(i);
    EXPECT_EQ(*scriptConstantPeak(pieces(script, bytes)), whole) << script << " byte by byte";
  }
  const size_t whole = scriptConstantPeak(sharedLate);
  EXPECT_GT(whole, kMaxFunctionConstants);
  for (size_t size : {size_t(1) << 10, size_t(3) << 20, size_t(1234567)}) {
    std::vector<size_t> cuts;
    for (size_t at = size; at < sharedLate.size(); at += size) cuts.push_back(at);
    EXPECT_EQ(*scriptConstantPeak(pieces(sharedLate, cuts)), whole) << "pieces of " << size;
  }
  // Texts, numbers and names longer than the count holds, even across
  // pieces, count as the short ones that stand in for them: the same long
  // text twice is one constant.
  const std::string long1 = "\"" + std::string(1500000, 'x') + "\\\"" + std::string(100, 'y') + "\"";
  const std::string long2 = "'" + std::string(1500000, 'x') + "\\'" + std::string(101, 'y') + "'";
  const std::string longNumber = "1" + std::string(1200000, '0') + ".5e+7";
  const std::string longName = "n" + std::string(1300000, '_');
  auto withTexts = [](const std::string& a, const std::string& b, const std::string& number, const std::string& name) {
    return "var v = [" + a + ", " + a + ", " + b + ", -" + number + ", " + number + ", " + name + ", {" + name +
           ": " + a + "}]; " + name + "(" + b + ");";
  };
  const std::string longs = withTexts(long1, long2, longNumber, longName);
  const size_t standIns = scriptConstantPeak(withTexts("\"a\"", "'b'", "1.5", "n"));
  EXPECT_EQ(scriptConstantPeak(longs), standIns);
  for (size_t size : {size_t(65537), size_t(1) << 20, size_t(3) << 20}) {
    std::vector<size_t> cuts;
    for (size_t at = size; at < longs.size(); at += size) cuts.push_back(at);
    EXPECT_EQ(*scriptConstantPeak(pieces(longs, cuts)), standIns) << "pieces of " << size;
  }
  // The writer's failure is the count's.
  Result<size_t> failed = scriptConstantPeak([](const PieceSink& sink) {
    sink("var a = ");
    return Error::New("disk gone");
  });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "disk gone");
}

}  // namespace
}  // namespace tv::scripttext
