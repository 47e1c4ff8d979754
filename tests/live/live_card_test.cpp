// Tests of the minimal chart cards: the dataset snapshot, the zone fields
// with their aggregations and keys, the limits of each chart type and the
// zone descriptions.
#include "live/live_card.h"

#include <gtest/gtest.h>

namespace tv::live {
namespace {

// The names are picked for the parser: ":SUM" is a whole field name that looks like a bare suffix,
// and the one-letter names keep the zone tests short.
std::vector<dsField> fields() {
  return {{"f_amount", "金额", "DOUBLE", "METRIC"},
          {"f_sales", "销售额", "DOUBLE", "METRIC"},
          {"f_qty", "数量", "LONG", "METRIC"},
          {"f_cust", "客户", "STRING", "DIM"},
          {"f_region", "区域", "STRING", "DIM"},
          {"f_colon", ":SUM", "STRING", "DIM"},
          {"f_a", "a", "STRING", "DIM"},
          {"f_b", "b", "STRING", "DIM"},
          {"f_m", "m", "DOUBLE", "METRIC"}};
}

// "<name>/<key>/<aggrType or ->" per zone field.
std::vector<std::string> summary(const json::Value& zone) {
  // Each entry must carry name, key and isAggregated, because the pointers from get are used
  // without a check.
  std::vector<std::string> out;
  for (const auto& f : zone.asArray()) {
    const json::Value* aggr = f.get("aggrType");
    std::string agg = aggr != nullptr ? aggr->asString() : "-";
    // aggrType must be present exactly when isAggregated is true. A mismatch adds text to the
    // entry, so the caller's comparison fails and shows which field is wrong.
    if (f.get("isAggregated")->asBool() != (aggr != nullptr)) agg += "(isAggregated disagrees)";
    out.push_back(f.get("name")->asString() + "/" + f.get("key")->asString() + "/" + agg);
  }
  return out;
}

TEST(BuildZoneFields, AggregationsAndFieldParts) {
  liveFieldCounter counter;
  // The values cover lower-case aggregations, a missing suffix and an empty one, which both fall
  // back to SUM here, and a lookup by ID: f_qty yields the field named 数量. Some suffixes are
  // renamed on the way, such as count to CNT and first_not_null to NUL.
  Result<json::Array> got =
      buildZoneFields(fields(), {"销售额:sum", "数量:count", "客户:count_distinct", "金额", "金额:", "f_qty:first_not_null"},
                      true, counter);
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(summary(json::Value(*got)), (std::vector<std::string>{"销售额/liveK1/SUM", "数量/liveK2/CNT",
                                                                   "客户/liveK3/CNT_DISTINCT", "金额/liveK4/SUM",
                                                                   "金额/liveK5/SUM", "数量/liveK6/NUL"}));
  // The counter runs on across calls of one run.
  got = buildZoneFields(fields(), {":SUM"}, false, counter);
  ASSERT_TRUE(got) << got.error().message();
  // The whole value matches a field name, so it is not split into an empty name and SUM. Six keys
  // were used above, so this one is liveK7.
  EXPECT_EQ(summary(json::Value(*got)), (std::vector<std::string>{":SUM/liveK7/-"}));
  // A field without aggregation leaves out the aggrType key altogether instead of writing null.
  EXPECT_EQ(json::write((*got)[0]),
            R"({"calculationType":"normal","fdId":"f_colon","fdType":"STRING","isAggregated":false,"key":"liveK7",)"
            R"("level":"dataset","metaType":"DIM","name":":SUM"})");
}

TEST(BuildZoneFields, Refusals) {
  struct Case {
    std::vector<std::string> values;
    bool aggregated;
    std::string err;
  };
  // The last case shows that the split is at the last colon: "金额:sum:avg" looks for a field called
  // "金额:sum", and the error names that part.
  for (const auto& c : std::vector<Case>{
           {{"金额:MEDIAN"}, true, "字段 \"金额\" 的聚合 \"MEDIAN\" 不受支持"},
           {{"区域:SUM"}, false, "非聚合字段 \"区域\" 不能指定聚合 \"SUM\""},
           {{"利润:SUM"}, true, "数据集中找不到字段 \"利润\""},
           {{"金额:sum:avg"}, true, "数据集中找不到字段 \"金额:sum\""},
       }) {
    liveFieldCounter counter;
    Result<json::Array> got = buildZoneFields(fields(), c.values, c.aggregated, counter);
    ASSERT_FALSE(got) << c.values[0];
    EXPECT_EQ(got.error().message(), c.err);
  }
}

TEST(LiveBuildChartZones, PoliciesAndLayouts) {
  liveFieldCounter counter;
  Result<liveChartZones> col = liveBuildChartZones(fields(), "BASIC_COLUMN", {"a", "b"}, {"m"}, counter);
  ASSERT_TRUE(col) << col.error().message();
  // Keys follow the order in which zones are filled, not the argument order: the measure takes
  // liveK1 before the dimensions take liveK2 and liveK3.
  EXPECT_EQ(summary(*col->zoneData.find("metric")), (std::vector<std::string>{"m/liveK1/SUM"}));
  EXPECT_EQ(summary(*col->zoneData.find("row")), (std::vector<std::string>{"a/liveK2/-", "b/liveK3/-"}));
  // The sorting zone has the same needAggregation as the metric zone: true here, false for the
  // detail table below.
  EXPECT_EQ(json::write(json::Value(col->zoneInfo)),
            R"([{"maxCount":1,"minCount":0,"needAggregation":true,"zoneId":"metric"},)"
            R"({"maxCount":-1,"minCount":0,"needAggregation":false,"zoneId":"row"},)"
            R"({"maxCount":20,"minCount":0,"needAggregation":false,"zoneId":"filters"},)"
            R"({"maxCount":20,"minCount":0,"needAggregation":true,"zoneId":"sorting"}])");

  // A counter of its own starts the keys at liveK1 again; the shared one already stands at 3.
  liveFieldCounter detailCounter;
  Result<liveChartZones> detail = liveBuildChartZones(fields(), "DETAIL_TABLE", {"a", "b"}, {"m"}, detailCounter);
  ASSERT_TRUE(detail) << detail.error().message();
  EXPECT_EQ(detail->zoneData.size(), 1u);
  // A detail table has no row zone. Dimensions and measures share the metric zone, dimensions
  // first, and even the measure m gets no aggregation.
  EXPECT_EQ(summary(*detail->zoneData.find("metric")),
            (std::vector<std::string>{"a/liveK1/-", "b/liveK2/-", "m/liveK3/-"}));
  EXPECT_EQ(json::write(json::Value(detail->zoneInfo)),
            R"([{"maxCount":-1,"minCount":0,"needAggregation":false,"zoneId":"metric"},)"
            R"({"maxCount":20,"minCount":0,"needAggregation":false,"zoneId":"filters"},)"
            R"({"maxCount":20,"minCount":0,"needAggregation":false,"zoneId":"sorting"}])");
  // One measure without dimensions satisfies the limits of this type, so the error comes from the
  // field step, where a suffix is refused on a field that is not aggregated.
  Result<liveChartZones> badDetail = liveBuildChartZones(fields(), "DETAIL_TABLE", {}, {"m:SUM"}, detailCounter);
  ASSERT_FALSE(badDetail);
  EXPECT_EQ(badDetail.error().message(), "非聚合字段 \"m\" 不能指定聚合 \"SUM\"");

  // Three measures are accepted here, while BASIC_COLUMN allows only one.
  Result<liveChartZones> stacked =
      liveBuildChartZones(fields(), "STACKED_COLUMN", {"a", "b"}, {"m", "金额", "数量"}, counter);
  ASSERT_TRUE(stacked) << stacked.error().message();
  ASSERT_EQ(stacked->zoneInfo.size(), 5u);
  EXPECT_EQ(json::write(stacked->zoneInfo[2]), R"({"maxCount":1,"minCount":0,"needAggregation":false,"zoneId":"column"})");
  EXPECT_EQ(stacked->zoneData.find("column"), nullptr);  // described, never filled

  Result<liveChartZones> kpi = liveBuildChartZones(fields(), "KPI_CARD", {}, {"m"}, counter);
  ASSERT_TRUE(kpi);
  // Without dimensions only the metric zone holds data, though zoneInfo still describes three
  // zones.
  EXPECT_EQ(kpi->zoneData.size(), 1u);
  EXPECT_EQ(kpi->zoneInfo.size(), 3u);
}

TEST(LiveBuildChartZones, LimitsComeBeforeFields) {
  struct Case {
    std::string type;
    std::vector<std::string> dims, measures;
    std::string err;
  };
  // BASIC_LINE gets the unknown field "nope" in both lists, yet the error is about two measures
  // where one is allowed. This proves that the limits are checked before any lookup. Chart types
  // are matched by exact case, so "kpi_card" is unsupported.
  for (const auto& c : std::vector<Case>{
           {"KPI_CARD", {}, {"m", "金额"}, "图表 KPI_CARD 最多允许 1 个 --metric"},
           {"KPI_CARD", {"a"}, {"m"}, "图表 KPI_CARD 最多允许 0 个 --dimension"},
           {"BASIC_LINE", {"nope"}, {"m", "nope"}, "图表 BASIC_LINE 最多允许 1 个 --metric"},
           {"DETAIL_TABLE", {"a"}, {}, "图表 DETAIL_TABLE 至少需要一个 --metric"},
           {"PIE", {}, {"m"}, "P0 暂不支持图表类型 \"PIE\""},
           {"kpi_card", {}, {"m"}, "P0 暂不支持图表类型 \"kpi_card\""},
       }) {
    liveFieldCounter counter;
    Result<liveChartZones> got = liveBuildChartZones(fields(), c.type, c.dims, c.measures, counter);
    ASSERT_FALSE(got) << c.type;
    EXPECT_EQ(got.error().message(), c.err);
    // A refused chart must not use up a key, or later cards of the same run would get shifted
    // numbers.
    EXPECT_EQ(counter.last, 0);
  }
}

TEST(DsInfo, SnapshotOfTheDataSource) {
  // The reply mixes in an unknown member, a number as fdType and a column that is not an object,
  // to show what is copied, dropped or replaced.
  Result<json::Value> reply = json::parse(
      R"({"name":"明细","displayType":"CSV","utime":1.0e3,"storageId":"","extra":true,)"
      R"("columns":[{"fdId":"f1","name":"甲","fdType":7},"x",{"name":"乙"}]})");
  ASSERT_TRUE(reply);
  json::Object info = buildDsInfo(reply->asObject(), "ds9");
  // The snapshot has a fixed set of members: extra is gone, while config and version appear as
  // null. Columns are copied unchecked, even "x", and utime keeps its spelling 1.0e3. Here
  // storageId takes the ID given as the second argument.
  EXPECT_EQ(json::write(json::Value(info)),
            R"({"aliasMap":{},"columns":[{"fdId":"f1","fdType":7,"name":"甲"},"x",{"name":"乙"}],"config":null,)"
            R"("displayType":"CSV","dsId":"ds9","name":"明细","storageId":"ds9","utime":1.0e3,"version":null})");
  std::vector<dsField> listed = listDsFields(info);
  // Three columns give two fields: "x" is skipped because it is not an object, while the entry
  // without fdId is still listed.
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].FdID, "f1");
  EXPECT_EQ(listed[0].FdType, "");  // not text
  EXPECT_EQ(listed[1].Name, "乙");

  // Without a columns list the snapshot holds null and no field is found.
  Result<json::Value> bare = json::parse(R"({"storageId":"st","columns":{"a":1}})");
  json::Object bareInfo = buildDsInfo(bare->asObject(), "ds9");
  // columns is an object here, not an array, so it is replaced by null, but the member itself
  // stays present.
  EXPECT_TRUE(bareInfo.find("columns")->isNull());
  EXPECT_EQ(bareInfo.find("storageId")->asString(), "st");
  liveFieldCounter counter;
  // Null columns yield an empty field list, so the lookup ends in the ordinary message for an
  // unknown field.
  Result<json::Array> none = buildZoneFields(listDsFields(bareInfo), {"甲"}, true, counter);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(), "数据集中找不到字段 \"甲\"");
}

}  // namespace
}  // namespace tv::live
