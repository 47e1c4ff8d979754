// Tests of RunScripts: script order of evaluation and __scriptDir__, the
// getters read back (also when a script replaces one), the kind checks of
// registered entries and their messages, the completion-value rule, the run
// scope bound into the records, and the failures of the runner.
#include "runtime/runner.h"

#include <gtest/gtest.h>

#include "runtime/project_fixture.h"
#include "base/json/json.h"

namespace tv::runtime {
namespace {

using testing::ScopedCwd;
using testing::TempProject;

// A script replacing getResults with a registry holding the given lists.
std::string resultsScript(const std::string& lists) {
  // The text is an object literal that stands in for the whole registry, so whatever the script
  // registers through the frameworks is not what the runner reads back. Lists that the literal
  // leaves out count as empty, which lets a case name only the kinds it is about.
  return "getResults = function () { return " + lists + "; };\n";
}

Result<std::shared_ptr<RunResults>> runOne(const TempProject& p, const std::string& script) {
  // The fixed name card_x.js is what the expected messages of the tests below carry as their
  // prefix.
  return RunScripts({p.write("card_x.js", script)});
}

TEST(RunScriptsTest, EmptyListEvaluatesFrameworksOnly) {
  auto r = RunScripts({});
  ASSERT_TRUE(r.ok()) << r.error().message();
  // The result holds a shared pointer, so the first star unwraps the result and the second the
  // pointer. The assertion above has to come first, because a failed run has no value to unwrap.
  const RunResults& res = **r;
  EXPECT_TRUE(res.Cards.empty());
  EXPECT_TRUE(res.Pages.empty());
  EXPECT_TRUE(res.Schemas.empty());
  EXPECT_TRUE(res.Parameters.empty());
  EXPECT_EQ(res.ScriptDir, "");
  EXPECT_TRUE(res.ValidationErrors.empty());
}

TEST(RunScriptsTest, ScriptDirIsSetOnlyWhenTheDirectoryChanges) {
  TempProject p;
  // The scripts share one global scope, so the array made here collects an entry from every later
  // script. Replacing getWarnings is the way to get the array out: the runner reads it back as
  // ValidationWarnings.
  p.write("proj/schema.js",
          "var seen = [__scriptDir__]; __scriptDir__ = 'changed by script';\n"
          "getWarnings = function () { return seen; };\n");
  p.write("proj/card_a.js", "seen.push(__scriptDir__);\n");
  p.write("theme-colors.js", "seen.push(__scriptDir__);\n");
  p.write("proj/card_b.js", "seen.push(__scriptDir__);\n");
  // The script paths are relative to the project root, so the directories read "proj" and "." and
  // not the path of a temporary folder.
  ScopedCwd cwd(p.root());
  auto r = RunScripts({"proj/schema.js", "proj/card_a.js", "theme-colors.js", "proj/card_b.js"});
  ASSERT_TRUE(r.ok()) << r.error().message();
  // schema.js sees "proj" and then overwrites the variable. card_a.js lies in the same directory,
  // so the runner leaves the variable alone and the script's own text shows up. theme-colors.js
  // changes the directory to ".", and card_b.js changes it back to "proj". Setting the variable
  // before each script would turn the second entry into "proj".
  EXPECT_EQ((*r)->ValidationWarnings,
            (std::vector<std::string>{"proj", "changed by script", ".", "proj"}));
  EXPECT_EQ((*r)->ScriptDir, "proj");
}

// Each script-side message follows the file name of the script that
// reported it; the runner's own messages, found after the scripts, name
// none.
TEST(RunScriptsTest, MessagesNameTheScriptThatReportedThem) {
  // The four scripts cover a dataset without displayType, a script in a subdirectory with errors
  // and a warning, a silent script, and one with two errors. The silent one matters because
  // messages are assigned by how far the lists have grown after each script, and card_2.js adds
  // nothing.
  TempProject p;
  auto r = RunScripts({p.write("schema.js", "defineDataset('dsq', [{fdId: 'q1', name: 'Quarter', fdType: 'STRING'}]);\n"),
                       p.write("sub/card_1.js", "f('Quater'); f('Region'); getWarnings().push('w1');\n"),
                       p.write("card_2.js", "var quiet = 1;\n"),
                       p.write("card_3.js", "getErrors().push('e3'); getErrors().push('e4');\n")});
  ASSERT_TRUE(r.ok()) << r.error().message();
  // The prefix is the bare file name, without "sub/". 'Quater' is close enough to the column
  // 'Quarter' to earn a suggestion, while 'Region' resembles no column and gets none.
  EXPECT_EQ((*r)->ValidationErrors, (std::vector<std::string>{
                                            "card_1.js: Field 'Quater' not found in dataset 'dsq' — did you mean "
                                            "'Quarter'? (line 1)",
                                            "card_1.js: Field 'Region' not found in dataset 'dsq' (line 1)",
                                            "card_3.js: e3",
                                            "card_3.js: e4"}));
  // The displayType warning is the runner's own, so it comes after the script's 'w1' and has no
  // file name in front, although it speaks of schema.js.
  EXPECT_EQ((*r)->ValidationWarnings,
            (std::vector<std::string>{"card_1.js: w1",
                                      "dataset dsq missing displayType in schema.js; card will default to CSV — "
                                      "rerun `tarnvue init` to fix"}));
  // A script that empties a list leaves the lengths noted after the
  // scripts before it without meaning: no message is named then.
  r = RunScripts({p.write("card_4.js", "getErrors().push('a');\n"),
                  p.write("card_5.js", "getErrors().length = 0; getErrors().push('b');\n")});
  ASSERT_TRUE(r.ok()) << r.error().message();
  // After card_4.js the list holds one error. card_5.js empties it and adds one, so the length is
  // 1 again, and going by lengths alone would blame card_4.js for 'b'. The expected message
  // therefore stands without a prefix.
  EXPECT_EQ((*r)->ValidationErrors, (std::vector<std::string>{"b"}));
}

TEST(RunScriptsTest, ScriptThatReplacesAGetterIsRead) {
  TempProject p;
  auto r = runOne(p, "getWarnings = function () { return ['mine', '😀 emoji']; };\n"
                     "getErrors = function () { return null; };\n");
  ASSERT_TRUE(r.ok()) << r.error().message();
  // Messages that come from a replaced getter carry no script name, in contrast to those pushed
  // onto the frameworks' own lists.
  EXPECT_EQ((*r)->ValidationWarnings, (std::vector<std::string>{"mine", "😀 emoji"}));
  // A getter that returns null is read as an empty list and does not fail the run.
  EXPECT_TRUE((*r)->ValidationErrors.empty());
}

TEST(RunScriptsTest, KindChecksFailTheRunWithTheirMessages) {
  struct Case {
    std::string lists;
    std::string want;
  };
  // The cases also fix how an entry is named. Names stand in quotes with inner quotes escaped,
  // attached cards go by their bare cardId, and a missing type is shown as "". The comparison
  // respects case, so 'Page' and 'CustomChart' are refused.
  const Case cases[] = {
      {"{cards: [{name: 'no type \"q\"'}]}",
       R"(registered card "no type \"q\"" has no chartType; register cards with createCard(...).build())"},
      {"{attachedCards: [{type: 'card', cardId: 'c1'}]}",
       R"(registered attached card c1 has type "card"; use attachCard(...).build())"},
      {"{metricCharts: [{type: 'metric', name: 'm'}]}",
       R"(registered metric chart "m" has type "metric"; use createMetricChart(...).build())"},
      {"{customCharts: [{type: 'CustomChart', name: 'cc'}]}",
       R"(registered custom chart "cc" has type "CustomChart"; use createCustomChart(...).build())"},
      {"{complexReports: [{name: 'r'}]}",
       R"(registered complex report "r" has type ""; use createComplexReportPro(...).build())"},
      {"{duPontCharts: [{type: 'dupont', name: 'd'}]}",
       R"(registered DuPont chart "d" has type "dupont"; use createDuPontChart(...).build())"},
      {"{selectors: [{type: 'card', name: 's'}]}",
       R"(registered selector "s" has type "card"; use createSelector(...).build())"},
      {"{textCards: [{type: 'image', name: 't'}]}",
       R"(registered text card "t" has type "image"; use createTextCard(...).build())"},
      {"{imageCards: [{type: 'text', name: 'i'}]}",
       R"(registered image card "i" has type "text"; use createImageCard(...).build())"},
      {"{pages: [{type: 'Page', name: 'p'}]}",
       R"(registered page "p" has type "Page"; use createPage(...).build())"},
      // The kinds are checked in table order: cards before pages.
      {"{pages: [{type: 'x', name: 'p'}], cards: [{name: 'c'}]}",
       R"(registered card "c" has no chartType; register cards with createCard(...).build())"},
  };
  for (const Case& c : cases) {
    TempProject p;
    auto r = runOne(p, resultsScript(c.lists));
    ASSERT_FALSE(r.ok()) << c.lists;
    // The message is compared in full, which also shows that a kind failure gets no script name
    // and, with no script errors reported, no heading before it.
    EXPECT_EQ(r.error().message(), c.want) << c.lists;
  }
}

// A card left without chart type by a mistyped constant is the builder's
// error alone: the card keeps its place among the layout cards but is not
// read back, and the run gives the errors the scripts reported. A card
// without chart type that no builder refused fails the read-back, after
// the errors the scripts reported.
TEST(RunScriptsTest, ReadBackFailureShowsTheScriptErrors) {
  // Three runs share this project, and each one writes card_x.js anew. The first has a builder
  // error, the second a hand-made card after a script error, the third a bad card with no script
  // error.
  TempProject p;
  auto r = runOne(p, "registerCard(createCard(ChartType.PIE_CHART, 'sales').setId('c00000000000000000000001')"
                     ".build());\nf('nothing');\n");
  ASSERT_TRUE(r.ok()) << r.error().message();
  // The builder's three complaints come before the one from f(), in the order the script caused
  // them. Only the first has a line number and a suggestion, because it is about the constant that
  // was used.
  EXPECT_EQ((*r)->ValidationErrors,
            (std::vector<std::string>{"card_x.js: [sales] Invalid ChartType: ChartType.PIE_CHART does not exist (did you mean ChartType.PIE?) (line 1).",
                                      "card_x.js: [sales] Missing dataset binding (call .bindDataset())",
                                      "card_x.js: [sales] No fields added to any zone. Card will have no data.",
                                      "card_x.js: No dataset defined. Call defineDataset() before using f()."}));
  EXPECT_TRUE((*r)->Cards.empty());
  // The ID stays in the layout list although Cards is empty, so code that walks LayoutCardIDs must
  // not expect to find a card for every entry.
  EXPECT_EQ((*r)->LayoutCardIDs, (std::vector<std::string>{"c00000000000000000000001"}));
  r = runOne(p, "f('nothing');\nregisterCard({chartType: '', name: 'hand-made'});\n");
  ASSERT_FALSE(r.ok());
  // When the read-back fails, the reported errors would be lost with the results, so they are put
  // in front of the failure. Each is indented on its own line below the count, and the heading
  // says "1 error" in the singular.
  EXPECT_EQ(r.error().message(),
            "the scripts reported 1 error:\n"
            "  card_x.js: No dataset defined. Call defineDataset() before using f().\n"
            "then reading what they registered failed: registered card \"hand-made\" has no chartType; register "
            "cards with createCard(...).build()");
  // Without script errors the message stays as it was.
  r = runOne(p, resultsScript("{cards: [{name: 'c'}]}"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "registered card \"c\" has no chartType; register cards with createCard(...).build()");
}

// The registry's lists are read in a fixed order, which decides the error
// when more than one kind is wrong: first the shape of every list, then the
// entries kind by kind.
TEST(RunScriptsTest, RegistryListsAreReadInTheirOrder) {
  struct Case {
    std::string lists;
    std::string want;  // start of the message
  };
  // Where two entries are wrong, the literal names the kind that is read later first. With
  // metricCharts before attachedCards, for example, the attached card must still be the one
  // reported, so the order of keys in the script cannot produce the expected answer. Drill paths
  // have no type to check and fail in decoding instead.
  const Case cases[] = {
      {"{metricCharts: [{type: 'x'}], attachedCards: [{type: 'y'}]}", "registered attached card "},
      {"{complexReports: [{type: 'x'}], metricCharts: [{type: 'y'}]}", "registered metric chart "},
      {"{selectors: [{type: 'x'}], customCharts: [{type: 'y'}]}", "registered custom chart "},
      {"{duPontCharts: [{type: 'x'}], complexReports: [{type: 'y'}]}", "registered complex report "},
      {"{duPontCharts: [{type: 'x'}], drillPaths: [{parentCardIndex: 'q'}]}", "decode registered drill path: "},
      {"{textCards: [{type: 'x'}], duPontCharts: [{type: 'y'}]}", "registered DuPont chart "},
      {"{imageCards: [{type: 'x'}], selectors: [{type: 'y'}]}", "registered selector "},
      {"{imageCards: [{type: 'x'}], textCards: [{type: 'y'}]}", "registered text card "},
      {"{pages: [{type: 'x'}], imageCards: [{type: 'y'}]}", "registered image card "},
      {"{pages: [{type: 'x'}], imageCards: {}}", R"(decode getResults result: decode results: field "imageCards")"},
      {"{pages: {}, layoutCardIds: {}}", R"(decode getResults result: decode results: field "layoutCardIds")"},
      {"{layoutCardIds: [], pages: {}}", R"(decode getResults result: decode results: field "pages")"},
  };
  for (const Case& c : cases) {
    TempProject p;
    auto r = runOne(p, resultsScript(c.lists));
    ASSERT_FALSE(r.ok()) << c.lists;
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test. The ends of the messages are left open because this test is about which list is
    // reported.
    EXPECT_EQ(r.error().message().rfind(c.want, 0), 0u) << c.lists << ": " << r.error().message();
  }
}

// Every registered list reaches its member of RunResults, written under
// the member's name in declared order.
TEST(RunScriptsTest, EveryRegisteredListReachesItsMember) {
  TempProject p;
  // Each list gets the least that its check accepts: a chartType for a card, the right type for
  // most others, and an empty object for a drill path. One entry per list is enough to see whether
  // the list arrives.
  auto r = runOne(p, resultsScript("{cards: [{chartType: 'PIE'}], attachedCards: [{type: 'attachedCard'}],\n"
                                   " metricCharts: [{type: 'metricChart'}], customCharts: [{type: 'customChart'}],\n"
                                   " complexReports: [{type: 'complexReportPro'}], drillPaths: [{}],\n"
                                   " duPontCharts: [{type: 'duPont'}], selectors: [{type: 'selector'}],\n"
                                   " textCards: [{type: 'text'}], imageCards: [{type: 'image'}],\n"
                                   " layoutCardIds: ['x'], pages: [{type: 'page'}]}"));
  ASSERT_TRUE(r.ok()) << r.error().message();
  const json::Value written = (*r)->toJSON();
  // This is the order in which the members are written, which differs from the order in which the
  // lists are read: selectors are written before custom charts but checked after them.
  const std::vector<std::string> lists{"Cards",         "AttachedCards",  "MetricCharts", "Selectors",
                                       "TextCards",     "ImageCards",     "CustomCharts", "ComplexReports",
                                       "DrillPaths",    "DuPontCharts",   "LayoutCardIDs", "Pages"};
  std::vector<std::string> keys;
  for (const auto& [key, value] : written.asObject()) keys.push_back(key);
  std::vector<std::string> want = lists;
  want.insert(want.end(), {"Schemas", "Parameters", "ScriptDir", "ValidationErrors", "ValidationWarnings"});
  // The keys are compared as a sequence, so a renamed, missing, additional or moved member fails
  // here.
  EXPECT_EQ(keys, want);
  for (const std::string& list : lists) EXPECT_EQ(written.get(list)->asArray().size(), 1u) << list;
  // An empty object decodes to defaults, and the two Set flags stay false because the script gave
  // neither value. The layout IDs that the run binds into a drill path do not appear in the
  // written form.
  EXPECT_EQ(json::writeCompact(*written.get("DrillPaths")),
            R"([{"parentCardIndex":0,"cards":[],"position":"","positionSet":false,"drillWithPageFilters":false,)"
            R"("drillWithPageFiltersSet":false}])");
}

TEST(RunScriptsTest, EntryOfTheWrongShapeFailsWithTheDecodeMessage) {
  // This hint ends the message whenever a registered entry cannot be decoded. Failures in reading
  // a getter's result as a whole come without it, as the cases of GetterFailures show.
  const std::string tail =
      " (the JS registry emitted an incompatible shape — register resources via the create*/attach* builders)";
  struct Case {
    std::string lists;
    std::string want;
  };
  // A message is built from the outside in: the kind of entry, the record type, the field, then
  // the same again for nested records. In the case with two zones, "metric" decodes and "row"
  // holds alias 5, so the message runs through field "zones" and zone "row" down to field "alias".
  // The position of the entry in its list is not given.
  const Case cases[] = {
      {"{selectors: [{type: 'selector', name: 's', cardId: 12}]}",
       R"(decode registered selector: decode SelectorResult: field "cardId": expected string, got number)"},
      {"{cards: ['not an object']}", "decode registered card: decode CardResult: expected object, got string"},
      {"{cards: [{chartType: 'PIE', zones: {row: 'x'}}]}",
       R"(decode registered card: decode CardResult: field "zones": zone "row": expected list, got string)"},
      {"{cards: [{chartType: 'PIE', zones: {metric: [{fdId: 'f1'}], row: [{fdId: 'f2', alias: 5}]}}]}",
       R"(decode registered card: decode CardResult: field "zones": zone "row": decode ZoneField: field "alias": )"
       R"(expected string, got number)"},
      {"{cards: [{chartType: 'PIE', linkTargets: [{cardIndex: 0, fields: [3]}]}]}",
       R"(decode registered card: decode CardResult: field "linkTargets": decode CardLinkField: expected object, )"
       R"(got number)"},
      {"{cards: [{chartType: 'PIE', dynamicParameterDefaultOps: [{dpId: 'p', inheritParent: 'yes'}]}]}",
       R"(decode registered card: decode CardResult: field "dynamicParameterDefaultOps": decode )"
       R"(DynamicParameterDefaultValueOp: field "inheritParent": expected boolean, got string)"},
      {"{cards: [{chartType: 'PIE', metricGroups: [{zoneId: 'ABCDE', subZones: [{title: 3}]}]}]}",
       R"(decode registered card: decode CardResult: field "metricGroups": decode MetricGroupResult: field "title": )"
       R"(expected string, got number)"},
      {"{cards: [{chartType: 'PIE', dynamicZoneGroups: [{dzId: 'd', multiSelect: 'yes'}]}]}",
       R"(decode registered card: decode CardResult: field "dynamicZoneGroups": decode DynamicZoneGroup: )"
       R"(field "multiSelect": expected boolean, got string)"},
      {"{drillPaths: [{parentCardIndex: 1.5}]}",
       R"(decode registered drill path: decode DrillPathResult: field "parentCardIndex": expected integer, got number 1.5)"},
      {"{complexReports: [{type: 'complexReportPro', dataViews: [{card: {chartType: 3}}]}]}",
       "decode registered complex report: decode ComplexReportProResult: field \"dataViews\": decode "
       "ComplexReportDataViewResult: field \"card\": decode CardResult: field \"chartType\": expected string, got number"},
      // Nested lists of records that are not lists.
      {"{complexReports: [{type: 'complexReportPro', dataViews: {}}]}",
       "decode registered complex report: decode ComplexReportProResult: field \"dataViews\": expected list, "
       "got object"},
      {"{duPontCharts: [{type: 'duPont', childCards: 'x'}]}",
       R"(decode registered DuPont chart: decode DuPontResult: field "childCards": expected list, got a single value)"},
  };
  for (const Case& c : cases) {
    TempProject p;
    auto r = runOne(p, resultsScript(c.lists));
    ASSERT_FALSE(r.ok()) << c.lists;
    EXPECT_EQ(r.error().message(), c.want + tail) << c.lists;
  }
}

TEST(RunScriptsTest, GetterFailures) {
  struct Case {
    std::string script;
    std::string want;
  };
  // A getter that is not a function gets the same message as one that is undefined. The other
  // cases fail at successive stages: the call itself, turning the returned value into JSON, and
  // decoding that JSON. A function inside the results is reported with its path, such as
  // cards[0].props.f, and a bad list element with its index.
  const Case cases[] = {
      {"getSchemas = undefined;", "framework function getSchemas not found (corrupted card_builder.js?)"},
      {"getErrors = 'x';", "framework function getErrors not found (corrupted card_builder.js?)"},
      {"getWarnings = function () { throw new Error('boom'); };", "call getWarnings: Error: boom"},
      {"getResults = function () { return {cards: [{chartType: 'PIE', props: {f: function () {}}}]}; };",
       "encode getResults result: unsupported type: function at cards[0].props.f"},
      {"getGlobalParameters = function () { return [{dpId: 1}]; };",
       R"(decode getGlobalParameters result: item 0: decode DynamicParameter: field "dpId": expected string, got number)"},
      {"getErrors = function () { return [1]; };", "decode getErrors result: item 0: expected string, got number"},
      {"getResults = function () { return {cards: {}}; };",
       R"(decode getResults result: decode results: field "cards": expected array, got object)"},
  };
  for (const Case& c : cases) {
    TempProject p;
    auto r = runOne(p, c.script);
    ASSERT_FALSE(r.ok()) << c.script;
    // The script itself runs without error in these cases. The failure comes when the runner calls
    // the getters afterwards, so the message names the getter and carries neither a script name
    // nor a line.
    EXPECT_EQ(r.error().message(), c.want) << c.script;
  }
}

TEST(RunScriptsTest, ScriptFailuresNameTheScript) {
  TempProject p;
  // The interpreter does not accept arrow functions, so this one-line script fails while it is
  // being parsed.
  std::string bad = p.write("sub/card_bad.js", "var f = () => 1;\n");
  auto r = RunScripts({bad});
  ASSERT_FALSE(r.ok());
  // Only the start is compared, since the rest is the interpreter's own wording. The script is
  // named without its "sub/" directory.
  EXPECT_EQ(r.error().message().rfind("execute script card_bad.js: SyntaxError", 0), 0u) << r.error().message();

  std::string thrower = p.write("card_throw.js", "throw new Error('stop here');\n");
  r = RunScripts({thrower});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "execute script card_throw.js: Error: stop here (line 1)");

  // The path is built but no file is written, so the run fails on reading.
  std::string missing = p.path("nope/card_missing.js");
  r = RunScripts({missing});
  ASSERT_FALSE(r.ok());
  // Unlike the failures during execution, a read failure gives the full path, which is needed to
  // see where the file was looked for.
  EXPECT_EQ(r.error().message(), "read script " + missing + ": open " + missing + ": no such file or directory");
}

// A runtime error carries the line of the failing script where the error
// left it: the throw itself, or the script's call into code that threw (the
// frameworks, a helper defined by an earlier script). Syntax errors name
// their line once, as the interpreter words it.
TEST(RunScriptsTest, RuntimeErrorsNameTheScriptLine) {
  struct Case {
    const char* script;
    const char* want;
  };
  const Case cases[] = {
      {"var a = 1;\n\nthrow new Error('stop');\n", "Error: stop (line 3)"},
      {"function inner() {\n  return null.x;\n}\nvar v = 1;\ninner();\n",
       "TypeError: cannot read property 'x' of null (line 2)"},
      {"var c = 1;\ncreateComplexReport();\n",
       "Error: Legacy COMPLEX_REPORT creation is not supported. Use createComplexReportPro() to create a new Pro "
       "report. (line 2)"},
      {"\n\nhelperThatThrows();\n", "Error: from helper (line 3)"},
      {"\nthrow 'plain text';\n", "plain text (line 2)"},
      {"try { null.y; } catch (e) {}\nvar ok = 1;\nnotDefinedAnywhere();\n",
       "ReferenceError: identifier 'notDefinedAnywhere' undefined (line 3)"},
      {"var x = 1;\nvar y = ;\n", "SyntaxError: empty expression not allowed (line 2)"},
      // A call of a method a builder or a constant table lacks names the
      // builder (or table), the name and the nearest ones it has; the
      // builder is found whether it stands in a variable or at the end of a
      // chain, and a call with arguments that themselves call builders.
      {"var page = createPage('P');\nvar tab = createTab('T');\npage.placeCrad(0, 0, 0, 6, 4);\n",
       "[page:P] the createPage() builder has no method placeCrad() (did you mean placeCard()?) (line 3)"},
      {"createTab('T')\n  .setId('tab_x')\n  .addPanl('A', function (p) {});\n",
       "[tab:T] the createTab() builder has no method addPanl() (did you mean addPanel()?) (line 3)"},
      {"createSelector('S').bindFeld(f('x'));\n",
       "[selector:S] the selector builder has no method bindFeld() (did you mean bindField()?) (line 1)"},
      {"createPage('P').addTba(createTab('T'));\n",
       "[page:P] the createPage() builder has no method addTba() (did you mean addTab()?) (line 1)"},
      {"createCard(ChartType.PIE, 'C').frobnicate();\n", "[C] the createCard() builder has no method frobnicate() (line 1)"},
      {"var n = NumberFormat.Percentage(1);\n",
       "NumberFormat has no member Percentage (did you mean NumberFormat.percentage?) (line 1)"},
      {"var k = ChartType.pie();\n", "ChartType has no member pie (did you mean ChartType.PIE?) (line 1)"},
      {"SortOrder.desc();\n", "SortOrder has no member desc (did you mean SortOrder.DESC?) (line 1)"},
      // Any other object keeps the engine's message, and so does an error a
      // script throws itself that reads the same.
      {"var o = {a: 1};\no.b();\n",
       "TypeError: undefined not callable (property 'b' of [object Object]) (line 2)"},
      {"throw new TypeError(\"undefined not callable (property 'x' of [object Object])\");\n",
       "TypeError: undefined not callable (property 'x' of [object Object]) (line 1)"},
  };
  for (const Case& c : cases) {
    TempProject p;
    std::string helpers = p.write("a_helpers.js", "\n\nfunction helperThatThrows() {\n  throw new Error('from helper');\n}\n");
    std::string card = p.write("card_x.js", c.script);
    auto r = RunScripts({helpers, card});
    ASSERT_FALSE(r.ok()) << c.script;
    // The text must match in full. For frobnicate() this shows that no suggestion is made when no
    // method name comes close.
    EXPECT_EQ(r.error().message(), std::string("execute script card_x.js: ") + c.want) << c.script;
  }
}

TEST(RunScriptsTest, CompletionValueRule) {
  // The parentheses make the braces an object literal. A script starting with a bare brace would
  // be parsed as a block.
  const std::string card = "({chartType: 'PIE', name: 'fallback', cardId: 'x'})";
  struct Case {
    std::string last;     // the last script
    std::string earlier;  // an earlier script
    size_t cards;
  };
  // The value of the last script becomes a card if it is an object with a usable chartType and no
  // page is registered. In the third case the object is followed by a call that returns undefined,
  // which replaces it as the completion value, so no card results.
  const Case cases[] = {
      {"var c = " + card + ";\nc;\n", "", 1},
      {card + ";\nvar after = 1;\n", "", 1},                  // a var statement keeps the value
      {card + ";\nregisterSelector({type: 'selector', name: 's'});\n", "", 0},  // the call's undefined
      {card + ";\n", "registerPage({type: 'page', name: 'p'});\n", 0},          // a page prevents it
      {card + ";\n", "registerSelector({type: 'selector', name: 's'});\n", 1},  // a selector does not
      {"({name: 'no chart type'});\n", "", 0},
      {"'just text';\n", "", 0},
      {"({chartType: 'PIE', f: function () {}});\n", "", 0},  // not exportable: ignored
      {"({chartType: 7});\n", "", 0},                         // does not decode: ignored
  };
  for (const Case& c : cases) {
    TempProject p;
    std::vector<std::string> paths;
    // An empty earlier script means the case runs one file only. The script under test is added
    // last, since the position in the list decides whose value counts.
    if (!c.earlier.empty()) paths.push_back(p.write("card_1.js", c.earlier));
    paths.push_back(p.write("card_2.js", c.last));
    auto r = RunScripts(paths);
    // The run has to succeed in every case: a completion value that cannot be exported or decoded
    // is dropped without an error.
    ASSERT_TRUE(r.ok()) << c.last << ": " << r.error().message();
    ASSERT_EQ((*r)->Cards.size(), c.cards) << c.last;
    if (c.cards == 1) {
      EXPECT_EQ((*r)->Cards[0]->Name, "fallback");
      EXPECT_TRUE((*r)->LayoutCardIDs.empty());  // the fallback card takes no layout entry
    }
  }
}

TEST(RunScriptsTest, OnlyTheLastScriptsCompletionValueCounts) {
  TempProject p;
  // The object in card_1.js would pass as a card if that script were the last. The var statement
  // in card_2.js yields no value of its own, and the one from the earlier script is not carried
  // over.
  auto r = RunScripts({p.write("card_1.js", "({chartType: 'PIE', name: 'first'});\n"),
                       p.write("card_2.js", "var nothing = 0;\n")});
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_TRUE((*r)->Cards.empty());
}

TEST(RunScriptsTest, DatasetsWithoutDisplayTypeWarnAfterFrameworkWarnings) {
  TempProject p;
  auto r = runOne(p,
                  "getWarnings = function () { return ['from script']; };\n"
                  "getSchemas = function () { return {\n"
                  "  a: {dsId: 'dsA', columns: [{fdId: 'f', name: 'n', fdType: 'STRING', isVirtual: true}],\n"
                  "      fields: {ignored: 1}},\n"
                  "  b: {dsId: 'dsB', displayType: 'MYSQL', columns: []},\n"
                  "  c: {dsId: 'dsC'} }; };\n");
  ASSERT_TRUE(r.ok()) << r.error().message();
  const RunResults& res = **r;
  // The map is keyed by the property names a, b and c, not by the dsId values. Dataset c has no
  // columns at all and still decodes, as does a with its unknown key "fields".
  ASSERT_EQ(res.Schemas.size(), 3u);
  EXPECT_EQ(res.Schemas.at("a")->Columns.size(), 1u);
  EXPECT_TRUE(res.Schemas.at("a")->Columns[0].IsVirtual);
  EXPECT_EQ(res.Schemas.at("b")->DisplayType, "MYSQL");
  // One warning comes from the script and one each from dsA and dsC. dsB has a displayType and
  // adds none.
  ASSERT_EQ(res.ValidationWarnings.size(), 3u);
  EXPECT_EQ(res.ValidationWarnings[0], "from script");
  const std::string w = " missing displayType in schema.js; card will default to CSV — rerun `tarnvue init` to fix";
  std::vector<std::string> rest(res.ValidationWarnings.begin() + 1, res.ValidationWarnings.end());
  // Sorting leaves the order of the two dataset warnings open. Only their place after the script's
  // warning is fixed, by the check of the first element above.
  std::sort(rest.begin(), rest.end());
  EXPECT_EQ(rest, (std::vector<std::string>{"dataset dsA" + w, "dataset dsC" + w}));
}

TEST(RunScriptsTest, RunScopeIsBoundIntoTheRecordsThatCarryIt) {
  TempProject p;
  // The script supplies one global parameter and two layout IDs, plus a record of nearly every
  // kind. Some of them hold nested cards, so the checks below can tell which levels receive the
  // scope.
  auto r = runOne(p,
                  "getGlobalParameters = function () { return [{dpId: 'p1', name: 'n', valueType: 'STRING',\n"
                  "  defaultValue: '', optionValue: [], customize: false, multiple: false}]; };\n" +
                      resultsScript(
                          "{cards: [{chartType: 'PIE', cardId: 'c1'}],\n"
                          " attachedCards: [{type: 'attachedCard', cardId: 'a1'}],\n"
                          " customCharts: [{type: 'customChart', dataViews: [{chartType: 'PIE'}, null]}],\n"
                          " complexReports: [{type: 'complexReportPro', dataViews: [{alias: 'v', card: {chartType: 'PIE'}}]}],\n"
                          " drillPaths: [{parentCardIndex: 0, cards: [{chartType: 'PIE'}]}],\n"
                          " duPontCharts: [{type: 'duPont', childCards: [{chartType: 'PIE'}]}],\n"
                          " selectors: [{type: 'selector'}], pages: [{type: 'page'}],\n"
                          " layoutCardIds: ['c1', 'a1']}"));
  ASSERT_TRUE(r.ok()) << r.error().message();
  const RunResults& res = **r;
  const std::vector<std::string> layout{"c1", "a1"};
  EXPECT_EQ(res.LayoutCardIDs, layout);
  // The card and both of its scope pointers are tested before they are followed, so an unbound
  // card gives false and does not crash the test.
  auto hasScope = [&](const CardResultPtr& c) {
    return c && c->Parameters && c->Parameters->size() == 1 && (*c->Parameters)[0].DPID == "p1" &&
           c->LayoutCardIDs && *c->LayoutCardIDs == layout;
  };
  EXPECT_TRUE(hasScope(res.Cards[0]));
  EXPECT_TRUE(hasScope(res.CustomCharts[0]->DataViews[0]));
  // A null data view stays in the list as a null pointer, so the positions of the others do not
  // shift. Code that walks DataViews has to allow for it.
  EXPECT_EQ(res.CustomCharts[0]->DataViews[1], nullptr);
  EXPECT_TRUE(hasScope(res.DrillPaths[0]->Cards[0]));
  EXPECT_TRUE(hasScope(res.DuPontCharts[0]->ChildCards[0]));
  // Cards inside a complex report are the exception among the nested cards checked here: they
  // receive neither parameters nor layout IDs.
  EXPECT_FALSE(res.ComplexReports[0]->DataViews[0].Card->Parameters);
  EXPECT_FALSE(res.ComplexReports[0]->DataViews[0].Card->LayoutCardIDs);
  ASSERT_TRUE(res.AttachedCards[0]->Parameters);
  EXPECT_EQ(*res.AttachedCards[0]->LayoutCardIDs, layout);
  EXPECT_EQ(*res.Selectors[0]->LayoutCardIDs, layout);
  EXPECT_EQ(*res.Pages[0]->LayoutCardIDs, layout);
  EXPECT_EQ(*res.DrillPaths[0]->LayoutCardIDs, layout);
  // One shared copy, separate from the run's own lists.
  EXPECT_EQ(res.Cards[0]->LayoutCardIDs, res.Pages[0]->LayoutCardIDs);
  // The directory is bound as well, so a record can be used later without the run's results at
  // hand.
  EXPECT_EQ(res.AttachedCards[0]->ScriptDir, res.ScriptDir);
  EXPECT_EQ(res.Pages[0]->ScriptDir, res.ScriptDir);
}

// Each registered result knows the script that registered it, its nested
// cards too, wherever the builder ran; once a script replaces the getter
// or shortens a list, no result is named.
TEST(RunScriptsTest, ResultsNameTheScriptThatRegisteredThem) {
  TempProject p;
  // This is script text, not a built card. Each place it is pasted into builds a card of its own,
  // with the same ID.
  const std::string card = "createCard(ChartType.PIE, 'k').setId('c00000000000000000000001').build()";
  auto r = RunScripts(
      {p.write("card_1.js", "var built = " + card + ";\nregisterDrillPath(0, [" + card + "]);\n"),
       p.write("sub/card_2.js", "registerCard(built);\n"),
       p.write("card_3.js", "var quiet = 1;\n"),
       p.write("selector_a.js", "registerSelector(createSelector('s').setId('s00000000000000000000001').build());\n"),
       p.write("page.js", "registerPage(createPage('p').setId('p00000000000000000000001').build());\n")});
  ASSERT_TRUE(r.ok()) << r.error().message();
  const RunResults& res = **r;
  ASSERT_EQ(res.Cards.size(), 1u);
  // The card was built in card_1.js but registered in card_2.js, and registering is what counts.
  // This works because the variable "built" is global and visible to the later script.
  EXPECT_EQ(res.Cards[0]->Script, "card_2.js");
  ASSERT_EQ(res.DrillPaths.size(), 1u);
  EXPECT_EQ(res.DrillPaths[0]->Script, "card_1.js");
  // A nested card is not registered by itself, so it takes the script of the drill path that holds
  // it.
  EXPECT_EQ(res.DrillPaths[0]->Cards[0]->Script, "card_1.js");
  EXPECT_EQ(res.Selectors[0]->Script, "selector_a.js");
  EXPECT_EQ(res.Pages[0]->Script, "page.js");

  // The variable keeps hold of the registry across scripts, so card_5.js can change it or hand it
  // out again. Two cards are registered so that one is left after the pop.
  const std::string registry = "var kept = getResults();\n";
  for (const char* rewrite : {"kept.cards.pop();\n", "getResults = function () { return kept; };\n"}) {
    SCOPED_TRACE(rewrite);
    r = RunScripts({p.write("card_4.js", registry + "registerCard(" + card + ");\nregisterCard(" + card + ");\n"),
                    p.write("card_5.js", rewrite)});
    ASSERT_TRUE(r.ok()) << r.error().message();
    ASSERT_FALSE((*r)->Cards.empty());
    // Even the second rewrite, which returns the same registry, clears the names: once the getter
    // is replaced, the lengths noted after each script cannot be relied on. The same goes for a
    // list that became shorter.
    for (const CardResultPtr& c : (*r)->Cards) EXPECT_EQ(c->Script, "");
  }
}

TEST(RunScriptsTest, NonBmpTextRoundTripsThroughTheRun) {
  TempProject p;
  auto r = runOne(p, "registerCard({chartType: 'PIE', name: '销售😀' + '😀'.length, cardId: '',\n"
                     "  settings: {title: '\\uD83D\\uDE00'}});\n");
  ASSERT_TRUE(r.ok()) << r.error().message();
  ASSERT_EQ((*r)->Cards.size(), 1u);
  // JavaScript counts the emoji as two UTF-16 units, hence the "2" at the end. The text itself
  // must come back as one character and not as two halves.
  EXPECT_EQ((*r)->Cards[0]->Name, "销售😀2");
  // The title was written as two escapes, a surrogate pair. It has to leave the run joined into
  // the same single character as the literal emoji above.
  EXPECT_EQ(json::writeCompact(*(*r)->Cards[0]->Raw.find("settings")), R"({"title":"😀"})");
}

TEST(RunScriptsTest, BytecodeAndSourceFrameworksGiveTheSameRun) {
  TempProject p;
  // Both runs read the same files, so the way the frameworks are loaded is the one thing that
  // differs. The schema gives a displayType, which keeps the runner's own warning out of the
  // results.
  std::vector<std::string> paths{
      p.write("schema.js", "defineDataset('ds1', [{fdId: 'a', name: 'A', fdType: 'STRING'}], {displayType: 'CSV'});\n"),
      p.write("card_a.js", "registerCard({chartType: 'PIE', name: 'a', cardId: 'a00000000000000000000000'});\n"),
  };
  RunOptions bytecode, source;
  bytecode.frameworks = FrameworkLoad::Bytecode;
  source.frameworks = FrameworkLoad::Source;
  auto fromBytecode = RunScripts(paths, bytecode);
  auto fromSource = RunScripts(paths, source);
  ASSERT_TRUE(fromBytecode.ok()) << fromBytecode.error().message();
  ASSERT_TRUE(fromSource.ok()) << fromSource.error().message();
  // Comparing the written form covers the members that toJSON writes, including the errors and
  // warnings, without listing them here.
  EXPECT_EQ(json::writeCompact((*fromBytecode)->toJSON()), json::writeCompact((*fromSource)->toJSON()));
}

}  // namespace
}  // namespace tv::runtime
