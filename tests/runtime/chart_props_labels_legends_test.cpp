// Data labels and legends through the runner: what setDataLabel,
// setMetricAdditionalDataLabel, setTreemapDataLabel, setFunnelDataLabel,
// setShowLegend and setChartLegend store on new cards, metric charts and
// edits of existing cards, the label defaults and switches, the custom
// legend filtered at build, and each refusal by its message.
#include <gtest/gtest.h>

#include <string>

#include "runtime/chart_property_cases.h"

namespace tv::runtime {
namespace {

using testing::ChartPropCase;
using testing::runChartPropCases;

// Tag of the new cards. Text after it takes two forms: a refusal names the script call, as in
// setDataLabel().show, while a notice about an ignored key names the stored path, as in
// dataLabels.showTotal.
const std::string p = "[card:c] ";
// Tag of an edit to an existing card, used where an edit ignores a key. Edits keep their values
// under _props instead of props, so their cases look up a different path.
const std::string a = "[attachCard:cid1] ";
// Tag of a metric chart, which shares the _props path with edits but is filtered by chart type as
// new cards are.
const std::string m = "[metricChart:m] ";

// The switch expands into keys that depend on the chart type: show: true adds four keys on a pie
// but just showNumber on a column. show: false is applied after the other keys, so showNumber:
// true in the same call ends as false. An edit does not expand it; it records the switch in
// _dataLabelSwitches and leaves the metric props as {}. A metric chart without a chart type turns
// off all eight display keys, since no type narrows the list.
TEST(DataLabelProperties, StoredShapesAndRefusals) {
  // Ending shared by the notices on keys that are well formed but do not apply. Such a key is left
  // out of the stored labels and is not a refusal. Precision shows the difference: '1' is ignored
  // on a basic column, kept on a pie, and the number 1 is refused because the value must be a
  // string.
  const std::string ignored = " is ignored for the current chart type or label group.";
  // Refusals fill the sixth field of an entry and notices the seventh, so a case with notices
  // alone needs an empty {} before them; without it the notices would be taken for refusals. A
  // null argument to setMetricAdditionalDataLabel on a pie yields two refusals, one for the
  // argument and one for the chart type.
  runChartPropCases({
      {"pie defaults", "card(ChartType.PIE)", ".setDataLabel({show: true})", "props.dataLabels.metric",
       R"({"separator":"colon","showCategory":true,"showConnector":true,"showPercentage":true})"},
      {"column defaults", "card(ChartType.BASIC_COLUMN)", ".setDataLabel({show: true})", "props.dataLabels",
       R"({"metric":{"showNumber":true}})"},
      {"switched off after the keys of the call", "card(ChartType.STACKED_COLUMN)",
       ".setDataLabel({show: false, showNumber: true})", "props.dataLabels.metric",
       R"({"showCategory":false,"showNumber":false,"showPercentage":false,"showSeries":false,"showTotal":false})"},
      {"display key the chart type lacks", "card(ChartType.BASIC_LINE)", ".setDataLabel({showTotal: true})",
       "props.dataLabels.metric", "{}", {}, {p + "dataLabels.showTotal" + ignored}},
      {"precision needs a percentage label", "card(ChartType.BASIC_COLUMN)",
       ".setDataLabel({precision: '1', position: 'top', allowOverlap: true})", "props.dataLabels.metric",
       R"({"allowOverlap":true,"position":"top"})", {}, {p + "dataLabels.precision" + ignored}},
      {"precision on a pie", "card(ChartType.PIE)", ".setDataLabel({precision: '1', showConnector: false})",
       "props.dataLabels.metric", R"({"precision":"1","showConnector":false})"},
      {"value checks", "card(ChartType.BASIC_COLUMN)",
       ".setDataLabel({show: 'yes', showNumber: 1, precision: 1, position: 'inside', separator: 'dash',\n"
       "  fontSize: 8, color: 3, textOutline: 'y', foo: 1, bold: true})",
       "props.dataLabels.metric", R"({"bold":true})",
       {p + "setDataLabel().show must be boolean.", p + "setDataLabel() does not support field \"foo\"; it takes: show, showSeries, showCategory, showNumber, showPercentage, showSubPercentage, showTotal, showSubTotal, showConnector, position, fontSize, color, precision, separator, bold, italic, underline, textOutline, allowOverlap.",
        p + "setDataLabel().showNumber must be boolean.",
        p + "setDataLabel().position must be outside, top, middle, bottom, left, center, or right.",
        p + "setDataLabel().fontSize must be between 9 and 72.", p + "setDataLabel().color must be a string or null.",
        p + "setDataLabel().precision must be \"0\", \"1\", or \"2\".",
        p + "setDataLabel().separator must be comma, colon, semicolon, period, linefeed, or space.",
        p + "setDataLabel().textOutline must be boolean."}},
      {"styles refused on a rising sun, positions on maps", "card(ChartType.RISING_SUN)",
       ".setDataLabel({fontSize: 12, position: 'top', separator: 'space'})", "props.dataLabels.metric",
       R"({"separator":"space"})", {}, {p + "dataLabels.position" + ignored, p + "dataLabels.fontSize" + ignored}},
      {"metric-additional group", "card(ChartType.MULTI_LINE)",
       ".setMetricAdditionalDataLabel({show: true, showConnector: true, showPercentage: true})",
       "props.dataLabels.metricAdditional", R"({"showNumber":true})", {},
       {p + "dataLabels.showPercentage" + ignored, p + "dataLabels.showConnector" + ignored}},
      {"metric-additional group off", "card(ChartType.MULTI_LINE)", ".setMetricAdditionalDataLabel({show: false})",
       "props.dataLabels.metricAdditional", R"({"showCategory":false,"showNumber":false,"showSeries":false})"},
      {"not an object", "card(ChartType.PIE)", ".setDataLabel([]).setMetricAdditionalDataLabel(null)",
       "props.dataLabels", "",
       {p + "setDataLabel() requires an object.", p + "setMetricAdditionalDataLabel() requires an object.",
        p + "setMetricAdditionalDataLabel() is not supported for ChartType.PIE."}},
      {"edits store every display key", "attached()", ".setDataLabel({showTotal: true, precision: '2'})",
       "_props.dataLabels.metric", R"({"precision":"2","showTotal":true})"},
      {"edits record the switch", "attached()",
       ".setDataLabel({show: false, showNumber: true}).setMetricAdditionalDataLabel({show: true, precision: '0'})",
       "_dataLabelSwitches", R"({"metric":false,"metricAdditional":true})", {},
       {a + "dataLabels.precision" + ignored}},
      {"edits leave the props alone when switching", "attached()", ".setDataLabel({show: false})",
       "_props.dataLabels", R"({"metric":{}})"},
      {"metric chart without a chart type", "metric('')", ".setDataLabel({show: false})", "_props.dataLabels.metric",
       R"({"showCategory":false,"showConnector":false,"showNumber":false,"showPercentage":false,)"
       R"("showSeries":false,"showSubPercentage":false,"showSubTotal":false,"showTotal":false})"},
  });
}

// On a new card a treemap call writes the layer defaults before the patch, so calls do not add up:
// color '#000' from the first call is back to '#ffffff' after a second call that sets just
// showNumber and show. The defaults differ in size, 14 for the first layer and 12 for the second.
// Edits get no defaults and store the patch alone.
TEST(TreemapAndFunnelLabelProperties, StoredShapesAndRefusals) {
  // Funnel groups are stored under other names: number becomes metric and lastNumber becomes
  // lastMetric. Their show flags move up beside the groups as showNumber and showCategory, and the
  // conversion rate's flag becomes enabled, while lastNumber has no switch. A group given as an
  // object leaves an entry even if its only field is refused, hence "category":{}, but number: 1
  // leaves none.
  runChartPropCases({
      {"both layers get their defaults", "card(ChartType.TREE_MAP)", ".setTreemapDataLabel({})", "props.fontSetting",
       R"({"first":{"color":"#ffffff","fontSize":14,"showCategory":true},)"
       R"("second":{"color":"#ffffff","fontSize":12,"showCategory":true}})"},
      {"a layer switched off", "card(ChartType.TREE_MAP)", ".setTreemapDataLabel({second: {show: false}})",
       "props.fontSetting.second",
       R"({"color":"#ffffff","fontSize":12,"showCategory":false,"showNumber":false,"showSeries":false})"},
      {"layer defaults then the patch", "card(ChartType.TREE_MAP)",
       ".setTreemapDataLabel({first: {color: '#000'}}).setTreemapDataLabel({first: {show: true, showNumber: true}})",
       "props.fontSetting.first", R"({"color":"#ffffff","fontSize":14,"showCategory":true,"showNumber":true})"},
      {"layer checks", "card(ChartType.TREE_MAP)",
       ".setTreemapDataLabel({first: {show: 1, separator: 'dash', fontSize: 8, x: 1, bold: false}, second: 3,\n"
       "  third: {}})",
       "props.fontSetting.first", R"({"bold":false,"color":"#ffffff","fontSize":14,"showCategory":true})",
       {p + "setTreemapDataLabel() does not support field \"third\"; it takes: first, second.",
        p + "setTreemapDataLabel().first does not support field \"x\"; it takes: show, showSeries, showCategory, showNumber, separator, fontSize, color, bold, italic, underline.",
        p + "setTreemapDataLabel().first.separator must be comma, colon, semicolon, period, linefeed, or space.",
        p + "setTreemapDataLabel().first.fontSize must be between 9 and 72.",
        p + "setTreemapDataLabel().first.show must be boolean.",
        p + "setTreemapDataLabel().second must be an object."}},
      {"edits store only the patch", "attached()", ".setTreemapDataLabel({first: {showNumber: true}})",
       "_props.fontSetting", R"({"first":{"showNumber":true}})"},
      {"conversion rate", "card(ChartType.FUNNEL)",
       ".setFunnelDataLabel({conversionRate: {show: true, fontSize: 12}})", "props.dataLabels",
       R"({"conversionRate":{"fontSize":12},"enabled":true})"},
      {"groups and their switches", "card(ChartType.HORIZONTAL_FUNNEL)",
       ".setFunnelDataLabel({number: {show: false, textOutline: true}, category: {show: true},\n"
       "  lastNumber: {color: '#333'}})",
       "props.dataLabels",
       R"({"category":{},"lastMetric":{"color":"#333"},"metric":{"textOutline":true},"showCategory":true,)"
       R"("showNumber":false})"},
      {"funnel checks", "card(ChartType.FUNNEL)",
       ".setFunnelDataLabel({lastNumber: {show: true, textOutline: 'y', bold: true}, number: 1,\n"
       "  category: {show: 'no'}, total: {}})",
       "props.dataLabels", R"({"category":{},"lastMetric":{"bold":true}})",
       {p + "setFunnelDataLabel() does not support field \"total\"; it takes: number, lastNumber, category, conversionRate.",
        p + "setFunnelDataLabel().number must be an object.",
        p + "setFunnelDataLabel().lastNumber does not support field \"show\"; it takes: fontSize, color, bold, italic, underline, textOutline.",
        p + "setFunnelDataLabel().lastNumber.textOutline must be boolean.",
        p + "setFunnelDataLabel().category.show must be boolean."}},
      {"not an object", "card(ChartType.FUNNEL)", ".setFunnelDataLabel('x').setTreemapDataLabel(2)",
       "props.dataLabels", "",
       {p + "setFunnelDataLabel() requires an object.", p + "setTreemapDataLabel() requires an object.",
        p + "setTreemapDataLabel() is not supported for ChartType.FUNNEL."}},
  });
}

// Setting a position through setShowLegend discards the cross position. A new card simply loses
// the key, but an edit must store null, because a missing key would not say that the existing
// card's value is to be cleared. A bad position stops the whole call, so the valid show flag is
// not stored either.
TEST(LegendProperties, StoredShapesAndRefusals) {
  // Ending of the notices for custom legend options that are filtered out at build. The field
  // layout matters as well as the chart type: a pie with Region as its row keeps the options, but
  // adding Cost as the colour field drops pagination.
  const std::string dropped = " is ignored for the current chart type or field layout.";
  // An option set to false disappears without a notice, as showNumber does on the grouped column;
  // a notice is expected just for a true option that is dropped. If no option is left,
  // customLegend goes too and chartLegend ends as {}. A second customLegend replaces the first
  // whole, so pagination and showNumber are gone after the later call.
  runChartPropCases({
      {"a position resets the cross position", "card(ChartType.BASIC_COLUMN)",
       ".setChartLegend({legendCrossPosition: 'top'}).setShowLegend(true, 'left')", "props.chartLegend",
       R"({"legendPosition":"left","showLegend":true})"},
      {"an edit clears the base card's cross position", "attached()", ".setShowLegend(false, 'bottom')",
       "_props.chartLegend", R"({"legendCrossPosition":null,"legendPosition":"bottom","showLegend":false})"},
      {"bad position writes nothing", "card(ChartType.BASIC_COLUMN)",
       ".setShowLegend(true, 'middle').setShowLegend('yes')", "props.chartLegend", "",
       {p + "setShowLegend().position must be top, bottom, left, or right.",
        p + "setShowLegend().show must be boolean."}},
      {"legend options", "card(ChartType.BASIC_COLUMN)",
       ".setChartLegend({legendPosition: 'top', legendCrossPosition: 'left', fontFamily: 'Arial', fontSize: 12,\n"
       "  bold: true})",
       "props.chartLegend",
       R"({"bold":true,"fontFamily":"Arial","fontSize":12,"legendCrossPosition":"left","legendPosition":"top"})"},
      {"legend checks", "card(ChartType.BASIC_COLUMN)",
       ".setChartLegend({showLegend: 1, legendPosition: 'up', legendCrossPosition: 'x', fontSize: 80, foo: 1,\n"
       "  customLegend: {legendItemWidth: 1.5, pagination: 'y', bar: 1}}).setChartLegend({customLegend: 3})",
       "props.chartLegend", "{}",
       {p + "setChartLegend() does not support field \"foo\"; it takes: showLegend, legendPosition, legendCrossPosition, fontFamily, fontSize, color, bold, italic, underline, customLegend.", p + "setChartLegend().showLegend must be boolean.",
        p + "setChartLegend().legendPosition must be top, bottom, left, or right.",
        p + "setChartLegend().legendCrossPosition must be center, top, bottom, left, or right.",
        p + "setChartLegend().fontSize must be between 9 and 72.",
        p + "setChartLegend().customLegend does not support field \"bar\"; it takes: pagination, showNumber, showPercentage, autoAlignment, legendItemWidth.",
        p + "setChartLegend().customLegend.legendItemWidth must be an integer greater than or equal to 1.",
        p + "setChartLegend().customLegend.pagination must be boolean.",
        p + "setChartLegend().customLegend must be an object."}},
      {"pagination dropped at build", "card(ChartType.BASIC_COLUMN)",
       ".setChartLegend({customLegend: {pagination: true}})", "props.chartLegend", "{}", {},
       {p + "chartLegend.customLegend.pagination" + dropped}},
      {"pagination kept", "card(ChartType.GROUPED_COLUMN)",
       ".setChartLegend({customLegend: {pagination: true, showNumber: false}})", "props.chartLegend.customLegend",
       R"({"pagination":true})"},
      {"a later custom legend replaces the earlier one", "card(ChartType.PIE).addRow(f('Region'))",
       ".setChartLegend({customLegend: {pagination: true, showNumber: true}})\n"
       ".setChartLegend({customLegend: {showPercentage: true, legendItemWidth: 80}})",
       "props.chartLegend.customLegend", R"({"legendItemWidth":80,"showPercentage":true})"},
      {"a pie coloured by another field", "card(ChartType.PIE).addRow(f('Region')).addColorBy(f('Cost'))",
       ".setChartLegend({customLegend: {pagination: true, showNumber: false, autoAlignment: false}})",
       "props.chartLegend", "{}", {}, {p + "chartLegend.customLegend.pagination" + dropped}},
      {"a metric chart filters too", "metric('BASIC_BAR')", ".setChartLegend({customLegend: {showNumber: true}})",
       "_props.chartLegend", "{}", {}, {m + "chartLegend.customLegend.showNumber" + dropped}},
  });
}

}  // namespace
}  // namespace tv::runtime
