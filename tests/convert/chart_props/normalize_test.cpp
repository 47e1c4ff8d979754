// Chart-property normalisation of new cards: zone-field keys, split
// settings, fixed value axes, pie centre text, grand-total zones and the
// chart-field references of auxiliary lines.
#include "convert/chart_props/normalize.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <set>
#include <string>

#include "base/strutil.h"
#include "convert/chart_props/json_text.h"

namespace tv::convert {
namespace {

using testing::obj;
using testing::parsed;

// The writer puts object keys in alphabetical order, so {"min":0,"max":1} comes out with max
// first. Expected texts compared with this directly must be spelled in that order.
std::string str(const json::Object& o) { return json::write(json::Value(o)); }

// The shape of a drawn key: exactly ten letters or digits. The cast is needed because isalnum is
// undefined for negative char values.
bool isKeyText(const std::string& key) {
  if (key.size() != 10) return false;
  for (char c : key) {
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

TEST(ZoneFieldKey, TrimsGivenKeysAndDrawsFreshOnes) {
  runtime::ZoneField f;
  f.Key = "  k1 \t";
  EXPECT_EQ(zoneFieldKey(f), "k1");
  std::set<std::string> drawn;
  // A key of spaces only counts as blank, just like an empty one.
  for (const char* blank : {"", "   "}) {
    f.Key = blank;
    for (int i = 0; i < 3; ++i) {
      std::string key = zoneFieldKey(f);
      EXPECT_TRUE(isKeyText(key)) << key;
      drawn.insert(key);
    }
  }
  // Two blank keys times three draws give six, and the set would be smaller if any draw repeated.
  // The field itself is not given the key, so each call draws again.
  EXPECT_EQ(drawn.size(), 6u);
}

// Later layers win: defaults, then the card settings, then the props already there. titleFormat is
// merged key by key, so fontSize 14 joins the default fontFamily instead of replacing the whole
// object.
TEST(NormalizeChartSplitProperties, DefaultsSettingsAndPropsInOrder) {
  struct Case {
    const char* name;
    const char* props;
    const char* settings;  // nullptr: absent
    bool isSplit;
    const char* want;  // props afterwards
  };
  // The short names rows and columns are turned into splitRows and splitColumns and win over the
  // long ones: splitColumns 5 next to columns 6 gives 6. A splitSetting that is not an object
  // counts as absent, but unrelated props such as other are kept.
  const Case cases[] = {
      {"not split keeps props", R"({"splitSetting":{"rows":9}})", R"({"splitSetting":{"rows":2}})", false,
       R"({"splitSetting":{"rows":9}})"},
      {"defaults only", R"({})", nullptr, true,
       R"({"splitSetting":{"isolatedChartTooltip":true,"splitColumns":3,"splitRows":3,)"
       R"("titleFormat":{"fontFamily":"sans-serif"}}})"},
      {"props over settings over defaults", R"({"splitSetting":{"splitRows":4,"titleFormat":{"fontSize":14}}})",
       R"({"splitSetting":{"rows":2}})", true,
       R"({"splitSetting":{"isolatedChartTooltip":true,"splitColumns":3,"splitRows":4,)"
       R"("titleFormat":{"fontFamily":"sans-serif","fontSize":14}}})"},
      {"renamed keys replace", R"({"splitSetting":{"splitColumns":5,"columns":6}})", nullptr, true,
       R"({"splitSetting":{"isolatedChartTooltip":true,"splitColumns":6,"splitRows":3,)"
       R"("titleFormat":{"fontFamily":"sans-serif"}}})"},
      {"values of the wrong kind are ignored", R"({"splitSetting":[1],"other":1})",
       R"({"splitSetting":"x"})", true,
       R"({"other":1,"splitSetting":{"isolatedChartTooltip":true,"splitColumns":3,"splitRows":3,)"
       R"("titleFormat":{"fontFamily":"sans-serif"}}})"},
      {"a given title format replaces the family when it names one",
       R"({"splitSetting":{"titleFormat":{"fontFamily":"serif"},"isolatedChartTooltip":false}})", nullptr, true,
       R"({"splitSetting":{"isolatedChartTooltip":false,"splitColumns":3,"splitRows":3,)"
       R"("titleFormat":{"fontFamily":"serif"}}})"},
  };
  for (const Case& c : cases) {
    json::Object props = obj(c.props);
    // The empty object is only a placeholder; absent settings reach the function as a null
    // pointer.
    json::Object settings = c.settings ? obj(c.settings) : json::Object();
    normalizeChartSplitProperties(props, c.settings ? &settings : nullptr, c.isSplit);
    // The expected text is parsed and written again, so its key order and spacing do not matter.
    EXPECT_EQ(str(props), json::write(parsed(c.want))) << c.name;
  }
  // The overlays are copies: changing the result leaves the settings alone.
  json::Object props = obj("{}");
  // fontSize sits two levels down on purpose: a shallow copy of splitSetting would still share
  // titleFormat, and setting 10 in the result would then change the 9 in the settings.
  json::Object settings = obj(R"({"splitSetting":{"titleFormat":{"fontSize":9}}})");
  normalizeChartSplitProperties(props, &settings, true);
  props.find("splitSetting")->asObject().find("titleFormat")->asObject().set("fontSize", 10);
  EXPECT_EQ(str(settings), R"({"splitSetting":{"titleFormat":{"fontSize":9}}})");
}

// An axis is fixed when both min and max are finite numbers. The main and secondary axes count,
// baseAxis does not.
TEST(NormalizeChartSplitSettingForFixedAxis, FirstAxisWithFiniteBounds) {
  struct Case {
    const char* props;
    bool syncY;
  };
  // In the second case a syncY of false is overwritten by the fixed axis. The string "10" is no
  // number even though it reads like one, so that axis stays open.
  const Case cases[] = {
      {R"({"splitSetting":{},"axes":{"secondaryAxis":{"min":0,"max":100}}})", true},
      {R"({"splitSetting":{"syncY":false},"axes":{"mainAxis":{"min":-1.5,"max":2e3}}})", true},
      {R"({"splitSetting":{},"axes":{"mainAxis":{"min":0,"max":null}}})", false},
      {R"({"splitSetting":{},"axes":{"mainAxis":{"min":0,"max":"10"}}})", false},
      {R"({"splitSetting":{},"axes":{"baseAxis":{"min":0,"max":1}}})", false},
  };
  for (const Case& c : cases) {
    json::Object props = obj(c.props);
    normalizeChartSplitSettingForFixedAxis(props);
    const json::Value* sync = props.find("splitSetting")->get("syncY");
    // An absent syncY, one of the wrong kind and a plain false all come out as false here, so the
    // table needs only one flag.
    EXPECT_EQ(sync != nullptr && sync->isBool() && sync->asBool(), c.syncY) << c.props;
  }
  // Without split settings nothing is added.
  json::Object props = obj(R"({"axes":{"mainAxis":{"min":0,"max":1}}})");
  normalizeChartSplitSettingForFixedAxis(props);
  EXPECT_EQ(str(props), R"({"axes":{"mainAxis":{"max":1,"min":0}}})");
}

TEST(ChartFiniteNumber, NumbersOfEveryKind) {
  // Numbers may be kept as text. "-1e3" is -1000 and finite, while "1e400" is valid JSON but
  // exceeds the largest double, about 1.8e308, and so counts as infinite.
  json::Value i(int64_t{3}), d(2.5), nan(std::nan("")), inf(HUGE_VAL), text = json::Value::number("-1e3"),
      huge = json::Value::number("1e400"), s("1"), b(true), n;
  EXPECT_TRUE(chartFiniteNumber(&i));
  EXPECT_TRUE(chartFiniteNumber(&d));
  EXPECT_TRUE(chartFiniteNumber(&text));
  for (const json::Value* v : {&nan, &inf, &huge, &s, &b, &n}) EXPECT_FALSE(chartFiniteNumber(v)) << json::write(*v);
  // Null is accepted, so the result of a find can be passed on without a check first.
  EXPECT_FALSE(chartFiniteNumber(nullptr));
}

// The step can only turn the text off: it acts when showCenterText is the boolean true and the
// metric zone does not hold exactly one field object.
TEST(NormalizeChartPieCenterText, NeedsASingleMeasure) {
  struct Case {
    const char* props;
    const char* metric;
    const char* want;
  };
  // The last case has two measures but showCenterText is the string "true", which is left as it
  // is. In the third, 3 and null are skipped, which leaves a single measure.
  const Case cases[] = {
      {R"({"centerTextSetting":{"showCenterText":true}})", R"([{"key":"a"}])",
       R"({"centerTextSetting":{"showCenterText":true}})"},
      {R"({"centerTextSetting":{"showCenterText":true}})", R"([{"key":"a"},{"key":"b"}])",
       R"({"centerTextSetting":{"showCenterText":false}})"},
      // Entries that are not field objects do not count.
      {R"({"centerTextSetting":{"showCenterText":true}})", R"([{"key":"a"},3,null])",
       R"({"centerTextSetting":{"showCenterText":true}})"},
      {R"({"centerTextSetting":{"showCenterText":"true"}})", R"([{},{}])",
       R"({"centerTextSetting":{"showCenterText":"true"}})"},
  };
  for (const Case& c : cases) {
    json::Object props = obj(c.props);
    json::Object zoneData;
    zoneData.set("metric", parsed(c.metric));
    normalizeChartPieCenterText(props, zoneData);
    EXPECT_EQ(str(props), json::write(parsed(c.want))) << c.props << " " << c.metric;
  }
}

// A total counts as asked for when show is true, or when show is missing and position is not
// blank. An explicit false wins over any position.
TEST(ValidateGrandTotalZoneData, ShownTotalsNeedTheirZones) {
  const std::string rowError = "setGrandTotal().rowTotal requires at least one column field";
  const std::string columnError = "setGrandTotal().columnTotal requires at least one row field";
  struct Case {
    const char* grandTotal;
    const char* zoneData;
    std::string want;  // "" for no error
  };
  // Column entries with metaType "MPH" do not count towards a row total, and the match is exact:
  // "mph" and 7 both count as fields. For a column total the row zone has no such exception. When
  // both totals lack their zone the row total is reported, as in the eighth case.
  const Case cases[] = {
      {R"({"rowTotal":{"show":true}})", R"({"column":[{"metaType":"MPH"}]})", rowError},
      {R"({"rowTotal":{"show":true}})", R"({"column":[{"metaType":"mph"},{"metaType":7}]})", ""},
      {R"({"rowTotal":{"show":true}})", R"({"column":[{"metaType":"DIM"}]})", ""},
      {R"({"columnTotal":{"position":"bottom"}})", R"({"row":[]})", columnError},
      {R"({"columnTotal":{"position":"bottom"}})", R"({"row":[{"metaType":"MPH"}]})", ""},
      {R"({"columnTotal":{"show":false,"position":"bottom"}})", R"({})", ""},
      {R"({"columnTotal":{"position":"   "}})", R"({})", ""},
      {R"({"rowTotal":{"position":"LEFT"},"columnTotal":{"show":true}})", R"({})", rowError},
      {R"({"rowTotal":{"show":true},"columnTotal":{"show":true}})", R"({"column":[{}]})", columnError},
      {"null", R"({})", ""},
      {R"({})", R"({})", ""},
  };
  for (const Case& c : cases) {
    json::Value total = parsed(c.grandTotal);
    Error e = validateGrandTotalZoneData(&total, obj(c.zoneData));
    EXPECT_EQ(e.message(), c.want) << c.grandTotal << " " << c.zoneData;
  }
  // A card without a grand total has nothing to check.
  EXPECT_FALSE(validateGrandTotalZoneData(nullptr, obj("{}")));
}

TEST(NormalizeChartZoneID, AliasesAndTrimming) {
  struct Case {
    const char* in;
    const char* want;
  };
  // Names are trimmed before the alias lookup, so " color " still becomes colorBy. The lookup is
  // case-sensitive, and a name without an alias comes back trimmed but otherwise unchanged, as
  // Size does.
  const Case cases[] = {{"size", "sizeBy"},     {"sort", "sorting"}, {" color ", "colorBy"},
                        {"filter", "filters"},  {"metricAdditional", "metric_additional"},
                        {" metric\t", "metric"}, {"Size", "Size"},   {"", ""}};
  for (const Case& c : cases) EXPECT_EQ(normalizeChartZoneID(c.in), c.want) << c.in;
}

// Zone data of a chart: two measures and two additional measures.
const char* const kZoneData = R"({
  "metric":[{"key":"m0","fdId":"f0","name":"Sales","fdType":"DOUBLE","id":"met0"},
            {"key":"m1","fdId":"f1","name":"Cost","fdType":"DOUBLE"}],
  "metric_additional":[{"key":"a0","fdId":"g0","name":"Rate","fdType":"DOUBLE","id":"  "},
                       {"key":" ","fdId":"g1","name":"Blank"}],
  "row":[{"key":"r0","fdId":"d0","name":"Region"}]})";
// Uses the script spelling metricAdditional on purpose: zone ids in this list are normalised
// before they are compared.
const char* const kPlotSecondary = R"([{"zoneId":"row"},{"zoneId":"metricAdditional","setting":{"plotOn":"secondary"}}])";

// The main and base axes hold the measures, plus the additional measures unless those are plotted
// on the secondary axis. The secondary axis holds the additional measures only.
TEST(ChartAxisFields, AdditionalMeasuresFollowTheirPlotPosition) {
  json::Object zoneData = obj(kZoneData);
  json::Value secondary = parsed(kPlotSecondary);
  json::Value unplotted = parsed(R"([{"zoneId":"metric_additional","setting":{"plotOn":"main"}}])");
  EXPECT_EQ(chartMetricAdditionalPlotOn(secondary), "secondary");
  EXPECT_EQ(chartMetricAdditionalPlotOn(unplotted), "main");
  // A plotOn that is not a string counts as not given, and so does a list that is not an array.
  EXPECT_EQ(chartMetricAdditionalPlotOn(parsed(R"([{"zoneId":"metric_additional","setting":{"plotOn":1}}])")), "");
  EXPECT_EQ(chartMetricAdditionalPlotOn(parsed("null")), "");

  // Keys are written as JSON, quotes included, so that the blank key " " of the second additional
  // measure stays visible in the joined text.
  auto keys = [&](const json::Value& info, std::string_view axis) {
    std::vector<std::string> out;
    for (const json::Value& f : chartAxisFields(zoneData, info, axis)) out.push_back(json::write(*f.get("key")));
    return strutil::join(out, " ");
  };
  EXPECT_EQ(keys(secondary, "mainAxis"), R"("m0" "m1")");
  EXPECT_EQ(keys(secondary, "baseAxis"), R"("m0" "m1")");
  // The blank key shows that this listing does not filter; it is the resolving of a reference that
  // rejects a field without a key.
  EXPECT_EQ(keys(unplotted, "mainAxis"), R"("m0" "m1" "a0" " ")");
  EXPECT_EQ(keys(secondary, "secondaryAxis"), R"("a0" " ")");
  EXPECT_TRUE(chartAxisContainsKey(zoneData, secondary, "secondaryAxis", "a0"));
  EXPECT_FALSE(chartAxisContainsKey(zoneData, secondary, "mainAxis", "a0"));
}

// A reference must carry the marker as a boolean true, name a zone, give a whole index from 0 up
// that lies within the zone, and lead to a field that has a key and belongs to the axis.
TEST(ResolveChartFieldReference, FirstFailingRuleWins) {
  json::Object zoneData = obj(kZoneData);
  json::Value secondary = parsed(kPlotSecondary);
  struct Case {
    const char* ref;
    const char* axis;
    const char* want;  // the error, or the resolved field's key
  };
  // Each failing case breaks one rule and keeps the others, so its message points to that rule.
  // Messages show the normalised zone name: metricAdditional is reported as metric_additional. The
  // last two cases resolve, and " metric " is trimmed on the way to m1.
  const Case cases[] = {
      {R"({"__tarnvueChartFieldRef":"true","zoneId":"metric","index":0})", "mainAxis",
       "must be created with chartField(zone, index)"},
      {R"({"__tarnvueChartFieldRef":true,"zoneId":"  ","index":0})", "mainAxis", "zone is required"},
      {R"({"__tarnvueChartFieldRef":true,"zoneId":7,"index":0})", "mainAxis", "zone is required"},
      {R"({"__tarnvueChartFieldRef":true,"zoneId":"metric","index":1.5})", "mainAxis",
       "index must be a non-negative integer"},
      {R"({"__tarnvueChartFieldRef":true,"zoneId":"metric","index":-1})", "mainAxis",
       "index must be a non-negative integer"},
      {R"({"__tarnvueChartFieldRef":true,"zoneId":"metric","index":2})", "mainAxis",
       R"(zone "metric" has 2 fields, index 2 is out of range)"},
      {R"({"__tarnvueChartFieldRef":true,"zoneId":"metricAdditional","index":1})", "secondaryAxis",
       R"(zone "metric_additional" field 1 has no key)"},
      {R"({"__tarnvueChartFieldRef":true,"zoneId":"metricAdditional","index":0})", "mainAxis",
       R"(zone "metric_additional" field 0 does not belong to mainAxis)"},
      {R"({"__tarnvueChartFieldRef":true,"zoneId":"metricAdditional","index":0})", "secondaryAxis", "a0"},
      {R"({"__tarnvueChartFieldRef":true,"zoneId":" metric ","index":1})", "baseAxis", "m1"},
  };
  for (const Case& c : cases) {
    Result<json::Value> r = resolveChartFieldReference(obj(c.ref), zoneData, secondary, c.axis);
    // One text serves both outcomes, so a case that should resolve but fails shows its error
    // message next to the expected key.
    EXPECT_EQ(r.ok() ? r->get("key")->asString() : r.error().message(), c.want) << c.ref << " " << c.axis;
  }
}

// Only a CALCULATED line with a field reference is rewritten. Its field, id and metricName go, and
// chartFd, key and the fd values of the zone field take their place.
TEST(ReconcileChartAuxiliaryLines, ChartCardReferencesBecomeStoredFields) {
  json::Object zoneData = obj(kZoneData);
  // The other entries show what is left alone: the FIXED line keeps even its bogus field, the 5 is
  // not an object, and the line with key "gone" points to a dataset field without chartFd, so its
  // key is not checked. A null axis becomes an empty list, and threshold is not an axis and passes
  // through.
  json::Object props = obj(R"({"auxiliaryLine":{
    "secondaryAxis":[{"name":"t","valueType":"CALCULATED","id":"x","metricName":"y",
                      "field":{"__tarnvueChartFieldRef":true,"zoneId":"metricAdditional","index":0}}],
    "mainAxis":[{"valueType":"FIXED","fixedValue":3,"field":{"bogus":1}}, 5,
                {"valueType":"CALCULATED","fdId":"ds-field","key":"gone"}],
    "baseAxis":null,
    "threshold":{"kept":true}}})");
  ASSERT_FALSE(reconcileChartAuxiliaryLines(props, zoneData, parsed(kPlotSecondary), false, true));
  EXPECT_EQ(str(props), json::write(parsed(R"({"auxiliaryLine":{
    "secondaryAxis":[{"name":"t","valueType":"CALCULATED","chartFd":true,"key":"a0","fdId":"g0","fdName":"Rate",
                      "fdType":"DOUBLE"}],
    "mainAxis":[{"valueType":"FIXED","fixedValue":3,"field":{"bogus":1}}, 5,
                {"valueType":"CALCULATED","fdId":"ds-field","key":"gone"}],
    "baseAxis":[],
    "threshold":{"kept":true}}})")));
}

// Here the line stores id and metricName, and the old fdId, fdName and fdType are removed. The id
// falls back to the field's fdId when it is missing or blank: met0 for m0, f1 for m1 which has
// none, and g0 for a0 whose id is two spaces.
TEST(ReconcileChartAuxiliaryLines, MetricChartsStoreMetricIDs) {
  json::Object zoneData = obj(kZoneData);
  json::Object props = obj(R"({"auxiliaryLine":{"mainAxis":[
    {"valueType":"CALCULATED","fdId":"x","fdName":"y","fdType":"z",
     "field":{"__tarnvueChartFieldRef":true,"zoneId":"metric","index":0}},
    {"valueType":"CALCULATED","field":{"__tarnvueChartFieldRef":true,"zoneId":"metric","index":1}},
    {"valueType":"CALCULATED","field":{"__tarnvueChartFieldRef":true,"zoneId":"metric_additional","index":0}}]}})");
  // The empty zone list gives no plot position, and that is why the additional measure may be used
  // on mainAxis here.
  ASSERT_FALSE(reconcileChartAuxiliaryLines(props, zoneData, parsed("[]"), true, true));
  EXPECT_EQ(json::write(*props.find("auxiliaryLine")->get("mainAxis")), json::write(parsed(R"([
    {"valueType":"CALCULATED","chartFd":true,"key":"m0","id":"met0","metricName":"Sales"},
    {"valueType":"CALCULATED","chartFd":true,"key":"m1","id":"f1","metricName":"Cost"},
    {"valueType":"CALCULATED","chartFd":true,"key":"a0","id":"g0","metricName":"Rate"}])")));
}

TEST(ReconcileChartAuxiliaryLines, ReferencesOffTheirAxisFail) {
  json::Object zoneData = obj(kZoneData);
  // The FIXED line comes first so that the index in the message, [1], is shown to count every line
  // and not just the calculated ones.
  const char* line = R"({"auxiliaryLine":{"mainAxis":[{"valueType":"FIXED"},
    {"valueType":"CALCULATED","field":{"__tarnvueChartFieldRef":true,"zoneId":"metricAdditional","index":0}}]}})";
  // Plotted on the secondary axis, the additional measure is not on mainAxis.
  json::Object props = obj(line);
  Error e = reconcileChartAuxiliaryLines(props, zoneData, parsed(kPlotSecondary), false, true);
  EXPECT_EQ(e.message(),
            R"(auxiliaryLine.mainAxis[1].field: zone "metric_additional" field 0 does not belong to mainAxis)");
  // The outer message adds the path to the line; the cause keeps the bare reason from resolving
  // the reference.
  ASSERT_TRUE(e.cause());
  EXPECT_EQ(e.cause().message(), R"(zone "metric_additional" field 0 does not belong to mainAxis)");
  // Without that plot position it is.
  props = obj(line);
  EXPECT_FALSE(reconcileChartAuxiliaryLines(props, zoneData, parsed("[]"), false, true));
  EXPECT_EQ(props.find("auxiliaryLine")->get("mainAxis")->asArray()[1].get("key")->asString(), "a0");
}

TEST(ReconcileChartAuxiliaryLines, StoredKeysMustStayOnTheirAxis) {
  json::Object zoneData = obj(kZoneData);
  // A metric-chart line whose key has left its axis: an error under strict,
  // dropped without it; a chart-card line over a dataset field stays.
  const char* metricLine = R"({"auxiliaryLine":{"secondaryAxis":[
    {"valueType":"CALCULATED","key":"a0","id":"g0"},
    {"valueType":"CALCULATED","key":"m0","id":"met0"}]}})";
  json::Object props = obj(metricLine);
  EXPECT_EQ(reconcileChartAuxiliaryLines(props, zoneData, parsed("[]"), true, true).message(),
            "auxiliaryLine.secondaryAxis[1] references a chart field that is not present on this axis");
  // Built afresh because the step edits props in place and the strict run has already been over
  // them.
  props = obj(metricLine);
  // Without strict only the line with the lost key goes; its neighbour stays unchanged and no
  // error is returned.
  ASSERT_FALSE(reconcileChartAuxiliaryLines(props, zoneData, parsed("[]"), true, false));
  EXPECT_EQ(json::write(*props.find("auxiliaryLine")->get("secondaryAxis")),
            R"([{"id":"g0","key":"a0","valueType":"CALCULATED"}])");

  // Only lines with chartFd are checked on a chart card. "nowhere" therefore passes as a dataset
  // field, " m1 " matches once trimmed, and the empty key matches nothing, which gives index 2 in
  // the error.
  json::Object card = obj(R"({"auxiliaryLine":{"mainAxis":[
    {"valueType":"CALCULATED","fdId":"ds","key":"nowhere"},
    {"valueType":"CALCULATED","chartFd":true,"key":" m1 "},
    {"valueType":"CALCULATED","chartFd":true,"key":""}]}})");
  EXPECT_EQ(reconcileChartAuxiliaryLines(card, zoneData, parsed("[]"), false, true).message(),
            "auxiliaryLine.mainAxis[2] references a chart field that is not present on this axis");
  card = obj(R"({"auxiliaryLine":{"mainAxis":[
    {"valueType":"CALCULATED","fdId":"ds","key":"nowhere"},
    {"valueType":"CALCULATED","chartFd":true,"key":" m1 "},
    {"valueType":"CALCULATED","chartFd":true,"key":""}]}})");
  ASSERT_FALSE(reconcileChartAuxiliaryLines(card, zoneData, parsed("[]"), false, false));
  // The dataset line and the m1 line remain; the one with the empty key is dropped.
  EXPECT_EQ(card.find("auxiliaryLine")->get("mainAxis")->asArray().size(), 2u);
}

// Each part of props feeds one step. The auxiliary lines come last and are the only ones that fail
// here, so the checks below can see what the steps before them did.
TEST(NormalizeChartProperties, RunsEveryStepInOrder) {
  json::Object zoneData = obj(kZoneData);
  json::Object props = obj(R"({
    "axes":{"mainAxis":{"min":0,"max":10,"format":{"suffix":"x"}}},
    "splitSetting":{},
    "centerTextSetting":{"showCenterText":true},
    "auxiliaryLine":{"mainAxis":[{"valueType":"CALCULATED","chartFd":true,"key":"zz"}]}})");
  // No zone holds the key zz, and strict mode turns that into an error. A caller that gets it must
  // reckon with props that are already partly normalised.
  Error e = normalizeChartProperties(props, zoneData, parsed("[]"), false, true);
  EXPECT_EQ(e.message(), "auxiliaryLine.mainAxis[0] references a chart field that is not present on this axis");
  // The earlier steps stay applied.
  EXPECT_EQ(props.find("axes")->get("mainAxis")->get("formatDefn")->get("excelFormat")->asString(), "0\"x\"");
  // The bounds 0 and 10 are finite and splitSetting exists, if empty, which is enough for syncY.
  EXPECT_TRUE(props.find("splitSetting")->get("syncY")->asBool());
  // The zone data has two measures, m0 and m1, so the centre text is turned off.
  EXPECT_FALSE(props.find("centerTextSetting")->get("showCenterText")->asBool());
}

}  // namespace
}  // namespace tv::convert
