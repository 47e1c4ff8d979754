// Tests of the text of written scripts: the escaper, literals and comment
// lines read back by the interpreter as the server's text, the JSON
// writers, and a value split over functions reading back the same.
#include "scripttext/script_text.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "base/json/json.h"
#include "runtime/runner.h"
#include "runtime/vm.h"
#include "scripttext/script_constants.h"
#include "support/script_compile.h"
#include "support/temp_dir.h"

namespace tv::scripttext {
namespace {

TEST(EscapeJS, EscapesWhatCouldEndALiteralOrALine) {
  struct Case {
    std::string in, want;
  };
  for (const Case& c : std::vector<Case>{
           {"plain name_1", "plain name_1"},
           {"销售额 😀 ü €", "销售额 😀 ü €"},  // ordinary names keep their bytes
           {"a\\b\"c'd", "a\\\\b\\\"c'd"},
           {"l\nc\rt\tb\bf\f", "l\\nc\\rt\\tb\\bf\\f"},
           {std::string("nul\0x", 5) + "\x01\x1f\v", "nul\\x00x\\x01\\x1f\\v"},
           {"del\x7f nel\xC2\x85 c1\xC2\x9F nbsp\xC2\xA0", "del\\x7f nel\\u0085 c1\\u009f nbsp\\u00a0"},
           // Invisible format characters show as escapes; above U+FFFF as surrogates.
           {"zw\xE2\x80\x8B bom\xEF\xBB\xBF tag\xF3\xA0\x80\x81", "zw\\u200b bom\\ufeff tag\\udb40\\udc01"},
           {"ls\xE2\x80\xA8ps\xE2\x80\xA9", "ls\\u2028ps\\u2029"},
           {"bad\xFF\xC3", "bad\\ufffd\\ufffd"},
       }) {
    EXPECT_EQ(escapeJS(c.in), c.want) << c.in;
  }
}

// What the script interpreter makes of a literal.
std::string evaluated(const std::string& literal) {
  testsupport::TempDir dir;
  const std::string script = dir.file("page.js");
  std::ofstream(script, std::ios::binary) << "registerPage(createPage(" << literal
                                          << ").setId('p00000000000000000000001').build());\n";
  auto r = runtime::RunScripts({script});
  if (!r.ok()) return "<run failed: " + r.error().message() + ">";
  if ((*r)->Pages.empty()) return "<no page>";
  return (*r)->Pages[0]->Name;
}

TEST(ScriptStringLiteral, ReadsBackAsTheServerText) {
  struct Case {
    std::string text, literal;
  };
  const std::vector<Case> cases = {
      {"Sales 销售 ☃", "\"Sales 销售 ☃\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"\a\b\f\n\r\t\v", "\"\\x07\\b\\f\\n\\r\\t\\v\""},
      {std::string("\x00\x1f\x7f", 3), "\"\\x00\\x1f\\x7f\""},
      {"x\xe2\x80\xa8y\xe2\x80\xa9", "\"x\\u2028y\\u2029\""},
      {"\xc2\xa0\xe2\x80\x8b", "\"\\u00a0\\u200b\""},          // no-break space, zero-width space
      {"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},              // a printable character above U+FFFF
      {"\xf3\xa0\x80\x81", "\"\\udb40\\udc01\""},                // U+E0001, a format character
      {"a\xff" "b", "\"a\\ufffdb\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.literal);
    EXPECT_EQ(scriptStringLiteral(c.text), c.literal);
    std::string want = c.text == "a\xff" "b" ? "a\xef\xbf\xbd" "b" : c.text;
    EXPECT_EQ(evaluated(c.literal), want);
  }
}

TEST(ScriptCommentText, StaysOnOneLine) {
  EXPECT_EQ(scriptCommentText("a\nb\rc\xe2\x80\xa8" "d\xe2\x80\xa9" "e"), "a b c d e");
  EXPECT_EQ(scriptCommentText("x\xff"), "x\xef\xbf\xbd");
}

TEST(ScriptJSON, KeepsTheWritersTextAndEscapesTheRestOfTheControls) {
  json::Object o;
  o.set("name", json::Value(std::string("a\"b\n\r\xE2\x80\xA8 \x7f\xC2\x85 <x> 名")));
  std::string text = json::writeIndented(json::Value(o));
  EXPECT_EQ(scriptJSON(text), "{\n  \"name\": \"a\\\"b\\n\\r\\u2028 \\u007f\\u0085 \\u003cx\\u003e 名\"\n}");
}

// A value too large for one function's constants, split: every function
// compiles and the expression reads back as the same value, large lists and
// objects at any depth included.
TEST(SplitScriptValue, ReadsBackAsTheSameValue) {
  json::Array texts;
  json::Object members;
  for (int i = 0; i < 66000; ++i) texts.push_back(json::Value("t" + std::to_string(i)));
  for (int i = 0; i < 34000; ++i) members.set("k" + std::to_string(i), json::Value(std::to_string(i) + ".5"));
  json::Array nested{json::Value(1), json::Value(texts), json::Value("after")};
  json::Object top = json::Object::record();
  top.set("id", json::Value("m1"));
  top.set("members", json::Value(members));
  top.set("nested", json::Value(nested));
  top.set("__proto__", json::Value(json::Array{json::Value(2)}));
  for (const json::Value& v : {json::Value(texts), json::Value(members), json::Value(top)}) {
    std::string expr;
    appendSplitScriptValue(expr, v,
                           [](std::string& out, const json::Value& part) { out += json::writeCompact(part); });
    EXPECT_EQ(testsupport::compileError("(" + json::writeCompact(v) + ")"), "RangeError: const limit (line 1)");
    runtime::VM vm;
    ASSERT_FALSE(vm.evalScript("(" + expr + ")", "v.js"));
    Result<json::Value> back = vm.exportCompletionValue();
    ASSERT_TRUE(back) << back.error().message();
    const std::string got = json::writeCompact(*back);
    // Compared as free-form objects (a record writes its members in order).
    const std::string want = json::writeCompact(*json::parse(json::writeCompact(v)));
    EXPECT_TRUE(got == want) << got.substr(0, 200) << "\n" << want.substr(0, 200);
  }
  // A record keeps its first members in the call's first line (the
  // metrics.js reference checks read the ID from there).
  std::string expr;
  appendSplitScriptValue(expr, json::Value(top), [](std::string& out, const json::Value& part) {
    out += json::writeCompact(part);
  });
  EXPECT_EQ(expr.rfind("{\"id\":\"m1\",\"members\":(function", 0), 0u) << expr.substr(0, 80);
}

// Many values, none too large for a function alone but too many together
// for the one around them: each member list and object is made by
// functions of its own, however small, so that a script of them compiles
// and every value reads back the same; texts, numbers and the first member
// stay in the value's own text.
TEST(ScriptMembersInFunctions, ManySmallValuesCompileTogetherAndReadBackTheSame) {
  std::vector<json::Value> values;
  for (int k = 0; k < 40; ++k) {
    json::Array dims;
    for (int i = 0; i < 1000; ++i) {
      json::Object dim = json::Object::record();
      dim.set("fdId", json::Value("m" + std::to_string(k) + "_d" + std::to_string(i)));
      dim.set("name", json::Value("维度" + std::to_string(k) + "_" + std::to_string(i)));
      dims.push_back(json::Value(std::move(dim)));
    }
    json::Object format = json::Object::record();
    format.set("decimals", json::Value(2));
    json::Object v = json::Object::record();
    v.set("id", json::Value("m" + std::to_string(k)));
    v.set("rank", json::Value(k + 0.5));
    v.set("applicableDims", json::Value(std::move(dims)));
    v.set("format", json::Value(std::move(format)));
    v.set("empty", json::Value(json::Array{}));
    values.push_back(json::Value(std::move(v)));
  }
  auto script = [&](bool inFunctions) {
    std::string out = "var all = [];\n";
    for (const json::Value& v : values) {
      std::string text = "all.push(";
      if (inFunctions) {
        appendScriptMembersInFunctions(text, v, appendScriptJSON);
      } else {
        appendSplitScriptValue(text, v, appendScriptJSON);
      }
      out += text + ");\n";
    }
    return out;
  };
  const std::optional<std::string> tooMany = testsupport::compileError(script(false));
  ASSERT_TRUE(tooMany.has_value());
  EXPECT_EQ(tooMany->rfind("RangeError: const limit", 0), 0u) << *tooMany;
  const std::string split = script(true);
  EXPECT_EQ(testsupport::compileError(split), std::nullopt);
  EXPECT_EQ(split.find("all.push({\"id\":\"m0\",\"rank\":0.5,\"applicableDims\":[].concat((function () { return "
                       "[{\"fdId\":\"m0_d0\","),
            std::string("var all = [];\n").size())
      << split.substr(0, 200);
  runtime::VM vm;
  ASSERT_FALSE(vm.evalScript(split + "all", "v.js"));
  Result<json::Value> back = vm.exportCompletionValue();
  ASSERT_TRUE(back) << back.error().message();
  const std::string want = json::writeCompact(*json::parse(json::writeCompact(json::Value(json::Array(values)))));
  EXPECT_TRUE(json::writeCompact(*back) == want) << json::writeCompact(*back).substr(0, 200);
  // A text or a number is written as it is.
  std::string scalar;
  appendScriptMembersInFunctions(scalar, json::Value("t"), appendScriptJSON);
  EXPECT_EQ(scalar, "\"t\"");
}

// The choice between a script's own form and its split form falls where the
// interpreter's limit does: a list that brings the script to 65,536
// constants is written as it is (and compiles), one that brings it to
// 65,537 (which the interpreter refuses) is split (and compiles).
TEST(CompilableScript, WholeUpToTheInterpretersLimitAndSplitPastIt) {
  for (size_t constants : {size_t(65536), size_t(65537)}) {
    SCOPED_TRACE(constants);
    json::Array texts;
    for (size_t i = 1; i < constants; ++i) texts.push_back(json::Value("t" + std::to_string(i)));  // and "a"
    const json::Value list(std::move(texts));
    auto render = [&](bool split) -> Result<std::string> {
      std::string out = "var a = ";
      appendScriptValue(out, list, split, appendScriptJSON);
      return out + ";\n";
    };
    const std::string whole = *render(false);
    const std::optional<std::string> wholeError = testsupport::compileError(whole);
    Result<std::string> chosen = compilableScript("a.js", render);
    ASSERT_TRUE(chosen) << chosen.error().message();
    EXPECT_EQ(testsupport::compileError(*chosen), std::nullopt);
    if (constants == 65536) {
      EXPECT_EQ(wholeError, std::nullopt);
      EXPECT_TRUE(*chosen == whole);
    } else {
      EXPECT_EQ(wholeError, "RangeError: const limit (line 1)");
      EXPECT_EQ(chosen->rfind("var a = [].concat((function () { return [\"t1\",", 0), 0u) << chosen->substr(0, 80);
    }
  }
}

}  // namespace
}  // namespace tv::scripttext
