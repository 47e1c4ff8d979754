// Tests of the advanced calculations as project scripts see them: the
// objects the comparative, rank, runningTotal and percentage builders make
// (with the builders' own messages), and the context check the card
// validation runs on each field: every kind on a valid context with the
// defaults it fills in, and each refusal with its message.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/project_fixture.h"
#include "runtime/runner.h"
#include "base/json/json.h"

namespace tv::runtime {
namespace {

using testing::TempProject;
using testing::fromScript;

// The expected objects and messages rest on these ids and types. Date, f3, is the only date field,
// so Region and City serve for the refusals that need a non-date one, and ids such as f9 and nope
// are absent on purpose. A date part is named by the id and its granularity, as in f3_month.
const char* const kSchema =
    "defineDataset('ds1', [\n"
    "  {fdId: 'f1', name: 'Region', fdType: 'STRING'},\n"
    "  {fdId: 'f2', name: 'Sales', fdType: 'DOUBLE'},\n"
    "  {fdId: 'f3', name: 'Date', fdType: 'DATE'},\n"
    "  {fdId: 'f4', name: 'City', fdType: 'STRING'}\n"
    "], {displayType: 'MYSQL'});\n";
// card(chartType) is a card named "c" bound to ds1; probe(value) hands a
// value back through a registered stand-in.
const char* const kPrelude =
    "var n = 0;\n"
    "function card(chartType) {\n"
    "  n++;\n"
    "  return createCard(chartType, 'c').setId('c0000000000000000000000' + n).bindDataset('ds1');\n"
    "}\n"
    "function probe(value) { registerSelector({type: 'selector', name: 'probe', values: value}); }\n";

// The project is a local, so its files belong to this one call; what the tests look at afterwards
// is held by the returned results. A case therefore starts from a fresh project and sees nothing
// of the cards or probes of another.
Result<std::shared_ptr<RunResults>> runScript(const std::string& script) {
  TempProject p;
  // The schema is listed ahead of the card script, which binds ds1 and looks fields up by name.
  // The name card_x.js has to match the one runCases passes to fromScript, or the expected
  // messages would be about a different script. The prelude goes in front of the case's code, so
  // card and probe are defined when it runs, and the counter gives two cards of one case different
  // ids.
  return RunScripts({p.write("schema.js", kSchema), p.write("card_x.js", std::string(kPrelude) + script)});
}

// Writing the expected text through the same parser and writer as the result removes differences
// of layout, so the raw strings can be split over lines as suits the reader. Text that does not
// parse is recorded as a failure and gives an empty string.
std::string canonical(const std::string& text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.ok()) << text;
  return v.ok() ? json::writeCompact(*v) : "";
}

// The two lists default to empty, and runCases compares them in any event. A case that leaves them
// out thus claims that the script gives no error and no warning, not that they are of no interest.
struct Case {
  const char* what;
  const char* script;
  const char* want;  // the probed value, or the first advCalc of the card; "" for none
  std::vector<std::string> errors = {};
  std::vector<std::string> warnings = {};
};

std::string probed(const RunResults& res) {
  // The first selector named probe decides, so a script that needs several values hands them over
  // in one array.
  for (const auto& s : res.Selectors) {
    if (s && s->Name == "probe") {
      const json::Value* v = s->Raw.find("values");
      // A selector without values reads as "null". That is how a probe of undefined can be
      // expected, and it differs from the empty string below, which means that nothing was probed.
      return v ? json::writeCompact(*v) : "null";
    }
  }
  return "";
}

// The advCalc of the first field that has one, zone by zone.
std::string firstAdvCalc(const RunResults& res) {
  // Only one calculation is compared, so for a script with several metrics or cards the later ones
  // are covered through their messages alone. In the case "zones and kinds" both the row field and
  // the metric carry one, and the metric's FORECAST is the answer.
  for (const auto& card : res.Cards) {
    for (const auto& [zone, fields] : card->Zones) {
      for (const ZoneField& f : fields) {
        // Fields without a calculation hold a null value and are passed over.
        if (!f.AdvCalc.isNull()) return json::writeCompact(f.AdvCalc);
      }
    }
  }
  return "";
}

// The flag picks what is compared with want: the value handed to probe for the builder tests, or
// the calculation left on the card for the context tests. The latter is read after the check has
// run, so it shows the defaults the check filled in.
void runCases(const std::vector<Case>& cases, bool probe) {
  for (const Case& c : cases) {
    // The trace puts the case's description into its failure messages, which would otherwise all
    // point at the same few lines.
    SCOPED_TRACE(c.what);
    auto r = runScript(c.script);
    // Refusals do not fail the run: they are collected as validation errors, and the result is
    // still ok. If the run itself fails, ASSERT_TRUE leaves the function, because the result could
    // not be read, and the cases after it are not tried.
    ASSERT_TRUE(r.ok()) << r.error().message();
    // An empty want is kept away from canonical, which would report it as text that does not
    // parse.
    EXPECT_EQ(probe ? probed(**r) : firstAdvCalc(**r), std::string(c.want).empty() ? "" : canonical(c.want));
    // The lists are compared whole and in order, so an extra message, a missing one or a change in
    // the order of the checks fails the case.
    EXPECT_EQ((*r)->ValidationErrors, fromScript("card_x.js", c.errors));
    EXPECT_EQ((*r)->ValidationWarnings, fromScript("card_x.js", c.warnings));
  }
}

// DAY is filled in because the field passed has no granularity of its own. The growthRateType
// belongs to the RATE output and is missing where the output is a plain value. The
// __fromComparativeBuilder mark tells the card check that the object came from the builder and was
// not written by hand.
const char* const kYoY =
    R"({"advType":"COMPARATIVE","__fromComparativeBuilder":true,"advValue":{"advType":"COMPARATIVE",)"
    R"("dateFdId":"f3","granularity":"DAY","offsetType":"YEAR","valueType":"RATE","offset":1,)"
    R"("mode":"FILTER_BASED","growthRateType":"NORMAL","window":{"withMacro":false}}})";

// ---- the builder objects ------------------------------------------------------------------

TEST(AdvancedCalcBuilders, ComparativeMenu) {
  // The common start of most builder messages; those about the output, period ends and month
  // shifts have their own wording and are written out in full. The builders report a bad argument
  // and carry on, so one call can give several messages. An undefined output gives three, one for
  // the argument, one for the failed choice and one for the valueType, and the object still comes
  // back with an empty valueType.
  const std::string c = "[comparative] comparative builder ";
  // Year over year, month over month and period ends fill in offset 1; day over day leaves it out.
  // The default is also written into the caller's own opts, so an opts object used for a second
  // call already carries offset 1. Granularity NONE drops both mode and window. In the custom
  // month shift the entity ranges must match the formula text, counted in characters: the first
  // macro has 8 (three braces, two characters, three braces), the slash is at 8, and the second
  // macro starts at 9 with length 8.
  runCases(
      {
          {"year over year of a day field: growth rate, offset 1, filter based",
           "probe(comparative.yearOverYear(f('Date')));", kYoY},
          {"an options object in place of the output", "probe(comparative.yearOverYear(f('Date'), {offset: 2}));",
           R"({"advType":"COMPARATIVE","__fromComparativeBuilder":true,"advValue":{"advType":"COMPARATIVE",)"
           R"("dateFdId":"f3","granularity":"DAY","offsetType":"YEAR","valueType":"RATE","offset":2,)"
           R"("mode":"FILTER_BASED","growthRateType":"NORMAL","window":{"withMacro":false}}})"},
          {"day over day: no default offset",
           "probe(comparative.dayOverDay(f('Date'), ComparativeOutput.GROWTH_VALUE, {replenishDimData: true}));",
           R"({"advType":"COMPARATIVE","__fromComparativeBuilder":true,"advValue":{"advType":"COMPARATIVE",)"
           R"("dateFdId":"f3","granularity":"DAY","offsetType":"DAY","valueType":"VALUE","mode":"FILTER_BASED",)"
           R"("window":{"withMacro":false},"replenishDimData":true}})"},
          {"granularity NONE: no mode and no window",
           "probe(comparative.dayOverDay('f3', ComparativeOutput.COMPARE_VALUE, {granularity: Granularity.NONE}));",
           R"({"advType":"COMPARATIVE","__fromComparativeBuilder":true,"advValue":{"advType":"COMPARATIVE",)"
           R"("dateFdId":"f3","granularity":"NONE","offsetType":"DAY","valueType":"RAWDATA"}})"},
          {"period ends default to the field's granularity, else NONE, and stay filter based",
           "probe(comparative.periodEnd(f('Date'), ComparativePeriodEnd.QUARTER_END));",
           R"({"advType":"COMPARATIVE","__fromComparativeBuilder":true,"advValue":{"advType":"COMPARATIVE",)"
           R"("dateFdId":"f3","granularity":"NONE","offsetType":"ENDOFQUARTER","valueType":"RATE","offset":1,)"
           R"("mode":"FILTER_BASED","growthRateType":"NORMAL","window":{"withMacro":false}}})"},
          {"a month date part: its date column and its granularity; the default offset lands in opts",
           "var o = {growthRateType: GrowthRateType.ABS};\n"
           "var v = comparative.monthOverMonth(f('Date', {granularity: 'MONTH'}), ComparativeOutput.GROWTH_RATE, o);\n"
           "probe([v, o.offset]);",
           R"([{"advType":"COMPARATIVE","__fromComparativeBuilder":true,"advValue":{"advType":"COMPARATIVE",)"
           R"("dateFdId":"f3","granularity":"MONTH","offsetType":"MONTH","valueType":"RATE","offset":1,)"
           R"("mode":"FILTER_BASED","growthRateType":"ABS","window":{"withMacro":false}}},1])"},
          {"year over year by week ignores the field's granularity",
           "probe(comparative.yearOverYearByWeek(f('Date', {granularity: 'WEEK'})).advValue.granularity);",
           R"("DAY")"},
          {"custom month shift: current over earlier, always a window",
           "probe(comparative.customMonthShift('f3', -1, ComparativeOutput.CURRENT_OVER_COMPARE,\n"
           "  {windowWithMacro: true}));",
           R"({"advType":"COMPARATIVE","__fromComparativeBuilder":true,"advValue":{"advType":"COMPARATIVE",)"
           R"("dateFdId":"f3","granularity":"DAY","offsetType":"MONTH","valueType":"CUSTOM","offset":-1,)"
           R"("mode":"FILTER_BASED","formulaSetting":{"blocks":[{"key":"currcmp","text":"{{{本期}}}/{{{上期}}}",)"
           R"("type":"unstyled","depth":0,"inlineStyleRanges":[],"entityRanges":[{"offset":0,"length":8,"key":0},)"
           R"({"offset":9,"length":8,"key":1}],"data":{}}],"entityMap":{"0":{"type":"Macro","mutability":"IMMUTABLE",)"
           R"("data":{"id":"[orig]","value":"{{{本期}}}"}},"1":{"type":"Macro","mutability":"IMMUTABLE",)"
           R"("data":{"id":"[shifted]","value":"{{{上期}}}"}}}},"window":{"withMacro":true}}})"},
          {"an undefined output",
           "probe(comparative.yearOverYear(f('Date'), ComparativeOutput.GROWTH).advValue.valueType);", R"("")",
           {c + "output is undefined. Use ComparativeOutput.XXX or omit the output argument.",
            "comparative output must be ComparativeOutput.GROWTH_VALUE, GROWTH_RATE, COMPARE_VALUE, or "
            "CURRENT_OVER_COMPARE.",
            c + "valueType must be RAWDATA, VALUE, RATE, or CUSTOM."}},
          {"an options object without options, and unknown keys",
           "probe(comparative.weekOverWeek(f('Date'), {bogus: 1}, {extra: 2, mode: undefined}).advValue.mode);",
           "null",
           {c + "opts has unsupported key 'bogus'. Use ComparativeOutput.XXX for output, or an opts object with "
                "supported keys.",
            c + "second argument must be ComparativeOutput.XXX or a non-empty opts object.",
            c + "mode is undefined. Use ComparativeMode.XXX or omit mode.",
            c + "opts has unsupported key 'extra'."}},
          {"option values",
           "comparative.yearOverYear({}, ComparativeOutput.GROWTH_VALUE, {granularity: 'MINUTELY', mode: 'X',\n"
           "  offset: 1.5, growthRateType: 'ABS', windowWithMacro: 'y'});\n"
           "comparative.yearOverYear('f3', ComparativeOutput.GROWTH_RATE, {growthRateType: 'HALF'});",
           "",
           {c + "requires dateField with a valid fdId.",
            c + "has invalid granularity 'MINUTELY'. Use Granularity.XXX enum values.",
            c + "mode must be NORMAL or FILTER_BASED.", c + "offset must be an integer when provided.",
            c + "windowWithMacro must be boolean when provided.", c + "growthRateType must be NORMAL or ABS."},
           {c + "growthRateType is ignored unless valueType=RATE."}},
          {"period ends and month shifts outside what is supported",
           "comparative.periodEnd('f3', 'weekEnd');\ncomparative.customMonthShift('f3', -2);", "",
           {"comparative.periodEnd() period must be MONTH_END, QUARTER_END, or YEAR_END.",
            c + "offsetType is not supported in MVP.", "comparative.customMonthShift() MVP only supports months=-1."}},
      },
      true);
}

// A refused argument leaves its place empty or out of the object instead of stopping the script. A
// rank without a usable target has tfdId "" and an unknown sort order gives sorting "", while a
// percentage without a target has no tfdId key. The values after a refusal can therefore still be
// probed, and one script can collect several messages.
TEST(AdvancedCalcBuilders, RankRunningTotalAndPercentage) {
  // The sort order may be given as sorting, order or sortOrder and is stored in lower case.
  // Without topN a rank takes ALL with count 10; rank.topN(5) gives CUSTOM_NUMBER and sets
  // applyToSubtotal to true unless told otherwise. ALL_YEARS is stored as NONE. Percentage
  // byColumn sets measureOnDimRow to true and byRow to false, yet byField with axis 'column' sets
  // false. An explicit measureOnDimRow wins over the axis, though a bad axis is still reported.
  // With neither given, the key stays out and the card check decides.
  runCases(
      {
          {"rank by column: descending, all",
           "probe([rank.byColumn(), rank.byColumn({sorting: SortOrder.ASC}).advValue.sorting]);",
           R"([{"advType":"RANK","advValue":{"advType":"RANK","calDimension":"COLUMN","rankType":"RANK",)"
           R"("sorting":"desc","tfdId":"","topN":{"topType":"ALL","count":10,"calculationType":"COUNT"}}},"asc"])"},
          {"rank within a field, top N",
           "probe(rank.byField(f('Date', {granularity: 'MONTH'}), {order: 'ASC', rankType: RankType.DENSE_RANK,\n"
           "  topN: rank.topN(5)}));",
           R"({"advType":"RANK","advValue":{"advType":"RANK","calDimension":"FIELD","rankType":"DENSE_RANK",)"
           R"("sorting":"asc","tfdId":"f3_month","topN":{"topType":"CUSTOM_NUMBER","count":5,)"
           R"("calculationType":"COUNT","applyToSubtotal":true}}})"},
          {"rank refusals",
           "probe([rank.byDimensionItem({}).advValue.tfdId, rank.byRow({sortOrder: 'up'}).advValue.sorting,\n"
           "  rank.topN(3, {applyToSubtotal: false}), rank.all()]);",
           R"(["","",{"topType":"CUSTOM_NUMBER","count":3,"calculationType":"COUNT","applyToSubtotal":false},)"
           R"({"topType":"ALL","count":10,"calculationType":"COUNT"}])",
           {"[rank] DIMENSION_ITEM ranking requires a target field with fdId.",
            "[rank] sorting/order must be SortOrder.ASC, SortOrder.DESC, 'asc', or 'desc'."}},
          {"running totals",
           "probe([runningTotal.byRow(), runningTotal.byField(f('Region')).advValue.calcRange,\n"
           "  runningTotal.byDateField({fdId: 'f3', fdType: 'DATE', granularity: 'MONTH'},\n"
           "    RunningTotalGranularity.ALL_YEARS).advValue.calcRange]);",
           R"([{"advType":"RUNNING_TOTAL","advValue":{"advType":"RUNNING_TOTAL","aggrType":"SUM",)"
           R"("calcRange":{"calcRangeType":"ROW"}}},{"calcRangeType":"FIELD","fdId":"f1"},)"
           R"({"calcRangeType":"FIELD","fdId":"f3_month","calcRangeGranularity":"NONE"}])"},
          {"running-total refusals",
           "runningTotal.byField();\nrunningTotal.byField(f('Date'));\nrunningTotal.byDateField(null, 'DAY');\n"
           "runningTotal.byDateField(f('Region'), 'DAY');\nrunningTotal.byDateField(f('Date'), 'HOUR');",
           "",
           {"[runningTotal] FIELD accumulation requires a target field with fdId.",
            "[runningTotal] byField() does not accept DATE/TIMESTAMP/SUB_DATE fields; use byDateField(field, "
            "granularity).",
            "[runningTotal] byDateField() requires a target date field with fdId.",
            "[runningTotal] byDateField() requires DATE/TIMESTAMP/SUB_DATE field.",
            "[runningTotal] granularity must be RunningTotalGranularity.DAY, WEEK, MONTH, QUARTER, YEAR, or "
            "ALL_YEARS/NONE."}},
          {"percentages",
           "probe([percentage.byColumn(), percentage.byRow().advValue,\n"
           "  percentage.byField(f('Region'), {axis: 'column'}).advValue,\n"
           "  percentage.byField('f4', {measureOnDimRow: true, axis: 'column'}).advValue]);",
           R"([{"advType":"LEVEL_PERCENTAGE","advValue":{"advType":"LEVEL_PERCENTAGE","auto":false,)"
           R"("measureOnDimRow":true}},{"advType":"LEVEL_PERCENTAGE","auto":false,"measureOnDimRow":false},)"
           R"({"advType":"LEVEL_PERCENTAGE","auto":false,"measureOnDimRow":false,"tfdId":"f1"},)"
           R"({"advType":"LEVEL_PERCENTAGE","auto":false,"measureOnDimRow":true,"tfdId":"f4"}])"},
          {"percentage refusals",
           "probe([percentage.byField(f('Region'), {axis: 'up'}).advValue, percentage.byField().advValue,\n"
           "  percentage.byField('f1', {axis: 'down', measureOnDimRow: false}).advValue]);",
           R"([{"advType":"LEVEL_PERCENTAGE","auto":false,"tfdId":"f1"},{"advType":"LEVEL_PERCENTAGE","auto":false},)"
           R"({"advType":"LEVEL_PERCENTAGE","auto":false,"measureOnDimRow":false,"tfdId":"f1"}])",
           {"[percentage] byField() opts.axis must be 'row' or 'column'.",
            "[percentage] byField() requires a target field with fdId.",
            "[percentage] byField() opts.axis must be 'row' or 'column'."}},
      },
      true);
}

// ---- the context check on cards ----------------------------------------------------------------

TEST(AdvancedCalcContext, ComparativeAndRank) {
  // The start of the messages about metrics. It names the field and not its alias, so several
  // metrics made from Sales differ only by their place in the list. Messages follow the order of
  // the cards and, within a card, of the metrics. In the rank case the detail table comes first,
  // then the first pivot metric with its unknown target f4 and count 101, then the second with its
  // single dimension, count 2.5 and non-boolean applyToSubtotal.
  const std::string p = "[c] Field 'Sales' in zone 'metric': ";
  // On a supported chart the check removes the builder mark and adds dateFdName; for f3_month it
  // also fills in granularity MONTH. The mark matters before it goes: a month date part from the
  // builder is refused, while the same comparison written by hand passes. On a column chart the
  // chart type is refused first and the object stays untouched, mark included. A refused value is
  // reported but left in place, as mode X shows. For ranks, a count of 100 is the highest
  // accepted, and a tfdId on a ROW rank gives a warning, not an error.
  runCases(
      {
          {"a comparative on a pivot gets its date name; the builder mark goes",
           "registerCard(card(ChartType.PIVOT_TABLE).addRow(f('Region'))\n"
           "  .addMetric(f('Sales', {advCalc: comparative.yearOverYear(f('Date'))})).build());",
           R"({"advType":"COMPARATIVE","advValue":{"advType":"COMPARATIVE","dateFdId":"f3","granularity":"DAY",)"
           R"("offsetType":"YEAR","valueType":"RATE","offset":1,"mode":"FILTER_BASED","growthRateType":"NORMAL",)"
           R"("window":{"withMacro":false},"dateFdName":"Date"}})"},
          {"a KPI card's compare field may carry one",
           "registerCard(card(ChartType.KPI_CARD).addMetric(f('Sales'))\n"
           "  .addCompare(f('Sales', {advancedCalc: comparative.monthOverMonth('f3', ComparativeOutput.GROWTH_VALUE)}))\n"
           "  .build());",
           R"({"advType":"COMPARATIVE","advValue":{"advType":"COMPARATIVE","dateFdId":"f3","granularity":"DAY",)"
           R"("offsetType":"MONTH","valueType":"VALUE","offset":1,"mode":"FILTER_BASED",)"
           R"("window":{"withMacro":false},"dateFdName":"Date"}})"},
          {"the builder on a month date part is refused",
           "registerCard(card(ChartType.PIVOT_TABLE).addRow(f('Region'))\n"
           "  .addMetric(f('Sales', {advCalc: comparative.yearOverYear(f('Date', {granularity: 'MONTH'}))})).build());",
           R"({"advType":"COMPARATIVE","advValue":{"advType":"COMPARATIVE","dateFdId":"f3","granularity":"MONTH",)"
           R"("offsetType":"YEAR","valueType":"RATE","offset":1,"mode":"FILTER_BASED","growthRateType":"NORMAL",)"
           R"("window":{"withMacro":false},"dateFdName":"Date"}})",
           {p + "COMPARATIVE builder with MONTH granularity is not live-verified yet; pass an explicit raw advCalc "
                "only after BI validation, or use a DAY date field."}},
          {"the same written by hand names the date part and passes",
           "registerCard(card(ChartType.PIVOT_TABLE).addRow(f('Region')).addMetric(f('Sales', {advCalc:\n"
           "  {advType: 'COMPARATIVE', advValue: {dateFdId: 'f3_month', offsetType: 'YEAR', valueType: 'VALUE'}}}))\n"
           "  .build());",
           R"({"advType":"COMPARATIVE","advValue":{"dateFdId":"f3_month","offsetType":"YEAR","valueType":"VALUE",)"
           R"("dateFdName":"月","granularity":"MONTH"}})"},
          {"hand-written values the check refuses",
           "registerCard(card(ChartType.PIVOT_TABLE).addRow(f('Region')).addMetric(f('Sales', {advCalc:\n"
           "  {advType: 'COMPARATIVE', advValue: {dateFdId: 'f1', mode: 'X', offsetType: 'HOUR', valueType: 'CUSTOM'}}}))\n"
           "  .addMetric(f('Sales', {alias: 's2', advCalc: {advType: 'COMPARATIVE', advValue: {dateFdId: 'nope',\n"
           "    offsetType: 'DAY', valueType: 'RATE', growthRateType: 'HALF'}}})).build());",
           R"({"advType":"COMPARATIVE","advValue":{"dateFdId":"f1","mode":"X","offsetType":"HOUR",)"
           R"("valueType":"CUSTOM","dateFdName":"Region"}})",
           {p + "COMPARATIVE mode must be NORMAL or FILTER_BASED.", p + "COMPARATIVE offsetType is not supported in MVP.",
            p + "COMPARATIVE CUSTOM valueType requires formulaSetting.",
            p + "COMPARATIVE dateField 'Region' must be DATE/TIMESTAMP/SUB_DATE, got 'STRING'.",
            p + "COMPARATIVE RATE growthRateType must be NORMAL or ABS.",
            p + "COMPARATIVE dateField 'nope' not found in bound dataset schema."}},
          {"comparatives need a table",
           "registerCard(card(ChartType.BASIC_COLUMN).addRow(f('Region'))\n"
           "  .addMetric(f('Sales', {advCalc: comparative.yearOverYear('f3')})).build());",
           R"({"advType":"COMPARATIVE","__fromComparativeBuilder":true,"advValue":{"advType":"COMPARATIVE",)"
           R"("dateFdId":"f3","granularity":"DAY","offsetType":"YEAR","valueType":"RATE","offset":1,)"
           R"("mode":"FILTER_BASED","growthRateType":"NORMAL","window":{"withMacro":false}}})",
           {p + "COMPARATIVE advancedCalc currently supports only table/pivot chart types, plus KPI_CARD compare for "
                "COMPARATIVE."}},
          {"a rank on a column chart's secondary axis",
           "registerCard(card(ChartType.GROUPED_COLUMN_WITH_LINE).addRow(f('Region')).addMetric(f('Sales'))\n"
           "  .addMetricAdditional(f('Sales', {advCalc: rank.byColumn({topN: rank.topN(100)})})).build());",
           R"({"advType":"RANK","advValue":{"advType":"RANK","calDimension":"COLUMN","rankType":"RANK",)"
           R"("sorting":"desc","tfdId":"","topN":{"topType":"CUSTOM_NUMBER","count":100,"calculationType":"COUNT",)"
           R"("applyToSubtotal":true}}})"},
          {"ranks: chart types, targets and top-N values",
           "registerCard(card(ChartType.DETAIL_TABLE).addColumn(f('Sales', {advCalc: rank.byColumn()})).build());\n"
           "registerCard(card(ChartType.PIVOT_TABLE).addRow(f('Region'))\n"
           "  .addMetric(f('Sales', {advCalc: rank.byField('f4', {topN: rank.topN(101)})}))\n"
           "  .addMetric(f('Sales', {alias: 'b', advCalc: rank.byDimensionItem(f('Region'), {topN: rank.topN(2.5,\n"
           "    {applyToSubtotal: 1})})}))\n"
           "  .addMetric(f('Sales', {alias: 'c', advCalc: {advType: 'RANK', advValue: {advType: 'X',\n"
           "    calDimension: 'ROW', tfdId: 'f1', topN: {topType: 'SOME', calculationType: 'SUM', count: 3}}}}))\n"
           "  .addMetric(f('Sales', {alias: 'd', advCalc: {advType: 'RANK', advValue: {calDimension: 'FIELD',\n"
           "    rankType: 'RANK', sorting: 'asc'}}})).build());",
           R"({"advType":"RANK","advValue":{"advType":"RANK","calDimension":"COLUMN","rankType":"RANK",)"
           R"("sorting":"desc","tfdId":"","topN":{"topType":"ALL","count":10,"calculationType":"COUNT"}}})",
           {p + "RANK advancedCalc is not supported on DETAIL_TABLE.",
            p + "RANK tfdId 'f4' is not found in row/column zones.",
            p + "RANK topN.count must be an integer between 1 and 100.",
            p + "RANK DIMENSION_ITEM requires at least two row/column dimensions to avoid BI degrading it to "
                "ROW/COLUMN.",
            p + "RANK topN.count must be an integer between 1 and 100.",
            p + "RANK topN.applyToSubtotal must be boolean when provided.",
            p + "RANK advValue.advType must be RANK when provided.",
            p + "RANK rankType must be RANK, DENSE_RANK, or ROW_NUMBER.", p + "RANK sorting must be 'asc' or 'desc'.",
            p + "RANK topN.topType must be ALL or CUSTOM_NUMBER.", p + "RANK topN.calculationType MVP supports only COUNT.",
            p + "RANK FIELD requires tfdId from row/column zones."},
           {p + "RANK tfdId is ignored for ROW ranking."}},
          {"zones and kinds",
           "registerCard(card(ChartType.PIVOT_TABLE).addRow(f('Region', {advCalc: rank.byColumn()}))\n"
           "  .addMetric(f('Sales', {advCalc: {advType: 'FORECAST'}})).build());",
           R"({"advType":"FORECAST"})",
           {"[c] Field 'Region' in zone 'row': advancedCalc is only supported on metric/metricAdditional in batch-1.",
            p + "Unsupported advCalc type 'FORECAST'."}},
      },
      false);
}

// Where a field stands on the card decides many of these outcomes, so the same builder call passes
// on one card and is refused on another. A running total by Region fails when Region is the only
// dimension, because it is then the last non-date one, and passes once City stands in the column
// zone. A percentage by Region passes with City after it in the rows and becomes ambiguous when
// Region is in the columns as well.
TEST(AdvancedCalcContext, RunningTotalAndPercentage) {
  // As above, the start names Sales for aliased metrics too. A message about a date part names
  // that part inside its text: the month of Date is shown as 月, while the plain date field is
  // shown as Date.
  const std::string p = "[c] Field 'Sales' in zone 'metric': ";
  // A running total cannot restart at the field's own step: MONTH on a month field and DAY on a
  // plain date are refused, QUARTER on a month passes. The metric's aggrType and the one inside
  // advValue are checked apart, with a message for each. A percentage takes MAX where a running
  // total insists on SUM. When measureOnDimRow is missing, the check derives it from the zone that
  // holds the target: Region found in the rows alone gives true. byRow needs a column field, while
  // byColumn passes with a row field alone.
  runCases(
      {
          {"a running total within the month of the only draw field",
           "registerCard(card(ChartType.PIVOT_TABLE).addRow(f('Date', {granularity: 'MONTH'}))\n"
           "  .addMetric(f('Sales', {advCalc: runningTotal.byDateField(f('Date', {granularity: 'MONTH'}),\n"
           "    RunningTotalGranularity.QUARTER)})).build());",
           R"({"advType":"RUNNING_TOTAL","advValue":{"advType":"RUNNING_TOTAL","aggrType":"SUM",)"
           R"("calcRange":{"calcRangeType":"FIELD","fdId":"f3_month","calcRangeGranularity":"QUARTER"}}})"},
          {"the month itself is not selectable there; a dimension that is not last is",
           "registerCard(card(ChartType.PIVOT_TABLE).addRow(f('Date', {granularity: 'MONTH'}))\n"
           "  .addMetric(f('Sales', {advCalc: runningTotal.byDateField('f3_month', 'MONTH')})).build());\n"
           "registerCard(card(ChartType.PIVOT_TABLE).addRow(f('Region')).addColumn(f('City'))\n"
           "  .addMetric(f('Sales', {advCalc: runningTotal.byField(f('Region'))})).build());",
           R"({"advType":"RUNNING_TOTAL","advValue":{"advType":"RUNNING_TOTAL","aggrType":"SUM",)"
           R"("calcRange":{"calcRangeType":"FIELD","fdId":"f3_month","calcRangeGranularity":"MONTH"}}})",
           {p + "RUNNING_TOTAL calcRangeGranularity 'MONTH' is not selectable for field '月' in current row/column "
                "context."}},
          {"running-total refusals",
           "registerCard(card(ChartType.PIVOT_TABLE).addRow(f('Region'))\n"
           "  .addMetric(f('Sales', {aggrType: 'AVG', advCalc: runningTotal.byField(f('Region'))}))\n"
           "  .addMetric(f('Sales', {alias: 'b', advCalc: {advType: 'RUNNING_TOTAL', advValue: {aggrType: 'CNT',\n"
           "    calcRange: {calcRangeType: 'ROW', fdId: 'f1', calcRangeGranularity: 'YEAR'}}}}))\n"
           "  .addMetric(f('Sales', {alias: 'c', advCalc: {advType: 'RUNNING_TOTAL', advValue: {advType: 'RANK',\n"
           "    calcRange: {calcRangeType: 'CELL'}}}}))\n"
           "  .addMetric(f('Sales', {alias: 'd', advCalc: runningTotal.byField('f9')}))\n"
           "  .addMetric(f('Sales', {alias: 'e', advCalc: {advType: 'RUNNING_TOTAL', advValue: {calcRange:\n"
           "    {calcRangeType: 'FIELD', fdId: 'f1', calcRangeGranularity: 'YEAR'}}}})).build());\n"
           "registerCard(card(ChartType.PIVOT_TABLE).addRow(f('Date'))\n"
           "  .addMetric(f('Sales', {advCalc: runningTotal.byDateField(f('Date'))}))\n"
           "  .addMetric(f('Sales', {alias: 'b', advCalc: runningTotal.byDateField(f('Date'), 'DAY')})).build());\n"
           "registerCard(card(ChartType.SCROLL_TABLE).addMetric(f('Sales', {advCalc: runningTotal.byRow()})).build());",
           R"({"advType":"RUNNING_TOTAL","advValue":{"advType":"RUNNING_TOTAL","aggrType":"SUM",)"
           R"("calcRange":{"calcRangeType":"FIELD","fdId":"f1"}}})",
           {p + "RUNNING_TOTAL metric aggrType MVP supports only SUM.",
            p + "RUNNING_TOTAL FIELD fdId 'f1' is the last non-date dimension in row/column zones and is not "
                "selectable by BI accumulated calc.",
            p + "RUNNING_TOTAL aggrType MVP supports only SUM.",
            p + "RUNNING_TOTAL advValue.advType must be RUNNING_TOTAL when provided.",
            p + "RUNNING_TOTAL calcRangeType must be ROW, COLUMN, or FIELD.",
            p + "RUNNING_TOTAL fdId 'f9' is not found in row/column zones.",
            p + "RUNNING_TOTAL FIELD fdId 'f1' is the last non-date dimension in row/column zones and is not "
                "selectable by BI accumulated calc.",
            p + "RUNNING_TOTAL calcRangeGranularity requires DATE/TIMESTAMP/SUB_DATE field.",
            p + "RUNNING_TOTAL date field requires calcRangeGranularity; use runningTotal.byDateField().",
            p + "RUNNING_TOTAL calcRangeGranularity 'DAY' is not selectable for field 'Date' in current row/column "
                "context.",
            p + "RUNNING_TOTAL requires at least one row/column dimension."},
           {p + "RUNNING_TOTAL fdId is ignored for ROW accumulation.",
            p + "RUNNING_TOTAL calcRangeGranularity is ignored for ROW accumulation."}},
          {"a percentage of a row level that is not the last: measureOnDimRow decided",
           "registerCard(card(ChartType.PIVOT_TABLE).addRow(f('Region')).addRow(f('City'))\n"
           "  .addMetric(f('Sales', {advCalc: percentage.byField(f('Region'))})).build());",
           R"({"advType":"LEVEL_PERCENTAGE","advValue":{"advType":"LEVEL_PERCENTAGE","auto":false,"tfdId":"f1",)"
           R"("measureOnDimRow":true}})"},
          {"a hand-written percentage gets its defaults; byColumn needs no column",
           "registerCard(card(ChartType.GROUPED_TABLE).addRow(f('Region'))\n"
           "  .addMetric(f('Sales', {aggrType: 'MAX', advCalc: {advType: 'LEVEL_PERCENTAGE'}}))\n"
           "  .addMetric(f('Sales', {alias: 'b', advCalc: percentage.byColumn()})).build());",
           R"({"advType":"LEVEL_PERCENTAGE","advValue":{"advType":"LEVEL_PERCENTAGE","measureOnDimRow":true,)"
           R"("auto":false}})"},
          {"percentage refusals",
           "registerCard(card(ChartType.PIVOT_TABLE).addRow(f('Region')).addRow(f('City')).addColumn(f('Region'))\n"
           "  .addMetric(f('Sales', {advCalc: percentage.byField(f('City'), {axis: 'row'})}))\n"
           "  .addMetric(f('Sales', {alias: 'b', advCalc: percentage.byField(f('Region'))}))\n"
           "  .addMetric(f('Sales', {alias: 'c', advCalc: percentage.byField(f('City'), {axis: 'column'})}))\n"
           "  .addMetric(f('Sales', {alias: 'd', advCalc: percentage.byField('f9')}))\n"
           "  .addMetric(f('Sales', {alias: 'e', aggrType: 'NONE', advCalc: {advType: 'LEVEL_PERCENTAGE',\n"
           "    advValue: {advType: 'RANK', auto: 1, measureOnDimRow: 'yes'}}})).build());\n"
           "registerCard(card(ChartType.PIVOT_TABLE).addRow(f('Region'))\n"
           "  .addMetric(f('Sales', {advCalc: percentage.byRow()})).build());\n"
           "registerCard(card(ChartType.DETAIL_TABLE).addColumn(f('Sales', {advCalc: percentage.byColumn()})).build());",
           R"({"advType":"LEVEL_PERCENTAGE","advValue":{"advType":"LEVEL_PERCENTAGE","auto":false,)"
           R"("measureOnDimRow":true,"tfdId":"f4"}})",
           {p + "LEVEL_PERCENTAGE tfdId 'f4' cannot reference the last non-MPH field in its row/column zone.",
            p + "LEVEL_PERCENTAGE tfdId 'f1' is ambiguous across row/column zones; set measureOnDimRow explicitly.",
            p + "LEVEL_PERCENTAGE tfdId 'f4' is not found in column zone.",
            p + "LEVEL_PERCENTAGE tfdId 'f9' is not found in row/column zones.",
            p + "LEVEL_PERCENTAGE advValue.advType must be LEVEL_PERCENTAGE when provided.",
            p + "LEVEL_PERCENTAGE auto must be boolean when provided.",
            p + "LEVEL_PERCENTAGE measureOnDimRow must be boolean when provided.",
            p + "LEVEL_PERCENTAGE aggrType must be SUM, CNT, MAX, MIN, AVG, CNT_DISTINCT, or NUL.",
            p + "LEVEL_PERCENTAGE byRow requires at least one non-MPH column field.",
            p + "LEVEL_PERCENTAGE advancedCalc currently supports row/column table chart types."}},
      },
      false);
}

}  // namespace
}  // namespace tv::runtime
