// Tests of the chart-card builder and the card validation as project
// scripts see them: the registered CardResult of a valid card, the message
// of every validation rule, the field entries the zone methods make, the
// shorthands against their long forms, colour-by presets, settings, table
// defaults, card links and global-parameter defaults.
//
// Fixture projects live under fixtures/cards/; the tables run small scripts
// over one shared dataset in a throw-away project.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/runner.h"
#include "runtime/project_fixture.h"
#include "runtime/project_runner.h"
#include "base/files/fsutil.h"
#include "base/json/json.h"

namespace tv::runtime {
namespace {

using testing::TempProject;
using testing::fromScript;

// Joins a fixture name to the source directory given at compile time, so the tests do not depend
// on the directory they are started from. The name may be a project directory or a file inside
// one: "valid_bar" is run as a project, "valid_bar/expected_card.json" is read as a file.
std::string fixture(const std::string& name) {
  return std::string(TARNVUE_SOURCE_DIR) + "/tests/runtime/fixtures/cards/" + name;
}

// The dataset every table script sees (ds1), with a virtual column and an
// alias, and a prelude: base(chartType) is a card named "c" with an ID,
// bound to ds1.
const char* const kSchema =
    "defineDataset('ds1', [\n"
    "  {fdId: 'f1', name: 'Region', fdType: 'STRING'},\n"
    "  {fdId: 'f2', name: 'Sales', fdType: 'DOUBLE'},\n"
    "  {fdId: 'f3', name: 'Day', fdType: 'DATE'},\n"
    "  {fdId: 'f4', name: 'Margin', fdType: 'DOUBLE', formula: '[a]-[b]', calculationType: 'normal',\n"
    "   isVirtual: true},\n"
    "  {fdId: 'f5', name: 'Qty', alias: 'Quantity', fdType: 'INT'}\n"
    "], {displayType: 'MYSQL'});\n";
const char* const kPrelude =
    "var ID = 'c00000000000000000000001';\n"
    "function base(chartType) { return createCard(chartType, 'c').setId(ID).bindDataset('ds1'); }\n";

// Runs one script in a project of its own, so no registered card, message or dataset carries over
// from one table row to the next. Script failures come back in the Result; validation messages do
// not make it fail and are found in the RunResults.
Result<std::shared_ptr<RunResults>> runScript(const std::string& script) {
  // The project must live until RunScripts has read its files. The results are held by a
  // shared_ptr and are used by the callers after this local is gone.
  TempProject p;
  // The schema goes first because the card script resolves f('Region') and bindDataset('ds1')
  // while it runs, so ds1 must already be defined. The file name card_x.js matters as well: it is
  // the prefix of the messages that the tests expect.
  return RunScripts({p.write("schema.js", kSchema), p.write("card_x.js", std::string(kPrelude) + script)});
}

// ---- the registered record of a valid card ------------------------------------------

TEST(CardBuilderTest, ValidBarCardRegistersTheExpectedRecord) {
  auto r = RunDirectory(fixture("valid_bar"));
  ASSERT_TRUE(r.ok()) << r.error().message();
  // The first star opens the Result, the second the shared_ptr in it. The reference is valid as
  // long as r is, which is to the end of the test.
  const RunResults& res = **r;
  // Element 0 is only evaluated when the expectation fails, which means that the list is not
  // empty, so the index is in range whenever it is used.
  EXPECT_TRUE(res.ValidationErrors.empty()) << res.ValidationErrors[0];
  EXPECT_TRUE(res.ValidationWarnings.empty()) << res.ValidationWarnings[0];
  ASSERT_EQ(res.Cards.size(), 1u);
  EXPECT_EQ(res.LayoutCardIDs, std::vector<std::string>{"c0000000000000000000bar1"});
  Result<std::string> expected = files::readFile(fixture("valid_bar/expected_card.json"));
  ASSERT_TRUE(expected.ok()) << expected.error().message();
  // The comparison is on text, so key order, indentation and number format are part of the
  // expectation, not just the values. The writer ends without a line break while the expected file
  // has one, hence the added "\n".
  EXPECT_EQ(json::writeIndented(res.Cards[0]->toJSON()) + "\n", *expected);
  // The typed members and the zone fields agree with the record.
  const CardResult& card = *res.Cards[0];
  EXPECT_EQ(card.ChartType, "BASIC_BAR");
  EXPECT_EQ(card.DsID, "ds_sales");
  // The zone count is checked as well as the zone read below, so a zone that turns up in addition
  // to the expected ones is noticed.
  ASSERT_EQ(card.Zones.size(), 3u);
  // Stops the test here if the zone does not hold one field, because the next two lines index
  // element 0.
  ASSERT_EQ(card.Zones.at("filters").size(), 1u);
  EXPECT_EQ(card.Zones.at("filters")[0].FdID, "f_date_year");
  // The parentheses around the vector keep the preprocessor from taking the comma inside the
  // braces as a separator of macro arguments. Filter values are texts, years included.
  EXPECT_EQ(card.Zones.at("filters")[0].FilterValue, (std::vector<std::string>{"2025", "2026"}));
}

// ---- card validation: one rule per row ------------------------------------------------

struct MessageCase {
  // Names the row in the failure output through SCOPED_TRACE; it has no influence on the run.
  const char* rule;
  const char* script;
  // The complete list of expected errors in the order they are raised, without the "card_x.js: "
  // prefix that fromScript puts in front.
  std::vector<std::string> errors;
  // Complete and ordered like the errors. An empty list is an expectation too: a row fails if a
  // warning appears that it does not name.
  std::vector<std::string> warnings;
};

// Most rows start from a card that is valid apart from one rule, so that the message of that rule
// stands alone. A new row needs a metric, an ID and a dataset for BASIC_BAR, or their messages
// join the list. The PIE rows give each metric its own alias, m0, m1 and so on: without it the
// repeated 'Sales' would bring a duplicate warning. With i < 21 the zone gets 21 fields against a
// limit of 20 and fails, with i < 20 it just passes.
std::vector<MessageCase> validationCases() {
  // Tail of the messages addFilter() raises for a value that is not a list or a BT list of the
  // wrong length. A date field gets a date example instead. The later check in build() words its
  // own BT message without this tail, so one bad BT filter gives two errors, the builder's first.
  const std::string notArrayExample =
      " Keep the intended FilterType and pass filterValue as an array, for example FilterType.GT with [\"10000\"] "
      "or FilterType.IN with [\"华东\", \"华北\"]. For ranges, use FilterType.BT with [start, end].";
  // Duplicates are judged per zone. In that row 'Region' is added to 'row' three times, but the
  // third has the alias 'Area' and does not count, so there is one warning; the same field in
  // 'tooltip' is no duplicate. Calculated fields have no fdId and are told apart by name and
  // formula: 'R' with SUM([a]) twice is one duplicate, 'R' with SUM([b]) is a new field. Filters
  // also compare the type, not the values: IN ['a'] and IN ['b'] clash, NI ['a'] does not.
  return {
      {"valid card", "base(ChartType.BASIC_BAR).addRow(f('Region')).addMetric(f('Sales')).build();", {}, {}},
      {"name empty", "createCard(ChartType.BASIC_BAR, '').setId(ID).bindDataset('ds1').addMetric(f('Sales')).build();",
       {"[unnamed] Card name is empty"},
       {}},
      {"no ID", "createCard(ChartType.BASIC_BAR, 'c').bindDataset('ds1').addMetric(f('Sales')).build();",
       {"[c] Missing .setId() — all cards must have an explicit ID. Run `tarnvue genid` to generate one."},
       {}},
      {"no zone specification; the field checks still run",
       "base(ChartType.BAIDU_HEAT_MAP).addRow(f('Region')).addRow({fdId: 'x'}).build();",
       {"[c] Field 'x' in zone 'row' missing name"},
       {"[c] No ZONE_SPECS for chart type 'BAIDU_HEAT_MAP'; zone validation skipped. Card will still be generated."}},
      {"no dataset", "createCard(ChartType.BASIC_BAR, 'c').setId(ID).addMetric(f('Sales')).build();",
       {"[c] Missing dataset binding (call .bindDataset())"},
       {}},
      {"unknown dataset", "base(ChartType.BASIC_BAR).bindDataset('dsX').addMetric(f('Sales')).build();",
       {"[c] Dataset 'dsX' not found in defineDataset() registry. Did you load the schema file? Did you mean "
        ".bindDataset(DS)?"},
       {}},
      {"required zone", "base(ChartType.KPI_TREND).addMetric(f('Sales')).build();",
       {"[c] Zone 'row' requires at least 1 field for KPI_TREND"},
       {}},
      {"zone limit",
       "var b = base(ChartType.PIE); for (var i = 0; i < 21; i++) b.addMetric(f('Sales', {alias: 'm' + i}));\n"
       "b.build();",
       {"[c] Zone 'metric' allows max 20 fields for PIE, got 21"},
       {}},
      {"twenty fields are within the limit",
       "var b = base(ChartType.PIE); for (var i = 0; i < 20; i++) b.addMetric(f('Sales', {alias: 'm' + i}));\n"
       "b.build();",
       {},
       {}},
      {"one of three zones",
       "base(ChartType.PIVOT_TABLE).addFilter(f('Region'), FilterType.IN, ['a']).build();",
       {"[c] PIVOT_TABLE requires at least 1 field across zones [row, metric, column]"},
       {}},
      {"one of two zones", "base(ChartType.LAYER_TREE_TABLE).addFilter(f('Region'), FilterType.IN, ['a']).build();",
       {"[c] LAYER_TREE_TABLE requires at least 1 field across zones [row, metric]"},
       {}},
      {"a pivot table with rows only passes", "base(ChartType.PIVOT_TABLE).addRow(f('Region')).addRow(f('Day')).build();",
       {},
       {}},
      {"zone not supported", "base(ChartType.KPI_CARD).addMetric(f('Sales')).addTooltip(f('Region')).build();",
       {"[c] Zone 'tooltip' is not supported for KPI_CARD"},
       {}},
      {"missing fdId", "base(ChartType.BASIC_BAR).addMetric(f('Sales')).addRow({name: 'Free'}).build();",
       {"[c] Field in zone 'row' missing fdId"},
       {}},
      {"unknown field", "base(ChartType.BASIC_BAR).addMetric(f('Sales')).addRow(f('Nope')).build();",
       // Told once, by f(): the card does not tell it again.
       {"Field 'Nope' not found in dataset 'ds1' (line 3)"},
       {}},
      {"missing name", "base(ChartType.BASIC_BAR).addMetric(f('Sales')).addRow({fdId: 'f1'}).addRow({}).build();",
       {"[c] Field 'f1' in zone 'row' missing name", "[c] Field in zone 'row' missing fdId",
        "[c] Field '?' in zone 'row' missing name"},
       {}},
      {"invalid fdType", "base(ChartType.BASIC_BAR).addMetric(f('Sales')).addRow(f('Region', {fdType: 'TEXT'})).build();",
       {"[c] Field 'Region' has invalid fdType 'TEXT'. Use FieldType.XXX enum values."},
       {}},
      {"missing aggrType (a field entry changed after it was added)",
       "var b = base(ChartType.BASIC_BAR).addMetric(f('Sales')); delete b._zones.metric[0].aggrType; b.build();",
       {"[c] Field 'Sales' in zone 'metric' missing aggrType (required for aggregation zones)"},
       {}},
      {"invalid aggrType", "base(ChartType.BASIC_BAR).addMetric(f('Sales', {aggrType: 'MEDIAN'})).build();",
       {"[c] Field 'Sales' has invalid aggrType 'MEDIAN'. Use AggrType.XXX enum values."},
       {}},
      {"sort without sortType, invalid sortType",
       "base(ChartType.BASIC_BAR).addMetric(f('Sales')).addSort(f('Sales'))\n"
       "  .addRow(f('Region', {sortType: 'UP'})).build();",
       {"[c] Field 'Region' has invalid sortType 'UP'. Use SortOrder.ASC or SortOrder.DESC."},
       {"[c] Field 'Sales' in sorting zone missing sortType (ASC/DESC). Defaulting to server default."}},
      {"invalid granularity on a text field",
       "base(ChartType.BASIC_BAR).addMetric(f('Sales')).addRow(f('Region', {granularity: 'DECADE'})).build();",
       {"[c] Field 'Region' has invalid granularity 'DECADE'. Use Granularity.XXX enum values."},
       {"[c] Field 'Region' has granularity but fdType is 'STRING' (expected DATE/TIMESTAMP). Granularity is "
        "typically used with DATE/TIMESTAMP fields."}},
      {"invalid calculationType",
       "base(ChartType.BASIC_BAR).addMetric(calcField('Ratio', 'SUM([a])/2', {calculationType: 'row'})).build();",
       {"[c] Field 'Ratio' has invalid calculationType 'row'. Use 'normal', 'aggregation', or 'window'."},
       {}},
      {"calculated field without name",
       "base(ChartType.BASIC_BAR).addMetric({fdId: '', formula: 'SUM([a])', fdType: 'DOUBLE',\n"
       "  calculationType: 'aggregation'}).build();",
       {"[c] Field '?' in zone 'metric' missing name",
        "[c] Calculated field missing name. Use calcField(name, formula) to create."},
       {}},
      {"aggregation calcField in a detail table",
       "base(ChartType.DETAIL_TABLE).addColumn(calcField('Avg', 'AVG([Sales])')).build();",
       {"[c] Field 'Avg' in zone 'metric' is an aggregation calcField in a detail table. DETAIL_TABLE/SCROLL_TABLE "
        "are row-level; use calcField(name, formula, { calculationType: 'normal' }) for row-level formulas, or move "
        "aggregation to a non-detail chart using f(field, { aggrType: ... }) when a native AggrType exists, otherwise "
        "use an aggregation calcField in a non-detail chart or precompute it in ETL."},
       {}},
      {"window calcField in a detail table",
       "base(ChartType.SCROLL_TABLE).addMetric(calcField('Rank', 'RANK()', {calculationType: 'window'})).build();",
       {"[c] Field 'Rank' in zone 'metric' is a window calcField in a detail table. DETAIL_TABLE/SCROLL_TABLE only "
        "support row-level calcFields; use calcField(name, formula, { calculationType: 'normal' }) or move window "
        "calculations to a non-detail chart."},
       {}},
      {"window clause in a row-level calcField of a detail table",
       "base(ChartType.DETAIL_TABLE).addColumn(calcField('Share', 'SUM([Sales]) OVER (PARTITION BY a)',\n"
       "  {calculationType: 'normal'})).build();",
       {"[c] Field 'Share' in zone 'metric' is a detail-table calcField but formula uses a window OVER(...) clause. "
        "DETAIL_TABLE/SCROLL_TABLE only support row-level calcFields; move window calculations to a non-detail chart "
        "or precompute them in ETL."},
       {}},
      {"over( only in comments, quoted texts, field names and other words",
       "base(ChartType.DETAIL_TABLE).addColumn(calcField('Fine',\n"
       "  \"[over(x)] + 'it''s over(' + \\\"a \\\\\\\" over(\\\" + `over(` -- over(\\n/* OVER (a) */ rover(1) + "
       "x_over (2)\",\n"
       "  {calculationType: 'normal'})).build();",
       {},
       {}},
      {"virtual dataset field in a detail table", "base(ChartType.DETAIL_TABLE).addColumn(f('Margin')).build();", {}, {}},
      {"calcField named like a dataset field or alias",
       "base(ChartType.GROUPED_BAR).addMetric(calcField('Sales', 'SUM([x])'))\n"
       "  .addMetric(calcField('Quantity', 'SUM([y])')).build();",
       {},
       {"[c] calcField name 'Sales' conflicts with dataset physical field 'Sales'. BI will use the dataset field by "
        "default. Use a different name (e.g. 'Sales_calc') or set an alias to avoid ambiguity.",
        "[c] calcField name 'Quantity' conflicts with dataset physical field 'Quantity'. BI will use the dataset "
        "field by default. Use a different name (e.g. 'Quantity_calc') or set an alias to avoid ambiguity."}},
      {"invalid filter types",
       "base(ChartType.BASIC_BAR).addMetric(f('Sales')).addFilter(f('Sales'), FilterType.BETWEEN, ['1', '2'])\n"
       "  .addFilter(f('Region'), 'LIKE', ['a']).build();",
       {"[c] Filter field 'Sales' has invalid filterType '__INVALID_FILTER_TYPE_BETWEEN__'. FilterType.BETWEEN is "
        "not supported; use FilterType.BT with a two-value array.",
        "[c] Filter field 'Region' has invalid filterType 'LIKE'. Use FilterType.XXX enum values."},
       {}},
      {"invalid filter level",
       "base(ChartType.BASIC_BAR).addMetric(f('Sales')).addFilter(f('Region', {filterLevel: 'ROW'}), 'IN', ['a'])\n"
       "  .build();",
       {"[c] Filter field 'Region' has invalid filterLevel 'ROW'. Use FilterLevel.XXX enum values."},
       {}},
      {"BT with one value: the builder's and the validation's error",
       "base(ChartType.BASIC_BAR).addMetric(f('Sales')).addFilter(f('Sales'), FilterType.BT, ['1']).build();",
       {"[c] Filter field 'Sales' with BT (between) requires exactly 2 array values, got 1." + notArrayExample,
        "[c] Filter field 'Sales' with BT (between) requires exactly 2 values, got 1"},
       {}},
      {"BT on a date field names the date example",
       "base(ChartType.BASIC_BAR).addMetric(f('Sales')).addFilter(f('Day'), FilterType.BT).build();",
       {"[c] Filter field 'Day' with BT (between) requires exactly 2 array values, got 0. For date ranges, use "
        "filterField(DS, \"Day\", FilterType.BT, [\"2026-01-01\", \"2026-01-31\"]). Do not use FilterType.BETWEEN.",
        "[c] Filter field 'Day' with BT (between) requires exactly 2 values, got 0"},
       {}},
      {"empty IN and NI filters",
       "base(ChartType.BASIC_BAR).addMetric(f('Sales')).addFilter(f('Region'))\n"
       "  .addFilter(f('Day'), FilterType.NOT_IN, []).build();",
       {},
       {"[c] Filter field 'Region' with IN has empty filterValue. Filter will have no effect.",
        "[c] Filter field 'Day' with NI has empty filterValue. Filter will have no effect."}},
      {"a filter value that is not a list gets no empty-value warning",
       "base(ChartType.BASIC_BAR).addMetric(f('Sales')).addFilter(f('Region'), 'IN', 'a')\n"
       "  .addFilter(f('Region', {alias: 'R'}), 'IN', null).build();",
       {"[c] Filter field 'Region' filterValue must be an array, got string." + notArrayExample,
        "[c] Filter field 'Region' filterValue must be an array, got null." + notArrayExample},
       {}},
      {"duplicates within a zone",
       "base(ChartType.BASIC_BAR).addMetric(f('Sales')).addRow(f('Region')).addRow(f('Region'))\n"
       "  .addRow(f('Region', {alias: 'Area'})).addTooltip(f('Region'))\n"
       "  .addTooltip(calcField('R', 'SUM([a])')).addTooltip(calcField('R', 'SUM([a])'))\n"
       "  .addTooltip(calcField('R', 'SUM([b])'))\n"
       "  .addFilter(f('Region'), 'IN', ['a']).addFilter(f('Region'), 'IN', ['b'])\n"
       "  .addFilter(f('Region'), 'NI', ['a']).build();",
       {},
       {"[c] Duplicate field 'Region' (fdId=f1) in zone 'row'", "[c] Duplicate field 'R' (calcField) in zone 'tooltip'",
        "[c] Duplicate field 'Region' (fdId=f1) in zone 'filters'"}},
      {"no fields", "base(ChartType.BASIC_BAR).build();",
       {"[c] Zone 'metric' requires at least 1 field for BASIC_BAR",
        "[c] No fields added to any zone. Card will have no data."},
       {}},
      {"order of the checks",
       "createCard('NOPE').addRow({fdId: 'MISSING_x', name: 'x'}).addToZone('row', {name: 'y'}).build();",
       {"[unnamed] Invalid ChartType 'NOPE'. Use ChartType.XXX enum values.", "[unnamed] Card name is empty",
        "[unnamed] Missing .setId() — all cards must have an explicit ID. Run `tarnvue genid` to generate one.",
        "[unnamed] Missing dataset binding (call .bindDataset())",
        "[unnamed] Field 'x' in zone 'row' was not found in dataset schema",
        "[unnamed] Field in zone 'row' missing fdId"},
       // A refused chart type has its error alone, without the zone warning.
       {}},
      // Names every object inherits are not members of the vocabularies.
      {"inherited names are no valid values",
       "createCard('constructor', 'c').setId(ID).bindDataset('ds1')\n"
       "  .addRow({fdId: 'f1', name: 'Region', fdType: 'toString'})\n"
       "  .addMetric(calcField('k', 'sum([Sales])', {calculationType: 'constructor'}))\n"
       "  .addMetric(f('Sales', {aggrType: 'hasOwnProperty'}))\n"
       "  .addFilter(f('Region'), 'valueOf', ['a']).build();\n"
       "f('toString'); param('__proto__');",
       {"[c] Invalid ChartType 'constructor'. Use ChartType.XXX enum values.",
        "[c] Field 'Region' has invalid fdType 'toString'. Use FieldType.XXX enum values.",
        "[c] Field 'k' has invalid calculationType 'constructor'. Use 'normal', 'aggregation', or 'window'.",
        "[c] Field 'Sales' has invalid aggrType 'hasOwnProperty'. Use AggrType.XXX enum values.",
        "[c] Filter field 'Region' has invalid filterType 'valueOf'. Use FilterType.XXX enum values.",
        "Field 'toString' not found in dataset 'ds1' (line 8)",
        "Global parameter '__proto__' is not registered in dynamic-parameters.js."},
       {}},
      {"zone checks in specification order, then unsupported zones in first-use order",
       "base(ChartType.HEAT_MAP).addToZone('label', f('Region')).addColorBy(f('Region'))\n"
       "  .addMetric(f('Sales')).addMetric(f('Qty')).build();",
       {"[c] Zone 'metric' allows max 1 fields for HEAT_MAP, got 2", "[c] Zone 'row' requires at least 1 field for HEAT_MAP",
        "[c] Zone 'column' requires at least 1 field for HEAT_MAP", "[c] Zone 'label' is not supported for HEAT_MAP",
        "[c] Zone 'colorBy' is not supported for HEAT_MAP"},
       {}},
  };
}

// A name where the chart type goes and a chart type where the name goes:
// the chart-type error says so, with the call to write; any other chart
// type that is not one gets the error alone.
TEST(CardBuilderTest, ArgumentsGivenTheOtherWayRound) {
  // Begins with the quote that closes the refused chart type, so each expectation can be put
  // together as prefix, refused value and this tail, followed by the suggested call where there is
  // one.
  const std::string use = "'. Use ChartType.XXX enum values.";
  struct Case {
    // One createCard() expression without a semicolon, also used as the label of the row in
    // failure output.
    const char* call;
    // Complete list for the call. The second argument has been taken as the card name by then, so
    // it is what stands in the square brackets.
    std::vector<std::string> errors;
  };
  // The suggestion needs a text first and an exact chart type second: 'Pie' in the wrong case, the
  // inherited name 'constructor' and the number 7 as first argument all get the plain error, while
  // an empty text still gets the suggestion. In the second row the name holds an apostrophe, a
  // backslash and a line break. The first part of the message shows it raw; the suggested call
  // shows it as a script literal with all three escaped, so that it can be pasted back. Two chart
  // types in a row are a valid call with an odd name.
  const std::vector<Case> cases = {
      {"createCard('Sales by region', ChartType.BASIC_BAR)",
       {"[BASIC_BAR] Invalid ChartType 'Sales by region" + use +
        " The arguments look swapped: createCard(ChartType.BASIC_BAR, 'Sales by region')."}},
      {"createCard(\"Bob's \\\\ sales\\n\", 'PIE')",
       {"[PIE] Invalid ChartType 'Bob's \\ sales\n" + use +
        " The arguments look swapped: createCard(ChartType.PIE, 'Bob\\'s \\\\ sales\\n')."}},
      {"createCard('', ChartType.KPI_CARD)",
       {"[KPI_CARD] Invalid ChartType '" + use + " The arguments look swapped: createCard(ChartType.KPI_CARD, '')."}},
      {"createCard('Sales', 'Pie')", {"[Pie] Invalid ChartType 'Sales" + use}},
      {"createCard('Sales', 'constructor')", {"[constructor] Invalid ChartType 'Sales" + use}},
      {"createCard(7, ChartType.PIE)", {"[PIE] Invalid ChartType '7" + use}},
      {"createCard(ChartType.PIE, ChartType.BASIC_BAR)", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    // The card is never built, so errors about a missing ID or dataset cannot appear. What is left
    // comes from createCard() itself.
    auto r = runScript(std::string(c.call) + ";\n");
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_EQ((*r)->ValidationErrors, fromScript("card_x.js", c.errors));
  }
}

// Runs each row of the validation table in a project of its own and compares both message lists as
// a whole.
TEST(CardBuilderTest, ValidationMessages) {
  for (const MessageCase& c : validationCases()) {
    SCOPED_TRACE(c.rule);
    auto r = runScript(c.script);
    // An ASSERT leaves the whole test, not just the row: if a script throws or does not parse, the
    // rows after it are not run. The two comparisons below are EXPECTs, so a wrong message lets
    // the table go on.
    ASSERT_TRUE(r.ok()) << r.error().message();
    // The order counts. Messages raised while fields are being added, such as those of f() or
    // addFilter(), come before those that build() adds.
    EXPECT_EQ((*r)->ValidationErrors, fromScript("card_x.js", c.errors));
    EXPECT_EQ((*r)->ValidationWarnings, fromScript("card_x.js", c.warnings));
  }
}

// ---- field entries -------------------------------------------------------------------------

struct EntryCase {
  // Label of the row in failure output.
  const char* what;
  const char* script;  // registers one card
  // Compared as text, so it must be written just as the compact writer prints it: no spaces, zones
  // in alphabetical order whatever the order of the calls, fields in the order they were added,
  // and the keys of a field in the record's fixed order.
  std::string zones;   // its zones, compact JSON
  // All errors of the run in order. Warnings are not compared in this table, so a row that causes
  // one does not show it.
  std::vector<std::string> errors;
};

// The raw strings use the delimiter j because formulas put a closing parenthesis right before a
// quote, as in "SUM([a])", which would end a plain raw string too early. The pieces of one
// expectation are joined by the compiler, so each must carry its own commas.
std::vector<EntryCase> entryCases() {
  // An entry is fixed at the moment it is added. 'Margin' added before bindDataset() has no
  // isVirtual, the same field added afterwards has it, and an isVirtual the script writes on an
  // ordinary field is dropped. Date parts are rewritten at the same point: f3 with MONTH becomes
  // f3_month of type SUB_DATE with the parent 'Day', HOUR keeps a parent the script gives, DAY
  // leaves the field as it is, and NONE drops the granularity. A handwritten fdId that ds1 does
  // not have, such as f9, raises no error.
  return {
      {"aggregation defaults in a pivot table",
       "registerCard(base(ChartType.PIVOT_TABLE).addMetric(f('Sales')).addMetric(f('Region')).addRow(f('Qty'))\n"
       "  .addRow(f('Region', {aggrType: 'CNT'})).build());",
       R"j({"metric":[{"fdId":"f2","name":"Sales","fdType":"DOUBLE","metaType":"METRIC","aggrType":"SUM"},)j"
       R"j({"fdId":"f1","name":"Region","fdType":"STRING","metaType":"DIM","aggrType":"CNT"}],)j"
       R"j("row":[{"fdId":"f5","name":"Quantity","fdType":"INT","metaType":"METRIC","alias":"Quantity"},)j"
       R"j({"fdId":"f1","name":"Region","fdType":"STRING","metaType":"DIM","aggrType":"CNT"}]})j",
       {}},
      {"no aggregation default in a detail table; addColumn goes to metric",
       "registerCard(base(ChartType.DETAIL_TABLE).addColumn(f('Sales')).addColumn(f('Region')).build());",
       R"j({"metric":[{"fdId":"f2","name":"Sales","fdType":"DOUBLE","metaType":"METRIC"},)j"
       R"j({"fdId":"f1","name":"Region","fdType":"STRING","metaType":"DIM"}]})j",
       {}},
      {"addColumn on a pivot table goes to column",
       "registerCard(base(ChartType.PIVOT_TABLE).addColumn(f('Region')).build());",
       R"j({"column":[{"fdId":"f1","name":"Region","fdType":"STRING","metaType":"DIM"}]})j",
       {}},
      {"aggregation calcFields keep only a given aggrType",
       "registerCard(base(ChartType.GROUPED_BAR).addMetric(calcField('A', 'SUM([a])'))\n"
       "  .addMetric(calcField('B', 'SUM([b])', {aggrType: 'MAX'})).build());",
       R"j({"metric":[{"fdId":"","name":"A","fdType":"DOUBLE","metaType":"METRIC","formula":"SUM([a])",)j"
       R"j("calculationType":"aggregation"},)j"
       R"j({"fdId":"","name":"B","fdType":"DOUBLE","metaType":"METRIC","aggrType":"MAX","formula":"SUM([b])",)j"
       R"j("calculationType":"aggregation"}]})j",
       {}},
      {"date parts: MONTH becomes a derived field, DAY stays",
       "registerCard(base(ChartType.BASIC_LINE).addMetric(f('Sales'))\n"
       "  .addRow({fdId: 'f3', name: 'Day', fdType: 'DATE', granularity: 'MONTH'})\n"
       "  .addRow({fdId: 'f3', name: 'Day', fdType: 'DATE', granularity: 'DAY'})\n"
       "  .addRow({fdId: 'f3', name: 'Day', fdType: 'TIMESTAMP', granularity: 'HOUR', parentFdName: 'Stamp'})\n"
       "  .addRow({fdId: 'f3', name: 'Day', fdType: 'DATE', granularity: 'NONE'}).build());",
       R"j({"metric":[{"fdId":"f2","name":"Sales","fdType":"DOUBLE","metaType":"METRIC","aggrType":"SUM"}],)j"
       R"j("row":[{"fdId":"f3_month","name":"月","fdType":"SUB_DATE","metaType":"DIM","granularity":"MONTH",)j"
       R"j("parentFdName":"Day"},)j"
       R"j({"fdId":"f3","name":"Day","fdType":"DATE","metaType":"DIM","granularity":"DAY"},)j"
       R"j({"fdId":"f3_hour","name":"时","fdType":"SUB_DATE","metaType":"DIM","granularity":"HOUR",)j"
       R"j("parentFdName":"Stamp"},)j"
       R"j({"fdId":"f3","name":"Day","fdType":"DATE","metaType":"DIM"}]})j",
       {}},
      {"metaType comes from fdType alone; a missing fdType is STRING",
       "registerCard(base(ChartType.BASIC_BAR).addMetric(f('Sales'))\n"
       "  .addRow({fdId: 'f1', name: 'Region', fdType: 'STRING', metaType: 'METRIC'})\n"
       "  .addRow({fdId: 'f9', name: 'Code'}).build());",
       R"j({"metric":[{"fdId":"f2","name":"Sales","fdType":"DOUBLE","metaType":"METRIC","aggrType":"SUM"}],)j"
       R"j("row":[{"fdId":"f1","name":"Region","fdType":"STRING","metaType":"DIM"},)j"
       R"j({"fdId":"f9","name":"Code","fdType":"STRING","metaType":"DIM"}]})j",
       {}},
      {"pass-through keys whatever their value, truthy keys only when set, nothing else",
       "registerCard(base(ChartType.BASIC_BAR).addMetric(f('Sales'))\n"
       "  .addRow(f('Region', {key: 'k1', customSort: ['b', 'a'], ordering: 'ASC', fieldFormat: {x: 1},\n"
       "    plotOn: 'secondary', hasSubTotal: false, subtotalSetting: {s: 1}, alias: '', format: 'f',\n"
       "    dzId: 'dz1', isAggregated: false, layerTreeId: 'lt', isHidden: true, dsId: 'other'})).build());",
       R"j({"metric":[{"fdId":"f2","name":"Sales","fdType":"DOUBLE","metaType":"METRIC","aggrType":"SUM"}],)j"
       R"j("row":[{"key":"k1","fdId":"f1","name":"Region","fdType":"STRING","metaType":"DIM","ordering":"ASC",)j"
       R"j("customSort":["b","a"],"format":"f","fieldFormat":{"x":1},"subtotalSetting":{"s":1},)j"
       R"j("hasSubTotal":false,"plotOn":"secondary","dzId":"dz1"}]})j",
       {}},
      {"level percentage: NUL aggregation and a percentage format",
       "registerCard(base(ChartType.DETAIL_TABLE)\n"
       "  .addColumn(f('Sales', {advancedCalc: {advType: 'LEVEL_PERCENTAGE'}}))\n"
       "  .addColumn(f('Qty', {advCalc: {advType: 'LEVEL_PERCENTAGE'}, numberFormat: {formatType: 'X'},\n"
       "    fieldFormat: {align: 'left'}}))\n"
       "  .addTooltip(f('Sales', {advCalc: {advType: 'LEVEL_PERCENTAGE'}})).build());",
       R"j({"metric":[{"fdId":"f2","name":"Sales","fdType":"DOUBLE","metaType":"METRIC","aggrType":"NUL",)j"
       R"j("fieldFormat":{"numberFormat":{"decimalPlaces":2,"divideDataBy":1,"formatType":"PERCENTAGE","prefix":"",)j"
       R"j("suffix":"","useThousandsSeparator":false}},)j"
       R"j("advCalc":{"advType":"LEVEL_PERCENTAGE","advValue":{"advType":"LEVEL_PERCENTAGE"}}},)j"
       R"j({"fdId":"f5","name":"Quantity","fdType":"INT","metaType":"METRIC","aggrType":"NUL","alias":"Quantity",)j"
       R"j("numberFormat":{"formatType":"X"},"fieldFormat":{"align":"left","numberFormat":{"formatType":"X"}},)j"
       R"j("advCalc":{"advType":"LEVEL_PERCENTAGE","advValue":{"advType":"LEVEL_PERCENTAGE"}}}],)j"
       R"j("tooltip":[{"fdId":"f2","name":"Sales","fdType":"DOUBLE","metaType":"METRIC",)j"
       R"j("advCalc":{"advType":"LEVEL_PERCENTAGE"}}]})j",
       // The context check of the calculation refuses detail tables and
       // other zones than the metric ones.
       {"[c] Zone 'tooltip' is not supported for DETAIL_TABLE",
        "[c] Field 'Sales' in zone 'metric': LEVEL_PERCENTAGE advancedCalc currently supports row/column table "
        "chart types.",
        "[c] Field 'Quantity' in zone 'metric': LEVEL_PERCENTAGE advancedCalc currently supports row/column table "
        "chart types.",
        "[c] Field 'Sales' in zone 'tooltip': advancedCalc is only supported on metric/metricAdditional in batch-1."}},
      {"virtual fields of the bound dataset only",
       "registerCard(createCard(ChartType.DETAIL_TABLE, 'c').setId(ID).addColumn(f('Margin')).bindDataset('ds1')\n"
       "  .addColumn(f('Margin')).addColumn({fdId: 'f2', name: 'Sales', fdType: 'DOUBLE', isVirtual: true})\n"
       "  .build());",
       R"j({"metric":[{"fdId":"f4","name":"Margin","fdType":"DOUBLE","metaType":"METRIC","formula":"[a]-[b]",)j"
       R"j("calculationType":"normal"},)j"
       R"j({"fdId":"f4","name":"Margin","fdType":"DOUBLE","metaType":"METRIC","formula":"[a]-[b]",)j"
       R"j("calculationType":"normal","isVirtual":true},)j"
       R"j({"fdId":"f2","name":"Sales","fdType":"DOUBLE","metaType":"METRIC"}]})j",
       {}},
      {"filters: type, values as texts, level; a refused value list stores none",
       "registerCard(base(ChartType.BASIC_BAR).addMetric(f('Sales'))\n"
       "  .addFilter(filterField('ds1', 'Sales', FilterType.GT, [100], {filterLevel: 'AGGREGATION'}))\n"
       "  .addFilter(f('Region'), FilterType.BT, ['1'])\n"
       "  .addFilter(f('Region', {alias: 'A'}), undefined, [true, null])\n"
       "  .addFilter(f('Region', {alias: 'B'}), 'IN', 'a').build());",
       R"j({"filters":[{"fdId":"f2","name":"Sales","fdType":"DOUBLE","metaType":"METRIC","filterType":"GT",)j"
       R"j("filterValue":["100"],"filterLevel":"AGGREGATION"},)j"
       R"j({"fdId":"f1","name":"Region","fdType":"STRING","metaType":"DIM","filterType":"BT","filterValue":["1"],)j"
       R"j("filterLevel":"DETAIL"},)j"
       R"j({"fdId":"f1","name":"Region","fdType":"STRING","metaType":"DIM","alias":"A","filterType":"IN",)j"
       R"j("filterValue":["true","null"],"filterLevel":"DETAIL"},)j"
       R"j({"fdId":"f1","name":"Region","fdType":"STRING","metaType":"DIM","alias":"B","filterType":"IN",)j"
       R"j("filterLevel":"DETAIL"}],)j"
       R"j("metric":[{"fdId":"f2","name":"Sales","fdType":"DOUBLE","metaType":"METRIC","aggrType":"SUM"}]})j",
       {"[c] Filter field 'Region' with BT (between) requires exactly 2 array values, got 1. Keep the intended "
        "FilterType and pass filterValue as an array, for example FilterType.GT with [\"10000\"] or FilterType.IN "
        "with [\"华东\", \"华北\"]. For ranges, use FilterType.BT with [start, end].",
        "[c] Filter field 'Region' filterValue must be an array, got string. Keep the intended FilterType and pass "
        "filterValue as an array, for example FilterType.GT with [\"10000\"] or FilterType.IN with [\"华东\", "
        "\"华北\"]. For ranges, use FilterType.BT with [start, end].",
        "[c] Filter field 'Region' with BT (between) requires exactly 2 values, got 1"}},
  };
}

// Checks what the zone methods store by looking at the zones of the written record, for one
// registered card per row.
TEST(CardBuilderTest, FieldEntries) {
  for (const EntryCase& c : entryCases()) {
    SCOPED_TRACE(c.what);
    auto r = runScript(c.script);
    ASSERT_TRUE(r.ok()) << r.error().message();
    // Exactly one card must be registered, since only card 0 is looked at. Rows with validation
    // errors meet this too: an error is recorded but does not keep the card from being registered.
    ASSERT_EQ((*r)->Cards.size(), 1u);
    // Kept in a local because the pointer taken next points into this value; calling find() on a
    // temporary would leave it dangling.
    json::Value card = (*r)->Cards[0]->toJSON();
    const json::Value* zones = card.asObject().find("zones");
    ASSERT_NE(zones, nullptr);
    // Parsed only to see that the row's expectation is well-formed JSON. A slip in the raw strings
    // is then reported as a parse error rather than as a hard-to-read difference. The parsed value
    // itself is not compared.
    auto want = json::parse(c.zones);
    ASSERT_TRUE(want.ok()) << want.error().message();
    // Zone IDs sort the same way on both sides; the fields keep their order.
    EXPECT_EQ(json::writeCompact(*zones), c.zones);
    EXPECT_EQ((*r)->ValidationErrors, fromScript("card_x.js", c.errors));
  }
}

// The filter entry that the builder marks keeps the mark to itself: the
// registered record has no such key.
TEST(CardBuilderTest, RefusedFilterValueMarkStaysInTheFramework) {
  // The text 'a' in place of a list is what makes the builder refuse the value.
  auto r = runScript(
      "registerCard(base(ChartType.BASIC_BAR).addMetric(f('Sales')).addFilter(f('Region'), 'IN', 'a').build());");
  ASSERT_TRUE(r.ok()) << r.error().message();
  ASSERT_EQ((*r)->Cards.size(), 1u);
  std::string written = json::writeCompact((*r)->Cards[0]->toJSON());
  // Searches the whole written card for the prefix instead of asking for one key, so a mark under
  // any other name with this prefix, at any depth, fails the test as well.
  EXPECT_EQ(written.find("__tarnvue"), std::string::npos) << written;
}

// ---- shorthands ----------------------------------------------------------------------------

// card_long.js and card_short.js register the same cards in the same order,
// one through addToZone, the other through the shorthands; the records differ
// only in their IDs.
TEST(CardBuilderTest, ShorthandsMakeTheLongFormsRecords) {
  // The comparison below needs the two files to run with the long one first, so that their cards
  // lie in two blocks of equal length.
  auto r = RunDirectory(fixture("shorthands"));
  ASSERT_TRUE(r.ok()) << r.error().message();
  const RunResults& res = **r;
  EXPECT_TRUE(res.ValidationErrors.empty()) << res.ValidationErrors[0];
  // The shorthand file has one warning more: addLocation() reports itself when it is called, so
  // its message comes before the zone warning that build() adds for the same card. Both files get
  // the zone warning because the chart type has no zone specification.
  EXPECT_EQ(res.ValidationWarnings,
            (std::vector<std::string>{
                "card_long.js: [map] No ZONE_SPECS for chart type 'BAIDU_MAP_WITH_SYMBOL'; zone validation skipped. "
                "Card will still be generated.",
                "card_short.js: [map] addLocation() is deprecated — use addRow() instead. Map charts use the row zone "
                "for geographic dimensions.",
                "card_short.js: [map] No ZONE_SPECS for chart type 'BAIDU_MAP_WITH_SYMBOL'; zone validation skipped. "
                "Card will still be generated."}));
  // Five cards from each file. The loop and the zone checks below index up to 9 and rely on this.
  ASSERT_EQ(res.Cards.size(), 10u);
  for (size_t i = 0; i < 5; ++i) {
    // Copies, because the IDs are blanked below and the results themselves are const.
    CardResult longForm = *res.Cards[i];
    CardResult shortForm = *res.Cards[i + 5];
    SCOPED_TRACE(longForm.Name);
    // Different IDs show that the two records really come from two cards and that a card is not
    // compared with itself.
    EXPECT_NE(longForm.CardID, shortForm.CardID);
    // Two cards without zones would be equal as well and prove nothing about the shorthands.
    EXPECT_FALSE(longForm.Zones.empty());
    // The ID is the one difference allowed between the pair, so it is emptied on both sides before
    // the texts are compared.
    longForm.CardID = shortForm.CardID = "";
    EXPECT_EQ(json::writeCompact(shortForm.toJSON()), json::writeCompact(longForm.toJSON()));
  }
  // The zone each shorthand stands for.
  std::vector<std::string> comboZones;
  // Walks the zones of the first shorthand card. The map gives them in alphabetical order, which
  // is why the expected list is sorted rather than in call order.
  for (const auto& [zone, fields] : res.Cards[5]->Zones) comboZones.push_back(zone);
  EXPECT_EQ(comboZones, (std::vector<std::string>{"colorBy", "column", "filters", "metric", "metricAdditional", "row",
                                                  "sorting", "split", "tooltip"}));
  // The equality above would also hold if both files used a wrong zone, so the remaining shorthand
  // cards are checked for the zone by name.
  EXPECT_EQ(res.Cards[6]->Zones.count("sizeBy"), 1u);
  EXPECT_EQ(res.Cards[7]->Zones.count("compare"), 1u);
  EXPECT_EQ(res.Cards[8]->Zones.count("metric"), 1u);
  EXPECT_EQ(res.Cards[9]->Zones.count("target"), 1u);
  EXPECT_EQ(res.Cards[9]->Zones.count("row"), 1u);
}

// ---- the rest of the record ----------------------------------------------------------------

std::string member(const CardResult& card, const char* key) {
  const json::Value* v = card.Raw.find(key);
  // The word stands without quotes, so it cannot be confused with a JSON text, which would be
  // written with them. It also keeps a missing key apart from one that is null, a difference the
  // tests below rely on.
  return v ? json::writeCompact(*v) : "absent";
}

TEST(CardBuilderTest, SettingsColourByAndRecordKeys) {
  // Four cards: one with a refused chart type and mixed settings, one with a three-colour preset,
  // one with unusable values, and one with only part of the colour options.
  auto r = runScript(
      "registerCard(createCard('NOPE', 'odd').setId(ID).bindDataset('ds1').addMetric(f('Sales'))\n"
      "  .setShowTitle(1).setLimit(50).setRawSettings('dataLimit', {keep: true}).setLimit(7)\n"
      "  .setConditionalFormat([{rule: 'x'}]).setRawSettings('k', 'v').setColorByColors('Blue').build());\n"
      "registerCard(base(ChartType.BASIC_BAR).addMetric(f('Sales')).setColorByColors('TrafficLight').build());\n"
      "registerCard(base(ChartType.BASIC_BAR).addMetric(f('Sales')).setRawSettings('dataLimit', 3).setLimit(9)\n"
      "  .setColorByColors({startColor: 'FF0000', middleColor: '#12345', endColor: null, steps: 0}).build());\n"
      "registerCard(base(ChartType.BASIC_BAR).addMetric(f('Sales')).setShowTitle(false)\n"
      "  .setColorByColors({endColor: '#0000ff', steps: 3}).build());\n");
  ASSERT_TRUE(r.ok()) << r.error().message();
  const RunResults& res = **r;
  // Only the first error is looked at. It is raised by createCard(), before any of the cards is
  // built.
  EXPECT_EQ(res.ValidationErrors.front(), "card_x.js: [odd] Invalid ChartType 'NOPE'. Use ChartType.XXX enum values.");
  // The card with the invalid chart type is among the four: the error does not stop it from being
  // registered, and its chart type is kept as written.
  ASSERT_EQ(res.Cards.size(), 4u);
  EXPECT_EQ(res.Cards[0]->ChartType, "NOPE");
  // setShowTitle(1) is stored as a real boolean. setLimit(7) runs after the raw dataLimit {keep:
  // true} was set and writes into that object, so keep stays and showCount is the text "7";
  // nothing is left of the earlier limit of 50.
  EXPECT_EQ(member(*res.Cards[0], "settings"),
            R"j({"conditionalFormat":[{"rule":"x"}],"dataLimit":{"keep":true,"showCount":"7"},"k":"v",)j"
            R"j("showTitle":true})j");
  // The 'Blue' preset has two colours, so there is no middleColor key at all. Colours are stored
  // as separate r, g and b numbers.
  EXPECT_EQ(member(*res.Cards[0], "colorBySetting"),
            R"j({"endColor":{"b":206,"g":124,"r":84},"isReverse":true,"startColor":{"b":248,"g":204,"r":163},)j"
            R"j("stepNum":5})j");
  EXPECT_EQ(member(*res.Cards[1], "colorBySetting"),
            R"j({"endColor":{"b":118,"g":163,"r":0},"isReverse":true,"middleColor":{"b":139,"g":219,"r":241},)j"
            R"j("startColor":{"b":42,"g":79,"r":245},"stepNum":5})j");
  // The raw dataLimit was the number 3, which cannot take a showCount, so setLimit(9) puts a new
  // object in its place.
  EXPECT_EQ(member(*res.Cards[2], "settings"), R"j({"dataLimit":{"showCount":"9"}})j");
  // Shows each fallback once. 'FF0000' is accepted without the hash and gives r 255, g 0, b 0.
  // '#12345' has five digits instead of six and becomes null, as does the null end colour. steps 0
  // falls back to 5.
  EXPECT_EQ(member(*res.Cards[2], "colorBySetting"),
            R"j({"endColor":null,"isReverse":true,"middleColor":null,"startColor":{"b":0,"g":0,"r":255},)j"
            R"j("stepNum":5})j");
  // An explicit false is stored, so it can be told from a card on which setShowTitle() was never
  // called.
  EXPECT_EQ(member(*res.Cards[3], "settings"), R"j({"showTitle":false})j");
  // Colours that were not given are left out, whereas those given but unusable are null in the
  // card before. The step count of 3 is taken over.
  EXPECT_EQ(member(*res.Cards[3], "colorBySetting"),
            R"j({"endColor":{"b":255,"g":0,"r":0},"isReverse":true,"stepNum":3})j");
  // Unset members of the build result: null theme colour and colour-by
  // setting, no cardId and no linkTargets.
  auto plain = runScript("registerCard(createCard(ChartType.BASIC_BAR, 'p').addMetric(f('Sales')).build());");
  ASSERT_TRUE(plain.ok()) << plain.error().message();
  const CardResult& p = *(*plain)->Cards.at(0);
  EXPECT_EQ(member(p, "colorBySetting"), "null");
  EXPECT_EQ(member(p, "themeColor"), "null");
  // Missing in the build result, yet present as an empty text in the written record further down:
  // toJSON() writes cardId in any case.
  EXPECT_EQ(member(p, "cardId"), "absent");
  EXPECT_EQ(member(p, "linkTargets"), "absent");
  EXPECT_EQ(member(p, "grandTotal"), "null");
  // False rather than null, so this key keeps its boolean type on a card without a summary.
  EXPECT_EQ(member(p, "summarySet"), "false");
  // The written record is shorter than the build result. Null members such as themeColor and
  // grandTotal are left out, and so are the empty props, while empty settings and an empty
  // description are written.
  EXPECT_EQ(json::writeCompact(p.toJSON()),
            R"j({"chartType":"BASIC_BAR","name":"p","cardId":"","dsId":"",)j"
            R"j("zones":{"metric":[{"fdId":"f2","name":"Sales","fdType":"DOUBLE","metaType":"METRIC",)j"
            R"j("aggrType":"SUM"}]},"settings":{},"description":""})j");
}

TEST(CardBuilderTest, UnknownColourPresetThrowsIntoTheScript) {
  auto r = runScript("base(ChartType.BASIC_BAR).setColorByColors('Rainbow');");
  // An unknown preset is an uncaught script error, so the whole run fails. This differs from the
  // validation errors, which are collected while the run itself succeeds.
  ASSERT_FALSE(r.ok());
  // Looks for a part of the text, since the run may put more around the script's own message. The
  // list of presets, its order included, is part of the expectation.
  EXPECT_NE(r.error().message().find("Error: Unknown ColorByPreset: Rainbow. Available: TrafficLight, RedGreen, "
                                     "HeatCold, Blue, Golden, Green, Grey, Pink, Purple"),
            std::string::npos)
      << r.error().message();
}

// Table defaults fill only what is missing; other chart types get none.
TEST(CardBuilderTest, TableDefaultsAtBuild) {
  // The first two cards write _props directly before build(), to show what happens to values that
  // are already there: a partly filled object, a value of the wrong type, and an object with extra
  // keys. The bar chart is the control.
  auto r = runScript(
      "var s = base(ChartType.SCROLL_TABLE).addMetric(f('Sales'));\n"
      "s._props.pivot_appearance = {cellPadding: 'SMALL'};\n"
      "s._props.miscPivotTableSetting = 'x';\n"
      "registerCard(s.build());\n"
      "var p = base(ChartType.PIVOT_TABLE).addRow(f('Region'));\n"
      "p._props.miscPivotTableSetting = {fixedHeaderInfo: {X: true, Y: 1}, other: 2};\n"
      "registerCard(p.build());\n"
      "registerCard(base(ChartType.BASIC_BAR).addMetric(f('Sales')).build());\n");
  ASSERT_TRUE(r.ok()) << r.error().message();
  const auto& cards = (*r)->Cards;
  ASSERT_EQ(cards.size(), 3u);
  // cellPadding 'SMALL' is kept and only the missing theme is added beside it. The text 'x' is no
  // object that could be filled, so it is replaced by the default one. pivot_headers was not set
  // and comes in whole.
  EXPECT_EQ(member(*cards[0], "props"),
            R"j({"miscPivotTableSetting":{"fixedHeaderInfo":{"X":false}},)j"
            R"j("pivot_appearance":{"cellPadding":"SMALL","theme":"compact"},"pivot_headers":{"rowSize":0}})j");
  // The script's X: true wins over a default, and Y and other stay untouched. The pivot table gets
  // the padding default, but neither the theme nor pivot_headers, which belong to the scroll
  // table.
  EXPECT_EQ(member(*cards[1], "props"),
            R"j({"miscPivotTableSetting":{"fixedHeaderInfo":{"X":true,"Y":1},"other":2},)j"
            R"j("pivot_appearance":{"cellPadding":"MIDDLE"}})j");
  // Without table defaults the props are an empty object, not null.
  EXPECT_EQ(member(*cards[2], "props"), "{}");
}

// build() runs the chart-property hooks the chart-property framework
// installs, legend first, before the card validation.
TEST(CardBuilderTest, BuildRunsTheChartPropertyHooksBeforeTheValidation) {
  // The hooks are put on the prototype, reached through a probe card, so that cards made later
  // find them and see themselves as this. The probe is never built, which is why no "legend probe"
  // is expected. The sort field has no sortType on purpose: its warning comes from the card
  // validation and marks the point at which that runs.
  auto r = runScript(
      "var proto = Object.getPrototypeOf(createCard(ChartType.BASIC_BAR, 'probe'));\n"
      "proto._normalizeLegend = function () { getWarnings().push('legend ' + this._name); };\n"
      "proto._validateChartPropertyTypes = function () { getWarnings().push('types ' + this._name); };\n"
      "base(ChartType.BASIC_BAR).addSort(f('Sales')).addMetric(f('Sales')).build();\n");
  ASSERT_TRUE(r.ok()) << r.error().message();
  // All three messages go into one list, so their positions give the order of the calls: legend
  // hook, type hook, validation.
  EXPECT_EQ((*r)->ValidationWarnings,
            fromScript("card_x.js", {"legend c", "types c",
                                     "[c] Field 'Sales' in sorting zone missing sortType (ASC/DESC). Defaulting to "
                                     "server default."}));
}

// ---- card links and global-parameter defaults ----------------------------------------------

TEST(CardBuilderTest, LinksAndParameterDefaults) {
  auto r = RunDirectory(fixture("links_and_defaults"));
  ASSERT_TRUE(r.ok()) << r.error().message();
  const RunResults& res = **r;
  // Starts with a space because it directly follows the call in the message, as in "linkTo(1.5)
  // cardIndex must be".
  const std::string refusedIndex =
      " cardIndex must be a non-negative integer layout card index, or pass a non-empty card ID string.";
  // The list must match completely and in order. One call can raise two errors: the link to a card
  // ID of blanks is refused for the ID and for its fields. The parameter messages without
  // "[card:Linked]" concern the options and the values, those with it concern the parameter ID.
  // The last two belong to a second card that has neither name nor ID.
  EXPECT_EQ(res.ValidationErrors,
            fromScript("card_links.js", {
                "[card:Linked] linkTo(1.5)" + refusedIndex,
                "[card:Linked] linkTo(  )" + refusedIndex,
                "[card:Linked] linkTo(  ) fields must contain exactly one mapping.",
                "[card:Linked] linkTo(-1)" + refusedIndex,
                "[card:Linked] linkTo(0) fields must contain exactly one mapping.",
                "[card:Linked] linkTo(0) fields must contain exactly one mapping.",
                "[card:Linked] linkTo(0) fields[0] must be an object with source and target.",
                "[card:Linked] linkTo(0) source and target are required.",
                "[card:Linked] linkTo(0) source and target are required.",
                "[card:Linked] setDynamicParameterDefaultValue() requires param(dpId) or a 24-character dpId.",
                "[card:Linked] setDynamicParameterDefaultValue() requires param(dpId) or a 24-character dpId.",
                "[card:Linked] setDynamicParameterDefaultValue() parameter 'Pa0000000000000000000009' is not "
                "registered in dynamic-parameters.js.",
                "setDynamicParameterDefaultValue().options must be an object.",
                "setDynamicParameterDefaultValue().options must be an object.",
                "setDynamicParameterDefaultValue().inheritParent must be boolean.",
                "setDynamicParameterDefaultValue() value for NUMBER parameter 'Limit' must contain finite numbers.",
                "setDynamicParameterDefaultValue() value for NUMBER parameter 'Limit' must contain finite numbers.",
                "setDynamicParameterDefaultValue() value for NUMBER parameter 'Years' must contain finite numbers.",
                "setDynamicParameterDefaultValue() value for NUMBER parameter 'Years' must contain finite numbers.",
                "[card:Linked] setDynamicParameterDefaultValue() requires param(dpId) or a 24-character dpId.",
                "[unnamed] Card name is empty",
                "[unnamed] Missing .setId() — all cards must have an explicit ID. Run `tarnvue genid` to generate "
                "one."}));
  EXPECT_TRUE(res.ValidationWarnings.empty()) << res.ValidationWarnings[0];
  // The linked card and the unnamed one. Both are registered in spite of the errors above.
  ASSERT_EQ(res.Cards.size(), 2u);
  const CardResult& linked = *res.Cards[0];
  // Only the two accepted links are stored; the refused calls leave no entry behind. A link made
  // by position has cardIndex and no cardId, a link made by ID has it the other way round. A
  // target may be an object with an fdId or a plain text.
  EXPECT_EQ(member(linked, "linkTargets"),
            R"j([{"cardIndex":0,"fields":[{"source":"f1","target":{"fdId":"g1"}}]},)j"
            R"j({"cardId":"c00000000000000000000002","fields":[{"source":"f1","target":"g2"}]}])j");
  // Default values are stored as one text whatever the parameter type: a list is joined, the
  // number is written as "12.5". The first dpId occurs twice, so a second default for the same
  // parameter is added as a further entry and does not replace the first.
  EXPECT_EQ(member(linked, "dynamicParameterDefaultOps"),
            R"j([{"defaultValue":"east,west","dpId":"Pa0000000000000000000001","inheritParent":false},)j"
            R"j({"defaultValue":"12.5","dpId":"Pa0000000000000000000002","inheritParent":true},)j"
            R"j({"defaultValue":"2024, 2025","dpId":"Pa0000000000000000000003","inheritParent":false},)j"
            R"j({"defaultValue":",,x","dpId":"Pa0000000000000000000001","inheritParent":false}])j");
  // Written back as records: declared key order, cardIndex always, cardId
  // only when set.
  const json::Value written = linked.toJSON();
  EXPECT_EQ(json::writeCompact(*written.asObject().find("linkTargets")),
            R"j([{"cardIndex":0,"fields":[{"source":"f1","target":{"fdId":"g1"}}]},)j"
            R"j({"cardIndex":0,"cardId":"c00000000000000000000002","fields":[{"source":"f1","target":"g2"}]}])j");
  // The same four entries as in the build result above, in the same order. Only the key order
  // differs, with dpId now first.
  EXPECT_EQ(json::writeCompact(*written.asObject().find("dynamicParameterDefaultOps")),
            R"j([{"dpId":"Pa0000000000000000000001","defaultValue":"east,west","inheritParent":false},)j"
            R"j({"dpId":"Pa0000000000000000000002","defaultValue":"12.5","inheritParent":true},)j"
            R"j({"dpId":"Pa0000000000000000000003","defaultValue":"2024, 2025","inheritParent":false},)j"
            R"j({"dpId":"Pa0000000000000000000001","defaultValue":",,x","inheritParent":false}])j");
  // Key order of the build results: cardId and linkTargets come last, and
  // only when set.
  const SelectorResult* probe = res.Selectors.at(0).get();
  ASSERT_NE(probe, nullptr);
  // linkedTail holds the last two keys of a card with ID and links, plainKeys holds all the keys
  // of a card without them. The order inside the lists is the order in which build() sets the
  // keys, so moving one in the builder changes this text.
  EXPECT_EQ(json::writeCompact(*probe->Raw.find("values")),
            R"j({"linkedTail":["cardId","linkTargets"],)j"
            R"j("plainKeys":["chartType","name","dsId","zones","settings","props","description","colorBySetting",)j"
            R"j("themeColor","dynamicZoneGroups","metricGroups","grandTotal","summary","summarySet",)j"
            R"j("dynamicParameterDefaultOps","miniChartOps"]})j");
  // A registered card without links and ID is filed with an empty layout ID.
  EXPECT_EQ(res.LayoutCardIDs, (std::vector<std::string>{"c00000000000000000000001", ""}));
}

}  // namespace
}  // namespace tv::runtime
