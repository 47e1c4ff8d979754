// Scripts compiled ahead: a script loaded from a ScriptCompiler's bytecode
// behaves as the same script compiled in place, and a run whose scripts
// workers compile gives the run without workers, results and errors alike.
#include "runtime/precompile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "runtime/project_fixture.h"
#include "support/scoped_env.h"
#include "runtime/runner.h"
#include "runtime/vm.h"
#include "base/json/json.h"

namespace tv::runtime {
namespace {

using testing::TempProject;

// The script's error, or its completion value as compact JSON.
std::string outcome(VM& vm, const std::string& script, const std::string& name, const std::string& code) {
  // Error converts to true when it holds a failure, so a thrown exception or a syntax error ends
  // here and no completion value is read after it.
  if (Error e = vm.evalScript(script, name, code)) return "error: " + e.message();
  // Text in angle brackets cannot be mistaken for JSON, so a script without a value stays distinct
  // from one whose value is null or an empty string.
  if (!vm.hasCompletionValue()) return "<none>";
  Result<json::Value> v = vm.exportCompletionValue();
  // A failed export becomes part of the text, so two VMs agree only if both fail to export with
  // the same message.
  return v.ok() ? json::writeCompact(*v) : "<unexportable: " + v.error().message() + ">";
}

// No expected values are written down: the VM that compiles in place is the reference, and each
// case needs only the same text from both VMs.
TEST(ScriptCompilerTest, LoadedScriptsBehaveAsCompiledOnes) {
  // Each case runs after the ones before it in the same VM (globals carry over).
  const char* const cases[] = {
      "var top = this; var declared = 1; implicit = 2; [typeof top, top.declared, top.implicit, this === top]",
      "[declared + implicit, typeof notDeclared, delete top.implicit, typeof implicit]",
      "eval('var fromEval = 5'); [fromEval, top.fromEval, (0, eval)('this') === top]",
      "try { null.x; } catch (e) { [e.name, e.lineNumber, e.fileName, e.stack, e.message]; }",
      "var lines = [];\ntry {\n  undefinedCall();\n} catch (e) {\n  lines.push(e.lineNumber, String(e));\n}\nlines",
      "'use strict';\ntry { strictUndeclared = 1; } catch (e) { [String(e), e.lineNumber, typeof this] }",
      "[1 / -0, 0.1 + 0.2, 2147483648 * 3, 9007199254740993, -0 === 0, 1e21 + '', (7).toFixed(2)]",
      "[/a(b)c/g.exec('xabcabc'), 'x'.replace(/x/, '$&$&'), /\\u00e9/.test('\\u00e9')]",
      "var o = {get a() { return 1; }, set a(v) {}, b: 2}; [o.a, Object.getOwnPropertyNames(o), "
      "Object.getOwnPropertyDescriptor(o, 'a').get.name]",
      "var s = '销售😀'; [s.length, s.charCodeAt(2), s + '\\uD83D\\uDE00']",
      "outer: for (var i = 0; i < 3; i++) { for (var j = 0; j < 3; j++) { if (j == 1) continue outer; if (i == 2) break outer; } } [i, j]",
      "with ({w: 'in with'}) { w; }",
      "switch (3) { case 1: 'one'; break; case 3: 'three'; default: 'fell'; }",
      "x = 1;\ny = 2;\nthrow new Error('thrown on line 3');",
      "\n\nthrow {toString: null, valueOf: null};",
  };
  // Both VMs must run the same scripts in the same order, because later cases read globals of
  // earlier ones. The first case leaves declared = 1 and implicit = 2, so the second yields
  // [3,"undefined",true,"undefined"] only in a VM that also ran the first.
  VM compiled, loaded;
  ScriptCompiler compiler;
  for (const char* c : cases) {
    std::optional<std::string> code = compiler.compile(c, "card_x.js");
    // Fatal on purpose, since the code is dereferenced right below; a case added here must be one
    // the compiler accepts, so it cannot contain a function.
    ASSERT_TRUE(code.has_value()) << c;
    ASSERT_FALSE(code->empty());
    // The file name is the same in compile and in both evaluations, because some cases return
    // e.fileName and e.stack, which would differ otherwise.
    EXPECT_EQ(outcome(loaded, c, "card_x.js", *code), outcome(compiled, c, "card_x.js", "")) << c;
  }
}

// An empty optional is not an error here: it means the script has to be compiled from its source
// by the VM that runs it.
TEST(ScriptCompilerTest, LeavesFunctionsAndErrorsToTheVM) {
  ScriptCompiler compiler;
  // A loaded anonymous function would carry an own name property.
  EXPECT_FALSE(compiler.compile("var f = function () {};", "a.js").has_value());
  EXPECT_FALSE(compiler.compile("function named() {}", "a.js").has_value());
  // The word inside a string literal is enough to be turned down. Such a refusal costs only the
  // head start, as the script still runs from source.
  EXPECT_FALSE(compiler.compile("var s = 'the word function in text';", "a.js").has_value());
  // Not compiled: the VM compiles it again and reports its own syntax error.
  EXPECT_FALSE(compiler.compile("var x = ;", "a.js").has_value());
  // Arrow functions are refused as well, though the keyword does not appear in them.
  EXPECT_FALSE(compiler.compile("var f = () => 1;", "a.js").has_value());
  // An escaped keyword is an identifier here, so no function hides behind it.
  EXPECT_TRUE(compiler.compile("var \\u0066unction = 1;", "a.js").has_value());
}

// 40 card scripts, each registering one card, with some replaced.
std::vector<std::string> project(const TempProject& p, const std::map<int, std::string>& replaced,
                                 const std::vector<int>& missing = {}) {
  std::vector<std::string> paths;
  for (int i = 0; i < 40; ++i) {
    char name[32], id[32];
    std::snprintf(name, sizeof name, "card_%02d.js", i);
    // Pads the number to 23 digits after the c, so i = 7 gives c, 22 zeros and 7; each default
    // card gets its own id.
    std::snprintf(id, sizeof id, "c%023d", i);
    std::string path = p.path(name);
    // The path is added before the missing check, so an absent script keeps its place in the run
    // order and the run meets it there.
    paths.push_back(path);
    if (std::find(missing.begin(), missing.end(), i) != missing.end()) continue;
    auto it = replaced.find(i);
    p.write(name, it != replaced.end() ? it->second
                                       : "registerCard({chartType: 'PIE', name: 'card " + std::to_string(i) +
                                             "', cardId: '" + id + "'});\n");
  }
  return paths;
}

struct RunOutcome {
  std::string text;  // the error, or the results as JSON
  size_t precompiled = 0;
};

RunOutcome runWith(const std::vector<std::string>& paths, size_t workers,
                   std::optional<std::chrono::seconds> limit = std::nullopt) {
  // RunScripts reports through this pointer, so the object has to outlive the call; the count is
  // read only afterwards, for failed runs too.
  RunSplit split;
  RunOptions options;
  options.compileWorkers = workers;
  options.split = &split;
  // The deadline is taken anew in each call, so a second run does not pay for the time the first
  // one used.
  if (limit) options.timeLimit = ScriptTimeLimit{*limit, std::chrono::steady_clock::now() + *limit};
  auto r = RunScripts(paths, options);
  RunOutcome out;
  out.text = r.ok() ? json::writeCompact((*r)->toJSON()) : "error: " + r.error().message();
  out.precompiled = split.scriptsPrecompiled;
  return out;
}

TEST(PrecompiledRunTest, WorkersChangeNothingButWhoCompiles) {
  const std::string card7 = "registerCard({chartType: 'PIE', name: 'seven', cardId: 'c00000000000000000000007'});\n";
  struct Case {
    const char* what;
    std::map<int, std::string> replaced;
    std::vector<int> missing;
    const char* wantPrefix;  // of the run without workers
  };
  // An expected "{" means the run succeeded and gave a JSON object. Scripts containing a function
  // are left to the VM, so the helper cases mix scripts compiled in place with loaded ones that
  // call into them.
  const Case cases[] = {
      {"plain", {}, {}, "{"},
      {"syntax error in the 20th script", {{19, "var a = 1;\nvar b = ;\n"}}, {},
       "error: execute script card_19.js: SyntaxError: empty expression not allowed (line 2)"},
      {"runtime throw with its line", {{24, "var a = 1;\n\nnull.x;\n"}}, {},
       "error: execute script card_24.js: TypeError: cannot read property 'x' of null (line 3)"},
      {"throw through a helper defined earlier",
       {{3, "\nfunction helper(v) {\n  if (v > 1) throw new Error('too big: ' + v);\n}\n"},
        {30, "var k = 2;\nhelper(1);\nhelper(k);\n"}},
       {},
       "error: execute script card_30.js: Error: too big: 2 (line 3)"},
      {"top-level function declaration used later",
       {{2, "function cardName(i) { return 'made by helper ' + i; }\n"},
        {33, "registerCard({chartType: 'PIE', name: cardName(33), cardId: 'c00000000000000000000033'});\n"}},
       {},
       "{"},
      {"this at top level and globals across scripts",
       {{1, "var theGlobal = this; theGlobal.viaThis = 'v'; implicitGlobal = 'i';\n"},
        {36, "registerCard({chartType: 'PIE', name: [this === theGlobal, viaThis, this.implicitGlobal, "
             "typeof theGlobal.registerCard].join(), cardId: 'c00000000000000000000036'});\n"}},
       {},
       "{"},
      {"errors keep their line, file and stack",
       {{9, "var caught;\ntry {\n  null.x;\n} catch (e) {\n  caught = [e.lineNumber, e.fileName, e.stack].join('|');\n}\n"},
        {10, "registerCard({chartType: 'PIE', name: caught, cardId: 'c00000000000000000000010'});\n"}},
       {},
       "{"},
      {"completion value of the last script",
       {{39, "var c = {chartType: 'PIE', name: 'fallback', cardId: 'c00000000000000000000039'};\nc;\n"}},
       {},
       "{"},
      {"a missing script fails after the scripts before it", {{5, card7}}, {30}, "error: read script "},
      {"a failure before a missing script wins", {{12, "throw new Error('first');\n"}}, {30},
       "error: execute script card_12.js: Error: first (line 1)"},
  };
  for (const Case& c : cases) {
    // Both runs of a case share one directory, since its random name can appear in error messages
    // such as the one for a missing script.
    TempProject p;
    std::vector<std::string> paths = project(p, c.replaced, c.missing);
    RunOutcome direct = runWith(paths, 0);
    EXPECT_EQ(direct.precompiled, 0u) << c.what;
    // rfind with position 0 matches only at the start of the text. A prefix is enough where the
    // rest holds the temporary path.
    EXPECT_EQ(direct.text.rfind(c.wantPrefix, 0), 0u) << c.what << ": " << direct.text;
    // Workers that start late leave the run to compile for itself: until
    // they get some scripts in first, try again.
    RunOutcome ahead;
    for (int attempt = 0; attempt < 20 && ahead.precompiled == 0; ++attempt) {
      ahead = runWith(paths, 4);
      // Checked on each attempt, so runs in which the workers supplied nothing must match too.
      EXPECT_EQ(ahead.text, direct.text) << c.what;
    }
    // Without this, a case could pass after 20 attempts without a single precompiled script having
    // been involved.
    EXPECT_GT(ahead.precompiled, 0u) << c.what;
  }
}

TEST(PrecompiledRunTest, TheTimeLimitStopsALoadedScript) {
  TempProject p;
  std::vector<std::string> paths = project(p, {{29, "var n = 0;\nwhile (true) { n++; }\n"}});
  // Set before both runs so that they work under the same clock setting; it names the script that
  // loops forever.
  testsupport::ScopedEnv clock("TARNVUE_TEST_CLOCK_FROM", "script card_29.js");
  RunOutcome direct = runWith(paths, 0, std::chrono::seconds(1));
  RunOutcome ahead = runWith(paths, 4, std::chrono::seconds(1));
  EXPECT_EQ(direct.text,
            "error: script card_29.js ran past the time limit of 1 second for the scripts of a run (set "
            "TARNVUE_SCRIPT_TIMEOUT_SECONDS to change it)");
  EXPECT_EQ(ahead.text, direct.text);
}

TEST(PrecompiledRunTest, FewScriptsAreCompiledInPlace) {
  TempProject p;
  std::vector<std::string> paths = project(p, {});
  // One below the minimum tests the boundary itself. Only the list shrinks, the 40 files stay on
  // disk; the minimum must not exceed 41, or resize would append empty paths.
  paths.resize(kMinPrecompiledScripts - 1);
  RunOutcome out = runWith(paths, 4);
  // No retry is needed here, unlike above: the count must be zero however quickly workers could
  // start.
  EXPECT_EQ(out.precompiled, 0u);
  EXPECT_EQ(out.text, runWith(paths, 0).text);
}

}  // namespace
}  // namespace tv::runtime
