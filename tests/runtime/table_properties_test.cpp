// The table and mini-chart methods as scripts see them: what setTableSetting
// stores (behaviour rules, visual merges, the tree-display grand total) and
// refuses, setTableCellMerge and setSpecialValue, and the operations that
// setMiniChart and setMiniChartSetting record.
#include <gtest/gtest.h>

#include <string>

#include "runtime/chart_property_cases.h"
#include "base/json/json.h"

namespace tv::runtime {
namespace {

using testing::standInOutput;

struct Case {
  // Used only as the message of a failed check, so it should say which rule the row pins down;
  // nothing looks it up or needs it to be unique.
  const char* name;
  // One script may build several cards and call a method many times. Their reports land in one
  // list, in call order, and the prefix tells new cards, `[card:c]`, from edits of existing ones,
  // `[attachCard:a1]`. Rows that care only about reports set `out` to null, because `out` is
  // compared in every row.
  const char* script;  // sets `out`
  // Compared as exact text, so it must be compact and have its object keys in alphabetical order,
  // whatever order the script used: setting `enabled` first and `colors` later is still expected
  // as {"colors":["#fff"],"enabled":true}. Arrays keep their own order.
  std::string out;     // JSON of out
  // A JSON array of message strings, or [] when nothing may be reported. Quotes inside a message
  // stay escaped as \" because this is JSON inside a raw literal. Long lists are split into
  // adjacent raw literals that the compiler joins, so the comma between two messages has to sit
  // inside a literal.
  std::string errors;  // JSON of the error list
};

// Runs the rows in order and checks both results of each. It has to return void, because
// ASSERT_TRUE leaves the function with a plain return. Failures are reported at the lines in here,
// not at the row, which is why the checks print the row's name.
void runCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    // A single run yields both results: the returned object carries the script's `out` and the
    // collected `errors`, so the two comparisons below describe the same calls.
    json::Value v = standInOutput(c.script);
    // The lines below dereference what `get` returns, so a result that is not an object must stop
    // here. The stop ends the whole table, not just this row: later rows of the same runCases call
    // do not run.
    ASSERT_TRUE(v.isObject()) << c.name;
    // EXPECT rather than ASSERT, so a wrong `out` still lets the error list be compared and the
    // following rows run.
    EXPECT_EQ(json::write(*v.get("out")), c.out) << c.name;
    // The order of messages counts as well as their text. It follows the checks, not the script's
    // keys: a script giving `colWidth` before `banding` gets the banding messages first, and an
    // unknown key such as `y` in banding is reported ahead of the bad `enabled` written before it.
    EXPECT_EQ(json::write(*v.get("errors")), c.errors) << c.name;
  }
}

// Two storage rules meet here. Behaviour keys are replaced as a group: {pagination: true} followed
// by {pageSize: 20} leaves only pageSize, and {} leaves an empty object. Visual groups merge key
// by key: `banding` keeps enabled: true when a later call adds colors, while a list or null takes
// the old value's place. A call with visual keys alone must leave the stored behaviour untouched.
TEST(TableSetting, BehaviourRulesAndStores) {
  // Some stored keys are derived from others. On a new pivot table, pagination: false adds
  // accumulatedLineNumber: false; an existing card gets no such addition. With showLineNumber:
  // false, a given skipTotalRow: true is stored as false. Giving defaultExpandCols: 2 turns
  // isDefaultExpandedGroupedTable off, and that flag given as false alone stores defaultExpandCols
  // 0. A non-object argument stores nothing, yet the call's name still enters
  // `_chartPropertyCalls`.
  runCases({
      {"pagination off numbers lines per page", "var out = new Card('PIVOT_TABLE').setTableSetting({pagination: false})._props;",
       R"({"miscPivotTableSetting":{"accumulatedLineNumber":false,"pagination":false}})", "[]"},
      {"layer tree refuses pagination and keeps it",
       "var out = new Card('LAYER_TREE_TABLE').setTableSetting({pagination: false})._props;",
       R"({"miscPivotTableSetting":{"pagination":false}})",
       R"(["[card:c] setTableSetting().pagination is not supported for ChartType.LAYER_TREE_TABLE."])"},
      {"edits of existing cards skip the line-number rules",
       "var out = new Attached('a1').setTableSetting({pagination: false})._props;",
       R"({"miscPivotTableSetting":{"pagination":false}})", "[]"},
      {"skipped total row", "var out = new Card('GROUPED_TABLE').setTableSetting({skipTotalRow: true, showLineNumber: false})._props;",
       R"({"miscPivotTableSetting":{"accumulatedLineNumber":false,"showLineNumber":false,"skipTotalRow":false}})", "[]"},
      {"expanded columns win", "var out = new Card('GROUPED_TABLE').setTableSetting({defaultExpandCols: 2, isDefaultExpandedGroupedTable: true})._props;",
       R"({"miscPivotTableSetting":{"defaultExpandCols":2,"isDefaultExpandedGroupedTable":false}})", "[]"},
      {"expansion off adds no columns", "var out = new Card('LAYER_TREE_TABLE').setTableSetting({isDefaultExpandedGroupedTable: false})._props;",
       R"({"miscPivotTableSetting":{"defaultExpandCols":0,"isDefaultExpandedGroupedTable":false}})", "[]"},
      {"behaviour replaces, visual keys alone leave it",
       "var c = new Card('PIVOT_TABLE').setTableSetting({pagination: true}).setTableSetting({pageSize: 20});\n"
       "c.setTableSetting({appearance: {theme: 'compact'}});\nvar out = c._props;",
       R"({"miscPivotTableSetting":{"pageSize":20},"pivot_appearance":{"theme":"compact"}})", "[]"},
      {"an empty object empties the behaviour",
       "var out = new Card('PIVOT_TABLE').setTableSetting({pageSize: 50}).setTableSetting({})._props;",
       R"({"miscPivotTableSetting":{}})", "[]"},
      {"visual settings merge at every depth; lists and null replace",
       "var c = new Card('PIVOT_TABLE').setTableSetting({appearance: {banding: {enabled: true}}, data: {style: {bold: true}}});\n"
       "c.setTableSetting({appearance: {banding: {colors: ['#fff']}}, data: {style: null}});\nvar out = c._props;",
       R"({"pivot_appearance":{"banding":{"colors":["#fff"],"enabled":true}},"pivot_data":{"style":null}})",
       R"(["[card:c] setTableSetting().data.style must be an object."])"},
      {"tree display puts the column total on top",
       "var c = new Card('GROUPED_TABLE'); c._grandTotal = {columnTotal: {show: true}};\n"
       "c.setTableSetting({treeDisplay: true});\nvar out = c._grandTotal;",
       R"({"columnTotal":{"position":"TOP","show":true}})", "[]"},
      {"tree display without a grand total",
       "var out = new Card('GROUPED_TABLE').setTableSetting({treeDisplay: true})._grandTotal;",
       R"({"columnTotal":{"position":"TOP"}})", "[]"},
      {"not an object", "var c = new Card('PIVOT_TABLE').setTableSetting([1]); var out = [c._props, c._chartPropertyCalls];",
       R"([{},["setTableSetting"]])", R"(["[card:c] setTableSetting() requires an object."])"},
  });
}

// Whether a key fits the chart type and whether its value is valid are separate checks, so one key
// can be reported twice: pageSize: 30 on a scroll table fails both the list of sizes and the chart
// type, and columnEnabled: 'y' on a pivot table does likewise. For fixedHeaderInfo only exactly
// {X: false} passes; an extra Y or X: 0 is refused, and the third scroll table call adds no
// message.
TEST(TableSetting, Refusals) {
  // Numbers sit just outside their limits: 17 against 18 to 500, 101 against 0 to 100, 501 against
  // 500, font size 11 against 12 to 72. A font size of 12.5 draws no message, so it need not be
  // whole, unlike the heights. Palettes depend on the chart type: 'ocean' is refused on a scroll
  // table, 'green' on a pivot table. An existing card accepts 'green', and 'blue', which is in
  // neither list, gets the pivot table's message.
  runCases({
      {"keys by group and chart type",
       "new Card('PIVOT_TABLE').setTableSetting({bogus: 1, wordBreak: true, treeDisplay: true, lineNumberTitle: 'n'});\n"
       "new Card('GROUPED_TABLE').setTableSetting({lineNumberType: 1, defaultExpandCols: 1});\n"
       "new Card('LAYER_TREE_TABLE').setTableSetting({defaultExpandCols: 1, treeDisplayName: 'x'});\nvar out = null;",
       "null",
       R"(["[card:c] setTableSetting() does not support field \"bogus\".",)"
       R"("[card:c] setTableSetting().wordBreak is not supported for ChartType.PIVOT_TABLE.",)"
       R"("[card:c] setTableSetting().treeDisplay is not supported for ChartType.PIVOT_TABLE.",)"
       R"("[card:c] setTableSetting().lineNumberType is not supported for ChartType.GROUPED_TABLE.",)"
       R"("[card:c] setTableSetting().treeDisplayName is not supported for ChartType.LAYER_TREE_TABLE."])"},
      {"behaviour values",
       "new Card('SCROLL_TABLE').setTableSetting({pageSize: 30, vAlign: 'TOP', wordBreak: 'yes', textWrap: true,\n"
       "  fixedHeaderInfo: {X: false, Y: true}});\n"
       "new Card('SCROLL_TABLE').setTableSetting({fixedHeaderInfo: {X: 0}});\n"
       "new Card('SCROLL_TABLE').setTableSetting({fixedHeaderInfo: {X: false}});\n"
       "new Card('DETAIL_TABLE').setTableSetting({vAlign: 'BOTTOM'});\nvar out = null;",
       "null",
       R"(["[card:c] setTableSetting().pageSize must be one of 10, 20, 50, 100, or 200.",)"
       R"("[card:c] setTableSetting().vAlign TOP is not supported for ChartType.SCROLL_TABLE.",)"
       R"("[card:c] setTableSetting().wordBreak must be boolean.",)"
       R"("[card:c] setTableSetting().pageSize is not supported for ChartType.SCROLL_TABLE.",)"
       R"("[card:c] setTableSetting().textWrap is not supported for ChartType.SCROLL_TABLE.",)"
       R"("[card:c] setTableSetting().fixedHeaderInfo must be { X: false } for ChartType.SCROLL_TABLE.",)"
       R"("[card:c] setTableSetting().fixedHeaderInfo must be { X: false } for ChartType.SCROLL_TABLE.",)"
       R"("[card:c] setTableSetting().vAlign must be MIDDLE or TOP."])"},
      {"appearance",
       "new Card('PIVOT_TABLE').setTableSetting({appearance: {x: 1, theme: 'dark', colorType: 'green', colWidth: 14.5,\n"
       "  banding: {enabled: 1, colors: ['', '#fff'], y: 2}, border: 'b', divider: {row: true},\n"
       "  backgroundColor: '', fontSize: 11, fontFamily: '', cellPadding: 'HUGE'}});\n"
       "new Card('SCROLL_TABLE').setTableSetting({appearance: {theme: 'compact', selectedColor: '#f00', colorType: 'ocean',\n"
       "  divider: {row: 1, column: false, color: '', z: 1}}});\n"
       "new Attached('a1').setTableSetting({appearance: {colorType: 'green', divider: {colors: []}}});\n"
       "new Attached('a1').setTableSetting({appearance: {colorType: 'blue', divider: {color: 'red'}}});\nvar out = null;",
       "null",
       R"(["[card:c] setTableSetting().appearance does not support field \"x\".",)"
       R"("[card:c] setTableSetting().appearance.theme must be classic or compact.",)"
       R"("[card:c] setTableSetting().appearance.colorType must be grey, ocean, laker, spring, or autumn.",)"
       R"("[card:c] setTableSetting().appearance.banding does not support field \"y\".",)"
       R"("[card:c] setTableSetting().appearance.banding.enabled must be boolean.",)"
       R"("[card:c] setTableSetting().appearance.banding.colors[0] must be a non-empty color string.",)"
       R"("[card:c] setTableSetting().appearance.border must be an object.",)"
       R"("[card:c] setTableSetting().appearance.divider does not support field \"row\".",)"
       R"("[card:c] setTableSetting().appearance.backgroundColor must be a non-empty color string.",)"
       R"("[card:c] setTableSetting().appearance.colWidth must be an integer between 15 and 1000.",)"
       R"("[card:c] setTableSetting().appearance.fontFamily must be a non-empty string.",)"
       R"("[card:c] setTableSetting().appearance.fontSize must be between 12 and 72.",)"
       R"("[card:c] setTableSetting().appearance.cellPadding must be SMALL, MIDDLE, or LARGE.",)"
       R"("[card:c] setTableSetting().appearance.theme is not supported for ChartType.SCROLL_TABLE.",)"
       R"("[card:c] setTableSetting().appearance.selectedColor is not supported for ChartType.SCROLL_TABLE.",)"
       R"("[card:c] setTableSetting().appearance.colorType must be grey, light-blue, purple, lake-blue, green, or yellow.",)"
       R"("[card:c] setTableSetting().appearance.divider does not support field \"z\".",)"
       R"("[card:c] setTableSetting().appearance.divider.row must be boolean.",)"
       R"("[card:c] setTableSetting().appearance.divider.color must be a non-empty color string.",)"
       R"("[attachCard:a1] setTableSetting().appearance.divider.colors must be a non-empty array of color strings.",)"
       R"("[attachCard:a1] setTableSetting().appearance.colorType must be grey, ocean, laker, spring, or autumn."])"},
      {"headers and data",
       "new Card('PIVOT_TABLE').setTableSetting({headers: {columnEnabled: 'y', colHeaderHeight: 17,\n"
       "  columnStyle: {fillColor: '', bogus: 1, fontSize: 12.5, color: 3}, colHeaderAlignment: 'top', rowSize: 101,\n"
       "  rowStyle: {showFillColor: 1, strikeThrough: true}},\n"
       "  data: {rowHeight: 501, hoverColor: 5, style: {fillColor: '#fff', italic: 'no'}, q: 1}});\n"
       "new Card('SCROLL_TABLE').setTableSetting({headers: {columnEnabled: true, rowSize: 1, rowStyle: {}}});\n"
       "new Attached('a1').setTableSetting({headers: {columnEnabled: true}, data: 4});\nvar out = null;",
       "null",
       R"(["[card:c] setTableSetting().headers.columnEnabled is only supported for ChartType.SCROLL_TABLE.",)"
       R"("[card:c] setTableSetting().headers.columnEnabled must be boolean.",)"
       R"("[card:c] setTableSetting().headers.colHeaderHeight must be an integer between 18 and 500.",)"
       R"("[card:c] setTableSetting().headers.columnStyle does not support field \"bogus\".",)"
       R"("[card:c] setTableSetting().headers.columnStyle.fillColor must be a non-empty color string.",)"
       R"("[card:c] setTableSetting().headers.columnStyle.color must be a string or null.",)"
       R"("[card:c] setTableSetting().headers.colHeaderAlignment must be center, left, right, or followField.",)"
       R"("[card:c] setTableSetting().headers.rowSize must be an integer between 0 and 100.",)"
       R"("[card:c] setTableSetting().headers.rowStyle.showFillColor must be boolean.",)"
       R"("[card:c] setTableSetting().data does not support field \"q\".",)"
       R"("[card:c] setTableSetting().data.rowHeight must be an integer between 18 and 500.",)"
       R"("[card:c] setTableSetting().data.hoverColor must be a non-empty color string.",)"
       R"("[card:c] setTableSetting().data.style does not support field \"fillColor\".",)"
       R"("[card:c] setTableSetting().data.style.italic must be boolean.",)"
       R"("[card:c] setTableSetting().headers.rowSize is not supported for ChartType.SCROLL_TABLE.",)"
       R"("[card:c] setTableSetting().headers.rowStyle is not supported for ChartType.SCROLL_TABLE.",)"
       R"("[attachCard:a1] setTableSetting().data must be an object."])"},
  });
}

// The two methods treat refused input differently. setTableCellMerge reports and then stores the
// object as given, bad values and unknown keys included. setSpecialValue leaves out the keys it
// refused, so hideEmptyRow on a grouped table ends as an empty object, while an existing card may
// keep it.
TEST(TableCells, CellMergeAndSpecialValue) {
  // In the last row, 'x' is first stored as the special value. The second call replaces that
  // object, and of its four keys only hideEmptyRow: false passes, so the earlier 'x' is gone too.
  // The final call with 7 is reported and leaves the stored object alone.
  runCases({
      {"cell merge stores the whole object after its reports",
       "var out = new Card('PIVOT_TABLE').setTableCellMerge({noMergeRow: 'yes', other: true})._props;",
       R"({"cellMerge":{"noMergeRow":"yes","other":true}})",
       R"(["[card:c] setTableCellMerge() does not support field \"other\".",)"
       R"("[card:c] setTableCellMerge().noMergeRow must be boolean."])"},
      {"cell merge needs an object",
       "var c = new Card('PIVOT_TABLE').setTableCellMerge(true); var out = [c._props, c._chartPropertyCalls];",
       R"([{},["setTableCellMerge"]])", R"(["[card:c] setTableCellMerge() requires an object."])"},
      {"a special-value text", "var out = new Card('GROUPED_TABLE').setSpecialValue('-')._props;",
       R"({"specialValue":{"specialValue":"-"}})", "[]"},
      {"hiding empty rows is for pivot tables",
       "var out = [new Card('GROUPED_TABLE').setSpecialValue({hideEmptyRow: true})._props,\n"
       "  new Attached('a1').setSpecialValue({hideEmptyRow: true})._props];",
       R"([{"specialValue":{}},{"specialValue":{"hideEmptyRow":true}}])",
       R"(["[card:c] setSpecialValue().hideEmptyRow is only supported for ChartType.PIVOT_TABLE."])"},
      {"each key's first failing rule",
       "var c = new Card('PIVOT_TABLE').setSpecialValue({specialValue: 'x'})\n"
       "  .setSpecialValue({x: 1, specialValue: 0, hideEmptyCol: 'no', hideEmptyRow: false});\n"
       "c.setSpecialValue(7); var out = c._props;",
       R"({"specialValue":{"hideEmptyRow":false}})",
       R"(["[card:c] setSpecialValue() does not support field \"x\".",)"
       R"("[card:c] setSpecialValue().specialValue must be a string.",)"
       R"("[card:c] setSpecialValue().hideEmptyCol must be boolean.",)"
       R"("[card:c] setSpecialValue() requires a string or object."])"},
  });
}

// Both methods append an operation instead of changing properties: `op` is "field" for
// setMiniChart and "setting" for setMiniChartSetting. A null configuration is recorded as clear:
// true. The selector's form depends on its type: a number gives `index`, a string is trimmed into
// `nameOrFdId`, and a field object gives `fdId` and `name`. A bad selector is reported but still
// recorded, as {}.
TEST(MiniChartMethods, RecordedOperations) {
  // A chart configuration is rebuilt from known keys: `kind` is dropped, ordering defaults to
  // "asc" and dimension to null, yet an invalid 'bar' or 'up' is kept. Settings instead keep an
  // unknown `foo`. Only a configuration that is neither an object nor null records no operation,
  // though its call name is still noted. Progress charts refuse a dimension and stop there, so
  // {fdId: 'f'} gets one message, not a second about the absent name; for other charts an empty
  // fdType counts as absent.
  runCases({
      {"a clear by index", "var out = new Card('PIVOT_TABLE').setMiniChart(0, null)._miniChartOps;",
       R"([{"clear":true,"op":"field","selector":{"index":0}}])", "[]"},
      {"a progress chart by trimmed name",
       "var out = new Card('PIVOT_TABLE').setMiniChart('  Sales ', {chartType: MiniChartType.PROGRESS})._miniChartOps;",
       R"([{"config":{"chartType":"progress","dimension":null,"ordering":"asc"},"op":"field",)"
       R"("selector":{"nameOrFdId":"Sales"}}])",
       "[]"},
      {"a line along a field object",
       "var d = {fdId: 'f1', name: 'Day', fdType: 'DATE', extra: 1};\n"
       "var out = new Card('PIVOT_TABLE').setMiniChart({fdId: 'f2', name: 'Sales'},\n"
       "  {chartType: 'line', dimension: d, ordering: MiniChartSort.DESC})._miniChartOps;",
       R"([{"config":{"chartType":"line","dimension":{"extra":1,"fdId":"f1","fdType":"DATE","name":"Day"},)"
       R"("ordering":"desc"},"op":"field","selector":{"fdId":"f2","name":"Sales"}}])",
       "[]"},
      {"bad selectors are reported and recorded as {}",
       "var c = new Card('PIVOT_TABLE').setMiniChart(-1, null).setMiniChart(1.5, null).setMiniChartSetting(true, null);\n"
       "var out = c._miniChartOps;",
       R"([{"clear":true,"op":"field","selector":{}},{"clear":true,"op":"field","selector":{}},)"
       R"({"clear":true,"op":"setting","selector":{}}])",
       R"(["[card:c] setMiniChart() selector must be a non-negative index, field name/fdId string, or field object.",)"
       R"("[card:c] setMiniChart() selector must be a non-negative index, field name/fdId string, or field object.",)"
       R"("[card:c] setMiniChartSetting() selector must be a non-negative index, field name/fdId string, or field object."])"},
      {"a bad configuration is still recorded",
       "var out = new Card('PIVOT_TABLE').setMiniChart(0, {chartType: 'bar', kind: 1, ordering: 'up'})._miniChartOps;",
       R"([{"config":{"chartType":"bar","dimension":null,"ordering":"up"},"op":"field","selector":{"index":0}}])",
       R"(["[card:c] setMiniChart() does not support field \"kind\".",)"
       R"("[card:c] setMiniChart().chartType must be MiniChartType.LINE, PROGRESS, COLUMN, or PIE.",)"
       R"("[card:c] setMiniChart().dimension must be a field object returned by f()/field()/metricDim().",)"
       R"("[card:c] setMiniChart().ordering must be MiniChartSort.ASC or MiniChartSort.DESC."])"},
      {"dimension rules",
       "new Card('PIVOT_TABLE').setMiniChart(0, {chartType: 'progress', dimension: {fdId: 'f'}})\n"
       "  .setMiniChart(0, {chartType: 'pie', dimension: {fdId: 'f', name: 'n', fdType: ''}})\n"
       "  .setMiniChart(0, {chartType: 'column', dimension: {fdId: 'f', name: 'n', fdType: 'INT', isAggregated: true}});\n"
       "var out = null;",
       "null",
       R"(["[card:c] setMiniChart().dimension is not supported for MiniChartType.PROGRESS.",)"
       R"("[card:c] setMiniChart().dimension requires fdId, name, and fdType.",)"
       R"("[card:c] setMiniChart().dimension cannot use an aggregated field."])"},
      {"a configuration that is not an object records nothing",
       "var c = new Card('PIVOT_TABLE').setMiniChart(0, 'line').setMiniChartSetting(0, 'wide');\n"
       "var out = [c._miniChartOps, c._chartPropertyCalls];",
       R"([[],["setMiniChart","setMiniChartSetting"]])",
       R"(["[card:c] setMiniChart() requires a configuration object or null.",)"
       R"("[card:c] setMiniChartSetting() requires a configuration object or null."])"},
      {"settings keep unknown keys after the report",
       "var out = new Card('PIVOT_TABLE').setMiniChartSetting('Sales', {width: 80, foo: 1})._miniChartOps;",
       R"([{"config":{"foo":1,"width":80},"op":"setting","selector":{"nameOrFdId":"Sales"}}])",
       R"(["[card:c] setMiniChartSetting() does not support field \"foo\"."])"},
      {"metric charts and edits of existing cards record too",
       "var out = [new Metric('PIVOT_TABLE', 'm').setMiniChart(1, null)._miniChartOps,\n"
       "  new Attached('a1').setMiniChartSetting(2, null)._miniChartOps];",
       R"([[{"clear":true,"op":"field","selector":{"index":1}}],[{"clear":true,"op":"setting","selector":{"index":2}}]])",
       "[]"},
  });
}

}  // namespace
}  // namespace tv::runtime
