// Options of single chart families through the runner: bar width modes,
// Pareto percentages, stack splits, waterfalls, maps (options by map type,
// regions, places, symbols, hover colour), bubbles, and the defaults that
// radar, box-plot and heat-map settings start from on new cards, with each
// refusal by its message.
#include <gtest/gtest.h>

#include <string>

#include "runtime/chart_property_cases.h"

namespace tv::runtime {
namespace {

using testing::ChartPropCase;
using testing::runChartPropCases;

// Setters for single chart families are run on new cards and on edits, and the stored object and
// the messages are compared with each row. Most rows turn on how a patch meets what is already
// there: earlier calls, values seeded through setRawProps, or defaults that new cards start from
// and edits do not. setShapeColorType and setBarSetting write to the same miscBarSetting record.
const std::string p = "[card:c] ";
// Edits made with attached() report under this prefix. They have no chart type, so chart-type
// refusals do not arise: the map row on an edit passes hoverColor together with a symbol and gets
// value errors only, though POINT_MAP refuses the first and BUBBLE_MAP refuses both. The
// shape-color refusal is the exception and carries no prefix.
const std::string a = "[attachCard:cid1] ";

// useBarWidth records which of two exclusive modes is in force, a fixed width or gaps. Setting one
// side must also settle the other: choosing gaps writes barWidth as null and the flag as false, so
// an old width cannot remain beside them. A border radius may switch the width mode on, but must
// not override a mode chosen earlier.
TEST(BarProperties, StoredShapesAndRefusals) {
  // The range row gives barWidth 0 together with gaps of 101 and 1.5, yet expects no complaint
  // about combining them. Each value has already failed its own range, so the conflict message is
  // for values that pass.
  const std::string bar = p + "setBarSetting()";
  // barWidth 40 gives useBarWidth true, and gapInGroup 10 gives false with barWidth null.
  // barBorderRadius 6 alone adds useBarWidth true on BASIC_COLUMN, but not on GROUPED_COLUMN, not
  // on an edit, and not after gapInGroup 5 has set the flag to false. On BUTTERFLY gapInGroup is
  // dropped, and the remaining gapBetweenGroup 5 still selects the gap mode. An edit also records
  // setBarSetting.showPoint, as it has no chart type to test against PARETO.
  runChartPropCases({
      {"an unknown shape colour is refused unprefixed and unrecorded", "attached()",
       ".setShapeColorType('gradient').setShapeColorType(undefined)", "_chartPropertyCalls", "",
       {"Invalid ShapeColorType 'gradient'. Use ShapeColorType.XXX enum values.",
        "Invalid ShapeColorType 'undefined'. Use ShapeColorType.XXX enum values."}},
      {"shape colour", "card(ChartType.BASIC_COLUMN)", ".setShapeColorType(ShapeColorType.ColorGradient)",
       "props.miscBarSetting", R"({"colorType":"color_gradient"})"},
      {"bar width", "card(ChartType.BASIC_COLUMN)", ".setBarSetting({barWidth: 40})", "props.miscBarSetting",
       R"({"barWidth":40,"useBarWidth":true})"},
      {"gaps instead of a width", "card(ChartType.BASIC_COLUMN)", ".setBarSetting({gapInGroup: 10})",
       "props.miscBarSetting", R"({"barWidth":null,"gapInGroup":10,"useBarWidth":false})"},
      {"width and gaps together", "card(ChartType.BASIC_COLUMN)",
       ".setBarSetting({barWidth: 40, gapBetweenGroup: 10})", "props.miscBarSetting", "",
       {bar + " cannot combine barWidth with gapBetweenGroup or gapInGroup."}},
      {"a border radius switches the width on", "card(ChartType.BASIC_COLUMN)", ".setBarSetting({barBorderRadius: 6})",
       "props.miscBarSetting", R"({"barBorderRadius":6,"useBarWidth":true})"},
      {"not for grouped columns", "card(ChartType.GROUPED_COLUMN)", ".setBarSetting({barBorderRadius: 6})",
       "props.miscBarSetting", R"({"barBorderRadius":6})"},
      {"not when a mode was chosen", "card(ChartType.BASIC_BAR)",
       ".setBarSetting({gapInGroup: 5}).setBarSetting({barBorderRadius: 6})", "props.miscBarSetting",
       R"({"barBorderRadius":6,"barWidth":null,"gapInGroup":5,"useBarWidth":false})"},
      {"not on an edit", "attached()", ".setBarSetting({barBorderRadius: 6})", "_props.miscBarSetting",
       R"({"barBorderRadius":6})"},
      {"points only on Pareto charts", "card(ChartType.BASIC_COLUMN)", ".setBarSetting({showPoint: true})",
       "props.miscBarSetting", "", {bar + ".showPoint is only supported for ChartType.PARETO."}},
      {"points of a Pareto", "card(ChartType.PARETO)", ".setBarSetting({showPoint: false})", "props.miscBarSetting",
       R"({"showPoint":false})"},
      {"an edit records the point option", "attached()", ".setBarSetting({showPoint: true})", "_chartPropertyCalls",
       R"(["setBarSetting","setBarSetting.showPoint"])"},
      {"no gap within groups of a butterfly", "card(ChartType.BUTTERFLY)",
       ".setBarSetting({gapInGroup: 10, gapBetweenGroup: 5})", "props.miscBarSetting",
       R"({"barWidth":null,"gapBetweenGroup":5,"useBarWidth":false})",
       {bar + ".gapInGroup is not supported for ChartType.BUTTERFLY."}},
      {"range checks", "card(ChartType.BASIC_BAR)",
       ".setBarSetting({barWidth: 0, gapBetweenGroup: 101, gapInGroup: 1.5, barBorderRadius: 41, showPoint: 'y',\n"
       "  foo: 1}).setBarSetting(true)",
       "props.miscBarSetting", "",
       {bar + " does not support field \"foo\"; it takes: barWidth, gapBetweenGroup, gapInGroup, barBorderRadius, "
        "showPoint.", bar + ".barWidth must be an integer between 1 and 100.",
        bar + ".gapBetweenGroup must be an integer between 0 and 100.",
        bar + ".gapInGroup must be an integer between 0 and 100.",
        bar + ".barBorderRadius must be an integer between 0 and 40.", bar + ".showPoint must be boolean.",
        bar + " requires an object."}},
  });
}

// Script names and stored names differ for Pareto: curveName becomes paretoName, and precision
// becomes decimalPlaces inside a format that also gets a percentage type and a divisor of 100. For
// the curve name and the waterfall colors, null is an accepted value, while a string of spaces
// counts as empty and is refused.
TEST(ParetoStackAndWaterfallProperties, StoredShapesAndRefusals) {
  // The merge row starts with prefix '~', decimalPlaces 0 and a sibling key. Precision 1
  // overwrites decimalPlaces and adds the percentage members, while the prefix and the sibling
  // stay; the last call then changes only the name, to null. In the stack-split row the refused
  // mode 'x' leaves the earlier SPLIT_EVEN in place.
  runChartPropCases({
      {"Pareto percentage", "card(ChartType.PARETO)", ".setParetoSetting({precision: 2})", "props.paretoSetting",
       R"({"format":{"decimalPlaces":2,"divideDataBy":100,"formatType":"PERCENTAGE"}})"},
      {"Pareto format merged into the current one", "card(ChartType.PARETO)",
       ".setRawProps('paretoSetting', {format: {prefix: '~', decimalPlaces: 0}, other: 1})\n"
       ".setParetoSetting({precision: 1, curveName: '累计'}).setParetoSetting({curveName: null})",
       "props.paretoSetting",
       R"({"format":{"decimalPlaces":1,"divideDataBy":100,"formatType":"PERCENTAGE","prefix":"~"},"other":1,)"
       R"("paretoName":null})"},
      {"Pareto checks", "card(ChartType.PARETO)", ".setParetoSetting({curveName: '   ', precision: 7, x: 1})",
       "props.paretoSetting", "",
       {p + "setParetoSetting() does not support field \"x\"; it takes: curveName, precision.",
        p + "setParetoSetting().curveName must be a non-empty string or null.",
        p + "setParetoSetting().precision must be an integer between 0 and 6."}},
      {"stack split without a mode", "card(ChartType.STACKED_SPLIT_BAR)", ".setStackSplitSetting({})",
       "props.stackSplitSetting", ""},
      {"stack split", "card(ChartType.STACKED_SPLIT_COLUMN)",
       ".setStackSplitSetting({mode: 'SPLIT_EVEN'}).setStackSplitSetting({mode: 'x', y: 1})",
       "props.stackSplitSetting", R"({"mode":"SPLIT_EVEN"})",
       {p + "setStackSplitSetting() does not support field \"y\"; it takes: mode.",
        p + "setStackSplitSetting().mode must be SPLIT_NONE, SPLIT_BY_METRICS, SPLIT_BY_ATTR, SPLIT_INTERLACED, or "
            "SPLIT_EVEN."}},
      {"waterfall", "card(ChartType.WATERFALL_COLUMN)",
       ".setWaterfallSetting({upColor: '#0f0', downColor: null, showSum: true, sumName: '合计', sumColor: '#00f'})",
       "props.waterfallSetting",
       R"({"downColor":null,"showSum":true,"sumColor":"#00f","sumName":"合计","upColor":"#0f0"})"},
      {"waterfall checks", "card(ChartType.WATERFALL_COLUMN)",
       ".setWaterfallSetting({sumName: '', showSum: 1, upColor: ' ', x: 1}).setWaterfallSetting(null)",
       "props.waterfallSetting", "",
       {p + "setWaterfallSetting() does not support field \"x\"; it takes: upColor, downColor, showSum, sumName, sumColor.",
        p + "setWaterfallSetting().upColor must be a non-empty string or null.",
        p + "setWaterfallSetting().showSum must be boolean.",
        p + "setWaterfallSetting().sumName must be a non-empty string or null.",
        p + "setWaterfallSetting() requires an object."}},
  });
}

// Map options pass two filters, first whether the map type takes the option and then whether the
// value is valid. Region is the option with side effects, since a place chosen for the old region
// no longer fits the new one: setting it resets province and city to null unless the same call
// supplies them.
TEST(MapProperties, StoredShapesAndRefusals) {
  // An option can fail both filters. On BUBBLE_MAP the symbol 'star' is reported as unsupported
  // and later as an invalid value, with the borderColor message in between, because support is
  // checked for the options before any value is.
  const std::string map = p + "setMapSetting()";
  runChartPropCases({
      {"an option the map type refuses", "card(ChartType.POINT_MAP)", ".setMapSetting({hoverColor: '#4379ce'})",
       "props.highmapSetting", "", {map + ".hoverColor is not supported for ChartType.POINT_MAP."}},
      {"hover colour keeps the current area", "card(ChartType.WORLD_MAP)",
       ".setRawProps('highmapSetting', {area: {bg: 1, hover: {width: 2}}}).setMapSetting({hoverColor: '#4379ce'})",
       "props.highmapSetting", R"({"area":{"bg":1,"hover":{"color":"#4379ce","width":2}}})"},
      {"a region clears province and city", "card(ChartType.BASIC_MAP)",
       ".setMapSetting({province: {name: 'P', code: '2'}}).setMapSetting({region: MapRegion.PROVINCE})",
       "props.highmapSetting", R"({"city":null,"province":null,"region":2})"},
      {"a region with a city", "card(ChartType.BUBBLE_MAP)",
       ".setMapSetting({region: '3', city: {name: 'A', code: '1'}, customRegion: null, underColor: '#eee'})",
       "props.highmapSetting",
       R"({"city":{"code":"1","name":"A"},"customRegion":null,"province":null,"region":3,"underColor":"#eee"})"},
      {"point symbols", "card(ChartType.POINT_MAP)",
       ".setMapSetting({symbol: 'HTTPS://x', symbolSize: 4}).setMapSetting({symbol: 'https:// x'})\n"
       ".setMapSetting({symbol: MapSymbol.TRIANGLE_DOWN, symbolSize: 3})",
       "props.highmapSetting", R"({"symbol":"triangle-down","symbolSize":4})",
       {map + ".symbol must be a MapSymbol value or an http(s) image URL.",
        map + ".symbolSize must be an integer between 4 and 20."}},
      {"options refused before values are checked", "card(ChartType.BUBBLE_MAP)",
       ".setMapSetting({symbol: 'star', hoverColor: '#fff', showNullAsZero: true, borderColor: ''})",
       "props.highmapSetting", R"({"showNullAsZero":true})",
       {map + ".symbol is not supported for ChartType.BUBBLE_MAP.",
        map + ".hoverColor is not supported for ChartType.BUBBLE_MAP.",
        map + ".borderColor must be a non-empty string.",
        map + ".symbol must be a MapSymbol value or an http(s) image URL."}},
      {"value checks on an edit", "attached()",
       ".setMapSetting({showNullAsZero: 1, underColor: '', region: 5, province: 'x', city: {name: 'A', code: ' ',\n"
       "  z: 1}, customRegion: 3, symbol: 'ftp://x', symbolSize: 21, foo: 1, hoverColor: '#fff'})",
       "_props.highmapSetting", R"({"area":{"hover":{"color":"#fff"}}})",
       {a + "setMapSetting() does not support field \"foo\".", a + "setMapSetting().showNullAsZero must be boolean.",
        a + "setMapSetting().underColor must be a non-empty string.",
        a + "setMapSetting().region must be MapRegion.COUNTRY, PROVINCE, CITY, or AUTO.",
        a + "setMapSetting().province must be an object with non-empty name and code, or null.",
        a + "setMapSetting().city does not support field \"z\".",
        a + "setMapSetting().city must contain non-empty name and code strings.",
        a + "setMapSetting().customRegion must be a non-empty string or null.",
        a + "setMapSetting().symbol must be a MapSymbol value or an http(s) image URL.",
        a + "setMapSetting().symbolSize must be an integer between 4 and 20."}},
      {"other chart types take every option", "card(ChartType.PIE)",
       ".setMapSetting({symbol: 'circle', region: 4})", "props.highmapSetting",
       R"({"city":null,"province":null,"region":4,"symbol":"circle"})",
       {p + "setMapSetting() is not supported for ChartType.PIE."}},
  });
}

// Radar, box-plot and heat-map setters on a new card lay the valid members of the patch over a
// full set of defaults, so the stored object is complete after one call. An edit stores the patch
// alone; adding defaults there would bring in values the script did not ask for.
TEST(BubbleRadarBoxPlotAndHeatMapProperties, StoredShapesAndRefusals) {
  // Opacity 50 gives five radar members on a card and one on an edit. Null is treated differently
  // by family: box-plot fillColor refuses it and keeps the default, while heat-map startColor
  // stores it over the default. A second box-plot call builds on the first, so lineColor '#000' is
  // not reset. Bubble ranges meet at 1, minScale from 0 to 1 and maxScale from 1 to 2, so an
  // accepted minimum cannot exceed an accepted maximum.
  runChartPropCases({
      {"bubble scales", "card(ChartType.BASIC_BUBBLE)", ".setBubbleSetting({minScale: 0.5, maxScale: 1.5})",
       "props.bubbleSetting", R"({"maxScale":1.5,"minScale":0.5})"},
      {"bubble checks", "card(ChartType.BUBBLE_MAP)", ".setBubbleSetting({minScale: 2, maxScale: 0.5, x: 1})",
       "props.bubbleSetting", "",
       {p + "setBubbleSetting() does not support field \"x\"; it takes: minScale, maxScale.",
        p + "setBubbleSetting().minScale must be a number between 0 and 1.",
        p + "setBubbleSetting().maxScale must be a number between 1 and 2."}},
      {"radar defaults", "card(ChartType.RADAR_LINE)", ".setRadarSetting({opacity: 50})", "props.miscRadarSetting",
       R"({"drawByMetric":false,"opacity":50,"showAsSpline":false,"showPoint":true,"showSolidFill":false})"},
      {"an edit stores only the patch", "attached()", ".setRadarSetting({opacity: 50})", "_props.miscRadarSetting",
       R"({"opacity":50})"},
      {"an empty radar patch changes nothing", "card(ChartType.RADAR_LINE)",
       ".setRadarSetting({drawByMetric: 1, opacity: 101})", "props.miscRadarSetting", "",
       {p + "setRadarSetting().drawByMetric must be boolean.",
        p + "setRadarSetting().opacity must be a finite number between 0 and 100."}},
      {"box plot defaults", "card(ChartType.BOX_PLOT)", ".setBoxPlotSetting({showAll: true, fillColor: null})",
       "props.boxPlotSetting",
       R"({"dataPointColor":"#3472AB","fillColor":"#C7E1FF","lineColor":"#617282","showAll":true})",
       {p + "setBoxPlotSetting().fillColor must be a non-empty string."}},
      {"box plot merges into the current setting", "card(ChartType.BOX_PLOT)",
       ".setBoxPlotSetting({lineColor: '#000'}).setBoxPlotSetting({showAll: 'y', dataPointColor: '#111'})",
       "props.boxPlotSetting",
       R"({"dataPointColor":"#111","fillColor":"#C7E1FF","lineColor":"#000","showAll":false})",
       {p + "setBoxPlotSetting().showAll must be boolean."}},
      {"heat map defaults", "card(ChartType.HEAT_MAP)", ".setHeatMapSetting({startColor: null})",
       "props.heatMapSetting", R"({"dataLabel":false,"endColor":"#4379ce","gridColor":"#ffffff","startColor":null})"},
      {"heat map checks", "card(ChartType.HEAT_MAP)", ".setHeatMapSetting({gridColor: ' ', dataLabel: 0, z: 1})",
       "props.heatMapSetting", "",
       {p + "setHeatMapSetting() does not support field \"z\"; it takes: startColor, endColor, gridColor, dataLabel.",
        p + "setHeatMapSetting().gridColor must be a non-empty string or null.",
        p + "setHeatMapSetting().dataLabel must be boolean."}},
  });
}

}  // namespace
}  // namespace tv::runtime
