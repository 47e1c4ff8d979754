// The metric-chart converter: two metric charts as the builder registers
// them (a pivot table with one metric and a mini chart; a grouped table with
// several metrics and dimensions, a metric group, a dynamic group, grand
// totals, a summary and a rank) converted and compared byte for byte with
// their payload fixtures; the zone descriptions, zone data, field objects,
// metric IDs and payload members by the edge cases of each; and the
// conversion failures with their messages.
//
// Fixtures: fixtures/<name>.metric_chart.json holds the registered metric
// chart; fixtures/<name>.metric_payload.json the expected payload, in which
// the one generated key (the measure-name column of a pivot table) reads
// RANDOMKEY0. TARNVUE_UPDATE_FIXTURES=1 rewrites the expected files.
#include "convert/card/metric_chart.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "convert/card/json_fixture.h"
#include "support/scoped_env.h"
#include "base/json/json_helpers.h"
#include "base/timefmt.h"

namespace tv::convert {
namespace {

using runtime::MetricChartResult;
using testing::fixturePath;
using testing::parsed;
using testing::readFile;
using testsupport::ScopedEnv;

// Decodes the text of a registered chart into the record that the converter takes. The check is an
// EXPECT, since gtest's ASSERT macros cannot be used in a function that returns a value: on a
// decoding failure the test is marked as failed but still goes on with whatever was read.
MetricChartResult chartOf(const std::string& text) {
  MetricChartResult result;
  Error err = runtime::decodeJSON(parsed(text), result);
  EXPECT_FALSE(err) << err.message();
  return result;
}

// Converts with the chart's own ID at a fixed time (2026-01-01 00:00:00.3 UTC).
Result<payload::CardPayload> convert(MetricChartResult& result) {
  // Both settings must be named locals. They last until the function returns, so the conversion in
  // the return statement runs while they are in force. The clock value 1767225600.3 with the UTC
  // zone is what gives the "2026-01-01 00:00:00.3" expected as ctime below.
  ScopedEnv tz("TZ", "UTC");
  ScopedEnv clock(kFixedClockEnv, "1767225600.3");
  return MetricChartResultToPayload(result, result.CardID, payload::PackagerConfig{});
}

// The card holds its meta as JSON text, so this returns a separate tree. A change made to that
// tree reaches the payload only when it is written back with setText, as maskMeasureNameKeys does.
json::Value metaOf(const payload::CardPayload& p) { return parsed(p.Card.Meta->str()); }

// Used with regex_match, which must match the whole key: exactly ten ASCII letters or digits, so a
// key of nine or eleven characters fails.
const std::regex kRandomKey("[A-Za-z0-9]{10}");

// The generated key of each measure-name column field checked and replaced
// by RANDOMKEY0, the meta written again by the same writer.
void maskMeasureNameKeys(payload::CardPayload& p) {
  json::Value meta = metaOf(p);
  json::Value* column = meta.get("chartMain")->get("zoneData")->get("column");
  // A chart without a column zone has nothing to mask, and its meta text stays exactly as the
  // converter wrote it.
  if (column == nullptr) return;
  for (json::Value& field : column->asArray()) {
    // Only measure-name fields carry a generated key. The keys of other column fields come from
    // the chart, so they stay as they are and take part in the byte comparison.
    if (json::stringMember(field, "metaType") != "MPH") continue;
    // The form is checked before the key is overwritten. After the replacement a malformed key
    // would look the same as a good one, and the fixture comparison could not notice it.
    EXPECT_TRUE(std::regex_match(json::stringMember(field, "key"), kRandomKey));
    field.asObject().set("key", "RANDOMKEY0");
  }
  p.Card.setText(p.Card.Meta, json::writeCompact(meta));
}

TEST(MetricChartPayloadFixtures, RepresentativeChartsByteForByte) {
  for (const char* name : {"metric_pivot_one_metric", "metric_grouped_several"}) {
    MetricChartResult chart = chartOf(readFile(fixturePath(std::string(name) + ".metric_chart.json")));
    Result<payload::CardPayload> payload = convert(chart);
    // The payload is dereferenced below, so a failed conversion has to stop here. ASSERT leaves
    // the whole test, which means that a failure of the first chart also skips the second.
    ASSERT_TRUE(payload.ok()) << name << ": " << payload.error().message();
    // Masking has to come before the payload is written out, as the key differs from run to run
    // and would break the comparison with the fixture.
    maskMeasureNameKeys(*payload);
    const std::string got = json::writeIndented(payload->toJSON()) + "\n";
    const std::string expectedPath = fixturePath(std::string(name) + ".metric_payload.json");
    // The variable only has to exist; its value is not looked at, so "0" switches the rewriting on
    // as well. The stream is a temporary, destroyed at the end of the statement, so the file is
    // flushed and closed before the next line reads it back. In this mode the comparison therefore
    // checks the text against itself.
    if (std::getenv("TARNVUE_UPDATE_FIXTURES") != nullptr) std::ofstream(expectedPath, std::ios::binary) << got;
    EXPECT_EQ(got, readFile(expectedPath)) << name;
  }
}

// ---- edge cases --------------------------------------------------------------------------

const char* const kMetric = R"({"id":"m1","fdId":"m1","key":"km","name":"GMV","fdType":"DOUBLE","metaType":"METRIC"})";
// Unlike kMetric this field has only an fdId and no id. Its DIM meta type keeps it out of the
// collected metric IDs in MembersAndMetricIDs.
const char* const kArea = R"({"fdId":"d1","key":"ka","name":"Area","fdType":"STRING","metaType":"DIM"})";

// The zones and the extra members are pasted in as raw JSON, so a non-empty "more" must begin with
// a comma. It may repeat a member that the template already has, such as metricIds, description or
// settings; the tests rely on the later one taking effect, as with the description "d" of the PIE
// chart.
std::string chartJSON(const std::string& chartType, const std::string& zones, const std::string& more = "") {
  return R"({"type":"metricChart","chartType":")" + chartType + R"(","name":"mc","cardId":"c1","metricIds":[],)"
         R"("zones":)" + zones + R"(,"props":{},"config":{},"summary":{},"columns":[],"settings":{},"description":"")" +
         more + "}";
}

// Flattens each zone description to zoneId:title:maxCount:needAggregation, for example
// "row:维度:1:false", joined by blanks in the order of the list, so that one comparison covers order
// and content. maxCount and needAggregation are dereferenced unchecked and so must be in every
// description; setting is optional and is added only where it exists.
std::string zoneInfoText(const json::Value& meta) {
  std::string out;
  for (const json::Value& d : meta.get("chartMain")->get("zoneInfo")->asArray()) {
    if (!out.empty()) out += " ";
    out += json::stringMember(d, "zoneId") + ":" + json::stringMember(d, "title") + ":" +
           json::write(*d.get("maxCount")) + ":" + json::write(*d.get("needAggregation"));
    if (const json::Value* setting = d.get("setting")) out += ":" + json::write(*setting);
  }
  return out;
}

TEST(MetricChartMeta, ZoneDescriptionsAndMeasureNames) {
  // The five fixed zones always; others only with fields, in byte order.
  MetricChartResult chart = chartOf(chartJSON(
      "GROUPED_TABLE", std::string(R"({"metric":[)") + kMetric + R"(],"tooltip":[)" + kMetric + R"(],"split":[)" +
                           kArea + R"(],"metric_additional":[)" + kMetric + R"(],"colorBy":[)" + kArea +
                           R"(],"sizeBy":[],"custom":[)" + kArea + "]}"));
  Result<json::Object> meta = buildMetricChartMeta(chart);
  ASSERT_TRUE(meta.ok()) << meta.error().message();
  const json::Value m(*meta);
  // The chart gives sizeBy as an empty list, so it has no description here although the zone data
  // below keeps it. The zone "custom" shows its own ID as its title, and metric_additional is the
  // one zone here with a setting.
  EXPECT_EQ(zoneInfoText(m),
            "row:维度:1:false column:列:-1:false metric:数值:-1:true filters:筛选:20:false sorting:排序:20:true "
            "colorBy:颜色:1:true custom:custom:-1:false metric_additional:副轴:20:true:{\"plotOn\":\"secondary\"} "
            "split:拆分:1:false tooltip:提示信息:20:true");
  const json::Value& zoneData = *m.get("chartMain")->get("zoneData");
  EXPECT_EQ(json::write(*zoneData.get("column")), "[]");  // no measure names outside pivot tables
  EXPECT_EQ(json::write(*zoneData.get("sizeBy")), "[]");
  // The chart has no row zone at all, yet the zone data holds an empty list for it, just as for
  // sizeBy, which was given as empty.
  EXPECT_EQ(json::write(*zoneData.get("row")), "[]");
  EXPECT_EQ(json::write(*m.get("chartMain")->get("isSplit")), "true");
  // The props of the chart are {}, so everything in splitSetting is filled in while the meta is
  // built.
  EXPECT_EQ(json::write(*m.get("chartMain")->get("props")),
            R"({"splitSetting":{"isolatedChartTooltip":true,"splitColumns":3,"splitRows":3,)"
            R"("titleFormat":{"fontFamily":"sans-serif"}}})");
  // An empty summary object is not copied as it is: it becomes a complete record with empty
  // strings and the type NONE.
  EXPECT_EQ(json::write(*m.get("summary")),
            R"({"id":"","label":"","metaType":"NONE","name":"","summaryType":"NONE"})");

  // A pivot table without columns gets one measure-name column, with or
  // without metric groups (whose measure-name step drops its subZoneId).
  for (const bool groups : {false, true}) {
    const std::string more =
        groups ? R"(,"metricGroups":[{"zoneId":"grpAa","zoneType":"METRIC_GROUP","title":"G"}])" : "";
    MetricChartResult pivot = chartOf(chartJSON("PIVOT_TABLE", std::string(R"({"metric":[)") + kMetric + "]}", more));
    Result<json::Object> pm = buildMetricChartMeta(pivot);
    ASSERT_TRUE(pm.ok()) << pm.error().message();
    const json::Value& column = *pm->find("chartMain")->get("zoneData")->get("column");
    // The size is an ASSERT because the next line takes element 0.
    ASSERT_EQ(column.asArray().size(), 1u) << more;
    const json::Object& placeholder = column.asArray()[0].asObject();
    size_t nulls = 0;
    for (const auto& [key, value] : placeholder) nulls += value.isNull() ? 1 : 0;
    // subZoneId is one of the null members and is the one dropped when the table has metric
    // groups: 21 nulls become 20. With metaType and key as the two members that are not null, the
    // placeholder has 23 members without groups and 22 with them, which the next check confirms
    // through nulls + 2.
    EXPECT_EQ(nulls, groups ? 20u : 21u);
    EXPECT_EQ(placeholder.size(), nulls + 2);
    EXPECT_EQ(placeholder.contains("subZoneId"), !groups);
    EXPECT_EQ(json::stringMember(placeholder, "metaType"), "MPH");
    EXPECT_TRUE(std::regex_match(json::stringMember(placeholder, "key"), kRandomKey));
  }
}

TEST(MetricChartMeta, FieldObjectsAndZoneAliases) {
  MetricChartResult chart = chartOf(chartJSON(
      "GROUPED_TABLE",
      R"({"metric":[{"id":"m1","name":"GMV","metaType":"metric","key":" k1 ","sortType":"ASC","numberFormat":{"t":1},)"
      R"("format":"x","calculationType":"normal","isAggregated":true,"isVirtual":true,"customSort":["b","a"],)"
      R"("advancedCalc":{"advType":"RANK"},"hasSubTotal":false,"isHidden":true,"required":false,"dsId":"d",)"
      R"("publicDimensionId":"p","granularity":"DAY","formulaField":"ff","consolidation":{"c":1},"refKey":"r",)"
      R"("miniChart":{"chartType":"line"},"isPinYinOrder":false,"nameTranslated":"gmv"}],)"
      R"("row":[{"fdId":"d1","key":"ka","name":"Area","ordering":"DESC","sortType":"ASC","aggrType":"CNT",)"
      R"("fieldFormat":{"align":"left"},"numberFormat":{"t":2},"filterType":"IN"}],)"
      R"("filter":[{"fdId":"d1","key":"kf","name":"Area"}],"filters":[{"fdId":"d2","key":"kg","name":"Other"}],)"
      R"("tooltip":[{"fdId":"d1","key":"kt","name":"Area","metaType":"DIM"}],"metricAdditional":[]})"));
  Result<json::Object> meta = buildMetricChartMeta(chart);
  ASSERT_TRUE(meta.ok()) << meta.error().message();
  const json::Value& zoneData = *meta->find("chartMain")->get("zoneData");
  // Several members change name or shape on the way: sortType becomes ordering, advancedCalc
  // becomes advCalc, the customSort list is wrapped as sortOrder with turnedOn true, and
  // numberFormat moves into fieldFormat. The key " k1 " is trimmed, and the missing fdId is taken
  // from the id "m1". fdType and aggrType get the defaults STRING and NUL, while format,
  // calculationType, isAggregated and isVirtual are not written.
  EXPECT_EQ(json::write(*zoneData.get("metric")),
            R"([{"advCalc":{"advType":"RANK"},"aggrType":"NUL","consolidation":{"c":1},)"
            R"("customSort":{"sortOrder":["b","a"],"turnedOn":true},"dsId":"d","fdId":"m1","fdType":"STRING",)"
            R"("fieldFormat":{"numberFormat":{"t":1}},"formulaField":"ff","granularity":"DAY","hasSubTotal":false,)"
            R"("id":"m1","isHidden":true,"isPinYinOrder":false,"key":"k1","metaType":"metric",)"
            R"("miniChart":{"chartType":"line"},"name":"GMV","nameTranslated":"gmv","ordering":"ASC",)"
            R"("publicDimensionId":"p","refKey":"r","required":false}])");
  // Where both are given, ordering (DESC) wins over sortType (ASC). The field has its own
  // fieldFormat, so its numberFormat {"t":2} is not merged in. The filterType is there because the
  // field itself gave it, not as a default.
  EXPECT_EQ(json::write(*zoneData.get("row")),
            R"([{"aggrType":"CNT","fdId":"d1","fdType":"STRING","fieldFormat":{"align":"left"},"filterType":"IN",)"
            R"("key":"ka","metaType":"DIM","name":"Area","ordering":"DESC"}])");
  // The alias list wins over the server zone's; filter fields get their
  // defaults only in the filter zone.
  EXPECT_EQ(json::write(*zoneData.get("filters")),
            R"([{"fdId":"d1","fdType":"STRING","filterLevel":"DETAIL","filterType":"IN","filterValue":[],"key":"kf",)"
            R"("metaType":"DIM","name":"Area"}])");
  // Alias names must not appear in the output next to the server names: filter was written as
  // filters, and metricAdditional as metric_additional, even though its list is empty.
  EXPECT_EQ(zoneData.get("filter"), nullptr);
  EXPECT_EQ(zoneData.get("metricAdditional"), nullptr);
  EXPECT_EQ(json::write(*zoneData.get("metric_additional")), "[]");
  EXPECT_EQ(json::write(*zoneData.get("tooltip")),
            R"([{"fdId":"d1","fdType":"STRING","key":"kt","metaType":"DIM","name":"Area"}])");
}

TEST(MetricChartPayload, MembersAndMetricIDs) {
  MetricChartResult chart = chartOf(chartJSON(
      "BASIC_COLUMN",
      std::string(R"({"row":[)") + kArea + R"(],"metric":[)" + kMetric +
          R"(,{"fdId":" m3 ","name":"X","metaType":"Metric"},{"id":"m4","fdId":"m5","name":"Y","metaType":"METRIC"},)"
          R"({"fdId":"  ","name":"Z","metaType":"METRIC"}],"tooltip":[{"id":"m2","name":"W","metaType":"METRIC"}]})",
      R"(,"metricIds":[" m2 ","","m1","m2"])"));
  // The listed metricIds come first, trimmed and without blanks or repeats: " m2 ", "", "m1", "m2"
  // give m2, m1. The zone fields follow. m1 is already known, " m3 " is trimmed and its meta type
  // "Metric" matches in any case, and the id m4 goes before the fdId m5. The blank fdId is
  // skipped, and m2 of the tooltip zone is a repeat.
  EXPECT_EQ(collectMetricChartMetricIDs(chart), (std::vector<std::string>{"m2", "m1", "m3", "m4"}));
  Result<payload::CardPayload> p = convert(chart);
  ASSERT_TRUE(p.ok()) << p.error().message();
  json::Value written = p->toJSON();
  EXPECT_EQ(json::write(*written.get("card")->get("cdType")), "13");
  EXPECT_EQ(json::write(*written.get("card")->get("chartType")), "0");
  EXPECT_EQ(json::write(*written.get("card")->get("displayType")), "10");
  // DsInfo is compared as text, so the IDs must stand in the order in which
  // collectMetricChartMetricIDs returned them.
  EXPECT_EQ(*p->Card.DsInfo, R"({"columns":[],"metricIds":["m2","m1","m3","m4"]})");
  EXPECT_EQ(written.get("card")->get("dsId"), nullptr);
  // Empty settings ({}) and an empty description leave the member out altogether, where get
  // returns a null pointer. The second chart below shows that filled ones are kept.
  EXPECT_EQ(written.get("card")->get("settings"), nullptr);
  EXPECT_EQ(written.get("card")->get("description"), nullptr);
  EXPECT_EQ(json::write(*written.get("card")->get("ctime")), R"("2026-01-01 00:00:00.3")");

  MetricChartResult none = chartOf(chartJSON("PIE", R"({"row":[]})", R"(,"description":"d","settings":{"a":1})"));
  Result<payload::CardPayload> q = convert(none);
  ASSERT_TRUE(q.ok()) << q.error().message();
  // Without any metric the list is still written, as an empty array.
  EXPECT_EQ(*q->Card.DsInfo, R"({"columns":[],"metricIds":[]})");
  EXPECT_EQ(*q->Card.Description, "d");
  EXPECT_EQ(q->Card.Settings->str(), R"({"a":1})");
}

// Each case differs from a convertible chart in one respect, so that its message has one cause.
// The column chart with a grand total, for instance, has row, column and metric fields, which
// leaves its chart type as the only reason to refuse it. The unsupported chart type is the one
// message without the "build metric chart meta: " prefix.
TEST(MetricChartPayload, Failures) {
  struct Case {
    const char* what;
    std::string chart;
    // A null pointer means that only the prefix of the message is checked, not its full wording.
    const char* error;
  };
  const std::string metric = std::string(R"({"metric":[)") + kMetric + "]}";
  const Case cases[] = {
      {"a chart type outside the table", chartJSON("NOT_A_CHART", metric),
       "card \"mc\": unsupported chartType \"NOT_A_CHART\"; this tarnvue version cannot build this card type"},
      {"a grand total on a column chart",
       chartJSON("BASIC_COLUMN", std::string(R"({"row":[)") + kArea + R"(],"column":[)" + kArea + R"(],"metric":[)" +
                                     kMetric + "]}",
                 R"(,"grandTotal":{"rowTotal":{"show":true}})"),
       "build metric chart meta: grand total only supports PIVOT_TABLE and GROUPED_TABLE, got BASIC_COLUMN"},
      {"a shown total without its zone", chartJSON("PIVOT_TABLE", metric, R"(,"grandTotal":{"columnTotal":{"show":true}})"),
       "build metric chart meta: setGrandTotal().columnTotal requires at least one row field"},
      {"dynamic fields on a funnel",
       chartJSON("FUNNEL", metric,
                 R"(,"dynamicZoneGroups":[{"dzId":"dz1","name":"g","zoneId":"metric","metaType":"METRIC",)"
                 R"("multiSelect":true,"orderType":"PRESET","defaultIndexes":[0]}])"),
       "build metric chart meta: dynamic fields are not supported for chart type FUNNEL"},
      {"a mini chart outside a pivot table",
       chartJSON("GROUPED_TABLE", metric,
                 R"(,"miniChartOps":[{"op":"field","selector":{"index":0},"config":{"chartType":"progress"}}])"),
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MetricChartResult chart = chartOf(c.chart);
    Result<payload::CardPayload> p = convert(chart);
    if (c.error == nullptr) {
      ASSERT_FALSE(p.ok());
      // rfind with start position 0 can match only at the beginning of the message: it returns 0
      // if the prefix stands there and npos if not, without looking further on.
      EXPECT_EQ(p.error().message().rfind("build metric chart meta: ", 0), 0u) << p.error().message();
      continue;
    }
    ASSERT_FALSE(p.ok());
    EXPECT_EQ(p.error().message(), c.error);
  }
}

}  // namespace
}  // namespace tv::convert
