// Tests of the metric-group sub-zones with their header styles, and of the
// measure-name placeholder field of tables with metric groups.
#include "convert/card/metric_groups.h"
#include "convert/card/json_fixture.h"

#include <gtest/gtest.h>

#include <regex>

namespace tv::convert {
namespace {

using testing::parsed;

// Decodes a JSON list of groups, with a new record for each item so that a member absent from one
// group cannot keep the value of the group before it. The parsed list is held in a named value
// because the loop walks over the array inside it.
std::vector<MetricGroupResult> groups(const std::string& text) {
  std::vector<MetricGroupResult> out;
  const json::Value list = parsed(text);
  for (const json::Value& item : list.asArray()) {
    MetricGroupResult g;
    Error err = decodeJSON(item, g);
    EXPECT_FALSE(err) << err.message();
    out.push_back(g);
  }
  return out;
}

// The header format of each field object, by position ("-" for none).
std::vector<std::string> fieldHeaders(const json::Array& fields) {
  std::vector<std::string> out;
  for (const json::Value& f : fields) {
    // A field without a fieldFormat and one whose fieldFormat has no headerFormat both read "-".
    // An empty header object would read "{}", so the two situations stay apart.
    const json::Value* format = f.get("fieldFormat");
    const json::Value* header = format != nullptr ? format->get("headerFormat") : nullptr;
    out.push_back(header != nullptr ? json::writeCompact(*header) : "-");
  }
  return out;
}

// One field for each situation: a lies in the parent group, b in the child with blanks around the
// ID that must be trimmed, c in a group without a style, d in the child with a header of its own,
// and e in no group. The expected lists below follow this order.
const char* const kFields =
    R"([{"name":"a","subZoneId":"PARNT"},{"name":"b","subZoneId":" CHILD "},{"name":"c","subZoneId":"OTHER"},)"
    R"({"name":"d","subZoneId":"CHILD","fieldFormat":{"x":1,"headerFormat":{"font":{"fontSize":16}}}},{"name":"e"}])";

TEST(MetricSubZones, ASynchronisingGroupStylesItsSubgroupsAndFields) {
  json::Value fields = parsed(kFields);
  json::Value dOwnFormat = *fields.asArray()[3].get("fieldFormat");
  // The call does two things: it returns the sub-zones for the zone data, and it changes the given
  // fields in place. That is why the field list must be a variable that the test can look at
  // afterwards.
  json::Array zones = buildMetricSubZones(
      groups(R"([{"zoneId":"PARNT","zoneType":"METRIC_GROUP","title":"P","headerFormat":{"font":{"color":"red"}},)"
             R"("defaultSyncHeaderFormat":true,"subZones":[{"zoneId":"CHILD","zoneType":"METRIC_GROUP","title":"C",)"
             R"("headerFormat":{"background":{"background":"blue"}},"defaultSyncHeaderFormat":false}]},)"
             R"({"zoneId":"OTHER","zoneType":"MAIN_VICE","title":"O"}])"),
      fields.asArray());
  // The child's header is the parent's merged with its own: the blue background comes from the
  // child, the red font from the parent. Groups keep only the members they were given, so OTHER
  // has neither a headerFormat nor a synchronisation flag.
  EXPECT_EQ(json::writeCompact(json::Value(zones)),
            R"([{"defaultSyncHeaderFormat":true,"headerFormat":{"font":{"color":"red"}},)"
            R"("subZones":[{"defaultSyncHeaderFormat":false,)"
            R"("headerFormat":{"background":{"background":"blue"},"font":{"color":"red"}},)"
            R"("title":"C","zoneId":"CHILD","zoneType":"METRIC_GROUP"}],)"
            R"("title":"P","zoneId":"PARNT","zoneType":"METRIC_GROUP"},)"
            R"({"title":"O","zoneId":"OTHER","zoneType":"MAIN_VICE"}])");
  // The child does not synchronise, so its fields get the parent's header
  // only; d keeps its own header keys; c and e belong to no styled group.
  EXPECT_EQ(fieldHeaders(fields.asArray()),
            (std::vector<std::string>{R"({"font":{"color":"red"}})", R"({"font":{"color":"red"}})", "-",
                                      R"({"font":{"color":"red","fontSize":16}})", "-"}));
  // The merge goes key by key into the nested objects: colour and font size end up side by side in
  // one font object, and x, which has nothing to do with headers, stays.
  EXPECT_EQ(json::writeCompact(*fields.asArray()[3].get("fieldFormat")),
            R"({"headerFormat":{"font":{"color":"red","fontSize":16}},"x":1})");
  // The field's earlier format object is not changed.
  EXPECT_EQ(json::writeCompact(dOwnFormat), R"({"headerFormat":{"font":{"fontSize":16}},"x":1})");
}

TEST(MetricSubZones, WithoutSynchronisationOnlyTheGroupHeaderCarriesTheStyle) {
  json::Value fields = parsed(kFields);
  json::Array zones = buildMetricSubZones(
      groups(R"([{"zoneId":"PARNT","zoneType":"METRIC_GROUP","title":"P","headerFormat":{"font":{"color":"red"}},)"
             R"("defaultSyncHeaderFormat":false,"subZones":[{"zoneId":"CHILD","zoneType":"METRIC_GROUP",)"
             R"("title":"C"}]}])"),
      fields.asArray());
  // The child gets no headerFormat here. A parent that does not synchronise hands its style
  // neither to its subgroups nor to fields.
  EXPECT_EQ(json::writeCompact(json::Value(zones)),
            R"([{"defaultSyncHeaderFormat":false,"headerFormat":{"font":{"color":"red"}},)"
            R"("subZones":[{"title":"C","zoneId":"CHILD","zoneType":"METRIC_GROUP"}],)"
            R"("title":"P","zoneId":"PARNT","zoneType":"METRIC_GROUP"}])");
  // The only header left is the one that d brought along itself.
  EXPECT_EQ(fieldHeaders(fields.asArray()),
            (std::vector<std::string>{"-", "-", "-", R"({"font":{"fontSize":16}})", "-"}));
}

// A subgroup that synchronises passes its merged header to its own fields.
TEST(MetricSubZones, ASynchronisingSubgroupUsesItsMergedHeader) {
  json::Value fields = parsed(kFields);
  // The returned zones are ignored, as this test is about the fields. The child's green stands
  // against the parent's red, and it reaches b and d, the fields of the child. a stays without a
  // header because its own group does not synchronise, and d adds its font size to the green.
  buildMetricSubZones(
      groups(R"([{"zoneId":"PARNT","zoneType":"METRIC_GROUP","title":"P","headerFormat":{"font":{"color":"red"}},)"
             R"("defaultSyncHeaderFormat":false,"subZones":[{"zoneId":"CHILD","zoneType":"METRIC_GROUP",)"
             R"("title":"C","headerFormat":{"font":{"color":"green"}},"defaultSyncHeaderFormat":true}]}])"),
      fields.asArray());
  EXPECT_EQ(fieldHeaders(fields.asArray()),
            (std::vector<std::string>{"-", R"({"font":{"color":"green"}})", "-",
                                      R"({"font":{"color":"green","fontSize":16}})", "-"}));
}

// The meta type is compared trimmed and in any case, but as a whole word, so "MPHX" is refused. A
// meta type that is not a string and a value that is not an object give false instead of an error.
TEST(MeasureNames, IsMPHFieldMap) {
  EXPECT_TRUE(isMPHFieldMap(parsed(R"({"metaType":" mph "})")));
  EXPECT_TRUE(isMPHFieldMap(parsed(R"({"metaType":"MPH"})")));
  EXPECT_FALSE(isMPHFieldMap(parsed(R"({"metaType":"MPHX"})")));
  EXPECT_FALSE(isMPHFieldMap(parsed(R"({"metaType":1})")));
  EXPECT_FALSE(isMPHFieldMap(parsed(R"("MPH")")));
}

TEST(MeasureNames, NormalizeNewCardMPH) {
  struct Case {
    const char* what;
    const char* chartType;
    const char* zoneData;
    std::string want;
  };
  // At most one measure name survives in the rows and columns, and the row zone is searched before
  // the column zone: in the first case the one in row stays and "mph" in column goes. A missing
  // row list is written as []. In the last case the metric zone holds nothing but a measure name,
  // so column loses its own, while the metric zone itself is left untouched.
  const Case cases[] = {
      {"the first measure name stays, without its subZoneId", "PIVOT_TABLE",
       R"({"metric":[{"name":"m","metaType":"METRIC"}],"row":[{"name":"r"},{"name":"度量名","metaType":"MPH",)"
       R"("subZoneId":"ABCDE"}],"column":[{"name":"x","metaType":"mph"},{"name":"c"}]})",
       R"({"column":[{"name":"c"}],"metric":[{"metaType":"METRIC","name":"m"}],)"
       R"("row":[{"name":"r"},{"metaType":"MPH","name":"度量名"}]})"},
      {"a grouped table keeps one too", "GROUPED_TABLE",
       R"({"metric":[{"name":"m"}],"column":[{"metaType":"MPH","a":1},{"metaType":"MPH","b":2}]})",
       R"({"column":[{"a":1,"metaType":"MPH"}],"metric":[{"name":"m"}],"row":[]})"},
      {"a layer tree table keeps none", "LAYER_TREE_TABLE",
       R"({"metric":[{"name":"m"}],"row":[{"metaType":"MPH"},{"name":"r"}],"column":[{"metaType":"MPH"}]})",
       R"({"column":[],"metric":[{"name":"m"}],"row":[{"name":"r"}]})"},
      {"a metric zone of measure names only keeps none", "PIVOT_TABLE",
       R"({"metric":[{"metaType":"MPH"}],"column":[{"metaType":"MPH"}]})",
       R"({"column":[],"metric":[{"metaType":"MPH"}],"row":[]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    json::Value zoneData = parsed(c.zoneData);
    normalizeNewCardMPH(c.chartType, zoneData.asObject());
    // Exact texts are possible here because in none of these cases is a placeholder added; a
    // placeholder would carry a random key.
    EXPECT_EQ(json::writeCompact(zoneData), c.want);
  }
}

TEST(MeasureNames, APivotTableWithoutOneGetsThePlaceholder) {
  // The column zone already has a field, which shows that the placeholder is appended behind it
  // and so is found at index 1.
  json::Value zoneData = parsed(R"({"metric":[{"name":"m"}],"column":[{"name":"c"}]})");
  normalizeNewCardMPH("PIVOT_TABLE", zoneData.asObject());
  const json::Array& column = zoneData.get("column")->asArray();
  ASSERT_EQ(column.size(), 2u);
  EXPECT_EQ(json::writeCompact(*zoneData.get("row")), "[]");
  const json::Value& added = column[1];
  const std::string key = added.get("key")->asString();
  EXPECT_TRUE(std::regex_match(key, std::regex("[A-Za-z0-9]{10}"))) << key;
  // The random key is checked by its form above and then removed from a clone, so that the
  // remaining members can be compared as fixed text.
  json::Value copy = added.clone();
  copy.asObject().erase("key");
  EXPECT_EQ(json::writeCompact(copy), R"({"metaType":"MPH","name":"度量名","zoneId":"column"})");
}

TEST(MetricGroupRecord, DecodeReadsNestedGroupsAndRefusesWrongKinds) {
  std::vector<MetricGroupResult> g =
      groups(R"([{"zoneId":"ABCDE","zoneType":"METRIC_GROUP","title":"T","subZones":[{"zoneId":"FGHIJ"}]}])");
  ASSERT_EQ(g.size(), 1u);
  ASSERT_EQ(g[0].SubZones.size(), 1u);
  EXPECT_EQ(g[0].SubZones[0].ZoneID, "FGHIJ");
  // An absent flag stays without a value, which is not the same as false: the sub-zones above
  // write out a false that was given but leave out one that was not.
  EXPECT_FALSE(g[0].DefaultSyncHeaderFormat.has_value());
  MetricGroupResult bad;
  // Each level of nesting adds its own part to the message, so the path to the wrong value can be
  // read from the outside in: first subZones[0], then title.
  EXPECT_EQ(decodeJSON(parsed(R"({"subZones":[{"title":3}]})"), bad).message(),
            R"(decode MetricGroupResult: field "subZones[0]": decode MetricGroupResult: field "title": )"
            R"(expected string, got number)");
}

}  // namespace
}  // namespace tv::convert
