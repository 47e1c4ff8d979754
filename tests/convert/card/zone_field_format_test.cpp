// Tests of the zone-field formats (default number formats of metric fields,
// by zone, meta type and percentage-like names) and of the IDs given to
// calculated fields.
#include "convert/card/zone_field_format.h"

#include <gtest/gtest.h>

#include <regex>

namespace tv::convert {
namespace {

// Both checks are EXPECTs because the function returns a value. The value is used right after the
// first one, so the text passed in must be valid JSON.
ZoneField zoneField(const char* text) {
  Result<json::Value> v = json::parse(text);
  EXPECT_TRUE(v.ok()) << text;
  ZoneField f;
  Error err = runtime::decodeJSON(*v, f);
  EXPECT_FALSE(err) << err.message();
  return f;
}

// The keys stand in byte order, as they do in the compact output that this text is compared with;
// a key added here has to go in its sorted place.
const char* const kPercent =
    R"({"decimalPlaces":2,"divideDataBy":1,"formatType":"PERCENTAGE","prefix":"","suffix":"",)"
    R"("useThousandsSeparator":false})";
const char* const kNumber =
    R"({"decimalPlaces":2,"formatType":"NUMBER","prefix":"","prefixUnit":"auto","showPrefixUnit":true,)"
    R"("suffix":"","useThousandsSeparator":true})";

TEST(ZoneFieldFormat, PercentageLikeNames) {
  // Names are trimmed before the test, so " 比例 " counts, while an empty name or one of blanks only
  // does not.
  EXPECT_TRUE(isPercentageLikeFieldName("销售占比"));
  EXPECT_TRUE(isPercentageLikeFieldName(" 比例 "));
  EXPECT_TRUE(isPercentageLikeFieldName("增长率"));
  EXPECT_FALSE(isPercentageLikeFieldName("Sales"));
  EXPECT_FALSE(isPercentageLikeFieldName(" \t"));
  EXPECT_FALSE(isPercentageLikeFieldName(""));
  // The alias (trimmed) goes before the name.
  EXPECT_EQ(defaultFormatFieldName(zoneField(R"({"name":" 销售占比 ","alias":"  "})")), "销售占比");
  // The name looks like a percentage but the alias does not, and the alias decides.
  // BuildZoneFieldFormat has the same pair and expects the plain number format for it.
  EXPECT_EQ(defaultFormatFieldName(zoneField(R"({"name":"销售占比","alias":" 销售额"})")), "销售额");
}

TEST(ZoneFieldFormat, MetricLikeFields) {
  struct Case {
    const char* field;
    bool metric;
  };
  // A given meta type settles the question by itself, in any case: METRIC counts despite the
  // STRING type, DIM does not despite LONG. The data type is consulted only where there is no meta
  // type.
  const Case cases[] = {
      {R"({"metaType":"METRIC","fdType":"STRING"})", true},
      {R"({"metaType":"metric"})", true},
      {R"({"metaType":"DIM","fdType":"LONG"})", false},
      {R"({"fdType":"LONG"})", true},
      {R"({"fdType":"integer"})", true},
      {R"({"fdType":"NUMBER"})", true},
      {R"({"fdType":"STRING"})", false},
      {R"({})", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isMetricLikeField(zoneField(c.field)), c.metric) << c.field;
}

TEST(ZoneFieldFormat, BuildZoneFieldFormat) {
  struct Case {
    const char* what;
    const char* zone;
    const char* field;
    std::string format;  // "" for no fieldFormat key
  };
  // The number format is looked for in a fixed order: the one inside fieldFormat (X) goes before
  // the field's own (Y), and the default comes last. The default is given only to metric-like
  // fields in the zones metric and metric_additional. Elsewhere a field of meta type METRIC gets
  // an empty object, and one that merely has a numeric type gets no format.
  const Case cases[] = {
      {"percentage-like metric", "metric", R"({"name":"销售占比","metaType":"METRIC"})",
       std::string(R"({"numberFormat":)") + kPercent + "}"},
      {"the alias is tested first", "metric", R"({"name":"销售占比","alias":"销售额","metaType":"METRIC"})",
       std::string(R"({"numberFormat":)") + kNumber + "}"},
      {"format object without numberFormat gets the default", "metric",
       R"({"name":"Sales","metaType":"METRIC","fieldFormat":{"headerFormat":{"font":{"color":"red"}}}})",
       std::string(R"({"headerFormat":{"font":{"color":"red"}},"numberFormat":)") + kNumber + "}"},
      {"format object with numberFormat stays", "metric",
       R"({"name":"Sales","metaType":"METRIC","fieldFormat":{"numberFormat":{"formatType":"X"},"a":1},)"
       R"("numberFormat":{"formatType":"Y"}})",
       R"({"a":1,"numberFormat":{"formatType":"X"}})"},
      {"format object takes the field's numberFormat", "tooltip",
       R"({"name":"Sales","metaType":"DIM","fieldFormat":{"a":1},"numberFormat":{"formatType":"Y"}})",
       R"({"a":1,"numberFormat":{"formatType":"Y"}})"},
      {"format object of a field that needs nothing", "tooltip",
       R"({"name":"Sales","metaType":"METRIC","fieldFormat":{"a":1}})", R"({"a":1})"},
      {"a format that is not an object stays", "metric", R"({"name":"Sales","metaType":"METRIC","fieldFormat":"x"})",
       R"("x")"},
      {"numberFormat alone", "row", R"({"name":"Day","metaType":"DIM","numberFormat":{"formatType":"Y"}})",
       R"({"numberFormat":{"formatType":"Y"}})"},
      {"metric_additional counts", "metric_additional", R"({"name":"Qty","fdType":"LONG"})",
       std::string(R"({"numberFormat":)") + kNumber + "}"},
      {"a dimension in metric gets nothing", "metric", R"({"name":"Region","metaType":"DIM","fdType":"STRING"})", ""},
      {"DIM meta type wins over a numeric type", "metric", R"({"name":"Code","metaType":"DIM","fdType":"LONG"})", ""},
      {"a METRIC field outside the metric zones", "tooltip", R"({"name":"Sales","metaType":"METRIC"})", "{}"},
      {"a numeric field without meta type outside them", "tooltip", R"({"name":"Sales","fdType":"LONG"})", ""},
      {"the script zone name is not a server zone", "metricAdditional", R"({"name":"Sales","metaType":"METRIC"})",
       "{}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<json::Value> got = buildZoneFieldFormat(c.zone, zoneField(c.field));
    // No format at all is shown as "", which keeps it apart from an empty format object, written
    // "{}".
    EXPECT_EQ(got ? json::writeCompact(*got) : "", c.format);
  }
}

// The script's own format object is never changed, and later changes of
// the returned format do not reach the field.
TEST(ZoneFieldFormat, TheFieldKeepsItsOwnFormatObject) {
  ZoneField field = zoneField(R"({"name":"Sales","metaType":"METRIC","fieldFormat":{"headerFormat":{"a":1}}})");
  std::optional<json::Value> got = buildZoneFieldFormat("metric", field);
  ASSERT_TRUE(got);
  // The change goes into the nested headerFormat, not the top level, so a copy that shared its
  // inner objects with the field would be caught as well.
  got->asObject().find("headerFormat")->asObject().set("b", 2);
  EXPECT_EQ(json::writeCompact(field.FieldFormat), R"({"headerFormat":{"a":1}})");
  // Each call makes a new default object.
  json::Value a = defaultNumberFormatForField(field);
  a.asObject().set("decimalPlaces", 0);
  EXPECT_EQ(json::writeCompact(defaultNumberFormatForField(field)), kNumber);
}

TEST(ZoneFieldFormat, CalculatedFieldIDs) {
  std::map<std::string, std::vector<ZoneField>> zones;
  // Four situations in one zone: a calculated field, another with the same name but a different
  // formula, one that already has an ID, and a plain field without a formula. The sorting zone
  // repeats the first field.
  zones["metric"] = {zoneField(R"({"name":"Margin","formula":"[a]-[b]"})"),
                     zoneField(R"({"name":"Margin","formula":"[a]+1"})"),
                     zoneField(R"({"fdId":"keep","name":"Virtual","formula":"[a]"})"),
                     zoneField(R"({"fdId":"","name":"Sales"})")};
  zones["sorting"] = {zoneField(R"({"name":"Margin","formula":"[a]-[b]"})")};
  assignCalcFieldIDs(zones);
  // A generated ID has 24 characters: one lower-case letter and 23 hexadecimal digits.
  const std::regex resourceID("[a-z][0-9a-f]{23}");
  const std::string first = zones["metric"][0].FdID;
  EXPECT_TRUE(std::regex_match(first, resourceID)) << first;
  // The same calculated field gets one ID in all the zones of a card, so that the sorting entry
  // still points to the metric. The name alone is not enough: the second Margin has another
  // formula and must get another ID.
  EXPECT_EQ(zones["sorting"][0].FdID, first);
  EXPECT_TRUE(std::regex_match(zones["metric"][1].FdID, resourceID));
  EXPECT_NE(zones["metric"][1].FdID, first);
  EXPECT_EQ(zones["metric"][2].FdID, "keep");
  // Without a formula the field is not a calculated one, and its empty ID is left empty.
  EXPECT_EQ(zones["metric"][3].FdID, "");
  // A second pass keeps what the first gave; another card's pass gives new IDs.
  std::map<std::string, std::vector<ZoneField>> again = zones;
  assignCalcFieldIDs(again);
  EXPECT_EQ(again["metric"][0].FdID, first);
  std::map<std::string, std::vector<ZoneField>> other;
  other["metric"] = {zoneField(R"({"name":"Margin","formula":"[a]-[b]"})")};
  assignCalcFieldIDs(other);
  // Name and formula are the same as in the first card, yet the ID differs, so it does not follow
  // from the content alone and can be tested only by its form.
  EXPECT_NE(other["metric"][0].FdID, first);
}

}  // namespace
}  // namespace tv::convert
