// Axes, lines, combinations, tooltips and pies through the runner: what
// setAxis, setLineSetting, setComboSetting, setTooltip, setPieSetting and
// setPieCenterText store, the axis-capability check and the centre-text
// rule at build, the symbol web addresses, and each refusal by message.
#include <gtest/gtest.h>

#include <string>

#include "runtime/chart_property_cases.h"

namespace tv::runtime {
namespace {

using testing::ChartPropCase;
using testing::runChartPropCases;

// Rows of data drive card, edit and metric-chart builders through chained setter calls and compare
// the stored properties with expected JSON. A row holds the case name, the builder expression, the
// calls, the path to read back, the JSON expected there and, where needed, a list of refusals,
// then a list of warnings. Cards are read under props, while edits and metric charts are read
// under _props. The expected JSON lists its keys alphabetically, whatever order the script used.
// Value checks run for edits too, but the rules that depend on a chart type do not.
const std::string p = "[card:c] ";
// Metric charts put this in front of a message where a card puts its own prefix; the wording after
// it is the same. It serves errors and warnings alike: the radar row expects it on a refusal, and
// the row with a two-measure pie expects it on a warning. An edit has a third prefix, written out
// in the one row here that needs it.
const std::string m = "[metricChart:m] ";

// Two separate checks meet here. The first looks at each value given to setAxis and drops what
// fails, so an axis may end up as an empty object but still be present. The second asks whether
// the chart type and its measures can show that axis at all; it reports the axis but leaves its
// setting stored, as secondaryAxis on BASIC_COLUMN shows. A change that removes the refused axis,
// or that runs the second check on edits, breaks rows in this table.
TEST(AxisProperties, StoredShapesAndRefusals) {
  // Refusals about one axis start with this path, and nested objects extend it, as in
  // .gridLineStyle.lineWidth. Order matters when adding an expectation: the value-check row passes
  // mainAxis before categoryAxis, yet the categoryAxis messages come first, so axes are visited in
  // a fixed order and not the script's. Within gridLineStyle the unknown key w is reported before
  // the bad values, although the script gives it last.
  const std::string mainAxis = p + "setAxis().mainAxis";
  // With min 10 and max 5, each number is valid alone but the pair is not, so both go and only
  // unit stays. Calls merge by whole axis: {min: 1} followed by {max: 9} leaves mainAxis with max
  // alone, while categoryAxis from the first call survives. Null is a real value for tickInterval
  // and labelColor and is stored. GROUPED_COLUMN_WITH_LINE gets its secondary axis from a measure
  // added with addMetricAdditional, or from the metric_additional zone on a metric chart, whereas
  // PARETO has one without either.
  runChartPropCases({
      {"min above max drops both", "card(ChartType.BASIC_COLUMN)", ".setAxis({mainAxis: {min: 10, max: 5, unit: '万'}})",
       "props.axes", R"({"mainAxis":{"unit":"万"}})", {mainAxis + ".min must be less than or equal to max."}},
      {"keys of another axis", "card(ChartType.BASIC_COLUMN)", ".setAxis({mainAxis: {axisLineStyle: {lineWidth: 2}}})",
       "props.axes", R"({"mainAxis":{}})", {mainAxis + " does not support field \"axisLineStyle\" (did you mean gridLineStyle?); it takes: showTitle, title, dvt, titleFontSize, titleColor, titleBold, titleItalic, titleUnderline, titlePosition, labelFontSize, labelColor, labelBold, labelItalic, labelUnderline, visible, unit, min, max, autoExtremes, autoTickInterval, tickInterval, showGridLine, gridLineStyle, reverseValue, format, formatDefn, breaks, unifyAxisRange."}},
      {"every kind of value", "card(ChartType.BASIC_LINE)",
       ".setAxis({categoryAxis: {showTitle: true, title: 'T', titleFontSize: 12.5, titlePosition: 'top',\n"
       "  textLength: 4, autoRotate: -45, axisLineStyle: {lineType: 'dashed', lineWidth: 2, lineColor: null}},\n"
       "  mainAxis: {min: 0, max: 100, tickInterval: null, format: {decimalPlaces: 1}, gridLineStyle: {},\n"
       "  breaks: [], labelColor: null}, navigator: {showNavigator: false}})",
       "props.axes",
       R"({"categoryAxis":{"autoRotate":-45,"axisLineStyle":{"lineColor":null,"lineType":"dashed","lineWidth":2},)"
       R"("showTitle":true,"textLength":4,"title":"T","titleFontSize":12.5,"titlePosition":"top"},)"
       R"("mainAxis":{"breaks":[],"format":{"decimalPlaces":1},"gridLineStyle":{},"labelColor":null,"max":100,)"
       R"("min":0,"tickInterval":null},"navigator":{"showNavigator":false}})"},
      {"value checks", "card(ChartType.BASIC_LINE)",
       ".setAxis({foo: {}, mainAxis: {visible: 1, title: 2, titleColor: 3, labelFontSize: 8, titlePosition: 'left',\n"
       "  min: 'a', tickInterval: 0, format: 'x', breaks: {}, gridLineStyle: {lineType: 'wavy', lineWidth: 6,\n"
       "  lineColor: 1, w: 1}}, categoryAxis: {step: 0, autoRotate: 91, isFixTop: true}, navigator: 3})",
       "props.axes", R"({"categoryAxis":{"isFixTop":true},"mainAxis":{"gridLineStyle":{}}})",
       {p + "setAxis() does not support field \"foo\"; it takes: categoryAxis, baseAxis, mainAxis, secondaryAxis, navigator.",
        p + "setAxis().categoryAxis.step must be an integer greater than or equal to 1.",
        p + "setAxis().categoryAxis.autoRotate must be a number between -90 and 90.",
        mainAxis + ".visible must be boolean.", mainAxis + ".title must be a string.",
        mainAxis + ".titleColor must be a string or null.", mainAxis + ".labelFontSize must be between 9 and 72.",
        mainAxis + ".titlePosition must be outside or top.", mainAxis + ".min must be a finite number or null.",
        mainAxis + ".tickInterval must be a positive finite number or null.",
        mainAxis + ".format must be an object or null.", mainAxis + ".breaks must be an array.",
        mainAxis + ".gridLineStyle does not support field \"w\"; it takes: lineType, lineWidth, lineColor.",
        mainAxis + ".gridLineStyle.lineType must be solid, dashed, or dotted.",
        mainAxis + ".gridLineStyle.lineWidth must be an integer between 1 and 5.",
        mainAxis + ".gridLineStyle.lineColor must be a string or null.",
        p + "setAxis().navigator must be an object."}},
      {"a later call replaces the axis", "card(ChartType.BASIC_COLUMN)",
       ".setAxis({mainAxis: {min: 1}, categoryAxis: {visible: false}}).setAxis({mainAxis: {max: 9}})", "props.axes",
       R"({"categoryAxis":{"visible":false},"mainAxis":{"max":9}})"},
      {"axes the chart cannot show", "card(ChartType.BASIC_COLUMN)",
       ".setAxis({secondaryAxis: {visible: true}, baseAxis: {}, navigator: {}})", "props.axes.secondaryAxis",
       R"({"visible":true})",
       {p + "setAxis() does not support baseAxis for ChartType.BASIC_COLUMN with the current field layout.",
        p + "setAxis() does not support secondaryAxis for ChartType.BASIC_COLUMN with the current field layout."}},
      {"a Pareto has a secondary axis", "card(ChartType.PARETO)", ".setAxis({secondaryAxis: {visible: true}})",
       "props.axes.secondaryAxis", R"({"visible":true})"},
      {"secondary measures give a secondary axis", "card(ChartType.GROUPED_COLUMN_WITH_LINE).addMetricAdditional(f('Cost'))",
       ".setAxis({secondaryAxis: {}})", "props.axes", R"({"secondaryAxis":{}})"},
      {"scatter plots and radars", "card(ChartType.BASIC_SCATTER_PLOT)",
       ".setAxis({categoryAxis: {}, baseAxis: {min: 0}})", "props.axes.baseAxis", R"({"min":0})",
       {p + "setAxis() does not support categoryAxis for ChartType.BASIC_SCATTER_PLOT with the current field layout."}},
      {"a radar has no navigator", "metric('RADAR_LINE')", ".setAxis({navigator: {fixedOnRight: true}})",
       "_props.axes", R"({"navigator":{"fixedOnRight":true}})",
       {m + "setAxis() does not support navigator for ChartType.RADAR_LINE with the current field layout."}},
      {"a metric chart's secondary zone", "metric('BASIC_LINE', {metric_additional: [{fdId: 'x'}]})",
       ".setAxis({secondaryAxis: {}})", "_props.axes", R"({"secondaryAxis":{}})"},
      {"auxiliary lines of a column", "card(ChartType.BASIC_COLUMN)", ".setAuxiliaryLine({secondaryAxis: []})",
       "props.auxiliaryLine", R"({"secondaryAxis":[]})",
       {p + "setAuxiliaryLine() does not support secondaryAxis for ChartType.BASIC_COLUMN with the current field "
            "layout."}},
      {"auxiliary lines of a column with a line", "card(ChartType.STACKED_COLUMN_WITH_LINE)",
       ".setAuxiliaryLine({secondaryAxis: [], baseAxis: []})", "props.auxiliaryLine",
       R"({"baseAxis":[],"secondaryAxis":[]})",
       {p + "setAuxiliaryLine() does not support baseAxis for ChartType.STACKED_COLUMN_WITH_LINE with the current "
            "field layout."}},
      {"edits are not checked at build", "attached()", ".setAxis({secondaryAxis: {min: 1}})", "_props.axes",
       R"({"secondaryAxis":{"min":1}})"},
      {"not an object", "card(ChartType.BASIC_COLUMN)", ".setAxis(null)", "props.axes", "",
       {p + "setAxis() requires an object."}},
  });
}

// The two setters treat their input differently. setLineSetting drops known keys with bad values,
// keeps unknown keys such as foo without a message, and merges later calls into what is stored,
// including inside secondSetting. setComboSetting does report unknown keys in its line and symbol
// parts. Both depend on the chart type: STACKED_AREA refuses showArea and colorType even with
// valid values, and secondSetting belongs to MULTI_LINE, though an edit, having no chart type,
// keeps it.
TEST(LineAndComboProperties, StoredShapesAndRefusals) {
  // Messages about the second line add .secondSetting to this prefix. Outside MULTI_LINE the
  // chart-type refusal comes first and the value is still checked after it. So on BASIC_LINE,
  // {skipNulls: true} gives one message, while the number 3 gives two: not supported for this
  // chart type, then not an object. That is why three errors are expected from two calls.
  const std::string line = p + "setLineSetting()";
  // What this setter accepts is written flat into miscBarSetting: the members of line or symbol
  // sit beside swapYShape, with no level of their own. That is the same record the bar setters
  // use, so a key added here can meet one of theirs. Messages still name the nested path the
  // script used, such as .line.lineStyle, and not the flat place where the value is stored.
  const std::string combo = p + "setComboSetting()";
  runChartPropCases({
      {"failing keys dropped, others kept unchecked", "card(ChartType.BASIC_LINE)",
       ".setLineSetting({opacity: 150, lineStyle: 'Solid_2', foo: 1})", "props.miscLineSetting",
       R"({"foo":1,"lineStyle":"Solid_2"})", {line + ".opacity must be a number between 0 and 100."}},
      {"line values", "card(ChartType.BASIC_LINE)",
       ".setLineSetting({colorType: 'x', pointShape: 'square', pointSize: 7, lineStyle: 'Dash', showAsSpline: 0,\n"
       "  showArea: true}).setLineSetting({skipNulls: false, colorType: 'gradient', pointSize: '8'})",
       "props.miscLineSetting", R"({"colorType":"gradient","pointSize":"8","showArea":true,"skipNulls":false})",
       {line + ".colorType must be \"solid\" or \"gradient\".",
        line + ".pointShape must be \"default\", \"dot\", or \"ring\".", line + ".pointSize must be 5, 6, or 8.",
        line + ".lineStyle must be \"Solid_1\", \"Solid_2\", \"Solid_3\", or \"Dash_2\".",
        line + ".showAsSpline must be boolean."}},
      {"stacked areas have no area switch", "card(ChartType.STACKED_AREA)",
       ".setLineSetting({showArea: true, colorType: 'solid', skipNulls: true})", "props.miscLineSetting",
       R"({"skipNulls":true})",
       {line + ".showArea is not supported for ChartType.STACKED_AREA.",
        line + ".colorType is not supported for ChartType.STACKED_AREA."}},
      {"the second line of a multi-line chart", "card(ChartType.MULTI_LINE)",
       ".setLineSetting({secondSetting: {pointSize: 6, secondSetting: {}, showPoint: 'y'}})\n"
       ".setLineSetting({showPoint: true, secondSetting: {skipNulls: true}})",
       "props.miscLineSetting", R"({"secondSetting":{"pointSize":6,"skipNulls":true},"showPoint":true})",
       {line + ".secondSetting does not support field \"secondSetting\".",
        line + ".secondSetting.showPoint must be boolean."}},
      {"a second line elsewhere", "card(ChartType.BASIC_LINE)",
       ".setLineSetting({secondSetting: {skipNulls: true}}).setLineSetting({secondSetting: 3})",
       "props.miscLineSetting", "{}",
       {line + ".secondSetting is only supported for ChartType.MULTI_LINE.",
        line + ".secondSetting is only supported for ChartType.MULTI_LINE.",
        line + ".secondSetting must be an object."}},
      {"edits keep the second line", "attached()", ".setLineSetting({secondSetting: {pointShape: 'dot'}})",
       "_props.miscLineSetting", R"({"secondSetting":{"pointShape":"dot"}})"},
      {"line and symbol together", "card(ChartType.GROUPED_COLUMN_WITH_LINE)",
       ".setComboSetting({line: {showPoint: true}, symbol: {}})", "props.miscBarSetting", "",
       {combo + " cannot combine line and symbol settings."}},
      {"combination line", "card(ChartType.GROUPED_COLUMN_WITH_LINE)",
       ".setComboSetting({line: {showPoint: true, pointSize: 5, opacity: 50, lineStyle: 'x'}, swapYShape: true})",
       "props.miscBarSetting", R"({"opacity":50,"pointSize":5,"showPoint":true,"swapYShape":true})",
       {combo + ".line does not support field \"opacity\"; it takes: skipNulls, showPoint, pointShape, pointSize, showAsSpline, lineStyle.",
        combo + ".line.lineStyle must be \"Solid_1\", \"Solid_2\", \"Solid_3\", or \"Dash_2\"."}},
      {"a symbol list with a bad item", "card(ChartType.GROUPED_COLUMN_WITH_SYMBOL)",
       ".setComboSetting({symbol: {symbols: ['circle', 'star'], symbolSize: 8, size: 1}})", "props.miscBarSetting",
       R"({"symbolSize":8})",
       {combo + ".symbol does not support field \"size\" (did you mean symbolSize?); it takes: symbols, symbolSize.",
        combo + ".symbol.symbols[1] must be a supported symbol or an http(s) image URL."}},
      {"symbol image addresses", "card(ChartType.STACKED_COLUMN_WITH_SYMBOL)",
       ".setComboSetting({symbol: {symbols: ['HTTPS://img.Example.com/a.png?x=1', 'http://127.0.0.1:8080/s.svg',\n"
       "  'http://user:pw@cdn.example.cn', 'https://\\u56fe\\u7247.\\u4e2d\\u56fd/x', 'triangle-down']}})",
       "props.miscBarSetting.symbols",
       R"(["HTTPS://img.Example.com/a.png?x=1","http://127.0.0.1:8080/s.svg","http://user:pw@cdn.example.cn",)"
       R"("https://图片.中国/x","triangle-down"])"},
      {"symbol addresses refused", "card(ChartType.STACKED_COLUMN_WITH_SYMBOL)",
       ".setComboSetting({symbol: {symbols: ['ftp://a.com/x', 'http://localhost/a.png', 'http://a.b',\n"
       "  'http://256.1.1.1/x', 'http://a.com/x y', 'http://a.com:1/x', 5]}})\n"
       ".setComboSetting({symbol: {symbols: [], symbolSize: 21}})",
       "props.miscBarSetting", "",
       {combo + ".symbol.symbols[0] must be a supported symbol or an http(s) image URL.",
        combo + ".symbol.symbols[1] must be a supported symbol or an http(s) image URL.",
        combo + ".symbol.symbols[2] must be a supported symbol or an http(s) image URL.",
        combo + ".symbol.symbols[3] must be a supported symbol or an http(s) image URL.",
        combo + ".symbol.symbols[4] must be a supported symbol or an http(s) image URL.",
        combo + ".symbol.symbols[5] must be a supported symbol or an http(s) image URL.",
        combo + ".symbol.symbols[6] must be a supported symbol or an http(s) image URL.",
        combo + ".symbol.symbols must be an array with 1 to 20 items.",
        combo + ".symbol.symbolSize must be an integer between 4 and 20."}},
      {"a series the chart type lacks", "card(ChartType.GROUPED_COLUMN_WITH_SYMBOL)",
       ".setComboSetting({line: {showPoint: true}, swapYShape: true}).setComboSetting({symbol: 1})",
       "props.miscBarSetting", "",
       {combo + ".line is not supported for ChartType.GROUPED_COLUMN_WITH_SYMBOL.",
        combo + ".symbol must be an object."}},
      {"edits record the series kind", "attached()",
       ".setComboSetting({line: {skipNulls: true}}).setComboSetting({symbol: {symbols: ['circle']}})\n"
       ".setComboSetting({swapYShape: 'y'}).setComboSetting({})",
       "_chartPropertyCalls", R"(["setComboSetting","setComboSetting.line","setComboSetting.symbol"])",
       {"[attachCard:cid1] setComboSetting().swapYShape must be boolean."}},
  });
}

// Unlike the axis and line setters, setTooltip and setPieSetting report bad values but store them
// as given, so an error here does not mean the value is absent. A later setTooltip replaces the
// earlier object completely: order is gone once hideTooltipTotal is set. Center text is the
// exception with a side effect: on a pie with two measures showCenterText is turned to false, and
// the script gets a warning instead of an error.
TEST(TooltipAndPieProperties, StoredShapesAndRefusals) {
  // A tooltip option can earn two messages. On PIE, hideTooltipTotal: 1 is first reported as not
  // boolean and then, after the style messages, as not supported for the chart type, because value
  // checks come before chart-type checks. The chart-type check looks at whether an option is
  // present and not at its value: FUNNEL refuses hideTooltipColor even when it is false. The list
  // must keep this order.
  const std::string tip = p + "setTooltip()";
  // Defaults fill only what the script left out. showAsRing: true alone gains innerSize 70, while
  // an innerSize of 40 is kept. The value font works member by member: {bold: false} keeps its
  // false and gains fontSize 16, and fontSize 20 is kept and gains bold true. Pie messages follow
  // the setter's own order, innerSize, size, mergeSize, although the script passes them in
  // reverse. The measure count behind the center-text rule comes from repeated addMetric calls on
  // a card, or from the entries of the metric zone on a metric chart.
  runChartPropCases({
      {"refused options are still stored", "card(ChartType.BASIC_BAR)", ".setTooltip({showNumber: true})",
       "props.tooltip", R"({"showNumber":true})", {tip + ".showNumber is not supported for ChartType.BASIC_BAR."}},
      {"tooltip checks", "card(ChartType.PIE)",
       ".setTooltip({enabled: 'y', maxNumber: 0, order: 'x', onlyTooltipSeries: 1, hideTooltipColor: true,\n"
       "  hideTooltipTotal: 1, showNumber: true, foo: 1,\n"
       "  style: {title: {fontSize: 8}, body: 3, backgroundColor: 1, x: 1}})",
       "props.tooltip.style", R"({"backgroundColor":1,"body":3,"title":{"fontSize":8},"x":1})",
       {tip + " does not support field \"foo\"; it takes: enabled, maxNumber, onlyTooltipSeries, hideTooltipColor, "
        "hideTooltipTotal, order, showNumber, style.", tip + ".enabled must be boolean.",
        tip + ".maxNumber must be a number greater than or equal to 1.", tip + ".order must be \"metric\" or \"value\".",
        tip + ".onlyTooltipSeries must be boolean.", tip + ".hideTooltipTotal must be boolean.",
        tip + ".style does not support field \"x\"; it takes: title, body, backgroundColor.", tip + ".style.backgroundColor must be a string or null.",
        tip + ".style.title.fontSize must be between 9 and 72.", tip + ".style.body must be an object.",
        tip + ".hideTooltipTotal is not supported for ChartType.PIE.",
        tip + ".order is not supported for ChartType.PIE."}},
      {"options of the chart type", "card(ChartType.FUNNEL)",
       ".setTooltip({maxNumber: 5, onlyTooltipSeries: true, hideTooltipColor: false, enabled: true})",
       "props.tooltip", R"({"enabled":true,"hideTooltipColor":false,"maxNumber":5,"onlyTooltipSeries":true})",
       {tip + ".maxNumber is not supported for ChartType.FUNNEL.",
        tip + ".onlyTooltipSeries is not supported for ChartType.FUNNEL.",
        tip + ".hideTooltipColor is not supported for ChartType.FUNNEL."}},
      {"a later tooltip replaces the earlier", "card(ChartType.STACKED_BAR)",
       ".setTooltip({order: 'value'}).setTooltip({hideTooltipTotal: true})", "props.tooltip",
       R"({"hideTooltipTotal":true})"},
      {"edits skip the chart-type rules", "attached()", ".setTooltip({showNumber: true, order: 'metric'})",
       "_props.tooltip", R"({"order":"metric","showNumber":true})"},
      {"ring default", "card(ChartType.PIE)", ".setPieSetting({showAsRing: true})", "props.pieSetting",
       R"({"innerSize":70,"showAsRing":true})"},
      {"a ring keeps its inner size", "card(ChartType.PIE)", ".setPieSetting({showAsRing: false, innerSize: 40})",
       "props.pieSetting", R"({"innerSize":40,"showAsRing":false})"},
      {"pie checks store the setting as given", "card(ChartType.PIE)",
       ".setPieSetting({mergeSize: 2.5, size: 101, innerSize: 'a', foo: 1})", "props.pieSetting",
       R"({"foo":1,"innerSize":"a","mergeSize":2.5,"size":101})",
       {p + "setPieSetting() does not support field \"foo\"; it takes: showAsRing, innerSize, mergeOther, mergeSize, mergeColor, size, centerDisplay.",
        p + "setPieSetting().innerSize must be a number between 0 and 100.",
        p + "setPieSetting().size must be a number between 0 and 100.",
        p + "setPieSetting().mergeSize must be a non-negative integer."}},
      {"centre text value font defaults", "card(ChartType.PIE).addMetric(f('Sales'))",
       ".setPieCenterText({showCenterText: true})", "props.centerTextSetting",
       R"({"showCenterText":true,"valueFont":{"bold":true,"fontSize":16}})"},
      {"centre text of two measures is switched off", "card(ChartType.PIE).addMetric(f('Sales')).addMetric(f('Cost'))",
       ".setPieCenterText({showCenterText: true, valueType: 'number'})", "props.centerTextSetting",
       R"({"showCenterText":false,"valueFont":{"bold":true,"fontSize":16},"valueType":"number"})", {},
       {p + "setPieCenterText().showCenterText is disabled because multi-metric pie charts do not support center "
            "text."}},
      {"centre text checks", "card(ChartType.PIE)",
       ".setPieCenterText({showCenterText: true, valueFont: {fontSize: 20, color: 3}, valueType: 'x',\n"
       "  textFont: 'y', z: 1})",
       "props.centerTextSetting",
       R"({"showCenterText":true,"textFont":"y","valueFont":{"bold":true,"color":3,"fontSize":20},"valueType":"x",)"
       R"("z":1})",
       {p + "setPieCenterText() does not support field \"z\"; it takes: showCenterText, valueType, valueFont, textFont.",
        p + "setPieCenterText().valueType must be \"percent\" or \"number\".",
        p + "setPieCenterText().valueFont.color must be a string or null.",
        p + "setPieCenterText().textFont must be an object."}},
      {"a metric chart with two measures", "metric('PIE', {metric: [{fdId: 'a'}, {fdId: 'b'}]})",
       ".setPieCenterText({showCenterText: true, valueFont: {bold: false}})", "_props.centerTextSetting",
       R"({"showCenterText":false,"valueFont":{"bold":false,"fontSize":16}})", {},
       {m + "setPieCenterText().showCenterText is disabled because multi-metric pie charts do not support center "
            "text."}},
      {"not an object", "card(ChartType.PIE)", ".setTooltip(1).setPieSetting('x').setPieCenterText([])",
       "props", "{}",
       {tip + " requires an object.", p + "setPieSetting() requires an object.",
        p + "setPieCenterText() requires an object."}},
  });
}

}  // namespace
}  // namespace tv::runtime
