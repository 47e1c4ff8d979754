// Tests of the selector builder as project scripts see it: the record a
// selector registers, the refusals of build() against the final selector
// type, the grouped settings (setSelectorSetting, bindParameter, tree,
// layer-tree and combination settings, Combination conditions) and the
// calendar default values, the latter under two time zones.
//
// Each row runs a small script over one shared dataset and global-parameter
// set in a throw-away project; the script registers at most one selector.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "runtime/project_fixture.h"
#include "runtime/runner.h"
#include "base/json/json.h"

namespace tv::runtime {
namespace {

using testing::TempProject;
using testing::fromScript;

// Its fields differ in what the rules ask about. Region and City are plain text dimensions, good
// for elements, trees and combinations. OrderDate is the date that a calendar needs. Org is the
// only field with a layer tree, so any other field bound to a LAYER_TREE selector is refused.
// Profit is an aggregation, which a combination does not take as a field. As ds1 is the only
// dataset, a selector with an empty dataset ID ends up with it.
const char* const kSchema =
    "defineDataset('ds1', [\n"
    "  {fdId: 'f1', name: 'Region', fdType: 'STRING'},\n"
    "  {fdId: 'f2', name: 'Sales', fdType: 'DOUBLE'},\n"
    "  {fdId: 'd1', name: 'OrderDate', fdType: 'DATE'},\n"
    "  {fdId: 'f3', name: 'City', fdType: 'STRING'},\n"
    "  {fdId: 'lt1', name: 'Org', fdType: 'STRING', layerTreeId: 'L1'},\n"
    "  {fdId: 'f4', name: 'Profit', fdType: 'DOUBLE', formula: 'SUM([a])', calculationType: 'aggregation'}\n"
    "], {displayType: 'MYSQL'});\n";

// One parameter for each way a default is read. Cities is multiple, so its text 'a, b' splits into
// the values a and b. Rate is a number, which refuses an empty default. Day holds a macro in
// braces, which makes the default type TIME_MACRO with no values. One takes a single text, so 'x'
// becomes the list ["x"] and two values are refused. Changing an entry here changes the records
// expected in the parameter rows.
const char* const kParameters =
    "defineGlobalParameters([\n"
    "  {dpId: 'p0000000000000000000000a', name: 'Cities', valueType: 'STRING', defaultValue: 'a, b',\n"
    "   optionValue: ['a', 'b'], multiple: true},\n"
    "  {dpId: 'p0000000000000000000000b', name: 'Rate', valueType: 'NUMBER', defaultValue: '5', optionValue: []},\n"
    "  {dpId: 'p0000000000000000000000c', name: 'Day', valueType: 'DATE', defaultValue: '{{{today}}}',\n"
    "   optionValue: []},\n"
    "  {dpId: 'p0000000000000000000000d', name: 'One', valueType: 'STRING', defaultValue: 'x', optionValue: []}\n"
    "]);\n";

// sel(type) is a selector named "s" with an ID, of the given type when given;
// reg(builder) registers what build() returns.
const char* const kPrelude =
    "var ID = 's00000000000000000000001';\n"
    "function sel(type) { var b = createSelector('s').setId(ID); return type ? b.setSelectorType(type) : b; }\n"
    "function reg(b) { registerSelector(b.build()); }\n"
    "var tree2 = function (type) { return sel(SelectorType.TREE).bindTreeFields(f('Region'), f('City')); };\n";

// Runs one script in a project of its own, so nothing a row defines or registers can reach the
// next row. A problem found by the builder does not make the result fail; it is listed in
// ValidationErrors. The result is an error only when the run itself fails, for instance when a
// script throws. The records are held by a shared pointer and so outlive the project folder.
Result<std::shared_ptr<RunResults>> runScript(const std::string& script) {
  TempProject p;
  return RunScripts({p.write("schema.js", kSchema), p.write("dynamic-parameters.js", kParameters),
                     p.write("selector_x.js", std::string(kPrelude) + script)});
}

// One row of a table: a script, all the messages it must cause and, if wanted, part of the record
// it must register. A row can ask for both messages and a record, because a selector with errors
// is still registered and its stored values matter too.
struct Case {
  const char* rule;
  // Not owned. The tables point to literals, which live as long as the program; a script put
  // together at run time needs an owner that outlives the call to runCases().
  const char* script;
  // The complete list in the order of reporting, without the script's name, which runCases() adds.
  // An empty list means that the script must cause no error at all, not that errors go unchecked.
  std::vector<std::string> errors;
  // Members the registered selector must hold (a JSON object; empty: none
  // checked).
  const char* record = "";
};

// Every member of `want` equals the registered selector's.
void expectRecord(const RunResults& res, const std::string& want) {
  // Leaves before the count below, so a row that registers two selectors, or builds one without
  // registering it, must leave its record empty. The time macro row with two reg() calls is such a
  // case.
  if (want.empty()) return;
  // A failed ASSERT leaves only this function, so runCases() goes on with the next row. It also
  // keeps the access to entry 0 below from reading an empty list.
  ASSERT_EQ(res.Selectors.size(), 1u);
  // The expected text is read as JSON first, so the spaces and line breaks in the raw strings do
  // not count. A mistake in the text itself shows up as a failed row with the parser's message.
  auto expected = json::parse(want);
  ASSERT_TRUE(expected.ok()) << expected.error().message();
  const json::Object& raw = res.Selectors[0]->Raw;
  // Goes through the expected members only. A member that the selector holds and the row does not
  // name is not reported, so a row can state just what its rule is about, such as
  // {"multiSelect":true,"displayType":"SearchBox"}.
  for (const auto& [key, value] : expected->asObject()) {
    const json::Value* got = raw.find(key);
    // An expected null is met by a member that is null and by one that is missing. The row with
    // the defaults uses it for parameter and treeWithPath, among others. To demand that a member
    // is there, a row has to give it a value other than null.
    if (value.isNull()) {
      EXPECT_TRUE(got == nullptr || got->isNull()) << key;
      continue;
    }
    // Stops at the first missing member, since the comparison below reads through the pointer. The
    // members after it in this row are then not looked at.
    ASSERT_NE(got, nullptr) << key;
    // Compares the written text, so a nested value has to match as a whole: an extra member inside
    // targetCards fails, while an extra one at the top level passes. The text also tells a number
    // from a string. The row that binds Rate with [7] needs this: defaultValue must be [7] while
    // the parameter's own default is the text "7".
    EXPECT_EQ(json::writeCompact(*got), json::writeCompact(value)) << key;
  }
}

// Runs each row in its own project and checks first the messages, then the record. A mismatch in
// either is noted and the table goes on, so one run shows every row that differs, unless a script
// fails to run.
void runCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    // Adds the row's rule to each failure below, including those raised inside expectRecord(),
    // whose own messages name just a member. It ends with the loop body.
    SCOPED_TRACE(c.rule);
    auto r = runScript(c.script);
    // A script that throws ends the whole table here. Some rows use this as a check of their own:
    // they throw when a value that no record shows is wrong, such as a first-pick link still kept
    // in the builder's settings.
    ASSERT_TRUE(r.ok()) << r.error().message();
    // fromScript() puts the rows' bare messages into the form in which the run reports them for
    // this script. The lists must be equal in length and order, so a message told twice, or one
    // too many, fails the row.
    EXPECT_EQ((*r)->ValidationErrors, fromScript("selector_x.js", c.errors));
    expectRecord(**r, c.record);
  }
}

// How a message names its selector; sel() calls each one "s". Expectations without it are
// deliberate: setSelectorType(), setDefaultType() and setDisplayType() report a bad value without
// an owner, and so does param() for an unknown ID. A selector without a name appears as "unnamed",
// which the first build row spells out.
const std::string P = "[selector:s] ";

// ---- the record and the single setters -------------------------------------------------

TEST(SelectorBuilderTest, RecordAndSingleSetters) {
  // The single setters keep a wrong value and report it: 'DATE' stays as selectorType, 'Grid' as
  // displayType and 'ROW' as filterLevel. Some values follow from others. Multi-select turns the
  // display from SearchList to SearchBox, and switching it off turns it back.
  // setTimeMacroOptions() changes the type to TIME_MACRO and takes the first option's name as
  // default. Order counts for linkTo(): field mappings given before the type is COMBINATION are
  // reported and stored as null, while the same mappings given afterwards are kept.
  runCases({
      {"a plain selector with its defaults",
       "reg(sel().bindField(f('Region')));",
       {},
       R"({"type":"selector","selectorType":"DS_ELEMENTS","filterType":"IN","filterLevel":"DETAIL",
           "displayType":"SearchList","defaultValueType":"ALL","defaultValue":[],"defaultDisplayValue":[],
           "dsId":"ds1","showSelectAll":true,"showColName":true,"canClear":true,"linkToAll":false,
           "multiSelect":false,"firstPickLink":false,"defaultExplicit":false,"targetCards":[],"fields":[],
           "cardId":"s00000000000000000000001","name":"s","description":"",
           "field":{"fdId":"f1","name":"Region","fdType":"STRING"},"granularityOptions":null,
           "defaultGranularity":null,"parameter":null,"timeMacroOptions":null,"treeWithPath":null})"},
      {"multi-select without argument",
       "reg(sel().bindField(f('Region')).setMultiSelect());",
       {},
       R"({"multiSelect":true,"displayType":"SearchBox"})"},
      {"multi-select switched off",
       "reg(sel().bindField(f('Region')).setMultiSelect().setMultiSelect(false));",
       {},
       R"({"multiSelect":false,"displayType":"SearchList"})"},
      {"an invalid selector type is stored and reported without owner",
       "reg(sel('DATE').bindField(f('Region')));",
       {"Invalid SelectorType 'DATE'. Valid: SelectorType.DS_ELEMENTS (\"DS_ELEMENTS\"), SelectorType.TEXT_MATCH "
        "(\"TEXT_MATCH\"), SelectorType.DS_INTERVAL (\"DS_INTERVAL\"), SelectorType.CALENDAR (\"CALENDAR\"), "
        "SelectorType.TIME_MACRO (\"TIME_MACRO\"), SelectorType.PARAMETER (\"PARAMETER\"), SelectorType.TREE "
        "(\"TREE\"), SelectorType.LAYER_TREE (\"LAYER_TREE\"), SelectorType.COMBINATION (\"COMBINATION\")"},
       R"({"selectorType":"DATE","filterType":"BT","displayType":null})"},
      {"invalid default type and display type, without owner",
       "reg(sel().bindField(f('Region')).setDefaultType('SOME').setDisplayType('Grid'));",
       {"Invalid SelectorDefaultType 'SOME'. Valid: SelectorDefaultType.FIRST_PICK (\"FIRST_PICK\"), "
        "SelectorDefaultType.FIXED_VALUE (\"FIXED_VALUE\"), SelectorDefaultType.ALL (\"ALL\")",
        "Invalid SelectorDisplay type 'Grid'. Valid: SelectorDisplay.SEARCH_LIST (\"SearchList\"), "
        "SelectorDisplay.SEARCH_BOX (\"SearchBox\"), SelectorDisplay.CHECKBOX (\"CheckBox\"), SelectorDisplay.RADIO "
        "(\"Radio\"), SelectorDisplay.BUTTON_GROUP (\"ButtonGroup\")"},
       R"({"defaultValueType":"SOME","displayType":"Grid"})"},
      {"invalid filter type and level",
       "reg(sel().bindField(f('Region')).setFilterType('LIKE').setFilterType(FilterType.BETWEEN)"
       ".setFilterType(FilterType.NOT_IN).setFilterLevel('ROW'));",
       {P + "Invalid filterType 'LIKE'. Use FilterType.XXX enum values.",
        P + "Invalid filterType '__INVALID_FILTER_TYPE_BETWEEN__'. FilterType.BETWEEN is not supported; use "
            "FilterType.BT with a two-value array.",
        P + "Invalid filterLevel 'ROW'. Use FilterLevel.XXX enum values."},
       R"({"filterType":"NI","filterLevel":"ROW"})"},
      {"granularity setters",
       "reg(sel(SelectorType.CALENDAR).bindField(f('OrderDate')).setGranularity('HOUR'));\n"
       "var b = sel(SelectorType.CALENDAR).bindField(f('OrderDate')).setGranularityOptions('MONTH');\n"
       "b.setGranularityOptions(['MONTH'], 'YEAR');",
       {P + "Invalid calendar granularity 'HOUR'. Use Granularity.YEAR, Granularity.QUARTER, Granularity.MONTH, "
            "Granularity.WEEK, or Granularity.DAY.",
        P + "setGranularityOptions() expects an array of calendar granularity values. Use Granularity.YEAR, "
            "Granularity.QUARTER, Granularity.MONTH, Granularity.WEEK, or Granularity.DAY.",
        P + "default granularity 'YEAR' must be included in setGranularityOptions(). To offer it, write "
            "setGranularityOptions([Granularity.MONTH, Granularity.YEAR], Granularity.YEAR) (line 7)."},
       R"({"granularityOptions":["HOUR"],"defaultGranularity":"HOUR"})"},
      {"options with one argument reset the default granularity",
       "reg(sel(SelectorType.CALENDAR).bindField(f('OrderDate')).setGranularity('YEAR')\n"
       "  .setGranularityOptions(['MONTH', 'YEAR']));",
       {},
       R"({"granularityOptions":["MONTH","YEAR"],"defaultGranularity":null})"},
      {"default setters",
       "reg(sel().bindField(f('Region')).setDefaultValue('a').setFirstPickLink().setShowSelectAll(false)"
       ".setCanClear(false));",
       {},
       R"({"defaultValueType":"FIXED_VALUE","defaultValue":["a"],"defaultDisplayValue":["a"],
              "defaultExplicit":true,"firstPickLink":true,"showSelectAll":false,"canClear":false})"},
      {"setDefaultAll clears the values, setDefaultType keeps them",
       "var b = sel().bindField(f('Region')).setDefaultValue(['a'], ['A']);\n"
       "registerSelector(b.setDefaultType(SelectorDefaultType.FIRST_PICK).build());\n"
       "reg(sel().setId('s00000000000000000000002').bindField(f('Region')).setDefaultValue(['a']).setDefaultAll());",
       {},
       ""},
      {"links in call order",
       "reg(sel().bindField(f('Region')).linkTo(0).linkTo(2, 'Area').linkToSelector(' s2 ', 'Town').linkToAll());",
       {},
       R"({"targetCards":[{"cardIndex":0,"targetFieldName":null,"fieldMappings":null},
                              {"cardIndex":2,"targetFieldName":"Area","fieldMappings":null},
                              {"cardIndex":-1,"cardId":"s2","targetFieldName":"Town"}],"linkToAll":true})"},
      {"field mappings before the type is set",
       "reg(sel().linkTo(0, {Region: 'Area'}).setSelectorType(SelectorType.COMBINATION)"
       ".bindCombinationFields(f('Region')));",
       {P + "linkTo() field mappings are only supported by COMBINATION selectors and TREE selectors with "
            "path.withPath=true."},
       R"({"targetCards":[{"cardIndex":0,"targetFieldName":null,"fieldMappings":null}]})"},
      {"field mappings of a combination",
       "reg(sel(SelectorType.COMBINATION).bindCombinationFields(f('Region')).linkTo(0, {Region: 'Area'}));",
       {},
       R"({"targetCards":[{"cardIndex":0,"targetFieldName":null,"fieldMappings":{"Region":"Area"}}],
           "fields":[{"fdId":"f1","name":"Region","fdType":"STRING"}],"combinationDisplayType":"DEFAULT",
           "combinationDefaultValue":[]})"},
      {"bad cascade IDs",
       "reg(sel().bindField(f('Region')).linkToSelector(5).linkToSelector('  '));",
       {P + "linkToSelector(selectorId) expects a selector ID string.",
        P + "linkToSelector(selectorId) requires a non-empty selector ID."},
       R"({"targetCards":[{"cardIndex":-1,"cardId":"","targetFieldName":null},
                          {"cardIndex":-1,"cardId":"","targetFieldName":null}]})"},
      {"a time macro with its options",
       "reg(sel().setTimeMacroOptions([{name: 'Today', expr: ['TODAY']}, {name: 'Week', expr: ['LAST_7_DAY'],\n"
       "  value: ['x']}]));",
       {},
       R"({"selectorType":"TIME_MACRO","timeMacroDefault":"Today","filterType":"BT",
              "timeMacroOptions":[{"name":"Today","expr":["TODAY"],"value":[]},
                                  {"name":"Week","expr":["LAST_7_DAY"],"value":["x"]}]})"},
  });
}

// ---- build(): one rule per row --------------------------------------------------------------

TEST(SelectorBuilderTest, BuildChecks) {
  // build() judges the final type, so a setting that was fine when made can be refused later: a
  // first pick asked for on an element selector is reported once the type has become TEXT_MATCH.
  // Limits are tested on both sides: 200 conditions pass and 201 fail, even when a single or()
  // wraps them all. Layer-tree paths get their level as a suffix, so ['East', 'Shanghai'] becomes
  // East$lt$0 and Shanghai$lt$1; 'West$lt$0' already has one and gets no second. Rows that
  // register two selectors give the second another ID.
  runCases({
      {"no name, no ID, no field",
       "reg(createSelector());",
       {"[selector:unnamed] Selector name is empty",
        "[selector:unnamed] Missing .setId() — all selectors must have an explicit ID. Run `tarnvue genid` to "
        "generate one.",
        "[selector:unnamed] No field bound. Call .bindField(f(...))"}},
      {"intent type against the final type",
       "reg(sel().bindField(f('Region')).setSelectorSetting({type: 'TEXT_MATCH'}).setSelectorType('DS_ELEMENTS'));",
       {P + "setSelectorSetting().type TEXT_MATCH conflicts with the final selector type DS_ELEMENTS."}},
      {"element-only selection and display on a calendar",
       "reg(sel(SelectorType.CALENDAR).bindField(f('OrderDate')).setMultiSelect().setDisplayType('Radio'));",
       {P + "setSelectorSetting().selection.multiple/showSelectAll are only valid for DS_ELEMENTS selectors.",
        P + "setSelectorSetting().display.type is only valid for DS_ELEMENTS selectors."}},
      {"grouped settings of other types",
       "reg(sel().bindField(f('Region')).setTreeSetting({path: {withPath: true}}).setLayerTreeSetting({selection: "
       "{}})\n"
       "  .setCombinationSetting({selection: {canClear: false}}).setSelectorSetting({calendar: {}})\n"
       "  .setSelectorSetting({timeMacro: {defaultName: null}, calendar: {granularities: ['DAY']}}));",
       {P + "setTreeSetting() is only valid for TREE selectors.",
        P + "setLayerTreeSetting() is only valid for LAYER_TREE selectors.",
        P + "setCombinationSetting() is only valid for COMBINATION selectors.",
        P + "setSelectorSetting().calendar is only valid for CALENDAR selectors.",
        P + "setSelectorSetting().timeMacro is only valid for TIME_MACRO selectors."}},
      {"text match: first pick and default type asked for before the type changed",
       "reg(sel().bindField(f('Region')).setSelectorSetting({selection: {firstPickLink: true},\n"
       "  defaultValue: {type: 'FIRST_PICK'}}).setSelectorType(SelectorType.TEXT_MATCH));",
       {P + "setSelectorSetting().selection.firstPickLink is not supported by TEXT_MATCH selectors.",
        P + "setSelectorSetting().defaultValue.type is not supported by TEXT_MATCH selectors; use values or an empty "
            "array.",
        P + "TEXT_MATCH selector does not support FIRST_PICK default values."}},
      {"text match: display values and values that are not texts",
       "reg(sel(SelectorType.TEXT_MATCH).bindField(f('Region')).setSelectorSetting({defaultValue: {values: [1, 2],\n"
       "  displayValues: ['x']}}));",
       {P + "setSelectorSetting().defaultValue.displayValues is not supported by TEXT_MATCH selectors.",
        P + "Default display value count (1) must match default value count (2).",
        P + "TEXT_MATCH selector does not support default display values.",
        P + "TEXT_MATCH selector default values must be strings."},
       R"({"defaultValueType":"FIXED_VALUE","filterType":"CONTAINS"})"},
      {"text match with a filter type it does not take",
       "reg(sel(SelectorType.TEXT_MATCH).bindField(f('Region')).setFilterType(FilterType.IN));",
       {P +
        "TEXT_MATCH selector only supports EQ, NE, CONTAINS, NOT_CONTAINS, STARTSWITH, ENDSWITH, NOT_STARTSWITH, or "
        "NOT_ENDSWITH; got 'IN'."}},
      {"time macro: filter, default and first pick settings",
       "reg(sel().setTimeMacroOptions([{name: 'Today', expr: ['TODAY']}]).setSelectorSetting({filterType: 'IN',\n"
       "  defaultValue: {values: []}, selection: {firstPickLink: false}}));",
       {P + "setSelectorSetting().filterType is not supported by TIME_MACRO selectors.",
        P + "setSelectorSetting().defaultValue is not supported by TIME_MACRO selectors.",
        P + "setSelectorSetting().selection.firstPickLink is not supported by TIME_MACRO selectors."}},
      {"time macro default that no option has, and no options",
       "reg(sel().setTimeMacroOptions([{name: 'Today', expr: ['TODAY']}], 'Yesterday'));\n"
       "reg(sel(SelectorType.TIME_MACRO).setId('s00000000000000000000002'));",
       {P + "time macro default 'Yesterday' must match an option name.",
        P + "TIME_MACRO selector requires .setTimeMacroOptions(options)"}},
      {"calendar default granularity outside the options",
       "reg(sel(SelectorType.CALENDAR).bindField(f('OrderDate')).setGranularityOptions(['MONTH'])\n"
       "  .setSelectorSetting({calendar: {defaultGranularity: 'DAY'}}));",
       {P + "default granularity 'DAY' must be included in calendar granularity options."}},
      {"calendar on a text field",
       "reg(sel(SelectorType.CALENDAR).bindField(f('Region')));",
       {P + "CALENDAR selector requires DATE/TIMESTAMP/SUB_DATE field, got 'STRING'."}},
      {"date range on an element selector",
       "reg(sel().bindField(f('Region')).setDefaultDateRange('a', 'b'));",
       {P + "setDefaultDateRange() is only valid for CALENDAR selectors. Call .setSelectorType(SelectorType.CALENDAR) "
            "or use .setDefaultValue() for non-date selectors."}},
      {"an empty dataset takes the first registered one",
       "reg(sel().bindField({fdId: 'x', name: 'x'}).bindDataset(''));",
       {},
       R"({"dsId":"ds1"})"},
      {"combination: fields, generic setters and cascades",
       "reg(sel(SelectorType.COMBINATION).bindCombinationFields(f('Region'), f('Region'), f('Profit'), {name: 'x'},\n"
       "  {fdId: 'p', name: 'P', dpId: 'd'}).setFilterType(FilterType.IN).linkToSelector('s2'));",
       {P + "COMBINATION selector fields must not repeat 'Region'.",
        P + "COMBINATION selector field 'Profit' must be a dataset dimension, not a dynamic parameter, aggregation, or "
            "window calculation.",
        P + "COMBINATION selector field 3 must have fdId and name.",
        P + "COMBINATION selector field 'P' must be a dataset dimension, not a dynamic parameter, aggregation, or "
            "window calculation.",
        P + "COMBINATION selector uses bindCombinationFields() and setCombinationSetting(); generic field, filter, "
            "selection, display, and default-value setters are not supported.",
        P + "COMBINATION selectors do not support linkToSelector()."}},
      {"combination without fields",
       "reg(sel(SelectorType.COMBINATION));",
       {P + "No field bound. Call .bindField(f(...))",
        P + "COMBINATION selector requires .bindCombinationFields(f(...))."}},
      {"combination with 200 condition leaves",
       "var leaves = []; for (var i = 0; i < 200; i++) leaves.push(Combination.condition(f('Region'), 'IN', ['a']));\n"
       "reg(sel(SelectorType.COMBINATION).bindCombinationFields(f('Region'))\n"
       "  .setCombinationSetting({defaultValue: {conditions: leaves}}));",
       {}},
      {"combination with 201 condition leaves",
       "var leaves = []; for (var i = 0; i < 201; i++) leaves.push(Combination.condition(f('Region'), 'IN', ['a']));\n"
       "reg(sel(SelectorType.COMBINATION).bindCombinationFields(f('Region'))\n"
       "  .setCombinationSetting({defaultValue: {conditions: [Combination.or.apply(null, leaves)]}}));",
       {P + "defaultValue.conditions cannot contain more than 200 conditions."}},
      {"layer tree: no field, generic setters and filter level",
       "reg(sel(SelectorType.LAYER_TREE).bindField(f('Org')).setFilterLevel('DETAIL').setCanClear());",
       {P + "LAYER_TREE selector requires .bindLayerTreeField(f(...)).",
        P + "LAYER_TREE selector does not support filterLevel.",
        P + "LAYER_TREE selector uses bindLayerTreeField() and setLayerTreeSetting(); generic field, filter, "
            "selection, display, and default-value setters are not supported."}},
      {"layer tree: a field without layer tree and its default paths",
       "var b = sel(SelectorType.LAYER_TREE).bindLayerTreeField(f('Region'))\n"
       "  .setLayerTreeSetting({defaultValue: {paths: [['East', 'Shanghai']], displayPaths: [['East'], ['x']]}});\n"
       "reg(b);",
       {P + "LAYER_TREE selector field 'Region' has no layerTreeId. Choose a field configured as a layer tree.",
        P + "LAYER_TREE default display path count must match default path count.",
        P + "LAYER_TREE default display path depth must match its value path."}},
      {"layer tree paths carry their level",
       "reg(sel(SelectorType.LAYER_TREE).bindLayerTreeField(f('Org')).setLayerTreeSetting({selection: {multiple: "
       "true},\n"
       "  defaultValue: {paths: [['East', 'Shanghai'], ['West$lt$0', 3]]}}));",
       {},
       R"({"defaultValue":[["East$lt$0","Shanghai$lt$1"],["West$lt$0","3$lt$1"]],
           "defaultDisplayValue":[["East","Shanghai"],["West","3"]],"multiSelect":true,"displayType":null,
           "defaultValueType":"ALL"})"},
      {"tree: one field, filter type",
       "reg(sel(SelectorType.TREE).bindTreeFields(f('Region')).setFilterType('NI'));",
       {P + "TREE selector requires .bindTreeFields(f(...), f(...)) with at least two ordered fields.",
        P + "TREE selector currently supports FilterType.IN only."}},
      {"tree: defaults of a tree",
       "reg(tree2());",
       {},
       R"({"filterType":"IN","defaultValueType":"FIXED_VALUE","treeWithPath":false,"treeShowConfirm":false,
           "fields":[{"fdId":"f1","name":"Region","fdType":"STRING"},{"fdId":"f3","name":"City","fdType":"STRING"}],
           "field":{"fdId":"f3","name":"City","fdType":"STRING"}})"},
      {"tree: repeated and incomplete fields",
       "reg(sel(SelectorType.TREE).bindTreeFields(f('Region'), {fdId: 'x'}, f('Region')));",
       {P + "TREE selector field 1 must have fdId and name.", P + "TREE selector fields must not repeat 'Region'."}},
      {"tree: path flags against selection",
       "reg(tree2().setTreeSetting({path: {anyPathEnabled: true, excludeNullValue: true, autoMergePath: true,\n"
       "  withPath: true}, display: {showConfirm: true, showExclude: true}}).setFilterLevel('DETAIL'));",
       {P + "TREE path.excludeNullValue is only supported when path.withPath=false.",
        P + "TREE path.autoMergePath requires multi selection with path.withPath=true.",
        P + "TREE display.showConfirm requires multi selection.",
        P + "TREE display.showExclude requires multi selection.",
        P + "TREE filterLevel is only supported when path.withPath=false."}},
      {"tree: any path needs single selection",
       "reg(tree2().setTreeSetting({path: {anyPathEnabled: true, withPath: true}, selection: {multiple: true}}));",
       {P + "TREE path.anyPathEnabled requires single selection with path.withPath=true."}},
      {"tree: first pick with fixed paths",
       "reg(tree2().setTreeSetting({defaultValue: {paths: [['East']]}}).setDefaultType('FIRST_PICK'));",
       {P + "TREE FIRST_PICK default cannot include fixed paths."}},
      {"tree: default paths",
       "tree2().setTreeSetting({defaultValue: {paths: [['a', 'b', 'c']]}}).build();\n"
       "tree2().setTreeSetting({defaultValue: {paths: [['a', 'b']], displayPaths: [['A']]}}).build();",
       {P + "TREE default path depth cannot exceed the bound field count.",
        P + "TREE default display path depth must match its value path."}},
      {"tree with path: cascades and links without mappings",
       "reg(tree2().setTreeSetting({path: {withPath: true}}).linkTo(0, {Region: 'A', City: 'B'}).linkTo(1)\n"
       "  .linkToSelector('s2'));\n"
       "tree2().setTreeSetting({path: {withPath: true}}).linkToSelector('s2').linkTo(1).build();",
       {P + "TREE selectors with path.withPath=true require .linkTo(index, { sourceField: targetField }) with a "
            "mapping for every level.",
        P + "TREE selectors with path.withPath=true do not support linkToSelector()."}},
      {"tree without path: mappings",
       "reg(tree2().linkTo(0).linkTo(1, {Region: 'A'}).linkTo(2, {City: 'B'}));",
       {P + "TREE field mappings are only supported when path.withPath=true."}},
      {"parameter: dataset, links and filter level",
       "reg(sel().bindParameter(param('p0000000000000000000000b')).bindDataset('ds1').linkTo(0)\n"
       "  .setFilterLevel('DETAIL'));",
       {P + "PARAMETER selector cannot bind a dataset, field, or selector linkage.",
        P + "PARAMETER selector does not support filterLevel."}},
      {"parameter: no binding, multiple set by the script",
       "reg(sel(SelectorType.PARAMETER).setMultiSelect());",
       {P + "setSelectorSetting().selection.multiple/showSelectAll are only valid for DS_ELEMENTS selectors.",
        P + "PARAMETER selector requires .bindParameter(param(dpId))."}},
      {"parameter: a multiple binding made single afterwards",
       "var b = sel().bindParameter(param('p0000000000000000000000a')); b._multiSelect = false; reg(b);",
       {P + "PARAMETER selector multiple setting is defined by the global parameter."}},
      {"parameter keeps an empty dataset",
       "reg(sel().bindParameter(param('p0000000000000000000000d')));",
       {},
       R"({"dsId":"","field":null,"selectorType":"PARAMETER","filterType":"BT",
           "parameter":{"dpId":"p0000000000000000000000d","name":"One","valueType":"STRING","defaultValue":"x",
                        "customize":false,"multiple":false,"optionValue":[],"inheritParent":true},
           "defaultValueType":"FIXED_VALUE","defaultValue":["x"],"defaultDisplayValue":[]})"},
      {"fixed default that is not a list",
       "var b = sel().bindField(f('Region')).setDefaultValue('a'); b._defaultValue = 'a';\n"
       "b._defaultDisplayValue = 'a'; reg(b);",
       {P + "Default value must be an array. Use .setDefaultValue([value]) or .setDefaultDateRange(start, end).",
        P + "Default display value must be an array when provided."}},
  });
}

// ---- setSelectorSetting and bindParameter ----------------------------------------------------------

TEST(SelectorBuilderTest, SelectorSettingAndParameterBinding) {
  // Unlike the single setters, the grouped setting drops a value that is not allowed: type 'X' is
  // reported and the selector stays DS_ELEMENTS. Two cases are reported and stored all the same:
  // values given with type ALL become a FIXED_VALUE default, and a default granularity of YEAR
  // stays beside the options ['MONTH']. Among the macro options, the name ' ' is stored as "" and
  // the value 'x', being no list, as []. Display values without values in the same call are
  // refused, and the earlier ones stay.
  runCases({
      {"a configuration that is not an object changes nothing",
       "reg(sel().bindField(f('Region')).setSelectorSetting([{type: 'CALENDAR'}]));",
       {P + "setSelectorSetting() requires a configuration object."},
       R"({"selectorType":"DS_ELEMENTS"})"},
      {"unknown keys, sub-objects and kinds",
       "reg(sel().bindField(f('Region')).setSelectorSetting({foo: 1, type: 'X', filterType: 'BETWEEN',\n"
       "  filterLevel: 3, selection: {multiple: 'yes', bar: true}, display: 5, defaultValue: {type: 'SOME'},\n"
       "  calendar: []}));",
       {P + "setSelectorSetting().config has unknown field 'foo'; it takes: type, filterType, filterLevel, selection, display, defaultValue, calendar, timeMacro.",
        P + "setSelectorSetting().type has invalid SelectorType 'X'.",
        P + "setSelectorSetting().filterType has invalid FilterType 'BETWEEN'.",
        P + "setSelectorSetting().filterLevel has invalid FilterLevel '3'.",
        P + "setSelectorSetting().selection has unknown field 'bar'; it takes: multiple, showSelectAll, canClear, firstPickLink.",
        P + "setSelectorSetting().selection.multiple must be boolean.",
        P + "setSelectorSetting().display must be an object.",
        P + "setSelectorSetting().defaultValue.type has invalid SelectorDefaultType 'SOME'.",
        P + "setSelectorSetting().calendar must be an object."},
       R"({"multiSelect":false,"selectorType":"DS_ELEMENTS","defaultValueType":"ALL"})"},
      {"values alone make a fixed default with display values",
       "reg(sel().bindField(f('Region')).setSelectorSetting({defaultValue: {values: 'A'}, display: {type: 'Radio',\n"
       "  showColumnName: false}}));",
       {},
       R"({"defaultValueType":"FIXED_VALUE","defaultValue":["A"],"defaultDisplayValue":["A"],"showColName":false,
              "displayType":"Radio","defaultExplicit":true})"},
      {"values with another type are reported and stored as fixed",
       "reg(sel().bindField(f('Region')).setSelectorSetting({defaultValue: {type: 'ALL', values: ['A']}}));",
       {P + "setSelectorSetting().defaultValue.values requires type SelectorDefaultType.FIXED_VALUE."},
       R"({"defaultValueType":"FIXED_VALUE","defaultValue":["A"]})"},
      {"display values need values in the same call",
       "reg(sel().bindField(f('Region')).setDefaultValue(['a', 'b']).setSelectorSetting({defaultValue:\n"
       "  {displayValues: ['A', 'B']}}));",
       {P + "setSelectorSetting().defaultValue.displayValues requires values in the same call."},
       R"({"defaultValue":["a","b"],"defaultDisplayValue":["a","b"]})"},
      {"a first pick clears earlier values",
       "reg(sel().bindField(f('Region')).setSelectorSetting({defaultValue: {values: ['A']}})\n"
       "  .setSelectorSetting({defaultValue: {type: 'FIRST_PICK'}}));",
       {},
       R"({"defaultValueType":"FIRST_PICK","defaultValue":[],"defaultDisplayValue":[]})"},
      {"a later default type drops the first-pick link of the intent and the builder",
       "var b = sel().bindField(f('Region')).setSelectorSetting({selection: {firstPickLink: true},\n"
       "  defaultValue: {type: 'FIRST_PICK'}}).setSelectorSetting({defaultValue: {type: 'ALL'}});\n"
       "if (b._selectorSettingIntent.selection.hasOwnProperty('firstPickLink')) throw new Error('kept');\n"
       "reg(b);",
       {},
       R"({"firstPickLink":false,"defaultValueType":"ALL"})"},
      {"time macro options: duplicates, shapes and the default name",
       "reg(sel().setSelectorSetting({timeMacro: {options: [{name: 'A', expr: []}, {name: 'A', expr: []},\n"
       "  {name: ' ', expr: []}, {name: 'B', expr: [1], value: 'x'}, {name: 'C', expr: ['E'], value: [2]}]}}));",
       {P + "setSelectorSetting().timeMacro.options contains duplicate name 'A'.",
        P + "setSelectorSetting().timeMacro.options[2] requires { name: non-empty string, expr: array }.",
        P + "setSelectorSetting().timeMacro.options[3].expr[0] must be a string.",
        P + "setSelectorSetting().timeMacro.options[3].value must be an array when provided.",
        P + "setSelectorSetting().timeMacro.options[4].value[0] must be a string."},
       R"({"selectorType":"TIME_MACRO","timeMacroDefault":"A","timeMacroOptions":[{"name":"A","expr":[],"value":[]},
           {"name":"A","expr":[],"value":[]},{"name":"","expr":[],"value":[]},{"name":"B","expr":[1],"value":[]},
           {"name":"C","expr":["E"],"value":[2]}]})"},
      {"time macro: empty options, default name kinds",
       "var b = sel().bindField(f('Region')).setSelectorSetting({timeMacro: {options: [], defaultName: 5}});\n"
       "b.setSelectorSetting({timeMacro: {options: [{name: 'A', expr: []}], defaultName: 'B'}});",
       {P + "setSelectorSetting().timeMacro.options must be a non-empty array.",
        P + "setSelectorSetting().timeMacro.defaultName must be a string or null.",
        P + "setSelectorSetting().timeMacro.defaultName must match an option name."}},
      {"calendar: a default outside the granularities is still stored, and told once",
       "reg(sel(SelectorType.CALENDAR).bindField(f('OrderDate')).setSelectorSetting({calendar: {granularities:\n"
       "  ['MONTH'], defaultGranularity: 'YEAR'}}));",
       {P + "setSelectorSetting().calendar.defaultGranularity must be included in calendar.granularities."},
       R"({"granularityOptions":["MONTH"],"defaultGranularity":"YEAR"})"},
      {"calendar: granularities that are not a list or not calendar granularities",
       "sel(SelectorType.CALENDAR).setSelectorSetting({calendar: {granularities: []}})\n"
       "  .setSelectorSetting({calendar: {granularities: ['HOUR'], defaultGranularity: 'SECOND'}});",
       {P + "setSelectorSetting().calendar.granularities must be a non-empty array.",
        P + "Invalid calendar granularity 'HOUR'. Use Granularity.YEAR, Granularity.QUARTER, Granularity.MONTH, "
            "Granularity.WEEK, or Granularity.DAY.",
        P + "Invalid calendar granularity 'SECOND'. Use Granularity.YEAR, Granularity.QUARTER, Granularity.MONTH, "
            "Granularity.WEEK, or Granularity.DAY.",
        P + "setSelectorSetting().calendar.defaultGranularity must be included in calendar.granularities."}},
      {"a multiple parameter splits its default text",
       "reg(sel().bindParameter(param('p0000000000000000000000a')));",
       {},
       R"({"selectorType":"PARAMETER","multiSelect":true,"defaultValueType":"FIXED_VALUE","defaultValue":["a","b"],
           "displayType":null,"parameter":{"dpId":"p0000000000000000000000a","name":"Cities","valueType":"STRING",
           "defaultValue":"a, b","customize":false,"multiple":true,"optionValue":["a","b"],"inheritParent":true}})"},
      {"an empty default on a number parameter",
       "reg(sel().bindParameter(param('p0000000000000000000000b'), {defaultValue: '', inheritParent: false}));",
       {P + "NUMBER parameter default must be a finite number."},
       R"({"defaultValue":[],"parameter":{"dpId":"p0000000000000000000000b","name":"Rate","valueType":"NUMBER",
           "defaultValue":"","customize":false,"multiple":false,"optionValue":[],"inheritParent":false}})"},
      {"a date parameter with a macro default",
       "reg(sel().bindParameter(param('p0000000000000000000000c')));",
       {},
       R"({"defaultValueType":"TIME_MACRO","defaultValue":[]})"},
      {"parameter defaults the parameter does not take",
       "sel().bindParameter(param('p0000000000000000000000c'), {defaultValue: '2026-1-1'});\n"
       "sel().bindParameter(param('p0000000000000000000000d'), {defaultValue: ['a', 'b']});\n"
       "reg(sel().bindParameter(param('p0000000000000000000000b'), {defaultValue: [7]}));",
       {P + "DATE parameter default must use YYYY-MM-DD or {{{...}}}.",
        P + "single-value STRING parameter accepts only one default value."},
       R"({"defaultValue":[7],"parameter":{"dpId":"p0000000000000000000000b","name":"Rate","valueType":"NUMBER",
           "defaultValue":"7","customize":false,"multiple":false,"optionValue":[],"inheritParent":true}})"},
      {"a parameter that is not registered, told once by param(); a reference of no parameter",
       "var b = sel().bindParameter(param('nope')).bindParameter({});",
       {"Global parameter 'nope' is not registered in dynamic-parameters.js.",
        P + "bindParameter() expects param(dpId)."}},
  });
}

// ---- tree, layer-tree and combination settings ---------------------------------------------------

TEST(SelectorBuilderTest, TreeLayerTreeAndCombinationSettings) {
  // The messages begin with the called method. Those about unknown fields and wrong kinds then go
  // on with "setSelectorSetting()", because the same wording serves all the grouped setters; the
  // doubled name in the expectations is what the builder reports. The layer-tree and combination
  // rows write their own prefix out in full.
  const std::string T = P + "setTreeSetting() ";
  // A path is a list with one value for each level, so paths need a list of lists. and(a, b, a)
  // joins three conditions with two operators and gives five entries; or() without arguments gives
  // an empty composition, which is reported. A composition must alternate nodes and operators, so
  // a list of two entries cannot be right. For depth, five nested and() calls are accepted, and
  // the or() around them makes the sixth level. A single filter value such as 'East' is wrapped in
  // a list.
  runCases({
      {"tree setting that is not an object",
       "reg(tree2().setTreeSetting(null));",
       {T + "requires a configuration object."}},
      {"tree setting: keys, kinds and paths",
       "tree2().setTreeSetting({x: 1, selection: {multiple: 1}, display: {type: 'List', showExclude: 'no'},\n"
       "  defaultValue: {type: 'ALL', paths: 'a', displayPaths: [[], ['a', {}]]}, path: {withPath: 'yes'}});",
       {T + "setSelectorSetting().config has unknown field 'x'; it takes: selection, display, defaultValue, path.",
        T + "setSelectorSetting().selection.multiple must be boolean.",
        T + "display.type must be TreeSelectorDisplay.SEARCH_BOX or TreeSelectorDisplay.FLAT.",
        T + "setSelectorSetting().display.showExclude must be boolean.",
        T + "defaultValue.type must be SelectorDefaultType.FIXED_VALUE or SelectorDefaultType.FIRST_PICK.",
        T + "defaultValue.paths requires type SelectorDefaultType.FIXED_VALUE.",
        T + "defaultValue.paths must be an array of non-empty value paths.",
        T + "defaultValue.displayPaths[0] must be a non-empty array.",
        T + "defaultValue.displayPaths[1][1] must be a string or number.",
        T + "setSelectorSetting().path.withPath must be boolean."}},
      {"tree default paths and their display copy",
       "reg(tree2().setTreeSetting({defaultValue: {paths: [['East', 'Shanghai']]}, selection: {multiple: true},\n"
       "  display: {type: TreeSelectorDisplay.FLAT, showConfirm: true}}));",
       {},
       R"({"defaultValueType":"FIXED_VALUE","defaultValue":[["East","Shanghai"]],
              "defaultDisplayValue":[["East","Shanghai"]],"multiSelect":true,"displayType":"flat",
              "treeShowConfirm":true})"},
      {"a tree first pick empties the paths",
       "reg(tree2().setTreeSetting({defaultValue: {paths: [['East']]}}).setTreeSetting({defaultValue:\n"
       "  {type: 'FIRST_PICK'}}));",
       {},
       R"({"defaultValueType":"FIRST_PICK","defaultValue":[],"defaultDisplayValue":[]})"},
      {"display paths without paths",
       "tree2().setTreeSetting({defaultValue: {displayPaths: [['A']]}});",
       {T + "defaultValue.displayPaths requires paths in the same call."}},
      {"layer tree setting keys",
       "sel(SelectorType.LAYER_TREE).setLayerTreeSetting({defaultValue: {type: 'FIXED_VALUE', displayPaths: []}})\n"
       "  .setLayerTreeSetting('x');",
       {P + "setLayerTreeSetting() setSelectorSetting().defaultValue has unknown field 'type'; it takes: paths, displayPaths.",
        P + "setLayerTreeSetting() defaultValue.displayPaths requires paths in the same call.",
        P + "setLayerTreeSetting() requires a configuration object."}},
      {"combination setting",
       "reg(sel(SelectorType.COMBINATION).bindCombinationFields(f('Region')).setCombinationSetting({selection:\n"
       "  {canClear: false, multiple: true}, display: {type: 'TREE', showColumnName: false}, defaultValue: {}})\n"
       "  .setCombinationSetting({display: {type: CombinationSelectorDisplay.STANDARD}}));",
       {P + "setCombinationSetting() setSelectorSetting().selection has unknown field 'multiple'; it takes: canClear.",
        P + "setCombinationSetting() display.type must be CombinationSelectorDisplay.DEFAULT or "
            "CombinationSelectorDisplay.STANDARD.",
        P + "setCombinationSetting() defaultValue.conditions must be an array; use [] for no initial condition."},
       R"({"canClear":false,"showColName":false,"combinationDisplayType":"STANDARD","combinationDefaultValue":[]})"},
      {"condition builders",
       "var a = Combination.condition(f('Region'), FilterType.IN, 'East');\n"
       "var b = Combination.condition({fdId: 'f3', name: 'City'}, FilterType.NOT_IN, ['x'], {not: true});\n"
       "var c = Combination.condition({fdId: 'zz', name: 'Z'}, 'EQ', null, 'no');\n"
       "reg(sel(SelectorType.COMBINATION).bindCombinationFields(f('Region'), f('City'))\n"
       "  .setCombinationSetting({defaultValue: {conditions: [Combination.and(a, b, a), Combination.or()]}}));\n"
       "if (c.not !== false || c.value.dsId !== '' || c.value.filterValue.length !== 0) throw new Error('c');",
       {"[Combination.condition] options must be an object when provided.",
        P + "composition must contain condition nodes joined by and/or."},
       R"({"combinationDefaultValue":[{"type":"composition","value":[
           {"type":"condition","not":false,"value":{"fdId":"f1","name":"Region","dsId":"ds1","fdType":"STRING",
            "metaType":"DIM","calculationType":"normal","filterType":"IN","filterValue":["East"]}},
           {"type":"operator","value":"and"},
           {"type":"condition","not":true,"value":{"fdId":"f3","name":"City","dsId":"ds1","fdType":"STRING",
            "metaType":"DIM","calculationType":"normal","filterType":"NI","filterValue":["x"]}},
           {"type":"operator","value":"and"},
           {"type":"condition","not":false,"value":{"fdId":"f1","name":"Region","dsId":"ds1","fdType":"STRING",
            "metaType":"DIM","calculationType":"normal","filterType":"IN","filterValue":["East"]}}]},
           {"type":"composition","value":[]}]})"},
      {"condition options.not must be boolean",
       "Combination.condition(f('Region'), 'IN', [], {not: 1});",
       {"[Combination.condition] options.not must be boolean."}},
      {"five nested levels validate, a sixth is reported once",
       "var c = Combination.condition(f('Region'), 'IN', ['a']);\n"
       "var five = Combination.and(Combination.and(Combination.and(Combination.and(Combination.and(c, c))))),\n"
       "  six = Combination.or(five, c);\n"
       "reg(sel(SelectorType.COMBINATION).bindCombinationFields(f('Region'))\n"
       "  .setCombinationSetting({defaultValue: {conditions: [five, 'x']}}));\n"
       "reg(sel(SelectorType.COMBINATION).setId('s00000000000000000000002').bindCombinationFields(f('Region'))\n"
       "  .setCombinationSetting({defaultValue: {conditions: [six]}}));",
       {P + "defaultValue.conditions must contain Combination.condition(), Combination.and(), or Combination.or() "
            "nodes.",
        P + "default condition nesting cannot exceed 5 levels."}},
      {"condition leaves and operators that do not fit",
       "var bad = {type: 'condition', not: 'no', value: {fdId: 'f3', filterType: 'LIKE', filterValue: 'a'}};\n"
       "var ops = {type: 'composition', value: [Combination.condition(f('Region'), 'IN', []), {type: 'operator',\n"
       "  value: 'xor'}, bad]};\n"
       "var even = {type: 'composition', value: [bad, {type: 'operator', value: 'and'}]};\n"
       "reg(sel(SelectorType.COMBINATION).bindCombinationFields(f('Region'))\n"
       "  .setCombinationSetting({defaultValue: {conditions: [ops, even]}}));",
       {P + "composition operators must be \"and\" or \"or\".", P + "condition.not must be boolean.",
        P + "condition field must be one of the fields bound by bindCombinationFields().",
        P + "condition.filterType must be a valid FilterType.", P + "condition.filterValue must be an array.",
        P + "composition must alternate condition/composition nodes and operators."}},
  });
}

// ---- calendar default values -------------------------------------------------------------------------

const std::string kHelp =
    " Use strings such as '2026-01-15', '2026-01', '2026-Q1', or '2026'. For range filters use "
    ".setDefaultDateRange(start, end) or .setDefaultValue([start, end]).";

// cal(values, filterType) registers a calendar on OrderDate with that default.
const char* const kCalendar =
    "function cal(values, filterType) {\n"
    "  var b = sel(SelectorType.CALENDAR).bindField(f('OrderDate')).setDefaultValue(values);\n"
    "  return filterType ? b.setFilterType(filterType) : b;\n"
    "}\n";

// Builds the rows anew for each call, so one test can change its copy without touching the
// other's. The scripts call cal(), which is not in the prelude: the caller has to put kCalendar in
// front. cal() sets the filter after the value, and without one the calendar keeps BT, which needs
// exactly two values. The count is judged by build() with the final filter, so one value passes
// with EQ but not with BT.
std::vector<Case> calendarCases() {
  // A range compares the first day of its start with the last day of its end. Week 1 of 2026 runs
  // from 29 December 2025 to 4 January 2026. As a start it may end on 29 December but not on the
  // 28th; as an end it may follow 4 January but not the 5th. Mixed granularities are reported
  // apart from the order, so '2025' to '2026-Q1' gets just that one message. Years have 52 or 53
  // weeks: 2020 and 2026 have a week 53, 2025 has none. 2024-02-29 exists, 2026-02-29 does not.
  return {
      {"BT with one value",
       "reg(cal(['2026-01']));",
       {P + "CALENDAR default with BT filter requires exactly 2 values, got 1." + kHelp}},
      {"EQ with two values",
       "reg(cal(['2026-01', '2026-02'], 'EQ'));",
       {P + "CALENDAR default with EQ filter requires exactly 1 value, got 2." + kHelp}},
      {"IS_NULL takes no value",
       "cal([], 'IS_NULL').build(); cal(['2026'], 'IS_NULL').build();",
       {P + "CALENDAR default with IS_NULL filter requires exactly 0 values, got 1." + kHelp}},
      {"IN needs one value",
       "reg(cal([], 'IN'));",
       {P + "CALENDAR default with IN filter requires at least 1 value." + kHelp}},
      {"ISO weeks",
       "reg(cal(['2025-W53', '2026-W53', '2020-W53', '2026-W00', '2026-W01'], 'IN'));",
       {P + "Invalid CALENDAR default value '2025-W53'." + kHelp,
        P + "Invalid CALENDAR default value '2026-W00'." + kHelp},
       R"({"defaultGranularity":"WEEK"})"},
      {"days, months, quarters and years",
       "reg(cal(['2026-02-29', '2026-13', '2024-02-29', '2026-00', '2026-Q5', '2026-1-01', ' 2026', 7, '20261'],\n"
       "  'IN'));",
       {P + "Invalid CALENDAR default value '2026-02-29'." + kHelp,
        P + "Invalid CALENDAR default value '2026-13'." + kHelp,
        P + "Invalid CALENDAR default value '2026-00'." + kHelp,
        P + "Invalid CALENDAR default value '2026-Q5'." + kHelp,
        P + "Invalid CALENDAR default value '2026-1-01'." + kHelp,
        P + "Invalid CALENDAR default value ' 2026'." + kHelp, P + "Invalid CALENDAR default value '7'." + kHelp,
        P + "Invalid CALENDAR default value '20261'." + kHelp},
       R"({"defaultGranularity":"DAY"})"},
      {"mixed granularities",
       "reg(cal(['2026-01', '2026-Q1']));",
       {P + "CALENDAR default values must use the same granularity, got MONTH and QUARTER. Use .setGranularity() and "
            "matching default values."}},
      {"a range that runs backwards",
       "reg(cal(['2026-03', '2026-01']));",
       {P + "CALENDAR default range start '2026-03' must be before or equal to end '2026-01'."}},
      {"a range of one month", "reg(cal(['2026-01', '2026-01']));", {}, R"({"defaultGranularity":"MONTH"})"},
      {"a year against a quarter across the year boundary",
       "reg(cal(['2025', '2026-Q1']));",
       {P + "CALENDAR default values must use the same granularity, got YEAR and QUARTER. Use .setGranularity() and "
            "matching default values."}},
      {"week 1 of 2026 starts on Monday 29 December 2025",
       "cal(['2026-W01', '2025-12-29']).build(); cal(['2026-W01', '2025-12-28']).build();\n"
       "cal(['2026-01-04', '2026-W01']).build(); cal(['2026-01-05', '2026-W01']).build();",
       {P + "CALENDAR default values must use the same granularity, got WEEK and DAY. Use .setGranularity() and "
            "matching default values.",
        P + "CALENDAR default values must use the same granularity, got WEEK and DAY. Use .setGranularity() and "
            "matching default values.",
        P + "CALENDAR default range start '2026-W01' must be before or equal to end '2025-12-28'.",
        P + "CALENDAR default values must use the same granularity, got DAY and WEEK. Use .setGranularity() and "
            "matching default values.",
        P + "CALENDAR default values must use the same granularity, got DAY and WEEK. Use .setGranularity() and "
            "matching default values.",
        P + "CALENDAR default range start '2026-01-05' must be before or equal to end '2026-W01'."}},
      {"week 53 of 2020 ends on Sunday 3 January 2021",
       "cal(['2020-W53', '2021-01-03']).build(); cal(['2021-01-04', '2020-W53']).build();",
       {P + "CALENDAR default values must use the same granularity, got WEEK and DAY. Use .setGranularity() and "
            "matching default values.",
        P + "CALENDAR default values must use the same granularity, got DAY and WEEK. Use .setGranularity() and "
            "matching default values.",
        P + "CALENDAR default range start '2021-01-04' must be before or equal to end '2020-W53'."}},
      {"the default granularity follows the values",
       "reg(cal(['2026-01'], 'EQ'));",
       {},
       R"({"defaultGranularity":"MONTH","granularityOptions":null})"},
      {"options without the values' granularity",
       "reg(cal(['2026-01'], 'EQ').setGranularityOptions(['YEAR']));",
       {P + "CALENDAR default value granularity MONTH must be included in setGranularityOptions(). The default is "
            "written as a month ('2026-01') and the selector counts years: write it as a year, e.g. '2026'."},
       R"({"defaultGranularity":null})"},
      {"an explicit default granularity that differs",
       "reg(cal(['2026-01'], 'EQ').setGranularityOptions(['MONTH', 'YEAR'], 'YEAR'));",
       {P + "CALENDAR default value granularity MONTH does not match default granularity YEAR."}},
      {"a date part field of another granularity",
       "reg(sel(SelectorType.CALENDAR).bindField(f('OrderDate', {granularity: 'MONTH'}))\n"
       "  .setDefaultDateRange('2026-01-01', '2026-01-31'));",
       {P + "CALENDAR default value granularity DAY does not match bound SUB_DATE field granularity MONTH."}},
      {"a date range on a date part of its granularity",
       "reg(sel(SelectorType.CALENDAR).bindField(f('OrderDate', {granularity: 'QUARTER'}))\n"
       "  .setDefaultDateRange('2025-Q4', '2026-Q1'));",
       {},
       R"({"defaultValue":["2025-Q4","2026-Q1"],"defaultGranularity":"QUARTER","filterType":"BT"})"},
  };
}

// Where the values are valid, their form gives the granularity: '2026-01' is a MONTH, '2025-Q4' a
// QUARTER. It becomes the default granularity if the script set no options. Options that lack it,
// a different explicit default or a bound date part of another granularity are each reported with
// a message of their own.
TEST(SelectorBuilderTest, CalendarDefaultValues) {
  // A copy that can be changed, because the script of each row is replaced below.
  std::vector<Case> cases = calendarCases();
  // Owns the joined scripts. The rows only point into it, so it has to live until runCases() is
  // done.
  std::vector<std::string> scripts;
  for (const Case& c : cases) scripts.push_back(std::string(kCalendar) + c.script);
  // A second loop on purpose: while the list above still grows, its strings may be moved, and a
  // pointer taken then could be left dangling. Once the list is complete, nothing moves them any
  // more. Both lists have the same length and order, so index i joins each row to its own script.
  for (size_t i = 0; i < cases.size(); ++i) cases[i].script = scripts[i].c_str();
  runCases(cases);
}

// The date helpers compute from the digits alone: the same checks give the
// same messages whatever the machine's time zone.
TEST(SelectorBuilderTest, CalendarChecksDoNotDependOnTheTimeZone) {
  // Null when TZ is not set, which is not the same as set to an empty text. The end of the test
  // needs this difference to leave the environment as it was.
  const char* old = std::getenv("TZ");
  // Copied before the first setenv(), because the text behind the pointer belongs to the
  // environment and may change or go away with that call.
  const std::string saved = old != nullptr ? old : "";
  // One list of messages for each zone, in the order of the loop: index 0 is Kiritimati, 1 is Adak
  // and 2 is UTC.
  std::vector<std::vector<std::string>> seen;
  // The first two zones lie at the far ends, 14 hours ahead of UTC and 10 behind it (9 in summer).
  // A helper that went through local time could shift a date by a day in one of them, and week 1
  // starting on 29 December would then start on the 28th or the 30th. tzset() makes the C library
  // read the changed variable at once.
  for (const char* zone : {"Pacific/Kiritimati", "America/Adak", "UTC"}) {
    ::setenv("TZ", zone, 1);
    ::tzset();
    // Joins the messages of all rows into one list. The borders between rows are lost but the
    // order is not, so a message that is missing or added in one zone still makes the lists
    // differ.
    std::vector<std::string> all;
    for (const Case& c : calendarCases()) {
      // The script is put together for each run and passed as a string, so no owner is needed here
      // as it is for the table. The records are not compared in this test, only the messages.
      auto r = runScript(std::string(kCalendar) + c.script);
      ASSERT_TRUE(r.ok()) << r.error().message();
      // The messages can be compared between runs although each run has a project folder of its
      // own: they name the script by its file name, not by its path.
      all.insert(all.end(), (*r)->ValidationErrors.begin(), (*r)->ValidationErrors.end());
    }
    seen.push_back(all);
  }
  // Asks only whether there was a value; the text itself comes from the copy. Setting TZ to an
  // empty text where it had not been set would leave a different environment for the tests that
  // follow in this process.
  if (old != nullptr) {
    ::setenv("TZ", saved.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
  // Two comparisons with the first list are enough: if the second and the third both equal it,
  // they equal each other.
  EXPECT_EQ(seen[0], seen[1]);
  EXPECT_EQ(seen[0], seen[2]);
  // Three empty lists would also be equal, so this makes sure that the rows did produce messages
  // to compare.
  EXPECT_FALSE(seen[0].empty());
}

}  // namespace
}  // namespace tv::runtime
