// The mini-chart engine: the value rules of mini-chart settings by type,
// the field configuration, the operations applied to a pivot table's
// metric fields (eligibility, selection, keys, switching and clearing,
// accumulated settings, reconciliation) and the dataset source-type word.
#include "convert/chart_props/mini_chart.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convert/chart_props/json_text.h"
#include "base/json/json.h"

namespace tv::convert {
namespace {

using testing::obj;
using testing::parsed;

// ---- value rules -----------------------------------------------------------------------

struct SettingCase {
  // Passed to the validator as it stands. It decides which keys are supported and which bounds
  // apply, and an unknown type such as "bar" fails even with an empty setting.
  const char* type;
  // Has to be the text of a JSON object: obj() would turn another kind of value into {}, and the
  // row would then test an empty setting.
  const char* config;
  const char* error;  // "" when the setting passes
};

// Messages are compared in full, so they pin the path as well as the rule: a nested key is
// reported with its parents, and an array entry with its zero-based index. A bad second entry of
// intervalColors is therefore named intervalColors[1].
TEST(MiniChartSettingRules, ValueTable) {
  // Bounds depend on the type: a width of 301 fails for progress, whose limit is 300, while a line
  // chart takes up to 1000. Null is not accepted everywhere: color, axes, dataLabels and
  // mainFontSize take it, but showArea, theme.colors and intervalColors do not. Blank strings
  // count as empty. Pixel sizes must be whole, so width 80.5 fails, whereas titleFontSize 10.5
  // passes. An empty theme.colors array is fine, but an empty intervalColors array is not.
  const SettingCase cases[] = {
      // type and keys
      {"bar", R"({})", "setMiniChartSetting() cannot resolve the selected field's mini-chart type"},
      {"pie", R"({"colorType":"solid"})", "setMiniChartSetting() field \"colorType\" is not supported for pie mini charts"},
      {"progress", R"({"axes":{}})", "setMiniChartSetting() field \"axes\" is not supported for progress mini charts"},
      // booleans and colours
      {"line", R"({"showArea":null})", "setMiniChartSetting().showArea must be boolean"},
      {"progress", R"({"mainBold":true,"mainItalic":1})", "setMiniChartSetting().mainItalic must be boolean"},
      {"line", R"({"color":null})", ""},
      {"line", R"({"color":" "})", "setMiniChartSetting().color must be a non-empty string or null"},
      // integer ranges, fractions and bounds by type
      {"progress", R"({"width":300})", ""},
      {"progress", R"({"width":301})", "setMiniChartSetting().width must be an integer between 50 and 300"},
      {"line", R"({"width":1000})", ""},
      {"line", R"({"width":80.5})", "setMiniChartSetting().width must be an integer between 50 and 1000"},
      {"line", R"({"height":29})", "setMiniChartSetting().height must be an integer between 30 and 500"},
      {"progress", R"({"height":101})", "setMiniChartSetting().height must be an integer between 30 and 100"},
      {"line", R"({"opacity":-1})", "setMiniChartSetting().opacity must be an integer between 0 and 100"},
      {"line", R"({"opacity":101})", "setMiniChartSetting().opacity must be an integer between 0 and 100"},
      {"column", R"({"gapInGroup":"5"})", "setMiniChartSetting().gapInGroup must be an integer between 0 and 100"},
      {"line", R"({"limit":0})", ""},
      {"pie", R"({"limit":-1})", "setMiniChartSetting().limit must be a non-negative integer"},
      // enumerations
      {"column", R"({"colorType":"gradient"})", "setMiniChartSetting().colorType is invalid for column mini charts"},
      {"column", R"({"colorType":"transparent_gradient"})", ""},
      {"line", R"({"colorType":"gradient","lineStyle":"Dash_2"})", ""},
      {"line", R"({"lineStyle":"Dash_1"})",
       "setMiniChartSetting().lineStyle must be Solid_1, Solid_2, Solid_3, or Dash_2"},
      // nested objects
      {"line", R"({"axes":[]})", "setMiniChartSetting().axes must be an object or null"},
      {"line", R"({"axes":null,"dataLabels":null})", ""},
      {"line", R"({"axes":{"mainAxis":{"titleFontSize":10.5}}})", ""},
      {"line", R"({"axes":{"mainAxis":{"axisLineStyle":{"lineWidth":6}}}})",
       "setMiniChartSetting().axes.mainAxis.axisLineStyle.lineWidth must be an integer between 1 and 5"},
      {"line", R"({"axes":{"valueAxis":{}}})", "setMiniChartSetting().axes does not support field \"valueAxis\""},
      {"line", R"({"axes":{"categoryAxis":1}})", "setMiniChartSetting().axes.categoryAxis must be an object or null"},
      {"column", R"({"axes":{"categoryAxis":{"visible":"yes"}}})",
       "setMiniChartSetting().axes.categoryAxis.visible must be boolean"},
      {"line", R"({"axes":{"mainAxis":{"title":1}}})", "setMiniChartSetting().axes.mainAxis.title must be a string"},
      {"line", R"({"axes":{"mainAxis":{"titlePosition":"inside"}}})",
       "setMiniChartSetting().axes.mainAxis.titlePosition must be outside or top"},
      {"line", R"({"axes":{"mainAxis":{"labelFontSize":"big"}}})",
       "setMiniChartSetting().axes.mainAxis.labelFontSize must be between 9 and 72"},
      {"column", R"({"dataLabels":{"metric":{"position":"inside"}}})",
       "setMiniChartSetting().dataLabels.metric.position must be outside, top, middle, bottom, left, center, or right"},
      {"pie", R"({"dataLabels":{"metric":{"separator":"tab","fontSize":8}}})",
       "setMiniChartSetting().dataLabels.metric.separator must be comma, colon, semicolon, period, linefeed, or space"},
      {"pie", R"({"dataLabels":{"metric":{"color":3}}})",
       "setMiniChartSetting().dataLabels.metric.color must be a string or null"},
      {"line", R"({"chartLegend":{"legendPosition":"middle"}})",
       "setMiniChartSetting().chartLegend.legendPosition must be top, bottom, left, or right"},
      {"line", R"({"chartLegend":{"fontFamily":" "}})", "setMiniChartSetting().chartLegend.fontFamily must be a non-empty string"},
      {"line", R"({"chartLegend":{"customLegend":{"legendItemWidth":0}}})",
       "setMiniChartSetting().chartLegend.customLegend.legendItemWidth must be an integer greater than or equal to 1"},
      {"pie", R"({"theme":{"colors":[]}})", ""},
      {"pie", R"({"theme":{"colors":[""]}})", "setMiniChartSetting().theme.colors must be an array of non-empty strings"},
      {"pie", R"({"theme":{"colors":null}})", "setMiniChartSetting().theme.colors must be an array of non-empty strings"},
      {"pie", R"({"theme":{"tcId":" "}})", "setMiniChartSetting().theme.tcId must be a non-empty string"},
      {"pie", R"({"centerTextSetting":{"valueType":null}})",
       "setMiniChartSetting().centerTextSetting.valueType must be percent or number"},
      {"pie", R"({"centerTextSetting":{"valueFont":{"bold":"x"}}})",
       "setMiniChartSetting().centerTextSetting.valueFont.bold must be boolean"},
      {"pie", R"({"centerTextSetting":{"textFont":{"size":12}}})",
       "setMiniChartSetting().centerTextSetting.textFont does not support field \"size\""},
      // progress specials
      {"progress", R"({"mainFontSize":"auto"})", ""},
      {"progress", R"({"mainFontSize":null})", ""},
      {"progress", R"({"mainFontSize":12})", ""},
      {"progress", R"({"mainFontSize":"12"})",
       "setMiniChartSetting().mainFontSize must be null, auto, or an integer between 9 and 72"},
      {"progress", R"({"mainFontSize":8})",
       "setMiniChartSetting().mainFontSize must be null, auto, or an integer between 9 and 72"},
      {"progress", R"({"intervalColors":[{"color":"#f00","type":"more_than","interval":[80]},"#0f0"]})", ""},
      {"progress", R"({"intervalColors":[]})", "setMiniChartSetting().intervalColors must be a non-empty color array"},
      {"progress", R"({"intervalColors":null})", "setMiniChartSetting().intervalColors must be a non-empty color array"},
      {"progress", R"({"intervalColors":[{"color":"#f00","type":"interval","interval":[]}]})",
       "setMiniChartSetting().intervalColors[0].interval must contain one or two numbers"},
      {"progress", R"({"intervalColors":["#0f0",{"color":"#f00","type":"interval","interval":[1,2,3]}]})",
       "setMiniChartSetting().intervalColors[1].interval must contain one or two numbers"},
      {"progress", R"({"intervalColors":[{"color":"#f00","type":"between","interval":[1]}]})",
       "setMiniChartSetting().intervalColors[0].type must be interval, more_than, or less_than"},
      {"progress", R"({"intervalColors":[{"color":"#f00","type":"interval","interval":[1,"2"]}]})",
       "setMiniChartSetting().intervalColors[0].interval[1] must be a number"},
      {"progress", R"({"intervalColors":[5]})",
       "setMiniChartSetting().intervalColors[0] must be a color string or interval-color object"},
      {"progress", R"({"intervalColors":[" "]})",
       "setMiniChartSetting().intervalColors[0] must be a non-empty color string"},
  };
  for (const SettingCase& c : cases) {
    json::Object config = obj(c.config);
    Result<json::Object> r = validateMiniChartSetting(c.type, config);
    // A passing result becomes the empty string, so a single comparison covers both outcomes: an
    // unexpected error shows its message, and a missing one shows as "".
    EXPECT_EQ(r.ok() ? "" : r.error().message(), c.error) << c.type << " " << c.config;
    if (r.ok()) {
      // Validation returns the setting as it was given, without filling in defaults or dropping
      // keys. Comparing the written texts checks that for nested objects too.
      EXPECT_EQ(json::write(json::Value(*r)), json::write(json::Value(config))) << c.config;
    }
  }
}

TEST(MiniChartSettingRules, WholeFloatingValuesAreIntegers) {
  json::Object config;
  // Set as a double from code, because the point here is the value's type: 80.0 has no fraction
  // and so passes an integer rule.
  config.set("width", 80.0);
  EXPECT_TRUE(validateMiniChartSetting("line", config).ok());
  // Setting the same key again replaces the value, so the config still has one entry and the
  // fraction is the sole difference from the passing call.
  config.set("width", 80.5);
  EXPECT_EQ(validateMiniChartSetting("line", config).error().message(),
            "setMiniChartSetting().width must be an integer between 50 and 1000");
}

TEST(MiniChartSettingRules, FontSizesTakeFractionsAndNumberTexts) {
  EXPECT_EQ(miniChartNumber(json::Value(int64_t{12})), 12.0);
  EXPECT_EQ(miniChartNumber(json::Value::number("10.5")), 10.5);
  EXPECT_EQ(miniChartNumber(json::Value("10")), std::nullopt);
  EXPECT_EQ(miniChartNumber(json::Value()), std::nullopt);
}

// ---- field configuration ------------------------------------------------------------------

TEST(MiniChartFieldConfig, NormalisedShapes) {
  struct Case {
    const char* config;
    const char* want;  // the normalised object, or the error
  };
  // The first row trims " line ", defaults the missing ordering to "asc" and turns the dimension
  // into the single entry of rows. That entry loses "extra" and "key" but keeps an alias that is
  // null. Progress charts ignore the dimension, so even a string there passes and rows stays
  // empty. The other types need a dimension, and a blank fdType in it counts as missing.
  const Case cases[] = {
      {R"({"chartType":" line ","dimension":{"fdId":"d","name":"Day","fdType":"DATE","alias":null,"extra":1,"key":"k"}})",
       R"({"chartType":"line","ordering":"asc","rows":[{"alias":null,"fdId":"d","fdType":"DATE","name":"Day"}]})"},
      {R"({"chartType":"progress","dimension":"ignored","ordering":"desc"})",
       R"({"chartType":"progress","ordering":"desc","rows":[]})"},
      {R"({"chartType":"bar"})", "setMiniChart().chartType must be line, progress, column, or pie"},
      {R"({"chartType":"pie","ordering":"down"})", "setMiniChart().ordering must be asc or desc"},
      {R"({"chartType":"pie"})", "setMiniChart().dimension is required for line, column, and pie mini charts"},
      {R"({"chartType":"column","dimension":{"fdId":"d","name":"Day","fdType":" "}})",
       "setMiniChart().dimension.fdType must be a non-empty string"},
  };
  for (const Case& c : cases) {
    Result<json::Object> r = normalizeMiniChartFieldConfig(obj(c.config));
    // Success and failure share one expected string. The written object has its keys in sorted
    // order, so the expected texts must list them that way too.
    EXPECT_EQ(r.ok() ? json::write(json::Value(*r)) : r.error().message(), c.want) << c.config;
  }
}

// ---- applying operations ---------------------------------------------------------------------

std::vector<MiniChartOp> ops(const char* text) {
  // Kept in a named variable because the decoder takes a pointer. It ends with this function while
  // the decoded operations live on, so they must not refer back into it.
  json::Value list = parsed(text);
  Result<std::vector<MiniChartOp>> r = decodeMiniChartOps(&list);
  // The streamed message is evaluated just when the check fails, so error() is not called on a
  // good result.
  EXPECT_TRUE(r.ok()) << r.error().message();
  // After a decoding failure the test goes on with an empty list, which applies nothing; the
  // failure recorded above is then the one to look at first.
  return r.ok() ? *r : std::vector<MiniChartOp>();
}

// Carries metaType and granularity besides the id, name and type, because both have to survive
// into the stored rows.
const char* const kDay = R"({"fdId":"d1","name":"Day","fdType":"DATE","metaType":"DIM","granularity":"DAY"})";

// Holds the card parts that the operations work on, so that a test can look at them afterwards. A
// mini chart is spread over two of them: the chart definition sits on the metric field in
// zoneData, while its settings sit in props.miniChart under that field's key.
struct Card {
  json::Object zoneData;
  json::Value zoneInfo;
  json::Object props;
};

// The defaults give a card without stored settings and without zone groups, so a test spells out
// just the part it depends on.
Card pivot(const char* zoneData, const char* props = "{}", const char* zoneInfo = "[]") {
  return Card{obj(zoneData), parsed(zoneInfo), obj(props)};
}

// The card is taken by reference and changed in place, which lets tests inspect it even after an
// error. The defaults describe an eligible case: a pivot table, an empty config and no dataset
// source type.
Result<bool> applyOps(Card& card, const std::vector<MiniChartOp>& list, const char* config = "{}",
                   const char* source = "", const char* chartType = "PIVOT_TABLE") {
  json::Object cfg = obj(config);
  return applyMiniChartOps(chartType, card.zoneData, card.zoneInfo, card.props, &cfg, list, source);
}

// The selector is pasted in as JSON text, while the chart type gets its quotes here. The extra
// text follows the dimension inside the config, so it has to bring its own leading comma, as in
// ,"ordering":"desc". The dimension is present for progress too, where it is ignored.
std::string fieldOp(const char* selector, const char* chartType, const char* extra = "") {
  return std::string(R"({"op":"field","selector":)") + selector + R"(,"config":{"chartType":")" + chartType +
         R"(","dimension":)" + kDay + extra + "}}";
}

TEST(ApplyMiniChartOps, LineThenSettingOnTheNamedField) {
  Card card = pivot(R"({"metric":[{"key":"k0","name":"Cost"},{"key":" k1 ","name":"Sales","fdId":"f1"}]})");
  // Both operations go in one list because the setting depends on the chart enabled just before
  // it. The field is picked by name, so the first field, Cost, must stay as it was.
  Result<bool> r = applyOps(card, ops(("[" + fieldOp(R"({"nameOrFdId":"Sales"})", "line", R"(,"ordering":"desc")") +
                                    R"(,{"op":"setting","selector":{"nameOrFdId":"Sales"},"config":{"width":120}}])")
                                       .c_str()));
  // Has to stop the test on failure, since the next line dereferences the result.
  ASSERT_TRUE(r.ok()) << r.error().message();
  // The value tells whether the operations were applied; an empty list gives false instead, as the
  // next test shows.
  EXPECT_TRUE(*r);
  // The field keeps its stored key with the blanks, " k1 ", and the normalised chart is added
  // beside its other entries.
  EXPECT_EQ(json::write(*card.zoneData.find("metric")),
            R"([{"key":"k0","name":"Cost"},{"fdId":"f1","key":" k1 ","miniChart":{"chartType":"line","ordering":"desc",)"
            R"("rows":[{"fdId":"d1","fdType":"DATE","granularity":"DAY","metaType":"DIM","name":"Day"}]},"name":"Sales"}])");
  // The settings are filed under the trimmed key "k1", not under the stored " k1 ". Code that
  // looks up a field's settings has to trim the key in the same way.
  EXPECT_EQ(json::write(json::Value(card.props)), R"({"miniChart":{"k1":{"width":120}}})");
}

TEST(ApplyMiniChartOps, NothingToDoAndWrongChartTypes) {
  // The stored miniChart value is a number instead of an object, to show that an empty list does
  // not even tidy up malformed settings.
  Card card = pivot(R"({"metric":[{"key":"k"}]})", R"({"miniChart":5})");
  // With no operations the call returns false before it looks at the chart type, so a card that is
  // no pivot table passes as long as nothing is asked of it.
  Result<bool> r = applyOps(card, {}, "{}", "", "GROUPED_TABLE");
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(*r);
  EXPECT_EQ(json::write(json::Value(card.props)), R"({"miniChart":5})");
  // One operation is enough to bring in the chart type rule, and it holds for a clear as well as
  // for enabling.
  r = applyOps(card, ops(R"([{"op":"field","selector":{"index":0},"clear":true}])"), "{}", "", "GROUPED_TABLE");
  EXPECT_EQ(r.error().message(), "setMiniChart()/setMiniChartSetting() are only supported for ChartType.PIVOT_TABLE");
}

// Each case runs twice under the same conditions: enabling must give the listed error, and
// clearing must succeed. A card that has become ineligible can thus still get rid of its mini
// charts.
TEST(ApplyMiniChartOps, EligibilityIsCheckedOnlyForEnablingAndSetting) {
  const std::string enable = "[" + fieldOp(R"({"index":0})", "progress") + "]";
  const char* clearOnly = R"([{"op":"field","selector":{"index":0},"clear":true},{"op":"setting","selector":{"index":0},"clear":true}])";
  struct Case {
    const char* name;
    const char* column;
    const char* config;
    const char* source;
    const char* error;  // of enabling; "" when it is allowed
  };
  // Column fields are judged by metaType after trimming and without regard to case, so " mph " is
  // a measure name and does no harm, while a DIM field next to it is a comparison field. Free
  // drill counts just when enabled is the boolean true; the text "true" does not block. The source
  // type is trimmed as well, and an extracted SQL dataset is allowed.
  const Case cases[] = {
      {"measure names only", R"([{"metaType":" mph "}])", "{}", "", ""},
      {"a comparison field", R"([{"metaType":"MPH"},{"metaType":"DIM"}])", "{}", "",
       "setMiniChart() is not allowed when the pivot table has a comparison field in the column zone"},
      {"free drill on", "[]", R"({"freeDrillConfig":{"enabled":true}})", "",
       "setMiniChart() is not allowed when free drill is enabled"},
      {"free drill as text", "[]", R"({"freeDrillConfig":{"enabled":"true"}})", "", ""},
      {"direct dataset", "[]", "{}", " DIRECT_CONNECT_DATABASE ",
       "setMiniChart() is not supported by direct, Web Service, or direct server-file datasets"},
      {"web service", "[]", "{}", "WEB_SERVICE",
       "setMiniChart() is not supported by direct, Web Service, or direct server-file datasets"},
      {"database without source type", "[]", "{}", "UNKNOWN_DATABASE_SOURCE_TYPE",
       "setMiniChart() cannot verify this database dataset because sourceType is missing; regenerate schema.js with "
       "tarnvue init <dsId> --force before enabling a mini chart (init writes the sourceType that the server's "
       "answer for the dataset gives as config.sourceType; while that answer holds none, a rerun writes schema.js "
       "without it again: a dataset route of the stand-in gives it as \"config\": {\"sourceType\": \"SQL\"}, as "
       "the README's recipe for a dataset route shows)"},
      {"conflicting checkout", "[]", "{}", "CONFLICTING_DATASET_SOURCE_TYPE",
       "setMiniChart() cannot verify dataset eligibility because the checkout schema conflicts with the attached card "
       "base; refresh the checkout base and schema before enabling a mini chart"},
      {"extracted dataset", "[]", "{}", "SQL", ""},
  };
  for (const Case& c : cases) {
    std::string zoneData = std::string(R"({"metric":[{"key":"k"}],"column":)") + c.column + "}";
    Card card = pivot(zoneData.c_str());
    Result<bool> r = applyOps(card, ops(enable.c_str()), c.config, c.source);
    EXPECT_EQ(r.ok() ? "" : r.error().message(), c.error) << c.name;
    // Starts from a fresh card, because enabling may already have put a chart on the first one.
    Card cleared = pivot(zoneData.c_str());
    // The field has no mini chart at this point, so this also shows that clearing what is not
    // there is no error.
    EXPECT_TRUE(applyOps(cleared, ops(clearOnly), c.config, c.source).ok()) << c.name;
  }
}

TEST(ApplyMiniChartOps, OperationFailures) {
  struct Case {
    const char* name;
    const char* metric;
    std::string ops;
    const char* error;
  };
  // The MAIN_VICE zone lies inside a metric group and its id is padded as " MVAAA ". The case
  // whose field has subZoneId "MVAAA" is therefore caught just if nested zones are searched and
  // the id is trimmed. The other cases share this layout without being affected by it.
  const char* mainViceInfo =
      R"([{"zoneId":"metric","subZones":[{"zoneId":"GRPAA","zoneType":"METRIC_GROUP","subZones":[{"zoneId":" MVAAA ","zoneType":"MAIN_VICE"}]}]}])";
  // Positions count from zero, so index 3 is already outside a list of three. An empty selector
  // matches nothing rather than the first field or all of them. A setting needs a chart on the
  // field first, and that chart must have a known type: a stored "bar" fails even when the new
  // setting is empty. An unknown operation name is refused when it is applied, since decoding lets
  // it through.
  const Case cases[] = {
      {"index out of range", R"([{"key":"a"},{"key":"b"},{"key":"c"}])", "[" + fieldOp(R"({"index":3})", "progress") + "]",
       "setMiniChart() metric field: index 3 out of range for 3 field(s)"},
      {"no match", R"([{"key":"a","name":"A"}])",
       R"([{"op":"setting","selector":{"nameOrFdId":"B"},"config":{}}])",
       "setMiniChartSetting() metric field: selector 'B' matched no field"},
      {"an empty selector", R"([{"key":"a","name":"A"}])", R"([{"op":"field","selector":{},"clear":true}])",
       "setMiniChart() metric field: selector {} matched no field: a field is picked by its position, its name or "
       "fdId, or an object with key, fdId, name, alias, formula, aggrType or granularity"},
      {"not an object", R"([5])", R"([{"op":"field","selector":{"index":0},"clear":true}])",
       "setMiniChart() selected metric field is not an object"},
      {"dynamic field", R"([{"key":"a","dzId":"d1"}])", "[" + fieldOp(R"({"index":0})", "line") + "]",
       "setMiniChart() cannot target a dynamic metric field"},
      {"main/vice metric", R"([{"key":"a","subZoneId":"MVAAA"}])", "[" + fieldOp(R"({"index":0})", "line") + "]",
       "setMiniChart() cannot target a metric in a main/vice metric group"},
      {"pie without dimension", R"([{"key":"a"}])",
       R"([{"op":"field","selector":{"index":0},"config":{"chartType":"pie"}}])",
       "setMiniChart().dimension is required for line, column, and pie mini charts"},
      {"setting before enabling", R"([{"key":"a"}])", R"([{"op":"setting","selector":{"index":0},"config":{"width":80}}])",
       "setMiniChartSetting() requires the selected field to be enabled with setMiniChart() first"},
      {"setting on an unknown type", R"([{"key":"a","miniChart":{"chartType":"bar"}}])",
       R"([{"op":"setting","selector":{"index":0},"config":{}}])",
       "setMiniChartSetting() cannot resolve the selected field's mini-chart type"},
      {"unknown operation", R"([{"key":"a"}])", R"([{"op":"remove","selector":{"index":0}}])",
       "unknown mini-chart operation \"remove\""},
  };
  for (const Case& c : cases) {
    std::string zoneData = std::string(R"({"metric":)") + c.metric + "}";
    Card card = pivot(zoneData.c_str(), "{}", mainViceInfo);
    Result<bool> r = applyOps(card, ops(c.ops.c_str()));
    EXPECT_EQ(r.ok() ? "" : r.error().message(), c.error) << c.name;
  }
}

TEST(ApplyMiniChartOps, KeysSwitchingClearingAndAccumulatedSettings) {
  // A keyless field gets a 10-character key and its settings go under it;
  // enabling drops the field's advanced calculations.
  Card card = pivot(R"({"metric":[{"name":"A","advCalc":{},"advancedCalc":1,"secondAdvCalc":2,"miniChart":null}]})");
  // The order matters: enabling gives the field its key, and the setting that follows needs both
  // the chart and that key to have a place to go.
  ASSERT_TRUE(applyOps(card, ops(("[" + fieldOp(R"({"index":0})", "line") +
                                  R"(,{"op":"setting","selector":{"index":0},"config":{"width":80}}])").c_str()))
                  .ok());
  // A reference into the card, taken after the operations have run so that it sees the stored
  // result.
  json::Object& field = card.zoneData.find("metric")->asArray()[0].asObject();
  // The generated key is not known in advance, so it is read back from the field and used to build
  // the expected settings below.
  const std::string key = field.find("key")->asString();
  EXPECT_EQ(key.size(), 10u);
  EXPECT_FALSE(field.contains("advCalc") || field.contains("advancedCalc") || field.contains("secondAdvCalc"));
  EXPECT_EQ(json::write(*card.props.find("miniChart")), R"({")" + key + R"(":{"width":80}})");

  // Settings accumulate and nested objects merge key by key.
  Card merged = pivot(R"({"metric":[{"key":"k","miniChart":{"chartType":"line"}}]})");
  // Traced through: the first setting stores width 80, the second adds height 40 and
  // mainAxis.visible false, and the third adds mainAxis.title "T". Replacing nested objects whole
  // would lose "visible" at the third step, so the merge has to go down to the innermost keys.
  ASSERT_TRUE(applyOps(merged, ops(R"([{"op":"setting","selector":{"index":0},"config":{"width":80}},)"
                                   R"({"op":"setting","selector":{"index":0},"config":{"height":40,"axes":{"mainAxis":{"visible":false}}}},)"
                                   R"({"op":"setting","selector":{"index":0},"config":{"axes":{"mainAxis":{"title":"T"}}}}])"))
                  .ok());
  EXPECT_EQ(json::write(json::Value(merged.props)),
            R"({"miniChart":{"k":{"axes":{"mainAxis":{"title":"T","visible":false}},"height":40,"width":80}}})");

  // Another type drops the settings; the same type keeps them.
  Card switched = pivot(R"({"metric":[{"key":"k","miniChart":{"chartType":"line"}}]})",
                        R"({"miniChart":{"k":{"width":90}}})");
  // Enabling line on a field that already has a line chart is a repeat, not a switch, so the
  // stored width of 90 must survive.
  ASSERT_TRUE(applyOps(switched, ops(("[" + fieldOp(R"({"index":0})", "line") + "]").c_str())).ok());
  EXPECT_EQ(json::write(json::Value(switched.props)), R"({"miniChart":{"k":{"width":90}}})");
  // Going from line to column drops the old settings, whose allowed keys and bounds may not fit
  // the new type.
  ASSERT_TRUE(applyOps(switched, ops(("[" + fieldOp(R"({"index":0})", "column") + "]").c_str())).ok());
  // Once the last entry is gone the miniChart object is removed as well, so props ends up as {}
  // and not as an object holding an empty miniChart.
  EXPECT_EQ(json::write(json::Value(switched.props)), "{}");

  // A setting clear keeps the chart; a field clear removes both, and a
  // settings entry that no field carries is dropped.
  Card cleared = pivot(R"({"metric":[{"key":"k","miniChart":{"chartType":"pie"}},{"key":"j","miniChart":{"chartType":"pie"}}]})",
                       R"({"miniChart":{"k":{"width":90},"j":{"width":60},"gone":{}}})");
  // The three stored entries go for different reasons: k through the setting clear, j through the
  // field clear, and "gone" because no metric field has that key.
  ASSERT_TRUE(applyOps(cleared, ops(R"([{"op":"setting","selector":{"index":0},"clear":true},)"
                                    R"({"op":"field","selector":{"index":1},"clear":true}])"))
                  .ok());
  // Field k still has its pie chart, while j is back to its bare key; the two kinds of clear
  // differ in this and not in what they do to the settings.
  EXPECT_EQ(json::write(*cleared.zoneData.find("metric")),
            R"([{"key":"k","miniChart":{"chartType":"pie"}},{"key":"j"}])");
  // With no entry left, the container itself must disappear from props.
  EXPECT_FALSE(cleared.props.contains("miniChart"));

  // A setting clear on a field without a chart is allowed.
  Card plain = pivot(R"({"metric":[{"key":"k"}]})");
  // Storing a setting on such a field would fail because the chart has to be enabled first;
  // clearing does not have that condition.
  EXPECT_TRUE(applyOps(plain, ops(R"([{"op":"setting","selector":{"index":0},"clear":true}])")).ok());
}

TEST(ApplyMiniChartOps, EarlierOperationsKeepTheirChangesAfterAFailure) {
  Card card = pivot(R"({"metric":[{"key":"k"}]})");
  // The first operation succeeds and puts a progress chart on the field. The second then fails,
  // because 301 is above the progress limit of 300.
  Result<bool> r = applyOps(card, ops(("[" + fieldOp(R"({"index":0})", "progress") +
                                    R"(,{"op":"setting","selector":{"index":0},"config":{"width":301}}])").c_str()));
  EXPECT_EQ(r.error().message(), "setMiniChartSetting().width must be an integer between 50 and 300");
  // Nothing is rolled back: the chart from the first operation is still on the field. A caller
  // that needs all or nothing has to work on a copy of the card or throw it away after an error.
  EXPECT_TRUE(card.zoneData.find("metric")->asArray()[0].asObject().contains("miniChart"));
}

TEST(MiniChartMainVice, NestedGroupsAtAnyDepth) {
  json::Value info = parsed(
      R"([{"zoneId":"metric","subZones":[{"zoneType":"MAIN_VICE","zoneId":" A "},{"zoneType":"METRIC_GROUP","zoneId":"B",)"
      R"("subZones":[{"zoneType":"MAIN_VICE","zoneId":"C"},{"zoneType":"main_vice","zoneId":"D"},5]}]},"x"])");
  // " A " is found at the first level and trimmed, and C is found inside the group B. B has
  // another type, and D is left out because the zone type is compared with its case. The stray
  // entries 5 and "x" are skipped without an error.
  EXPECT_EQ(miniChartMainViceZoneIDs(info), (std::set<std::string>{"A", "C"}));
  // A zone info that is an object instead of a list gives an empty set, so no field counts as
  // belonging to a main/vice group.
  EXPECT_TRUE(miniChartMainViceZoneIDs(parsed("{}")).empty());
}

TEST(MiniChartDatasetSourceType, WordsBySourceAndDisplayType) {
  struct Case {
    const char* source;
    const char* display;
    const char* want;
  };
  // A given source type wins and comes back trimmed and in upper case, so "extract" becomes
  // EXTRACT even though the display type is MYSQL. Without one the display type decides, also
  // regardless of case and blanks: a database name gives the unknown-database word, server_file
  // gives DIRECT_SERVER_FILE, and EXCEL gives an empty string.
  const Case cases[] = {
      {"", "mysql", "UNKNOWN_DATABASE_SOURCE_TYPE"},
      {"", " hologres ", "UNKNOWN_DATABASE_SOURCE_TYPE"},
      {"", "server_file", "DIRECT_SERVER_FILE"},
      {"", "WEB_SERVICE", "WEB_SERVICE"},
      {"", "EXCEL", ""},
      {" direct_connect_database ", "EXCEL", "DIRECT_CONNECT_DATABASE"},
      {"extract", "MYSQL", "EXTRACT"},
  };
  // The failure message shows the display type alone; rows that share an empty source are told
  // apart by it.
  for (const Case& c : cases) EXPECT_EQ(miniChartDatasetSourceType(c.source, c.display), c.want) << c.display;
}

}  // namespace
}  // namespace tv::convert
