// End-to-end tests through the binary of values of the wrong shape: each is
// refused at its call with its line and the call to write, instead of
// reaching the payload as a value that does nothing (a selector bound to a
// field's name, a time macro's expression given as a text, a day field
// filtered by a year, a rank given another calculation as its options, the
// options of a rank given as a calculation, a sheet's size or row given as
// a text, a parameter selector bound to an ID, a builder registered without
// its build()), and what each message says to write (the nearest
// granularity, the method a key belongs to included), copied into the
// script in place of what was refused, builds.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/run_binary.h"
#include "support/fake_server.h"

namespace tv::e2e {
namespace {

namespace stdfs = std::filesystem;

const std::string kExample = std::string(TARNVUE_SOURCE_DIR) + "/examples/sales-dashboard";

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// The text of `text` between the first `before` and the last `after`; empty
// when either is missing.
std::string between(const std::string& text, const std::string& before, const std::string& after) {
  const size_t start = text.find(before);
  if (start == std::string::npos) return "";
  const size_t end = text.rfind(after);
  if (end == std::string::npos || end < start + before.size()) return "";
  return text.substr(start + before.size(), end - start - before.size());
}

// An emergency department's visits, on the example's snapshots: its script
// `card_ed.js` holds one refused call.
struct Shape {
  const char* what;
  std::string script;
  std::string message;  // the refusal, whole, as preview prints it (with what follows from it)
  std::string wrote;    // the text of the script that was refused
  std::string before;   // the text of the message just before what to write
  std::string after;    // ... and just after it
};

std::string pivot(const std::string& calls) {
  return "registerCard(createCard(ChartType.PIVOT_TABLE, '急诊量').setId('g7aaaaaaaaaaaaaaaaaaaac1')\n"
         "  .bindDataset(DS1).addRow(f('区域'))" + calls + "\n  .build());\n";
}

// A selector, and the card it filters after it.
std::string selector(const std::string& calls) {
  return "registerSelector(createSelector('院区').setId('g7aaaaaaaaaaaaaaaaaaaas1')" + calls + "\n  .build());\n" +
         pivot(".addMetric(f('销售额'))");
}

std::string report(const std::string& sheetCalls) {
  return "var visits = createCard(ChartType.DATA_GRID, '就诊').setId('g7aaaaaaaaaaaaaaaaaaaad1').bindDataset(DS1)\n"
         "  .addRow(f('区域')).addMetric(f('销售额'));\n"
         "registerComplexReportPro(createComplexReportPro('急诊日报').setId('g7aaaaaaaaaaaaaaaaaaaar1')\n"
         "  .setWorkbook(createReportWorkbook().addSheet('日报', function (sheet) {\n"
         "    sheet.bindDimension('A2', reportField('visits', '区域'))" + sheetCalls + ";\n"
         "  }))\n"
         "  .addDataView('visits', visits).build());\n";
}

class WrongShapesE2E : public ::testing::Test {
 protected:
  // The example's snapshots with `card_ed.js` and a page, through preview.
  RunOutput preview(const std::string& script, const std::string& themeColors = "") {
    const std::string kept = themeColors;
    stdfs::remove_all(proj_);
    stdfs::create_directories(proj_);
    if (!kept.empty()) std::ofstream(proj_ + "/theme-colors.js") << kept;
    for (const char* name : {"schema.js", "dynamic-parameters.js"}) {
      stdfs::copy_file(kExample + "/" + name, proj_ + "/" + name);
    }
    std::ofstream(proj_ + "/card_ed.js") << script;
    // The page places the card the script registers, and its selector.
    const bool selector = script.find("createSelector") != std::string::npos;
    std::ofstream(proj_ + "/page.js") << "registerPage(createPage('急诊').setId('g7aaaaaaaaaaaaaaaaaaaap1')" +
                                             std::string(selector ? ".addFilterSelector('g7aaaaaaaaaaaaaaaaaaaas1')"
                                                                  : "") +
                                             ".addFullWidthCard(0).build());\n";
    return runTarnvue({"preview", proj_}, fixedRunEnv());
  }

  TempDir dir_;
  std::string proj_ = dir_.path() + "/ed";
};

TEST_F(WrongShapesE2E, EachWrongShapeIsRefusedAtItsCallAndItsHintBuilds) {
  const std::string sel = "  ✗ card_ed.js: [selector:院区] ";
  const std::string card = "  ✗ card_ed.js: [急诊量] ";
  const std::string sheet = "  ✗ card_ed.js: [sheet:日报] ";
  const std::vector<Shape> shapes = {
      {"a selector bound to a field's name",
       selector(".bindDataset(DS1).bindField('区域')"),
       sel + "bindField() takes a field, not its name '区域': write bindField(f('区域')) (or "
             "bindField(field(dsId, '区域')) for another dataset) (line 1).",
       "bindField('区域')", "write ", " (or"},
      {"a time macro's expression given as a text",
       selector(".bindDataset(DS1).bindField(f('订单日期'))\n  .setTimeMacroOptions([{name: '近7天', expr: "
                "'LAST_7_DAY'}])"),
       sel + "setTimeMacroOptions() options[0].expr must be a list of macro expressions, got string "
             "'LAST_7_DAY': write {name: '近7天', expr: ['LAST_7_DAY']} (line 2).",
       "{name: '近7天', expr: 'LAST_7_DAY'}", "write ", " (line"},
      {"one time macro option given without its list",
       selector(".bindDataset(DS1).bindField(f('订单日期'))\n  .setTimeMacroOptions({name: '今天', expr: "
                "'TODAY'}, '今天')"),
       sel + "setTimeMacroOptions() takes a list of options, got object: write setTimeMacroOptions([{name: "
             "'今天', expr: ['TODAY']}], '今天') (line 2).",
       "setTimeMacroOptions({name: '今天', expr: 'TODAY'}, '今天')", "write ", " (line"},
      {"a day field filtered by a year",
       pivot(".addMetric(f('销售额'))\n  .addFilter(f('订单日期'), FilterType.IN, ['2026'])"),
       card + "Filter field '订单日期' is filtered by day (a DATE field without a granularity), and its "
              "filterValue '2026' is not a day (yyyy-MM-dd): for its days write FilterType.BT, ['2026-01-01', "
              "'2026-12-31'] (line 3).",
       "FilterType.IN, ['2026']", "write ", " (line"},
      {"a between of months on a day field",
       pivot(".addMetric(f('销售额'))\n  .addFilter(f('订单日期'), FilterType.BT, ['2024-02', '2024-03'])"),
       card + "Filter field '订单日期' is filtered by day (a DATE field without a granularity), and its "
              "filterValue '2024-02' is not a day (yyyy-MM-dd): for its days write FilterType.BT, ['2024-02-01', "
              "'2024-03-31'] (line 3).",
       "FilterType.BT, ['2024-02', '2024-03']", "write ", " (line"},
      {"a rank given a running total as its options",
       pivot("\n  .addMetric(f('销售额', {advancedCalc: rank.byRow(runningTotal.byColumn())}))"),
       "  ✗ card_ed.js: [rank] rank.byRow() takes its options ({sorting, rankType, topN}), not a calculation: a "
       "field takes one advanced calculation, so write advancedCalc: runningTotal.byColumn() and advancedCalc: "
       "rank.byRow(), each on a field of its own (line 3).",
       "advancedCalc: rank.byRow(runningTotal.byColumn())", "so write ", " and "},
      {"a rank's options given as the calculation",
       pivot("\n  .addMetric(f('销售额', {advancedCalc: {topN: rank.topN(3)}}))"),
       card + "Field 'amount' in zone 'metric': Unsupported advCalc type ''. {topN: rank.topN(3)} are the options "
              "of a rank, not a calculation: write advancedCalc: rank.byColumn({topN: rank.topN(3)}), or the same "
              "options in rank.byRow(opts), rank.byField(field, opts) or rank.byDimensionItem(field, opts).",
       "advancedCalc: {topN: rank.topN(3)}", "write ", ", or the same"},
      {"a column width given as a text",
       report("\n      .setColumnWidth('C', '16')"),
       sheet + "setColumnWidth() argument width must be a number, got string '16'; the call is ignored: write "
               "setColumnWidth('C', 16) (line 6).",
       "setColumnWidth('C', '16')", "write ", " (line"},
      {"a column given by its number",
       report("\n      .setColumnWidth(3, 16)"),
       sheet + "setColumnWidth() argument column must be a column's letters (or a range of them, 'A:C'), got "
               "number 3; the call is ignored: write setColumnWidth('C', 16) (line 6).",
       "setColumnWidth(3, 16)", "write ", " (line"},
      {"a row height given as a text",
       report("\n      .setRowHeight(4, '24')"),
       sheet + "setRowHeight() argument height must be a number, got string '24'; the call is ignored: write "
               "setRowHeight(4, 24) (line 6).",
       "setRowHeight(4, '24')", "write ", " (line"},
      {"a row given as a text",
       report("\n      .setRowHidden('7')"),
       sheet + "setRowHidden() argument row must be a whole row number (1 or more), got string '7'; the call is "
               "ignored: write setRowHidden(7) (line 6).",
       "setRowHidden('7')", "write ", " (line"},
      {"a count of frozen columns given as a text",
       report("\n      .setFreeze(2, '1')"),
       sheet + "setFreeze() argument cols must be a whole number (0 or more), got string '1'; the call is "
               "ignored: write setFreeze(2, 1) (line 6).",
       "setFreeze(2, '1')", "write ", " (line"},
      {"a granularity near one there is",
       pivot(".addColumn(f('订单日期', {granularity: 'MONTHLY'})).addMetric(f('销售额'))"),
       card + "Field '订单日期' has invalid granularity 'MONTHLY'. Did you mean Granularity.MONTH? Use "
              "Granularity.XXX enum values.",
       "'MONTHLY'", "Did you mean ", "? Use"},
      {"a legend key given to a bar chart's setting",
       "registerCard(createCard(ChartType.BASIC_BAR, '急诊量').setId('g7aaaaaaaaaaaaaaaaaaaac1')\n"
       "  .bindDataset(DS1).addRow(f('区域')).addMetric(f('销售额')).setBarSetting({showLegend: true})\n"
       "  .build());\n",
       "  ✗ card_ed.js: [card:急诊量] setBarSetting() does not support field \"showLegend\"; it takes: barWidth, "
       "gapBetweenGroup, gapInGroup, barBorderRadius, showPoint; showLegend is a key of setChartLegend(): "
       "setChartLegend({showLegend: true}).",
       "setBarSetting({showLegend: true})", "setChartLegend(): ", "."},
      {"a builder registered without its build()",
       "registerCard(createCard(ChartType.BASIC_BAR, '急诊量').setId('g7aaaaaaaaaaaaaaaaaaaac1')\n"
       "  .bindDataset(DS1).addRow(f('区域')).addMetric(f('销售额'))/* the end of the chain */);\n",
       "  ✗ card_ed.js: [registerCard:急诊量] registerCard() received the builder, not what its .build() returns: "
       "end the chain with .build().\n"
       "  ✗ page.js: [page:急诊] root layout item[0] references card position 0 but only 0 cards are registered",
       "/* the end of the chain */", "end the chain with ", ".\n"},
      {"a granularity given as a list",
       pivot(".addColumn(f('订单日期', {granularity: [Granularity.MONTH]})).addMetric(f('销售额'))"),
       "  ✗ card_ed.js: f('订单日期') option 'granularity' must be one Granularity value (Granularity.NONE, YEAR, "
       "QUARTER, MONTH, WEEK, DAYOFWEEK, DAY, HOUR, MINUTE, SECOND), got array: write f('订单日期', {granularity: "
       "Granularity.MONTH}) (line 2).",
       "f('订单日期', {granularity: [Granularity.MONTH]})", "write ", " (line"},
      {"a granularity given as an object",
       pivot("\n  .addColumn(field(DS1, '订单日期', {granularity: {unit: Granularity.QUARTER}, alias: '季度'}))"
             ".addMetric(f('销售额'))"),
       "  ✗ card_ed.js: field('ds_sales', '订单日期') option 'granularity' must be one Granularity value (Granularity.NONE, "
       "YEAR, QUARTER, MONTH, WEEK, DAYOFWEEK, DAY, HOUR, MINUTE, SECOND), got object: write field(DS1, '订单日期', "
       "{granularity: Granularity.QUARTER, alias: '季度'}) (line 3).",
       "field(DS1, '订单日期', {granularity: {unit: Granularity.QUARTER}, alias: '季度'})", "write ", " (line"},
      {"a sort order given as a list",
       pivot(".addMetric(f('销售额', {sortType: [SortOrder.DESC]}))"),
       "  ✗ card_ed.js: f('销售额') option 'sortType' must be one SortOrder value (SortOrder.ASC, DESC), got array: "
       "write f('销售额', {sortType: SortOrder.DESC}) (line 2).",
       "f('销售额', {sortType: [SortOrder.DESC]})", "write ", " (line"},
      {"a field object written by hand with a list for its name",
       pivot(".addMetric({fdId: 'fd_amount', name: ['amount'], fdType: 'DOUBLE'})"),
       card + "addMetric() field key 'name' must be a text, got array: write addMetric({fdId: 'fd_amount', name: "
              "'amount', fdType: FieldType.DOUBLE}) (line 2).",
       "addMetric({fdId: 'fd_amount', name: ['amount'], fdType: 'DOUBLE'})", "write ", " (line"},
      {"a filter type given as a list",
       pivot(".addMetric(f('销售额'))\n  .addFilter(f('区域'), [FilterType.IN], ['华东'])"),
       card + "addFilter() argument filterType must be one FilterType value (FilterType.XXX), got array: write "
              "FilterType.IN in its place (line 3).",
       "[FilterType.IN]", "write ", " in its place"},
      {"a month filtered by a day",
       pivot(".addMetric(f('销售额'))\n  .addFilter(f('订单日期', {granularity: Granularity.MONTH}), FilterType.IN, "
             "['2026-06-01'])"),
       card + "Filter field '订单日期' is filtered by month (granularity MONTH), and its filterValue '2026-06-01' is a "
              "day, not a month (yyyy-MM): for its month write FilterType.IN, ['2026-06'] (line 3).",
       "FilterType.IN, ['2026-06-01']", "write ", " (line"},
      {"a between of days on quarters",
       pivot(".addMetric(f('销售额'))\n  .addFilter(f('订单日期', {granularity: Granularity.QUARTER}), FilterType.BT, "
             "['2026-02-10', '2026-08-31'])"),
       card + "Filter field '订单日期' is filtered by quarter (granularity QUARTER), and its filterValue '2026-02-10' "
              "is a day, not a quarter (yyyy-Qn): for their quarters write FilterType.BT, ['2026-Q1', '2026-Q3'] "
              "(line 3).",
       "FilterType.BT, ['2026-02-10', '2026-08-31']", "write ", " (line"},
      {"an advanced calculation given as its type's name",
       pivot("\n  .addMetric(f('销售额', {advancedCalc: 'rank'}))"),
       "  ✗ card_ed.js: f('销售额') option 'advancedCalc' must be a calculation, got the text 'rank': write "
       "f('销售额', {advancedCalc: rank.byColumn()}) (line 3).",
       "f('销售额', {advancedCalc: 'rank'})", "write ", " (line"},
      {"a card bound to its dataset's name",
       "registerCard(createCard(ChartType.PIVOT_TABLE, '急诊量').setId('g7aaaaaaaaaaaaaaaaaaaac1')\n"
       "  .bindDataset('销售明细').addRow(f('区域')).addMetric(f('销售额'))\n  .build());\n",
       card + "Dataset '销售明细' not found in defineDataset() registry. Did you load the schema file? '销售明细' is "
              "the name of dataset ds_sales: write .bindDataset(DS1).",
       ".bindDataset('销售明细')", "write ", "."},
      {"a calendar's default granularity missing from its options",
       selector(".bindDataset(DS1).bindField(f('订单日期')).setSelectorType(SelectorType.CALENDAR)\n"
                "  .setGranularityOptions([Granularity.MONTH], Granularity.DAY)"),
       sel + "default granularity 'DAY' must be included in setGranularityOptions(). To offer it, write "
             "setGranularityOptions([Granularity.MONTH, Granularity.DAY], Granularity.DAY) (line 2).",
       "setGranularityOptions([Granularity.MONTH], Granularity.DAY)", "write ", " (line"},
      {"a parameter selector bound to the ID",
       selector(".bindParameter('dpSalesRegion00000000001')"),
       sel + "bindParameter() takes param(dpId), not the ID: write bindParameter(param('dpSalesRegion00000000001')) "
             "(line 1).",
       "bindParameter('dpSalesRegion00000000001')", "write ", " (line"},
  };
  for (const Shape& s : shapes) {
    SCOPED_TRACE(s.what);
    RunOutput r = preview(s.script);
    EXPECT_EQ(r.exitCode, 1);
    const size_t lines = std::count(s.message.begin(), s.message.end(), '\n') + 1;
    EXPECT_EQ(r.err, "Validation errors:\n" + s.message + "\nError: validation failed with " + std::to_string(lines) +
                         " error(s)\n");
    const std::string hint = between(s.message, s.before, s.after);
    ASSERT_NE(hint, "");
    ASSERT_NE(s.script.find(s.wrote), std::string::npos);
    r = preview(replaced(s.script, s.wrote, hint));
    EXPECT_EQ(r.exitCode, 0) << hint << "\n" << r.err;
  }
}

// A conditional format over one cell is told how one cell is written as a
// range, and the range it names builds.
TEST_F(WrongShapesE2E, AConditionalFormatOfOneCellIsToldItsRange) {
  const std::string script = report("\n      .setConditionalFormat('c4', [{op: '>', value: 30, fontColor: '#C00000'}])");
  RunOutput r = preview(script);
  EXPECT_EQ(r.exitCode, 1);
  const std::string start = "setConditionalFormat requires an A1 range like B2:B500, got \"c4\": one cell is written "
                            "as the range ";
  EXPECT_EQ(r.err, "Error: card_ed.js: convert complex report 0 (急诊日报): validate structured workbook: sheet 日报 "
                   "operation[1]: " + start + "C4:C4\n");
  const std::string range = between(r.err, start, "\n");
  ASSERT_EQ(range, "C4:C4");
  r = preview(replaced(script, "'c4'", "'" + range + "'"));
  EXPECT_EQ(r.exitCode, 0) << r.err;
}

// An unknown data view of a report and an unknown style key are told with
// the nearest name there is, which written in their place builds.
TEST_F(WrongShapesE2E, AReportsUnknownViewAndStyleKeyNameTheNearest) {
  struct Case {
    std::string wrote;
    std::string message;
  };
  const std::string start = "Error: card_ed.js: convert complex report 0 (急诊日报): ";
  for (const Case& c : std::vector<Case>{
           {".setValue('B1', '合计', {fontColour: '#C00000'})",
            start + "validate structured workbook: sheet 日报 operation[1]: unsupported style attribute(s): fontColour "
                    "— did you mean fontColor?\n"},
           {".bindDimension('A3', reportField('visit', '区域'))",
            start + "template references unknown data view \"visit\" (field \"区域\") at sheet \"日报\", cell A3 — "
                    "did you mean \"visits\"?\n"},
       }) {
    SCOPED_TRACE(c.wrote);
    const std::string script = report("\n      " + c.wrote);
    RunOutput r = preview(script);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, c.message);
    const bool style = c.wrote.find("fontColour") != std::string::npos;
    const std::string nearest = style ? between(r.err, "did you mean ", "?") : between(r.err, "did you mean \"", "\"?");
    ASSERT_NE(nearest, "");
    r = preview(replaced(script, style ? "fontColour" : "'visit'", style ? nearest : "'" + nearest + "'"));
    EXPECT_EQ(r.exitCode, 0) << r.err;
  }
}

// A palette theme-colors.js lacks is told with the palettes it has, the
// nearest first, which written in its place builds; the sync is offered
// only where it could bring the palette: when the file defines none (and
// the sync, followed, brings it), or when the script was written after the
// file was synced.
TEST_F(WrongShapesE2E, AMissingPaletteNamesThePalettesThereAreAndTheSyncOnlyWhereItHelps) {
  testsupport::FakeServer server;
  stdfs::copy(std::string(TARNVUE_SOURCE_DIR) + "/examples/fake-server", server.stateDir(),
              stdfs::copy_options::recursive | stdfs::copy_options::overwrite_existing);
  const std::string script = "registerCard(createCard(ChartType.BASIC_BAR, '急诊量').setId('g7aaaaaaaaaaaaaaaaaaaac1')\n"
                             "  .bindDataset(DS1).addRow(f('区域')).addMetric(f('销售额')).setThemeColor('tcOcaen')\n"
                             "  .build());\n";
  auto told = [](const std::string& id) {
    return "Validation errors:\n  ✗ card_ed.js: [card:急诊量] setThemeColor() cannot find tcId \"" + id + "\"";
  };
  const std::string sync = "run tarnvue theme-color sync -d <project>.";
  // A synced snapshot is checked against the server it came from.
  std::vector<std::string> env = fixedRunEnv();
  for (const std::string& e : server.env()) env.push_back(e);

  // No palette at all: the sync, and the sync followed brings the palette.
  RunOutput r = preview(replaced(script, "'tcOcaen'", "'tcOcean'"), "defineThemeColors([]);\n");
  EXPECT_EQ(r.err, told("tcOcean") + ": theme-colors.js defines no palette (it is missing or empty); " + sync +
                       "\nError: validation failed with 1 error(s)\n");
  ASSERT_EQ(runTarnvue({"theme-color", "sync", "-d", proj_}, server.env()).exitCode, 0);
  r = runTarnvue({"preview", proj_}, env);
  EXPECT_EQ(r.exitCode, 0) << r.err;

  // The synced palettes, the script written before the sync: no sync.
  std::ofstream(proj_ + "/card_ed.js") << script;
  stdfs::last_write_time(proj_ + "/card_ed.js",
                         stdfs::last_write_time(proj_ + "/theme-colors.js") - std::chrono::hours(1));
  r = runTarnvue({"preview", proj_}, env);
  const std::string listed = told("tcOcaen") + " in theme-colors.js (did you mean \"tcOcean\"?); it has tcSunset (日落), "
                                    "tcOcean (海洋)";
  EXPECT_EQ(r.err, listed + ".\nError: validation failed with 1 error(s)\n");
  const std::string hint = between(r.err, "(did you mean \"", "\"?)");
  ASSERT_EQ(hint, "tcOcean");

  // The script written after the sync: the palette may be newer.
  stdfs::last_write_time(proj_ + "/card_ed.js",
                         stdfs::last_write_time(proj_ + "/theme-colors.js") + std::chrono::hours(1));
  r = runTarnvue({"preview", proj_}, env);
  EXPECT_EQ(r.err, listed + ". This script was written after theme-colors.js was synced: for a palette made on the "
                            "server since, " + sync + "\nError: validation failed with 1 error(s)\n");

  // The nearest, written in its place, builds.
  std::ofstream(proj_ + "/card_ed.js") << replaced(script, "tcOcaen", hint);
  r = runTarnvue({"preview", proj_}, env);
  EXPECT_EQ(r.exitCode, 0) << r.err;
}

// A value that stands for none of what goes there (a granularity given as a
// number, a calculation as a text that names none) is told once, at its
// call, with what goes there; the card says nothing more of it, and the
// build reads nothing back that it cannot.
TEST_F(WrongShapesE2E, AWrongShapeWithNothingToOfferIsToldOnce) {
  struct Case {
    std::string calls;
    std::string message;
  };
  for (const Case& c : std::vector<Case>{
           {".addColumn(f('订单日期', {granularity: 3})).addMetric(f('销售额'))",
            "f('订单日期') option 'granularity' must be one Granularity value (Granularity.NONE, YEAR, QUARTER, MONTH, "
            "WEEK, DAYOFWEEK, DAY, HOUR, MINUTE, SECOND), got number 3; it is left out (line 2)."},
           {".addMetric(f('销售额', {advancedCalc: 'top'}))",
            "f('销售额') option 'advancedCalc' must be a calculation (rank.byColumn(), runningTotal.byColumn(), "
            "percentage.byColumn(), comparative.yearOverYear(dateField) and their other forms), got the text 'top'; "
            "it is left out (line 2)."},
           {".addMetric(f('销售额', {alias: {text: '金额'}}))",
            "f('销售额') option 'alias' must be a text, got object; it is left out (line 2)."},
       }) {
    SCOPED_TRACE(c.calls);
    RunOutput r = preview(pivot(c.calls));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "Validation errors:\n  ✗ card_ed.js: " + c.message + "\nError: validation failed with 1 error(s)\n");
  }
}

// A reference to a parameter the project does not register is told once,
// by param(); the selector that binds it says nothing more.
TEST_F(WrongShapesE2E, AnUnregisteredParameterIsToldOnce) {
  RunOutput r = preview(selector(".bindParameter(param('dpWardCode00000000000009'))"));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err,
            "Validation errors:\n"
            "  ✗ card_ed.js: Global parameter 'dpWardCode00000000000009' is not registered in "
            "dynamic-parameters.js.\n"
            "Error: validation failed with 1 error(s)\n");
}

}  // namespace
}  // namespace tv::e2e
