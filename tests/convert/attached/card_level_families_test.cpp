// The card-level families of existing cards that depend on the card's kind,
// chart type and current meta: summary, custom legend, data-label switches
// and theme colour operations.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "convert/attached/family.h"
#include "convert/attached/family_stage.h"
#include "payload/code_tables.h"
#include "base/json/json.h"

namespace tv::convert {
namespace {

// One family on a payload of this kind, chart type (by name, "" for none)
// and meta: the meta afterwards ("-" when absent), or "error: <message>".
std::string applied(AttachedFamilyStage stage, const std::string& record, const std::optional<std::string>& meta,
                    const std::string& chartType = "", int64_t cdType = 0) {
  // Starts from an empty payload on each call, so a stage sees only the kind, chart type and meta
  // that its case names.
  payload::CardPayload p;
  p.Card.CdID = "c1";
  p.Card.CdType = cdType;
  // The looked-up code is dereferenced unchecked, so a case must use a chart type name that the
  // table knows. For "" the field stays unset, which the stages treat as a case of its own.
  if (!chartType.empty()) p.Card.ChartType = *payload::chartTypeCodes().code(chartType);
  // Leaving the meta unset and setting it to blanks are separate inputs, although the summary
  // stage answers both with the same refusal.
  if (meta) p.Card.setText(p.Card.Meta, *meta);
  if (Error e = testing::runStage(stage, record, p)) return "error: " + e.message();
  // "-" can only mean that the field is absent, since the stage neither found a meta nor wrote
  // one.
  return p.Card.Meta.valueOr(payload::CardText("-")).str();
}

TEST(AttachedSummary, DefaultsByKindAndGivenKeys) {
  // The member "extra" tells replacing from merging: it must be gone whenever a new summary is
  // written. The number 1.0 beside it must keep its text.
  const std::string meta = R"({"summary":{"fdId":"f0","summaryType":"AGGR","extra":1},"n":1.0})";
  struct Case {
    const char* name;
    std::string record;
    std::optional<std::string> meta;
    // Kind 13 is a metric chart and 0 an ordinary one; the two have different summary defaults.
    int64_t cdType;
    std::string want;
  };
  // Type NONE writes the bare defaults and ignores other given keys, so fdId "x" comes out empty.
  // With AGGR the given keys are laid over the defaults: aggrType becomes SUM, the unlisted key w
  // is copied, and fdType stays STRING. A metric chart's defaults have an id in place of fdId,
  // fdType and aggrType. The flag summarySet decides whether anything happens; when it is false,
  // even a card without meta passes.
  const std::vector<Case> cases = {
      {"NONE resets a chart's summary", R"({"summarySet": true, "summary": {"summaryType": "NONE", "fdId": "x"}})",
       meta, 0,
       R"({"n":1.0,"summary":{"aggrType":"NUL","fdId":"","fdType":"STRING","label":"","metaType":"NONE",)"
       R"("name":"","summaryType":"NONE"}})"},
      {"a metric chart's defaults name an id", R"({"summarySet": true, "summary": {"summaryType": "NONE"}})",
       meta, 13, R"({"n":1.0,"summary":{"id":"","label":"","metaType":"NONE","name":"","summaryType":"NONE"}})"},
      {"given keys replace the defaults",
       R"({"summarySet": true, "summary": {"summaryType": "AGGR", "fdId": "f1", "aggrType": "SUM", "w": {"a": 2}}})",
       meta, 0,
       R"({"n":1.0,"summary":{"aggrType":"SUM","fdId":"f1","fdType":"STRING","label":"","metaType":"NONE",)"
       R"("name":"","summaryType":"AGGR","w":{"a":2}}})"},
      {"not set: nothing happens", R"({"summarySet": false, "summary": {"summaryType": "AGGR"}})", std::nullopt, 0,
       "-"},
      {"no meta", R"({"summarySet": true, "summary": null})", std::string(" "), 0,
       "error: attached card c1 has no card.meta for summary updates"},
      {"a meta that does not decode", R"({"summarySet": true})", std::string("null"), 0,
       "error: decode attached card meta for summary: the JSON text is null, not an object"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The chart type is left empty throughout, as these defaults depend on the card's kind.
    EXPECT_EQ(applied(&applyAttachedSummary, c.record, c.meta, "", c.cdType), c.want);
  }
}

TEST(AttachedCustomLegend, OptionsTheChartCanShow) {
  // The base's legend holds four options that some chart can show and one, "other", that none of
  // these cases keeps. showPercentage is false so that the test can tell removal by name from
  // removal by value.
  const std::string legend = R"("chartLegend":{"customLegend":{"pagination":true,"showNumber":true,)"
                             R"("showPercentage":false,"legendItemWidth":80,"other":1},"fontSize":12})";
  // This record only triggers the stage. The props merge does not run here, so the option values
  // in the results are the base's, not the record's.
  const std::string set = R"({"props": {"chartLegend": {"customLegend": {"pagination": true}}}})";
  // zoneData is the inside of an object, without braces; an empty string gives "zoneData":{}.
  auto metaWith = [&](const std::string& zoneData) {
    return R"({"chartMain":{"props":{)" + legend + R"(},"zoneData":{)" + zoneData + "}}}";
  };
  // The customLegend piece must bring its own trailing comma, because fontSize follows it. An
  // empty piece means that the whole customLegend member is gone, not that it is left as an empty
  // object.
  auto result = [](const std::string& customLegend, const std::string& zoneData) {
    return R"({"chartMain":{"props":{"chartLegend":{)" + customLegend + R"("fontSize":12}},"zoneData":{)" +
           zoneData + "}}}";
  };
  // The two colour texts differ only in aggrType. Both colour by field r, which is also the row
  // field, so the pie cases turn on the aggregation alone.
  const std::string split = R"("split":[{"fdId":"s"}])";
  const std::string colorRow = R"("colorBy":[{"aggrType":"NUL","fdId":"r"}],"row":[{"fdId":"r"}])";
  const std::string colorOther = R"("colorBy":[{"aggrType":"SUM","fdId":"r"}],"row":[{"fdId":"r"}])";
  // What a pie may keep: the four known options in sorted order, without "other".
  const std::string all = R"("customLegend":{"legendItemWidth":80,"pagination":true,"showNumber":true,)"
                          R"("showPercentage":false},)";
  struct Case {
    const char* name;
    std::string chartType;
    std::string zoneData;
    std::string want;
  };
  // The stage filters by chart type first and by the zones second. A pie loses its custom legend
  // when it has a split field or an aggregated colour field, but keeps it when coloured by its
  // plain row field. A grouped column keeps pagination out of the four options. A basic column and
  // a card without a chart type keep none, and the member disappears.
  const std::vector<Case> cases = {
      {"a pie with split keeps nothing", "PIE", split, result("", split)},
      {"a pie without split or colour keeps all it can show", "PIE", "", result(all, "")},
      {"a pie coloured by its row field unaggregated", "PIE", colorRow, result(all, colorRow)},
      {"a pie coloured by an aggregated field", "PIE", colorOther, result("", colorOther)},
      {"a grouped column keeps pagination only", "GROUPED_COLUMN", "",
       result(R"("customLegend":{"pagination":true},)", "")},
      {"a basic column keeps nothing", "BASIC_COLUMN", "", result("", "")},
      {"no chart type keeps nothing", "", split, result("", split)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The record is the same in each case, so differences in the result come from the chart type
    // and the zones.
    EXPECT_EQ(applied(&normalizeAttachedCustomLegend, set, metaWith(c.zoneData), c.chartType), c.want);
  }
  // A script that never set a custom legend leaves the base's alone.
  EXPECT_EQ(applied(&normalizeAttachedCustomLegend, R"({"props": {"chartLegend": {"fontSize": 9}}})", metaWith(""),
                    "BASIC_COLUMN"),
            metaWith(""));
  // Once the record sets a custom legend, a card without meta is an error, even though there is no
  // legend to filter.
  EXPECT_EQ(applied(&normalizeAttachedCustomLegend, set, std::nullopt, "PIE"),
            "error: attached card c1 has no card.meta for legend updates");
  // A meta without a custom legend is left unwritten.
  EXPECT_EQ(applied(&normalizeAttachedCustomLegend, set, R"({"b": 1, "a": 2})", "PIE"), R"({"b": 1, "a": 2})");
}

TEST(AttachedDataLabelSwitches, DefaultsOnAndDisplayKeysOff) {
  // showNumber starts as true so that the bubble and "off" cases have something to change.
  // fontSize is no display switch and has to survive in every case, as 11.0.
  const std::string meta = R"({"chartMain":{"props":{"dataLabels":{"metric":{"fontSize":11.0,"showNumber":true}}}}})";
  struct Case {
    const char* name;
    // The on and off phases are separate stages that read the same dataLabelSwitches member.
    AttachedFamilyStage stage;
    std::string switches;
    std::string chartType;
    std::string want;
  };
  // The on phase acts on true switches and the off phase on false ones, so {"metricAdditional":
  // true, "metric": false} leaves metric as it was in the first phase. Turning on writes defaults
  // by chart type: a pie gains a separator, connector and percentage, while a bubble gets its
  // category but showNumber false. Turning off writes false to the keys that fit the type: five
  // for a stacked bar, two for a map's metric labels and three for its additional ones. A label
  // group missing from the meta is created.
  const std::vector<Case> cases = {
      {"on, pie", &applyAttachedDataLabelSwitchesOn, R"({"metric": true})", "PIE",
       R"({"chartMain":{"props":{"dataLabels":{"metric":{"fontSize":11.0,"separator":"colon","showCategory":true,)"
       R"("showConnector":true,"showNumber":true,"showPercentage":true}}}}})"},
      {"on, bubble", &applyAttachedDataLabelSwitchesOn, R"({"metric": true})", "BASIC_BUBBLE",
       R"({"chartMain":{"props":{"dataLabels":{"metric":{"fontSize":11.0,"showCategory":true,)"
       R"("showNumber":false}}}}})"},
      {"on, additional labels of any chart", &applyAttachedDataLabelSwitchesOn,
       R"({"metricAdditional": true, "metric": false})", "PIE",
       R"({"chartMain":{"props":{"dataLabels":{"metric":{"fontSize":11.0,"showNumber":true},)"
       R"("metricAdditional":{"showNumber":true}}}}})"},
      {"off, stacked bar", &applyAttachedDataLabelSwitchesOff, R"({"metric": false})", "STACKED_BAR",
       R"({"chartMain":{"props":{"dataLabels":{"metric":{"fontSize":11.0,"showCategory":false,)"
       R"("showNumber":false,"showPercentage":false,"showSeries":false,"showTotal":false}}}}})"},
      {"off, map", &applyAttachedDataLabelSwitchesOff, R"({"metric": false, "metricAdditional": false})",
       "BASIC_MAP",
       R"({"chartMain":{"props":{"dataLabels":{"metric":{"fontSize":11.0,"showCategory":false,)"
       R"("showNumber":false},"metricAdditional":{"showCategory":false,"showNumber":false,"showSeries":false}}}}})"},
      {"off, no chart type", &applyAttachedDataLabelSwitchesOff, R"({"metric": false})", "",
       R"({"chartMain":{"props":{"dataLabels":{"metric":{"fontSize":11.0,"showCategory":false,)"
       R"("showNumber":false,"showSeries":false}}}}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(applied(c.stage, R"({"dataLabelSwitches": )" + c.switches + "}", meta, c.chartType), c.want);
  }
  // A phase without its switches touches nothing, not even a missing meta.
  EXPECT_EQ(applied(&applyAttachedDataLabelSwitchesOff, R"({"dataLabelSwitches": {"metric": true}})", std::nullopt),
            "-");
  // The same record passes in the off phase above, because a true switch is work for this phase
  // only.
  EXPECT_EQ(applied(&applyAttachedDataLabelSwitchesOn, R"({"dataLabelSwitches": {"metric": true}})", std::nullopt),
            "error: attached card c1 has no card.meta for data-label updates");
  // Valid JSON is not enough; the meta has to be an object.
  EXPECT_EQ(applied(&applyAttachedDataLabelSwitchesOn, R"({"dataLabelSwitches": {"metric": true}})", "[]"),
            "error: decode attached card meta for data labels: cannot decode a JSON array into an object");
}

// Palette descriptors as the script side records them.
std::string palette(const std::string& tcId, int colors, int sequential) {
  // The sequential palette counts as enabled when it has at least one colour, so palette("a", 3,
  // 0) describes one that cannot be used sequentially. The theme is "T_" plus the ID, which makes
  // it easy to see which palette a result came from.
  return R"({"tcId":")" + tcId + R"(","theme":"T_)" + tcId + R"(","colorCount":)" + std::to_string(colors) +
         R"(,"sequentialColorCount":)" + std::to_string(sequential) + R"(,"sequentialPaletteEnabled":)" +
         (sequential > 0 ? "true" : "false") + R"(,"useSequentialPalette":false})";
}

std::string themed(const std::string& themeColor) {
  // An empty argument leaves the themeColor member out altogether, the state of a card that never
  // had one.
  return R"({"chartMain":{"props":{)" + (themeColor.empty() ? "" : R"("themeColor":)" + themeColor) + "}}}";
}

TEST(AttachedThemeColors, OperationsOnTheCurrentThemeColour) {
  // Three positions, the middle one null, meaning no custom colour there. The extra member "name"
  // shows whether an operation edits this object or builds a new one.
  const std::string current = R"({"colors":["#1",null,"#3"],"name":"x","tcId":"a","theme":"T_a"})";
  // The palettes by ID, which the mode operation searches for the card's current one: "a" has no
  // sequential colours, "f" has ten ordinary and five sequential.
  const std::string all = R"({"a":)" + palette("a", 3, 0) + R"(,"f":)" + palette("f", 10, 5) + "}";
  struct Case {
    const char* name;
    // A JSON list of operations, inserted into the record as it stands.
    std::string ops;
    std::string themeColor;
    std::string chartType;
    std::string want;
  };
  // The palette in use sets the length of the colour list: palette f gives a funnel its 5
  // sequential colours, while 4 ordinary ones serve a column chart. Custom colours keep their
  // position, so three fitted to five gain two nulls and three fitted to two lose the last. Select
  // builds a new object and drops "name"; colors edits in place and keeps it. A blank tcId counts
  // as no palette. Mode finds " f " as "f" but writes the ID back unchanged.
  const std::vector<Case> cases = {
      {"ensure keeps a theme colour with a palette",
       R"([{"op":"ensure","palette":)" + palette("f", 10, 5) + "}]", current, "FUNNEL", themed(current)},
      {"ensure on a funnel starts from the sequential colours",
       R"([{"op":"ensure","palette":)" + palette("f", 10, 5) + "}]", "", "FUNNEL",
       themed(R"({"colors":[null,null,null,null,null],"tcId":"f","theme":"T_f","useSequentialPalette":true})")},
      {"ensure on a column chart starts from the ordinary colours",
       R"([{"op":"ensure","palette":)" + palette("f", 4, 5) + "}]", R"({"tcId":" "})", "BASIC_COLUMN",
       themed(R"({"colors":[null,null,null,null],"tcId":"f","theme":"T_f","useSequentialPalette":false})")},
      {"select keeps custom colours by position and pads",
       R"([{"op":"select","palette":)" + palette("b", 5, 0) + "}]", current, "",
       themed(R"({"colors":["#1",null,"#3",null,null],"tcId":"b","theme":"T_b","useSequentialPalette":false})")},
      {"select of a shorter palette cuts them",
       R"([{"op":"select","palette":)" + palette("b", 2, 0) + "}]", current, "",
       themed(R"({"colors":["#1",null],"tcId":"b","theme":"T_b","useSequentialPalette":false})")},
      {"select with the sequential palette asked for",
       R"([{"op":"select","useSequentialPalette":true,"palette":)" + palette("f", 10, 2) + "}]", current, "",
       themed(R"({"colors":["#1",null],"tcId":"f","theme":"T_f","useSequentialPalette":true})")},
      {"colors are fitted to the current count",
       R"([{"op":"colors","colors":["#a","#b","#c","#d"],"palette":null}])", current, "",
       themed(R"({"colors":["#a","#b","#c"],"name":"x","tcId":"a","theme":"T_a"})")},
      {"colors without a palette start from the op's",
       R"([{"op":"colors","colors":["#a"],"palette":)" + palette("b", 3, 0) + "}]", "", "",
       themed(R"({"colors":["#a",null,null],"tcId":"b","theme":"T_b","useSequentialPalette":false})")},
      {"mode switches to the sequential colours of the current palette",
       R"([{"op":"mode","useSequentialPalette":true,"palette":null,"palettes":)" + all + "}]",
       R"({"colors":["#1"],"tcId":" f ","theme":"T_f"})", "",
       themed(R"({"colors":["#1",null,null,null,null],"tcId":" f ","theme":"T_f","useSequentialPalette":true})")},
      {"mode without a palette starts from the op's",
       R"([{"op":"mode","useSequentialPalette":false,"palette":)" + palette("a", 3, 0) + R"(,"palettes":)" + all +
           "}]",
       "", "", themed(R"({"colors":[null,null,null],"tcId":"a","theme":"T_a","useSequentialPalette":false})")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The chart type matters only to the ensure cases here; the others leave it empty.
    EXPECT_EQ(applied(&applyAttachedThemeColorOps, R"({"themeColorOps": )" + c.ops + "}", themed(c.themeColor),
                      c.chartType),
              c.want);
  }
}

TEST(AttachedThemeColors, Refusals) {
  // The ID "gone" is in none of the palette lists below, so looking up the current palette must
  // fail. It still counts as a palette for the ensure operation.
  const std::string current = themed(R"({"colors":[],"tcId":"gone","theme":"T"})");
  const std::string prefix = "error: attached card c1 ";
  struct Case {
    const char* name;
    std::string ops;
    // Takes the whole meta, not just the theme colour as in the table above, so that absent and
    // undecodable metas can be tested too.
    std::optional<std::string> meta;
    std::string want;
  };
  // The order of the checks shows in cases with more than one thing missing. An ensure without a
  // palette reports the absent meta first. A mode without its flag is refused for the flag,
  // although its empty palette list would fail the lookup as well. In the last case, ensure with a
  // null palette passes because the card already has a theme colour, so the refusal comes from the
  // second operation.
  const std::vector<Case> cases = {
      {"no meta", R"([{"op":"ensure"}])", std::nullopt, prefix + "has no card.meta for theme color updates"},
      {"a meta that does not decode", R"([{"op":"ensure"}])", std::string("1"),
       "error: decode attached card meta for theme colors: cannot decode a JSON number into an object"},
      {"no default palette", R"([{"op":"ensure","palette":null}])", themed(""),
       prefix + "setThemeColor: palette is required"},
      {"a palette without tcId", R"([{"op":"select","palette":{"tcId":" ","theme":"t","colorCount":1}}])", current,
       prefix + "setThemeColor: palette tcId is required"},
      {"a palette without theme", R"([{"op":"select","palette":{"tcId":"a","colorCount":1}}])", current,
       prefix + "setThemeColor: palette theme is required"},
      {"a palette without colours", R"([{"op":"select","palette":{"tcId":"a","theme":"t","colorCount":0}}])",
       current, prefix + "setThemeColor: palette colorCount must be positive"},
      {"a sequential palette the palette lacks",
       R"([{"op":"select","useSequentialPalette":true,"palette":)" + palette("a", 3, 0) + "}]", current,
       prefix + "setThemeColor: tcId \"a\" does not support a sequential palette"},
      {"mode of a palette theme-colors.js lacks",
       R"([{"op":"mode","useSequentialPalette":true,"palettes":{"a":)" + palette("a", 3, 0) + "}}]", current,
       prefix + "setThemeColor: cannot find current tcId \"gone\" in theme-colors.js"},
      {"mode without a flag", R"([{"op":"mode","palettes":{}}])", current,
       prefix + "setThemeColor: useSequentialPalette is required"},
      {"an unknown operation", R"([{"op":"ensure","palette":null},{"op":"paint"}])", current,
       prefix + "has unsupported theme color operation \"paint\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // No chart type is given, so none of these refusals depends on one.
    EXPECT_EQ(applied(&applyAttachedThemeColorOps, R"({"themeColorOps": )" + c.ops + "}", c.meta), c.want);
  }
}

}  // namespace
}  // namespace tv::convert
