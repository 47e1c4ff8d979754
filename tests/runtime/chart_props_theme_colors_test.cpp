// Theme colours through the runner: the palette selection a card or metric
// chart stores (colours fitted to the palette's count, the sequential
// colours of funnels), the operations an edit of an existing card records,
// and each refusal by its message.
#include <gtest/gtest.h>

#include <string>

#include "runtime/chart_property_cases.h"

namespace tv::runtime {
namespace {

using testing::ChartPropCase;
using testing::runChartPropCases;

// Prefix for new cards, which store a finished selection under themeColor.
const std::string p = "[card:c] ";
// Prefix for edits, which collect a list of operations under _themeColorOps instead of a
// selection.
const std::string a = "[attachCard:cid1] ";
// Starts with its own semicolon because it is joined directly to "theme-colors.js". It ends the
// messages where no default palette exists or an edit names an unknown one; a card naming an
// unknown palette gets the list of registered ones instead.
const std::string sync = "; run tarnvue theme-color sync -d <project>.";

// p1: six colours and nine sequential ones; p2: the default, three
// colours and no sequential palette.
const char* const kPalettes =
    "var palettes = [\n"
    "  {tcId: 'p1', tcType: 'CUSTOM', name: 'P1', colors: ['#1', '#2', '#3', '#4', '#5', '#6'], isDefault: false,\n"
    "   display: true, sequentialPaletteEnabled: true,\n"
    "   sequentialPaletteColors: ['#s1', '#s2', '#s3', '#s4', '#s5', '#s6', '#s7', '#s8', '#s9']},\n"
    "  {tcId: 'p2', tcType: 'SYSTEM', name: 'P2', colors: ['#a', '#b', '#c'], isDefault: true, display: true,\n"
    "   sequentialPaletteEnabled: false, sequentialPaletteColors: []}\n"
    "];\n"
    "defineThemeColors(palettes);\n"
    "if (typeof standInPalettes !== 'undefined') standInPalettes = palettes;\n";

// The form in which operations carry a palette: the counts 6 and 9 stand in for the colour lists,
// and tcType appears as theme. useSequentialPalette stays false here even when the operation
// around it asks for true.
const char* const kP1 =
    R"({"colorCount":6,"sequentialColorCount":9,"sequentialPaletteEnabled":true,"tcId":"p1","theme":"CUSTOM",)"
    R"("useSequentialPalette":false})";
// As the default palette, this is the one recorded when an edit names none. Its sequential count
// is 0, so asking for sequential colours is refused.
const char* const kP2 =
    R"({"colorCount":3,"sequentialColorCount":0,"sequentialPaletteEnabled":false,"tcId":"p2","theme":"SYSTEM",)"
    R"("useSequentialPalette":false})";

// The stored colour list has one slot for each colour of the palette in use, padded with null or
// cut at the end. Passing null for the palette or the colours keeps the current choice, so
// overrides survive a change of palette or mode as far as they fit.
TEST(ThemeColorProperties, SelectionsOfCardsAndMetricCharts) {
  // Used where a message names an argument. The unknown-id message goes on with a space and is
  // written out from p.
  const std::string tc = p + "setThemeColor()";
  // One colour on p1 is padded to 6 slots, and to 9 once sequential colours are on; a funnel
  // starts with 9 on p1 but with 3 on p2, which has none. Four colours moved from p1 to p2 lose
  // the last. With the unregistered palette 'gone', new colours are fitted to the 2 already
  // stored, giving ["#9", null], but the mode call after them is refused. The seven bad calls give
  // eight messages, as [1, null, {}] fails at indexes 0 and 2.
  runChartPropCases(
      {
          {"colours fitted to the palette", "card(ChartType.BASIC_COLUMN)", ".setThemeColor('p1', ['#3472AB'])",
           "themeColor",
           R"({"colors":["#3472AB",null,null,null,null,null],"tcId":"p1","theme":"CUSTOM","useSequentialPalette":false})"},
          {"the current palette kept", "card(ChartType.BASIC_COLUMN)",
           ".setThemeColor('p1', ['#3472AB']).setThemeColor(null, ['#617282', '#C7E1FF'])", "themeColor",
           R"({"colors":["#617282","#C7E1FF",null,null,null,null],"tcId":"p1","theme":"CUSTOM",)"
           R"("useSequentialPalette":false})"},
          {"longer lists are cut", "card(ChartType.PIE)",
           ".setThemeColor('p2', ['#1', null, '#3', '#4'])", "themeColor",
           R"({"colors":["#1",null,"#3"],"tcId":"p2","theme":"SYSTEM","useSequentialPalette":false})"},
          {"a new palette keeps the overrides", "card(ChartType.BASIC_LINE)",
           ".setThemeColor('p1', ['#x', '#y', '#z', '#w']).setThemeColor('p2')", "themeColor",
           R"({"colors":["#x","#y","#z"],"tcId":"p2","theme":"SYSTEM","useSequentialPalette":false})"},
          {"funnels use sequential colours", "card(ChartType.FUNNEL)", ".setThemeColor('p1')", "themeColor",
           R"({"colors":[null,null,null,null,null,null,null,null,null],"tcId":"p1","theme":"CUSTOM",)"
           R"("useSequentialPalette":true})"},
          {"when the palette has them", "card(ChartType.HORIZONTAL_FUNNEL)", ".setThemeColor('p2')", "themeColor",
           R"({"colors":[null,null,null],"tcId":"p2","theme":"SYSTEM","useSequentialPalette":false})"},
          {"no palette named: the default", "card(ChartType.BASIC_BAR)", ".setThemeColor()", "themeColor",
           R"({"colors":[null,null,null],"tcId":"p2","theme":"SYSTEM","useSequentialPalette":false})"},
          {"switching to sequential colours", "card(ChartType.BASIC_BAR)",
           ".setThemeColor('p1', ['#q']).setThemeColor(null, null, {useSequentialPalette: true})", "themeColor",
           R"({"colors":["#q",null,null,null,null,null,null,null,null],"tcId":"p1","theme":"CUSTOM",)"
           R"("useSequentialPalette":true})"},
          {"a palette without sequential colours", "card(ChartType.BASIC_BAR)",
           ".setThemeColor('p2', null, {useSequentialPalette: true})", "themeColor", "null",
           {tc + ".useSequentialPalette cannot be true because tcId \"p2\" does not support a sequential palette."}},
          {"argument checks change nothing", "card(ChartType.BASIC_BAR)",
           ".setThemeColor('p1', 'x').setThemeColor('p1', [1, null, {}]).setThemeColor('p1', null, 3)\n"
           ".setThemeColor('p1', null, {useSequentialPalette: 'y'}).setThemeColor(' ').setThemeColor('zz')\n"
           ".setThemeColor(5, ['#1'])",
           "themeColor", "null",
           {tc + ".colors must be an array.", tc + ".colors[0] must be a string or null.",
            tc + ".colors[2] must be a string or null.", tc + ".options must be an object.",
            tc + ".useSequentialPalette must be a boolean.", tc + ".tcId must be a non-empty string.",
            p + "setThemeColor() cannot find tcId \"zz\" in theme-colors.js; it has p1 (P1), p2 (P2).",
            tc + ".tcId must be a non-empty string."}},
          {"a metric chart stores the selection in its props", "metric('FUNNEL')", ".setThemeColor('p1', ['#a'])",
           "_props.themeColor",
           R"({"colors":["#a",null,null,null,null,null,null,null,null],"tcId":"p1","theme":"CUSTOM",)"
           R"("useSequentialPalette":true})"},
          {"a palette no longer registered", "metric('BASIC_LINE')",
           ".setRawProps('themeColor', {tcId: 'gone', theme: 'X', colors: ['#1', '#2'], useSequentialPalette: false})\n"
           ".setThemeColor(null, ['#9']).setThemeColor(null, null, {useSequentialPalette: false})",
           "_props.themeColor", R"({"colors":["#9",null],"tcId":"gone","theme":"X","useSequentialPalette":false})",
           {"[metricChart:m] setThemeColor() cannot resolve the current theme color from theme-colors.js."}},
      },
      kPalettes);
}

// One call can append two operations, and their order matters: select or mode comes first, then
// colors. Colours are recorded as passed, without the padding or cutting that a new card applies.
TEST(ThemeColorProperties, OperationsOfEdits) {
  // A lone '#3472AB' stays a list of one here, though p2 has three colours. With a palette named,
  // the mode flag travels inside the select operation; without one, a mode operation carries the
  // default palette plus both registered palettes keyed by id. A call whose arguments are refused
  // appends nothing, not even its valid part.
  runChartPropCases(
      {
          {"ensure a palette", "attached()", ".setThemeColor()", "_themeColorOps",
           std::string(R"([{"op":"ensure","palette":)") + kP2 + "}]"},
          {"mode then colours", "attached()", ".setThemeColor(null, ['#3472AB'], {useSequentialPalette: false})",
           "_themeColorOps",
           std::string(R"([{"op":"mode","palette":)") + kP2 + R"(,"palettes":{"p1":)" + kP1 + R"(,"p2":)" + kP2 +
               R"(},"useSequentialPalette":false},{"colors":["#3472AB"],"op":"colors","palette":)" + kP2 + "}]"},
          {"select then colours", "attached()", ".setThemeColor('p1', ['#1', null], {useSequentialPalette: true})",
           "_themeColorOps",
           std::string(R"([{"op":"select","palette":)") + kP1 +
               R"(,"useSequentialPalette":true},{"colors":["#1",null],"op":"colors","palette":)" + kP1 + "}]"},
          {"colours alone", "attached()", ".setThemeColor('p2').setThemeColor(undefined, [null])", "_themeColorOps",
           std::string(R"([{"op":"select","palette":)") + kP2 + R"(},{"colors":[null],"op":"colors","palette":)" +
               kP2 + "}]"},
          {"refusals append nothing", "attached()",
           ".setThemeColor('p2', null, {useSequentialPalette: true}).setThemeColor('zz').setThemeColor(null, [3])",
           "_themeColorOps", "",
           {a + "setThemeColor().useSequentialPalette cannot be true because tcId \"p2\" does not support a "
                "sequential palette.",
            a + "setThemeColor() cannot find tcId \"zz\" in theme-colors.js" + sync,
            a + "setThemeColor().colors[0] must be a string or null."}},
      },
      kPalettes);
}

// These cases pass no palette script, so nothing is registered. A new card has to resolve its
// palette at once and fails, while an edit can record the operation with a null palette.
TEST(ThemeColorProperties, WithoutADefaultPalette) {
  // The two edit calls append one operation each: with no arguments it is ensure, and with colours
  // it is colors alone, without an ensure before it.
  runChartPropCases({
      {"a card needs the default palette", "card(ChartType.BASIC_BAR)",
       ".setThemeColor(null, null, {useSequentialPalette: true})", "themeColor", "null",
       {p + "setThemeColor() requires a default palette in theme-colors.js" + sync}},
      {"an edit leaves it to the tool", "attached()", ".setThemeColor().setThemeColor(null, ['#1'])",
       "_themeColorOps", R"([{"op":"ensure","palette":null},{"colors":["#1"],"op":"colors","palette":null}])"},
  });
}

}  // namespace
}  // namespace tv::runtime
