// Split charts, auxiliary lines, summaries and grand totals through the
// runner: what setSplitSetting, setAuxiliaryLine, setSummary,
// setSummaryStyle and setGrandTotal store (line items normalised, summary
// records of fields and metrics, style defaults, grand-total records), the
// fixed-axis rule and the grand-total zone check at build, and each refusal
// by its message.
#include <gtest/gtest.h>

#include <string>

#include "runtime/chart_property_cases.h"

namespace tv::runtime {
namespace {

using testing::ChartPropCase;
using testing::runChartPropCases;

// Messages about cards made with card(...) start with this. The trailing space belongs to it,
// because the expectations below are joined by plain concatenation. Setter checks follow it with
// the setter's name and "()", while checks inside a grand-total item follow it with "grandTotal."
// instead.
const std::string p = "[card:c] ";
// Prefix for attached(), the edit of an existing card. Its state is read under underscored names
// such as _settings and _chartPropertyCalls, where a new card has settings and grandTotal.
const std::string a = "[attachCard:cid1] ";
// Prefix for metric(...) charts, whose state is read from _props and _summary rather than props
// and summary.
const std::string m = "[metricChart:m] ";

// The shorthands rows and columns are stored under the long names splitRows and splitColumns, so a
// reader of the stored object needs to know just one spelling. A bad value costs its own key and
// no more: the other keys of the same call, and what earlier calls stored, stay in place. The
// message about a missing split field sits in a second list, apart from the refusals, and the
// setting is stored all the same.
TEST(SplitProperties, StoredShapesAndRefusals) {
  // Ends without a dot or space because it is continued both ways: ".rows conflicts..." for one
  // key and " requires an object." for the whole call.
  const std::string split = p + "setSplitSetting()";
  // The split field keeps the "has no effect without addSplit()" message out of the cases that
  // test something else.
  const std::string splitCard = "card(ChartType.BASIC_COLUMN).addSplit(f('Region'))";
  // With rows 2 against splitRows 3 neither is stored, yet columns 4 still becomes splitColumns 4.
  // With columns 1.5 beside splitColumns 2 the shorthand is refused and the 2 is kept. A fixed
  // range needs both bounds on one axis: 0 to 100 turns syncY false into true, although setAxis
  // comes after the split call, and a secondary range of 1 to 2 does so while the main axis has
  // just a minimum. With min 0 and max null, syncY stays false. A refused titleFormat.fontSize of
  // 8 leaves an empty titleFormat behind.
  runChartPropCases({
      {"shorthands that agree", splitCard, ".setSplitSetting({rows: 2, splitRows: 2})", "props.splitSetting",
       R"({"splitRows":2})"},
      {"shorthands that conflict", splitCard, ".setSplitSetting({rows: 2, splitRows: 3, columns: 4})",
       "props.splitSetting", R"({"splitColumns":4})", {split + ".rows conflicts with splitRows."}},
      {"counts must be positive integers", splitCard,
       ".setSplitSetting({columns: 0}).setSplitSetting({columns: 1.5, splitColumns: 2})", "props.splitSetting",
       R"({"splitColumns":2})",
       {split + ".columns must be an integer greater than or equal to 1.",
        split + ".columns must be an integer greater than or equal to 1."}},
      {"calls merge key by key", splitCard,
       ".setSplitSetting({syncY: false}).setSplitSetting({titleFormat: {fontSize: 8}})", "props.splitSetting",
       R"({"syncY":false,"titleFormat":{}})", {split + ".titleFormat.fontSize must be between 9 and 72."}},
      {"a fixed value axis syncs the charts", splitCard,
       ".setSplitSetting({syncY: false, isolatedChartTooltip: true}).setAxis({mainAxis: {min: 0, max: 100}})",
       "props.splitSetting", R"({"isolatedChartTooltip":true,"syncY":true})"},
      {"a secondary axis with a fixed range", "card(ChartType.BASIC_COLUMN).addSplit(f('Region'))"
       ".addMetricAdditional(f('Cost'))",
       ".setSplitSetting({}).setAxis({mainAxis: {min: 0}, secondaryAxis: {min: 1, max: 2}})", "props.splitSetting",
       R"({"syncY":true})"},
      {"one bound is not a fixed range", splitCard,
       ".setSplitSetting({syncY: false}).setAxis({mainAxis: {min: 0, max: null}})", "props.splitSetting",
       R"({"syncY":false})"},
      {"no split field", "card(ChartType.PIE)", ".setSplitSetting({columns: 3})", "props.splitSetting",
       R"({"splitColumns":3})", {}, {split + " has no effect without addSplit()."}},
      {"other checks", splitCard,
       ".setSplitSetting({isolatedChartTooltip: 'y', titleFormat: 3, x: 1})\n"
       ".setSplitSetting({titleFormat: {fontFamily: 'A', bold: true}}).setSplitSetting(4)",
       "props.splitSetting", R"({"titleFormat":{"bold":true,"fontFamily":"A"}})",
       {split + " does not support field \"x\"; it takes: rows, columns, splitRows, splitColumns, syncY, "
        "isolatedChartTooltip, titleFormat.", split + ".isolatedChartTooltip must be boolean.",
        split + ".titleFormat must be an object.", split + " requires an object."}},
  });
}

// The valueType of a line decides which keys survive. FIXED lines lose field references and
// params, and CALCULATED lines lose fixedValue. Checking does not remove the line: most wrong
// values are stored as given and reported beside it, and an item that is no object becomes {}, so
// later items keep the index that their messages quote. Group totals live in a key of their own
// next to auxiliaryLine and merge key by key, which is why a call with just groupTotal does not
// clear the lines as an empty call does.
TEST(AuxiliaryLineProperties, StoredShapesAndRefusals) {
  // Shared by the messages for the whole call, for one axis list and for groupTotal. Metric-chart
  // cases spell the setter out after their own prefix instead.
  const std::string aux = p + "setAuxiliaryLine()";
  // Covers the first item of the main axis; messages about later items write their index out from
  // aux.
  const std::string line = aux + ".mainAxis[0]";
  // A numeric fixedValue of 10 is stored as "10", while the string '2.5e1' keeps its spelling. In
  // the group-total case the second show, 'y', is refused, so the earlier true stays and the
  // colour is added. A chartField() reference sets chartFd and drops fdId, id, key and the like; a
  // hand-written {zoneId, index} is refused and leaves fdId in place, and MED, accepted with the
  // real reference, is then refused too. For PERCENTILE, missing params become ["0.5"], 0.9
  // becomes "0.9", and the refused 2 stays a number.
  runChartPropCases({
      {"a fixed line", "card(ChartType.BASIC_COLUMN)",
       ".setAuxiliaryLine({mainAxis: [{name: 'Target', valueType: 'FIXED', fixedValue: 10, fdId: 'x', color: '#f00'},\n"
       "  {name: 'T2', valueType: 'FIXED', fixedValue: '2.5e1', params: ['1']}]})",
       "props.auxiliaryLine",
       R"({"mainAxis":[{"color":"#f00","fixedValue":"10","name":"Target","valueType":"FIXED"},)"
       R"({"fixedValue":"2.5e1","name":"T2","valueType":"FIXED"}]})"},
      {"an empty call clears the lines", "card(ChartType.BASIC_LINE)",
       ".setAuxiliaryLine({mainAxis: [{name: 'T', valueType: 'FIXED', fixedValue: 1}]}).setAuxiliaryLine({})",
       "props.auxiliaryLine", "{}"},
      {"a group total leaves the lines alone", "card(ChartType.STACKED_COLUMN)",
       ".setAuxiliaryLine({mainAxis: []}).setAuxiliaryLine({groupTotal: {show: true}, foo: 1})\n"
       ".setAuxiliaryLine({groupTotal: {color: '#333', show: 'y', w: 1}})",
       "props",
       R"({"auxiliaryLine":{"mainAxis":[]},"groupTotal":{"color":"#333","show":true}})",
       {aux + " does not support field \"foo\"; it takes: mainAxis, secondaryAxis, baseAxis, groupTotal.", aux + ".groupTotal does not support field \"w\"; it takes: show, color.",
        aux + ".groupTotal.show must be boolean."}},
      {"no group total on a basic column", "card(ChartType.BASIC_COLUMN)",
       ".setAuxiliaryLine({groupTotal: {show: true}}).setAuxiliaryLine({groupTotal: 1})", "props", "{}",
       {aux + ".groupTotal is not supported for ChartType.BASIC_COLUMN.", aux + ".groupTotal must be an object."}},
      {"bad values stay in the item", "card(ChartType.BASIC_COLUMN)",
       ".setAuxiliaryLine({mainAxis: [{name: ' ', valueType: 'FIXED', fixedValue: 'abc', color: '', extra: 1},\n"
       "  5, {valueType: 'AVG', name: 'n'}], baseAxis: {}})",
       "props.auxiliaryLine",
       R"({"mainAxis":[{"fixedValue":"abc","name":" ","valueType":"FIXED"},{},{"name":"n","valueType":"AVG"}]})",
       {line + " does not support field \"extra\"; it takes: name, color, valueType, fixedValue, calculatedValue, "
        "params, field, chartFd, key, fdId, fdName, fdType, id, metricName, isAggregated.", line + ".name must be a non-empty string.",
        line + ".color must be a non-empty string.", line + ".fixedValue must be a numeric value.",
        aux + ".mainAxis[1] must be an object.",
        aux + ".mainAxis[2].valueType must be \"FIXED\" or \"CALCULATED\".", aux + ".baseAxis must be an array."}},
      {"a line over a chart field", "card(ChartType.BASIC_COLUMN)",
       ".setAuxiliaryLine({mainAxis: [{name: 'Avg', valueType: 'CALCULATED', calculatedValue: 'MED',\n"
       "  field: chartField('metric', 0), fdId: 'f2', fdName: 'Sales', fdType: 'DOUBLE', id: 'x', metricName: 'y',\n"
       "  key: 'k', fixedValue: 3, isAggregated: true, params: ['0.2']}]})",
       "props.auxiliaryLine.mainAxis",
       R"([{"calculatedValue":"MED","chartFd":true,"field":{"__tarnvueChartFieldRef":true,"index":0,)"
       R"("zoneId":"metric"},"name":"Avg","valueType":"CALCULATED"}])"},
      {"a line over a dataset field", "card(ChartType.BASIC_COLUMN)",
       ".setAuxiliaryLine({mainAxis: [{name: 'N', valueType: 'CALCULATED', calculatedValue: 'CNT_DISTINCT',\n"
       "  fdId: 'f1', fdName: 'Region', fdType: 'STRING'}]})",
       "props.auxiliaryLine.mainAxis",
       R"([{"calculatedValue":"CNT_DISTINCT","fdId":"f1","fdName":"Region","fdType":"STRING","name":"N",)"
       R"("valueType":"CALCULATED"}])"},
      {"calculated line checks", "card(ChartType.BASIC_COLUMN)",
       ".setAuxiliaryLine({mainAxis: [{name: 'A', valueType: 'CALCULATED', field: {zoneId: 'metric', index: 0},\n"
       "  calculatedValue: 'MED', fdId: 'f2'}, {name: 'B', valueType: 'CALCULATED', chartFd: true, fdId: 'f2'},\n"
       "  {name: 'C', valueType: 'CALCULATED', id: 'm1', fdId: 'f2', calculatedValue: 'SUM'}]})",
       "props.auxiliaryLine.mainAxis",
       R"([{"calculatedValue":"MED","fdId":"f2","field":{"index":0,"zoneId":"metric"},"name":"A",)"
       R"("valueType":"CALCULATED"},{"chartFd":true,"fdId":"f2","name":"B","valueType":"CALCULATED"},)"
       R"({"calculatedValue":"SUM","id":"m1","name":"C","valueType":"CALCULATED"}])",
       {line + ".field must be created with chartField(zone, index).",
        line + ".calculatedValue is not supported for the selected field.",
        aux + ".mainAxis[1] must reference a chart field with field: chartField(zone, index).",
        aux + ".mainAxis[1].calculatedValue is required.", aux + ".mainAxis[2].fdId is required for a dataset field."}},
      {"metric-chart lines and percentiles", "metric('BASIC_LINE')",
       ".setAuxiliaryLine({mainAxis: [{name: 'Avg', valueType: 'CALCULATED', calculatedValue: 'SUM', id: 'm1',\n"
       "  key: 'k1'}, {name: 'P', valueType: 'CALCULATED', calculatedValue: 'PERCENTILE', id: 'm1', key: 'k1'},\n"
       "  {name: 'Q', valueType: 'CALCULATED', calculatedValue: 'PERCENTILE', id: 'm1', key: 'k1', params: [0.9]},\n"
       "  {name: 'R', valueType: 'CALCULATED', calculatedValue: 'PERCENTILE', id: 'm1', key: 'k1', params: [2]},\n"
       "  {name: 'S', valueType: 'CALCULATED', calculatedValue: 'AVG', fdId: 'f1'}]})",
       "_props.auxiliaryLine.mainAxis",
       R"([{"calculatedValue":"SUM","id":"m1","key":"k1","name":"Avg","valueType":"CALCULATED"},)"
       R"({"calculatedValue":"PERCENTILE","id":"m1","key":"k1","name":"P","params":["0.5"],"valueType":"CALCULATED"},)"
       R"({"calculatedValue":"PERCENTILE","id":"m1","key":"k1","name":"Q","params":["0.9"],"valueType":"CALCULATED"},)"
       R"({"calculatedValue":"PERCENTILE","id":"m1","key":"k1","name":"R","params":[2],"valueType":"CALCULATED"},)"
       R"({"calculatedValue":"AVG","fdId":"f1","name":"S","valueType":"CALCULATED"}])",
       {m + "setAuxiliaryLine().mainAxis[0].calculatedValue is not supported for the selected field.",
        m + "setAuxiliaryLine().mainAxis[3].params[0] must be a number between 0 and 1.",
        m + "setAuxiliaryLine().mainAxis[4] must reference a MetricChart field with field: chartField(zone, index)."}},
  });
}

// There are two shapes of record. A dataset field gives one with fdId, fdType and aggrType; a
// metric gives one with id and no aggregation. An object with an id takes the metric shape on a
// card, and a metric chart uses it even when the script passes fdId, which then becomes the id.
// The summarySet flag tells a summary that was switched off from one that was never set:
// setSummary(false) makes it true, and refused calls leave it false.
TEST(SummaryProperties, StoredRecordsAndRefusals) {
  // The switched-off record of a card in the dataset-field shape. A metric chart, or a card given
  // a whole summary with summaryType NONE and an id, gets the shorter metric shape without
  // aggrType, fdId and fdType, so those cases write their record out.
  const std::string disabled =
      R"({"aggrType":"NUL","fdId":"","fdType":"STRING","label":"","metaType":"NONE","name":"","summaryType":"NONE"})";
  // Sales is numeric and defaults to SUM; Region is text and counts as DIM, where CNT is accepted
  // and SUM is refused. A formula that already aggregates, such as SUM([Sales])/SUM([Cost]), takes
  // NUL, and a field with no fdType is treated as DIM. The label falls back to the name, the name
  // to the alias, and the position to bottom; a label of 5 becomes "5" and a null format {}. A
  // whole AGGR summary is stored as given, foo included, and the refused TOTAL after it leaves it
  // in place. The refusal case makes seven calls and expects seven messages in call order.
  runChartPropCases({
      {"switched off on a card", "card(ChartType.BASIC_BAR)", ".setSummary(null)", "summary", disabled},
      {"the summary flag", "card(ChartType.BASIC_BAR)", ".setSummary(false)", "summarySet", "true"},
      {"switched off on a metric chart", "metric('BASIC_BAR')", ".setSummary()", "_summary",
       R"({"id":"","label":"","metaType":"NONE","name":"","summaryType":"NONE"})"},
      {"a numeric field", "card(ChartType.BASIC_BAR)", ".setSummary(f('Sales'))", "summary",
       R"({"aggrType":"SUM","fdId":"f2","fdType":"DOUBLE","label":"Sales","metaType":"METRIC","name":"Sales",)"
       R"("position":"bottom","summaryType":"AGGR"})"},
      {"a text field with a count and options", "card(ChartType.BASIC_BAR)",
       ".setSummary(f('Region'), {aggrType: 'CNT', position: 'top', label: 5, format: null})", "summary",
       R"({"aggrType":"CNT","fdId":"f1","fdType":"STRING","format":{},"label":"5","metaType":"DIM",)"
       R"("name":"Region","position":"top","summaryType":"AGGR"})"},
      {"an aggregated field", "card(ChartType.BASIC_BAR)",
       ".setSummary(calcField('Rate', 'SUM([Sales])/SUM([Cost])', {fdId: 'cf1'}), {format: {decimalPlaces: 1}})",
       "summary",
       R"({"aggrType":"NUL","fdId":"cf1","fdType":"DOUBLE","format":{"decimalPlaces":1},"label":"Rate",)"
       R"("metaType":"METRIC","name":"Rate","position":"bottom","summaryType":"AGGR"})"},
      {"a metric field", "card(ChartType.BASIC_BAR)",
       ".setSummary({id: 'm1', name: 'Margin', metaType: 'metric'}, {label: 'M'})", "summary",
       R"({"id":"m1","label":"M","metaType":"METRIC","name":"Margin","position":"bottom","summaryType":"AGGR"})"},
      {"metric charts make metric summaries", "metric('BASIC_LINE')",
       ".setSummary({fdId: 'm2', alias: 'Alias'}, {position: 'left'})", "_summary",
       R"({"id":"m2","label":"Alias","metaType":"METRIC","name":"Alias","position":"left","summaryType":"AGGR"})"},
      {"whole summaries", "card(ChartType.BASIC_BAR)",
       ".setSummary({summaryType: 'AGGR', fdId: 'x', foo: 1}).setSummary({summaryType: 'TOTAL'})", "summary",
       R"({"fdId":"x","foo":1,"summaryType":"AGGR"})", {p + "setSummary().summaryType must be \"AGGR\" or \"NONE\"."}},
      {"a whole summary switched off with an id", "card(ChartType.BASIC_BAR)",
       ".setSummary({summaryType: 'NONE', id: 'm'})", "summary",
       R"({"id":"","label":"","metaType":"NONE","name":"","summaryType":"NONE"})"},
      {"refusals store nothing", "card(ChartType.BASIC_BAR)",
       ".setSummary(f('Region'), {aggrType: 'SUM'}).setSummary(calcField('R', 'SUM([Sales])', {fdId: 'r'}), {aggrType: 'SUM'})\n"
       ".setSummary(f('Sales'), {position: 'middle'}).setSummary(f('Sales'), 3).setSummary({name: 'x'})\n"
       ".setSummary(5).setSummary({fdId: 'a', name: 'A'}, {aggrType: 'NUL'})",
       "summarySet", "false",
       {p + "setSummary().aggrType \"SUM\" is not supported for DIM fields.",
        p + "setSummary() aggregated fields must use aggrType \"NUL\".",
        p + "setSummary().position must be top, bottom, left, or right.", p + "setSummary().options must be an object.",
        p + "setSummary() field must have fdId and name.",
        p + "setSummary() requires a field object, summary object, or null to disable.",
        p + "setSummary().aggrType \"NUL\" is not supported for DIM fields."}},
      {"a metric needs an id and a name", "metric('BASIC_BAR')", ".setSummary({name: 'x'}).setSummary({id: 'y'})",
       "_summarySet", "", {m + "setSummary() metric must have id/fdId and name.",
                           m + "setSummary() metric must have id/fdId and name."}},
  });
}

// A new card gets the complete style with defaults filled in around what the script sets. An edit
// stores just the keys that were set, merged over successive calls, so a default appearing in its
// record would count as a change the script did not ask for.
TEST(SummaryStyleProperties, StoredShapesAndRefusals) {
  // The defaults differ by part: labels have size 12 and values size 20, so setting the label to
  // 14 leaves the value at 20. In the last case size 11 is below the minimum of 12 and the default
  // stays, while the colour from the same label object is stored. The unknown key x is reported
  // after the known ones, unlike in setSplitSetting, where it comes first. An array does not pass
  // as an object.
  runChartPropCases({
      {"defaults on a new card", "card(ChartType.BASIC_BAR)", ".setSummaryStyle({label: {fontSize: 14}})",
       "settings.summaryStyle",
       R"({"label":{"bold":false,"color":null,"fontFamily":"sans-serif","fontSize":14,"italic":false,)"
       R"("underline":false},"showLabel":true,"value":{"bold":false,"color":null,"fontFamily":"sans-serif",)"
       R"("fontSize":20,"italic":false,"underline":false}})"},
      {"an edit stores only what it sets", "attached()",
       ".setSummaryStyle({label: {fontSize: 14}}).setSummaryStyle({showLabel: false, value: {bold: true}})",
       "_settings.summaryStyle", R"({"label":{"fontSize":14},"showLabel":false,"value":{"bold":true}})"},
      {"checks, unknown keys last", "card(ChartType.BASIC_BAR)",
       ".setSummaryStyle({x: 1, showLabel: 1, label: {fontSize: 11, color: '#111'}, value: 3}).setSummaryStyle([])",
       "settings.summaryStyle.label",
       R"({"bold":false,"color":"#111","fontFamily":"sans-serif","fontSize":12,"italic":false,"underline":false})",
       {p + "setSummaryStyle().showLabel must be boolean.",
        p + "setSummaryStyle().label.fontSize must be between 12 and 72.",
        p + "setSummaryStyle().value must be an object.", p + "setSummaryStyle() does not support field \"x\"; it takes: showLabel, label, value.",
        p + "setSummaryStyle() requires an object."}},
  });
}

// A pivot card whose column zone holds only the measure-name placeholder.
const char* const kPlaceholderColumn =
    "function withPlaceholderColumn(c) {\n"
    "  c._zones.column = [{fdId: 'mph', name: 'Measures', fdType: 'STRING', metaType: 'MPH'}];\n"
    "  return c;\n"
    "}\n";

// The zone check works crosswise: a row total needs a column field, and a column total needs a row
// field. An item counts as in use when it is shown or merely has a position, and show: false takes
// it out of the check even with a position. A failed zone check reports the item but leaves the
// stored record as it was, whereas an unsupported chart type stores nothing.
TEST(GrandTotalProperties, StoredRecordsAndRefusals) {
  // Both the row and the column zone are filled, so the zone check stays silent and the cases that
  // use this card see just the checks of the setter itself.
  const std::string pivot = "card(ChartType.PIVOT_TABLE).addRow(f('Region')).addColumn(f('Region'))"
                            ".addMetric(f('Sales'))";
  // Items merge key by key: rowTotal {show: true, position: 'LEFT'} followed by {show: false}
  // gives LEFT with show false. The unknown keys x and other vanish without a message, while the
  // style object is stored with its keys unchecked. TOP is refused for a row total but accepted
  // for a column total. The column zone of the placeholder card has one entry, yet its metaType
  // MPH does not count as a column field. That helper script goes in as the second argument, and
  // it returns the card so that the call under test can be chained to it. An edit records the
  // setter's name even when both items are refused.
  runChartPropCases(
      {
          {"a bad position leaves an empty item", pivot, ".setGrandTotal({rowTotal: {position: 'TOP'}})",
           "grandTotal", R"({"rowTotal":{}})", {p + "grandTotal.rowTotal.position has invalid value 'TOP'."}},
          {"no argument on a pivot table", pivot, ".setGrandTotal()", "grandTotal", "{}"},
          {"items and styles", "card(ChartType.GROUPED_TABLE).addRow(f('Region')).addColumn(f('Region'))",
           ".setGrandTotal({rowTotal: {show: true, position: 'LEFT', x: 1}, subtotalStyle: {a: 1}, other: 1})\n"
           ".setGrandTotal({columnTotal: {position: 'BOTTOM'}, rowTotal: {show: false}, grandTotalStyle: 3})",
           "grandTotal",
           R"({"columnTotal":{"position":"BOTTOM"},"rowTotal":{"position":"LEFT","show":false},)"
           R"("subtotalStyle":{"a":1}})",
           {p + "grandTotal.grandTotalStyle must be an object."}},
          {"only pivot and grouped tables", "card(ChartType.DETAIL_TABLE).addColumn(f('Region'))",
           ".setGrandTotal({rowTotal: {show: true}}).setGrandTotal('x')", "grandTotal", "null",
           {p + "setGrandTotal() only supports ChartType.PIVOT_TABLE and ChartType.GROUPED_TABLE.",
            p + "setGrandTotal() requires an object."}},
          {"a shown row total needs a column field", "withPlaceholderColumn(card(ChartType.PIVOT_TABLE)"
           ".addRow(f('Region')).addMetric(f('Sales')))",
           ".setGrandTotal({rowTotal: {show: true}})", "grandTotal", R"({"rowTotal":{"show":true}})",
           {p + "setGrandTotal().rowTotal requires at least one column field."}},
          {"a placed column total needs a row field", "card(ChartType.PIVOT_TABLE).addMetric(f('Sales'))",
           ".setGrandTotal({columnTotal: {position: 'TOP'}})", "grandTotal", R"({"columnTotal":{"position":"TOP"}})",
           {p + "setGrandTotal().columnTotal requires at least one row field."}},
          {"a total switched off needs no zone", "card(ChartType.PIVOT_TABLE).addMetric(f('Sales'))",
           ".setGrandTotal({columnTotal: {show: false, position: 'TOP'}, rowTotal: {show: false}})", "grandTotal",
           R"({"columnTotal":{"position":"TOP","show":false},"rowTotal":{"show":false}})"},
          {"an edit records the call", "attached()", ".setGrandTotal({rowTotal: 3, columnTotal: {show: 'y'}})",
           "_chartPropertyCalls", R"(["setGrandTotal"])",
           {a + "grandTotal.rowTotal must be an object.", a + "grandTotal.columnTotal.show must be boolean."}},
      },
      kPlaceholderColumn);
}

}  // namespace
}  // namespace tv::runtime
