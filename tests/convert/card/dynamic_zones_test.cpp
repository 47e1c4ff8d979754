// Tests of the dynamic zone info of the card meta: the mapping of each
// dynamic field group, its candidates and defaults, and every refusal.
#include "convert/card/dynamic_zones.h"
#include "convert/card/json_fixture.h"

#include <gtest/gtest.h>

namespace tv::convert {
namespace {

using testing::parsed;

// A decode failure is recorded without stopping the test, and the record is still returned. A
// mistyped group text therefore shows up here first, before the wrong mapping it causes further
// on.
DynamicZoneGroup group(const std::string& text) {
  DynamicZoneGroup g;
  Error err = decodeJSON(parsed(text), g);
  EXPECT_FALSE(err) << err.message();
  return g;
}

// Candidates are counted per dzId, not by place in the list. For dz_row_1 they are r1 and r2 at 0
// and 1, because r0 has no dzId. For dz_m they are m1, m2 and the empty key at 0, 1 and 2, because
// the string "odd" is passed over. The column zone is an object so that the shape refusal can be
// reached.
const char* const kZoneData =
    R"({"row":[{"key":"r1","dzId":"dz_row_1"},{"key":"r0"},{"key":"r2","dzId":"dz_row_1"}],)"
    R"("metric_additional":[{"key":"m1","dzId":"dz_m"},"odd",{"key":"m2","dzId":"dz_m"},{"key":"","dzId":"dz_m"}],)"
    R"("column":{"not":"a list"}})";

TEST(DynamicZoneInfo, Mappings) {
  json::Value zoneData = parsed(kZoneData);
  // The first and third groups share a dzId and a zone, and each still gets its own mapping, in
  // the order given.
  auto info = buildDynamicZoneInfo(
      "PIVOT_TABLE", zoneData.asObject(),
      {group(R"({"dzId":"dz_row_1","name":"Rows","zoneId":"row","metaType":"DIM","multiSelect":true,)"
             R"("orderType":"","defaultIndexes":[1,0]})"),
       group(R"({"dzId":"dz_m","name":"Measures","zoneId":"metricAdditional","metaType":"METRIC",)"
             R"("multiSelect":false,"orderType":"CLICK","defaultIndexes":[1,2]})"),
       group(R"({"dzId":"dz_row_1","name":"Again","zoneId":"row","metaType":"DIM","multiSelect":true,)"
             R"("orderType":"PRESET","defaultIndexes":[]})")});
  ASSERT_TRUE(info.ok()) << info.error().message();
  ASSERT_TRUE(info->has_value());
  // Defaults follow the order of the indexes, so [1,0] gives r2, r1. The single-select group takes
  // just the first of [1,2], which is m2; index 2 is the candidate with the empty key and would be
  // refused if it were looked up. An empty index list falls back to the first candidate, r1. An
  // empty orderType becomes PRESET, and metricAdditional is written as metric_additional.
  EXPECT_EQ(json::writeCompact(**info),
            R"({"dzMappings":[)"
            R"({"defaultValue":["r2","r1"],"dzId":"dz_row_1","metaType":"DIM","multiSelect":true,"name":"Rows",)"
            R"("orderType":"PRESET","selectType":"SEARCHBOX","zoneId":"row"},)"
            R"({"defaultValue":["m2"],"dzId":"dz_m","metaType":"METRIC","multiSelect":false,"name":"Measures",)"
            R"("orderType":"CLICK","selectType":"SEARCHBOX","zoneId":"metric_additional"},)"
            R"({"defaultValue":["r1"],"dzId":"dz_row_1","metaType":"DIM","multiSelect":true,"name":"Again",)"
            R"("orderType":"PRESET","selectType":"SEARCHBOX","zoneId":"row"}],"hidden":false})");
}

TEST(DynamicZoneInfo, NoGroupsGiveNone) {
  // BASIC_MAP is refused as soon as there is a group, as Refusals shows. With no groups the call
  // succeeds and holds no value, so callers must check both layers.
  auto info = buildDynamicZoneInfo("BASIC_MAP", json::Object(), {});
  ASSERT_TRUE(info.ok());
  EXPECT_FALSE(info->has_value());
}

TEST(DynamicZoneInfo, Refusals) {
  struct Case {
    const char* chartType;
    const char* group;
    const char* error;
  };
  // A lower-case "dim" still counts as a dimension. The row group has two candidates, so index 2
  // is one past the end; that case needs multiSelect, since a single-select group would stop at
  // index 0. Index 2 of dz_m does exist but has an empty key, which gives a different message from
  // an index out of range.
  const Case cases[] = {
      {"BASIC_MAP", R"({"dzId":"dz_row_1","name":"Rows","zoneId":"row","metaType":"DIM"})",
       "dynamic fields are not supported for chart type BASIC_MAP"},
      {"DETAIL_TABLE", R"({"dzId":"dz_row_1","name":"Rows","zoneId":"row","metaType":"dim"})",
       "DETAIL_TABLE supports dynamic metrics only, not dynamic dimensions"},
      {"PIVOT_TABLE", R"({"dzId":"dz","name":"G","zoneId":"sorting","metaType":"DIM"})",
       R"(dynamic field zone "sorting" not found)"},
      {"PIVOT_TABLE", R"({"dzId":"dz","name":"G","zoneId":"column","metaType":"DIM"})",
       R"(dynamic field zone "column" has unexpected data shape)"},
      {"PIVOT_TABLE", R"({"dzId":"dz_x","name":"G","zoneId":"row","metaType":"DIM"})",
       R"(dynamic field group "G" has no candidates in zone "row")"},
      {"PIVOT_TABLE", R"({"dzId":"dz_row_1","name":"G","zoneId":"row","metaType":"DIM","multiSelect":true,)"
                      R"("defaultIndexes":[0,2]})",
       R"(dynamic field group "G" default index 2 is out of range)"},
      {"PIVOT_TABLE", R"({"dzId":"dz_row_1","name":"G","zoneId":"row","metaType":"DIM","defaultIndexes":[-1]})",
       R"(dynamic field group "G" default index -1 is out of range)"},
      {"PIVOT_TABLE", R"({"dzId":"dz_m","name":"G","zoneId":"metric_additional","metaType":"METRIC",)"
                      R"("multiSelect":true,"defaultIndexes":[2]})",
       R"(dynamic field group "G" candidate 2 has no key)"},
  };
  json::Value zoneData = parsed(kZoneData);
  for (const Case& c : cases) {
    auto info = buildDynamicZoneInfo(c.chartType, zoneData.asObject(), {group(c.group)});
    // The assertion must come before error() is read, and it ends the whole test, so the cases
    // after a wrongly accepted one do not run.
    ASSERT_FALSE(info.ok()) << c.error;
    EXPECT_EQ(info.error().message(), c.error);
  }
}

TEST(DynamicZoneInfo, DynamicZoneCandidates) {
  json::Value zoneData = parsed(kZoneData);
  // The candidate with the empty key is listed here without complaint; the refusal comes when a
  // default index picks it. The entry "odd" is dropped, so m2 is third in the zone but candidate
  // 1.
  auto candidates = dynamicZoneCandidates(zoneData.asObject(), "metric_additional", "dz_m");
  ASSERT_TRUE(candidates.ok());
  EXPECT_EQ(json::writeCompact(json::Value(*candidates)),
            R"([{"dzId":"dz_m","key":"m1"},{"dzId":"dz_m","key":"m2"},{"dzId":"dz_m","key":""}])");
}

// Item numbers in the message start at zero, so 1.5 is item 1. A fraction is refused rather than
// rounded.
TEST(DynamicZoneGroupRecord, DecodeRefusesNonIntegerIndexes) {
  DynamicZoneGroup g;
  EXPECT_EQ(decodeJSON(parsed(R"({"defaultIndexes":[0,1.5]})"), g).message(),
            R"(decode DynamicZoneGroup: field "defaultIndexes": item 1: expected integer, got number)");
  EXPECT_EQ(decodeJSON(parsed(R"({"multiSelect":"yes"})"), g).message(),
            R"(decode DynamicZoneGroup: field "multiSelect": expected boolean, got string)");
}

}  // namespace
}  // namespace tv::convert
