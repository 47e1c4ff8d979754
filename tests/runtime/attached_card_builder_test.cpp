// The builder of existing cards (attachCard) through the runner: the record
// each method leaves, the messages of bad arguments, and the record's keys.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/project_fixture.h"
#include "runtime/project_runner.h"
#include "base/json/json.h"

namespace tv::runtime {
namespace {

using testing::TempProject;
using testing::fromScript;

// Each test runs a short card script in a temporary project and compares the record that an
// `attachCard` builder leaves in the run's results. A table of these cases feeds one loop, which
// appends the registration call to the script, runs it through `runScript`, then checks errors,
// warnings and one member of the record. A second test registers first and appends afterwards, to
// pin the full key set and late additions. Bad arguments are expected to leave messages while the
// run itself still succeeds and the card is still registered.
struct BuilderCase {
  std::string name;
  // Must leave the builder in a variable called `b`, because the loop appends
  // `registerCard(b.build());`. A case that calls `b.build()` itself therefore builds twice, which
  // is how the repeated content warning gets its second copy.
  std::string script;  // ends with the builder `b`, registered afterwards
  // Only this one member is compared, so other effects of the same script go unchecked unless they
  // produce a message.
  std::string key;     // the member of the registered record to compare
  // Compared as text, so member order and spacing matter: object keys are listed alphabetically,
  // and strings keep their JSON quotes, as in `"T"` or `""` for an empty one.
  std::string want;    // its compact JSON
  // The complete list in the order reported. Left empty, it asserts that the script produces no
  // errors at all, so a new message in the builder breaks the cases that omit it.
  std::vector<std::string> errors = {};
  std::vector<std::string> warnings = {};
};

// Takes the whole script text, including registration, and returns the run's outcome without
// asserting on it, so each caller has to check `ok()` before reading the results.
Result<std::shared_ptr<RunResults>> runScript(const std::string& script) {
  // Every call gets its own project, so cards and messages from one case can't show up in another.
  // The project goes out of scope on return, so callers work from the returned results alone.
  TempProject p;
  // Declares the one parameter that `param('dpRegion0000000000000001')` refers to. Its default
  // `east` is what the binding case expects back, wrapped as `["east"]`, so changing the
  // definition here changes that expected JSON too.
  p.write("dynamic-parameters.js",
          "defineGlobalParameters([{dpId: 'dpRegion0000000000000001', name: 'region', valueType: 'STRING', "
          "defaultValue: 'east', customize: false, multiple: false, optionValue: []}]);\n");
  // The file name has to match the one given to `fromScript` in the checks, or the expected
  // messages would be attributed to another script.
  p.write("card_a.js", script);
  return RunDirectory(p.root());
}

// Prefix of messages from a builder whose card ID was rejected as empty. Not every message carries
// a prefix: the selector and index errors, for instance, are expected bare.
const std::string kUnknown = "[attachCard:unknown] ";
const std::string kPrefix = "[attachCard:cid1] ";

TEST(AttachedCardBuilder, MethodsRecordTheirIntents) {
  // Several cases show that a rejected argument still records an operation with a neutral value:
  // `insertRow(1.5, ...)` reports an error yet stores index 0, and `removeRow(-1)` stores an empty
  // selector. Others record nothing, such as `setLibs('a.js')`, which leaves `contentOps` null.
  // Clearing doesn't erase earlier entries either: a rename followed by `clearMetricGroups()`
  // stays in `metricGroupOps`. Values are normalised on the way in, so `setShowTitle(0)` becomes
  // `false` and `setLimit(10)` becomes the string `"10"`.
  const std::vector<BuilderCase> cases = {
      {"both arguments missing", "var b = attachCard();", "cardId", R"("")",
       {"attachCard() requires a non-empty card ID.", "attachCard(undefined) requires a base JSON path."}},
      {"a card ID of another kind", "var b = attachCard(7, 'b.json');", "cardId", R"("")",
       {"attachCard() requires a non-empty card ID."}},
      {"an empty name empties the card's", "var b = attachCard('cid1', 'b.json').setName('');", "nameSet", "true"},
      {"no name keeps the base's", "var b = attachCard('cid1', 'b.json');", "nameSet", "false"},
      {"setTitle is setName", "var b = attachCard('cid1', 'b.json').setTitle('T');", "name", R"("T")"},
      {"description", "var b = attachCard('cid1', 'b.json').setDescription(null);", "descriptionSet", "true"},
      {"remove by index", "var b = attachCard('cid1', 'b.json').removeRow(0);", "zoneOps",
       R"([{"op":"remove","selector":{"index":0},"zoneId":"row"}])"},
      {"remove by trimmed name", "var b = attachCard('cid1', 'b.json').removeMetric('  Sales ');", "zoneOps",
       R"([{"op":"remove","selector":{"nameOrFdId":"Sales"},"zoneId":"metric"}])"},
      {"a negative selector", "var b = attachCard('cid1', 'b.json').removeRow(-1);", "zoneOps",
       R"([{"op":"remove","selector":{},"zoneId":"row"}])",
       {"attached zone field selector must be a non-negative index, field name/fdId string, or field object."}},
      {"a fractional index", "var b = attachCard('cid1', 'b.json').insertRow(1.5, {fdId: 'f1'});", "zoneOps",
       R"([{"fields":[{"fdId":"f1","metaType":"DIM"}],"index":0,"op":"insert","zoneId":"row"}])",
       {"insertZoneField index must be a non-negative integer."}},
      {"a move to a bad index", "var b = attachCard('cid1', 'b.json').moveColumn({name: 'A'}, 'x');", "zoneOps",
       R"([{"index":0,"op":"move","selector":{"name":"A"},"zoneId":"column"}])",
       {"moveZoneField index must be a non-negative integer."}},
      {"an update that is no object", "var b = attachCard('cid1', 'b.json').patchFilter('Region', 5);", "zoneOps",
       R"([{"op":"patch","patch":{},"selector":{"nameOrFdId":"Region"},"zoneId":"filters"}])",
       {"attached zone field update must be an object."}},
      {"one field becomes a list", "var b = attachCard('cid1', 'b.json').addSize({fdId: 'f2'}).addCompare(null);",
       "zoneOps",
       R"([{"fields":[{"fdId":"f2","metaType":"DIM"}],"op":"add","zoneId":"sizeBy"},)"
       R"({"fields":[],"op":"add","zoneId":"compare"}])"},
      {"clearing warns", "var b = attachCard('cid1', 'b.json').clearRows();", "zoneOps",
       R"([{"fields":[],"op":"set","zoneId":"row"}])",
       {},
       {kPrefix + "clearZone(row) removes every field in the zone; use remove* helpers for targeted edits."}},
      {"setZone warns", "var b = attachCard('', 'b.json').setMetrics([]);", "zoneOps",
       R"([{"fields":[],"op":"set","zoneId":"metric"}])",
       {"attachCard() requires a non-empty card ID."},
       {kUnknown + "setZone(metric) replaces the entire zone; use update/patch/add/remove/move helpers when editing "
                   "existing fields so untouched field format and advanced settings are preserved."}},
      {"metric groups", "var b = attachCard('cid1', 'b.json').renameMetricGroup('', null).clearMetricGroups();",
       "metricGroupOps", R"([{"op":"rename","title":"","zoneId":""}])",
       {"renameMetricGroup() requires a non-empty group ID.", "renameMetricGroup() requires a non-empty title."}},
      {"a group header style",
       "var b = attachCard('cid1', 'b.json').setMetricGroupHeaderStyle('abcde', {color: '#f00', bold: true}, "
       "{syncToFields: false});",
       "metricGroupOps",
       R"([{"headerFormat":{"font":{"color":"#f00","fontWeight":"bold"}},"op":"headerStyle","syncToFields":false,)"
       R"("zoneId":"abcde"}])"},
      {"currency symbols", "var b = attachCard('cid1', 'b.json').replaceCurrencySymbol('$', null);",
       "currencySymbolReplacements", R"([{"from":"$","to":""}])"},
      {"selector links", "var b = attachCard('cid1', 'b.json').addLink('  c2 ', '').addLink(2, 'Region');",
       "selectorLinkAdds", R"([{"targetId":"c2"},{"targetFieldName":"Region","targetIndex":2}])"},
      {"a bad link target", "var b = attachCard('cid1', 'b.json').removeLink(-2).clearLinks();",
       "selectorLinkRemoves", "[{}]", {"attached selector link target must be a non-negative card index or card ID."}},
      {"card settings",
       "var b = attachCard('cid1', 'b.json').setShowTitle(0).setLimit(10).setRawSettings('k', 1.5);", "settings",
       R"({"dataLimit":{"showCount":"10"},"k":1.5,"showTitle":false})"},
      {"main and vice style without pivot defaults",
       "var b = attachCard('cid1', 'b.json').setMainViceStyle({viceIconStyle: 'positiveRed'});", "props",
       R"({"mainVice":{"viceIconStyle":"positiveRed"}})"},
      {"content set whole", "var b = attachCard('cid1', 'b.json').setContent('p');", "contentOps",
       R"({"css":"","cssSet":true,"html":"p","htmlSet":true,"script":"","scriptSet":true})"},
      {"libraries appended", "var b = attachCard('cid1', 'b.json').addLib('a.js').addLib('b.js');", "contentOps",
       R"({"libs":["a.js","b.js"],"libsAppend":true,"libsSet":true})"},
      {"libraries replaced, then extended", "var b = attachCard('cid1', 'b.json').setLibs(['a.js']).addLib('b.js');",
       "contentOps", R"({"libs":["a.js","b.js"],"libsAppend":false,"libsSet":true})"},
      {"libraries must be a list", "var b = attachCard('cid1', 'b.json').setLibs('a.js');", "contentOps", "null",
       {kPrefix + "setLibs() requires an array of URLs."}},
      {"a content base name is needed", "var b = attachCard('', 'b.json').loadContent('');", "contentOps", "null",
       {"attachCard() requires a non-empty card ID.",
        kUnknown + "loadContent() requires a content base name (e.g. \"charts/cardId\")."}},
      {"loaded and inline content warn at every build",
       "var b = attachCard('cid1', 'b.json').loadContent('charts/cid1').setScript(1); b.build();", "contentOps",
       R"({"baseName":"charts/cid1","script":"1","scriptSet":true})",
       {},
       {kPrefix + "Both loadContent() and inline setScript()/setHtml()/setCss() set; inline values override the "
                  "loaded files.",
        kPrefix + "Both loadContent() and inline setScript()/setHtml()/setCss() set; inline values override the "
                  "loaded files."}},
      {"a parameter binding", "var b = attachCard('cid1', 'b.json').bindParameter(param('dpRegion0000000000000001'));",
       "selectorParameterBinding",
       R"({"defaultValue":["east"],"defaultValueType":"FIXED_VALUE","parameter":{"customize":false,)"
       R"("defaultValue":"east","dpId":"dpRegion0000000000000001","inheritParent":true,"multiple":false,)"
       R"("name":"region","optionValue":[],"valueType":"STRING"}})"},
      {"a refused binding records nothing", "var b = attachCard('cid1', 'b.json').bindParameter({});",
       "selectorParameterBinding", "null", {kPrefix + "bindParameter() expects param(dpId)."}},
      {"fixed default values do not infer their type",
       "var b = attachCard('cid1', 'b.json').setSelectorSetting({defaultValue: {values: ['a']}});", "selectorSetting",
       R"({"defaultValue":{"values":["a"]}})"},
      {"a card link", "var b = attachCard('cid1', 'b.json').linkTo(1, {fields: [{source: 'f1', target: 'f2'}]});",
       "linkTargets", R"([{"cardIndex":1,"fields":[{"source":"f1","target":"f2"}]}])"},
      {"a parameter default",
       "var b = attachCard('cid1', 'b.json').setDynamicParameterDefaultValue('dpRegion0000000000000001', ['a', "
       "'b']);",
       "dynamicParameterDefaultOps",
       R"([{"defaultValue":"a,b","dpId":"dpRegion0000000000000001","inheritParent":false}])"},
      {"a chart-property call is recorded", "var b = attachCard('cid1', 'b.json').setTooltip({enabled: true});",
       "chartPropertyCalls", R"(["setTooltip"])"},
  };
  for (const BuilderCase& c : cases) {
    // Adds the case name to any failure below, since all cases share the same assertion lines.
    SCOPED_TRACE(c.name);
    Result<std::shared_ptr<RunResults>> res = runScript(c.script + "\nregisterCard(b.build());\n");
    // A failed run has no results to dereference, so this stops the test, including the remaining
    // cases. The message comparisons that follow only record a mismatch and carry on.
    ASSERT_TRUE(res.ok()) << res.error().message();
    EXPECT_EQ((*res)->ValidationErrors, fromScript("card_a.js", c.errors));
    EXPECT_EQ((*res)->ValidationWarnings, fromScript("card_a.js", c.warnings));
    // Guards the `[0]` below, and also shows that cases with errors still register exactly one
    // card.
    ASSERT_EQ((*res)->AttachedCards.size(), 1u);
    const json::Value* v = (*res)->AttachedCards[0]->Raw.find(c.key);
    // A missing member prints as the bare word `absent`, which is no valid JSON, so it can't be
    // mistaken for a member that is present and holds `null`.
    EXPECT_EQ(v != nullptr ? json::writeCompact(*v) : "absent", c.want);
  }
}

// The record carries every key, the base path as given, and the builder
// stays usable after registration: appended intents reach the record.
TEST(AttachedCardBuilder, RecordKeysAndLaterAppends) {
  // `addRow` runs after `registerCard` on purpose: the record read at the end has to contain a
  // change made once the card was already registered.
  Result<std::shared_ptr<RunResults>> res = runScript(
      "var b = attachCard('cid1', '.tarnvue/base/cards/cid1.json');\n"
      "registerCard(b.build());\n"
      "b.addRow({fdId: 'f1'});\n");
  ASSERT_TRUE(res.ok()) << res.error().message();
  ASSERT_EQ((*res)->AttachedCards.size(), 1u);
  // A reference into the results that `res` holds, so `res` has to stay alive while `r` is used.
  const AttachedCardResult& r = *(*res)->AttachedCards[0];
  EXPECT_EQ(r.Type, "attachedCard");
  EXPECT_EQ(r.BasePath, ".tarnvue/base/cards/cid1.json");
  std::vector<std::string> keys;
  for (const auto& [key, value] : r.Raw) keys.push_back(key);
  // Compares the exact key list in iteration order, which is alphabetical. Keys for settings the
  // script never touches are expected as well, so a key added to the record must be inserted here
  // at its sorted place.
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "basePath", "cardId", "chartPropertyCalls", "clearMetricGroups", "clearSelectorLinks",
                      "combinationSetting", "contentOps", "currencySymbolReplacements", "dataLabelSwitches",
                      "description", "descriptionSet", "dynamicParameterDefaultOps", "grandTotal",
                      "layerTreeSetting", "linkTargets", "metricGroupOps", "miniChartOps", "name", "nameSet", "props",
                      "selectorLinkAdds", "selectorLinkRemoves", "selectorParameterBinding", "selectorSetting",
                      "settings", "summary", "summarySet", "themeColorOps", "treeSetting", "type", "zoneOps"}));
  // The late field arrives as an ordinary `add` operation, with the single object wrapped in a
  // list and `metaType` filled in as `DIM`, though the script gave only `fdId`.
  EXPECT_EQ(json::writeCompact(*r.Raw.find("zoneOps")),
            R"([{"fields":[{"fdId":"f1","metaType":"DIM"}],"op":"add","zoneId":"row"}])");
  // The script mentions `cid1` only in `attachCard`, so registering the card is enough to put its
  // ID among the layout's card IDs.
  EXPECT_EQ((*(*res)->LayoutCardIDs.begin()), "cid1");
}

}  // namespace
}  // namespace tv::runtime
