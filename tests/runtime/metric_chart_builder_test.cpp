// Tests of the metric-chart builder as project scripts see them: the record
// a metric chart registers, the field entries of its zones and the metric
// IDs they collect, its metric groups and dynamic field groups, and every
// refusal of build() with its message.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/project_fixture.h"
#include "runtime/runner.h"
#include "base/json/json.h"
#include "base/json/json_helpers.h"

namespace tv::runtime {
namespace {

using testing::TempProject;
using testing::fromScript;

// Two metrics (the second without a format) with their dimensions, and a
// dataset.
const char* const kSnapshots =
    "defineDataset('ds1', [{fdId: 'f1', name: 'Region', fdType: 'STRING'},\n"
    "  {fdId: 'f2', name: 'Sales', fdType: 'DOUBLE'}], {displayType: 'MYSQL'});\n"
    "defineMetric([{id: 'm1', name: 'GMV', subType: 'ATOMIC', format: {type: 'NUMBER', decimals: 2},\n"
    "  applicableDims: [{fdId: 'd_region', dsId: 'dsm', name: 'Area', publicDimensionId: 'pd1'}],\n"
    "  timeDim: {fdId: 'd_day', name: 'Day', fdType: 'DATE'}},\n"
    "  {id: 'm2', name: 'Orders', applicableDims: [{fdId: 'd_region', name: 'Area'}]}]);\n";
// Two lines that come before each test script. mc() falls back to PIVOT_TABLE when called without
// a type, because undefined || x gives x, and it names the chart 'mc', which is why expected
// messages below carry [metricChart:mc] or [mc]. Every chart made by mc() has the same ID, so a
// script that registers several charts with IDs builds them itself, as swapped(n) does.
const char* const kPrelude =
    "var ID = 'c00000000000000000000001';\n"
    "function mc(chartType) { return createMetricChart(chartType || ChartType.PIVOT_TABLE, 'mc').setId(ID); }\n";

// Lists metrics.js ahead of card_x.js, since the card script looks up metric('m1') or
// metricDim('Day') from the definitions made there. The project p lives until the run has produced
// its result, so callers work on the returned results and not on the files.
Result<std::shared_ptr<RunResults>> runScript(const std::string& script) {
  TempProject p;
  return RunScripts({p.write("metrics.js", kSnapshots), p.write("card_x.js", std::string(kPrelude) + script)});
}

// Parsing and writing both sides of a comparison the same way leaves the layout of the JSON text
// out of it. Text that does not parse records a failure and gives an empty string, so two broken
// texts that compare equal still fail the test.
std::string canonical(const std::string& text) {
  auto v = json::parse(text);
  // EXPECT_TRUE and not ASSERT_TRUE: a fatal assertion returns without a value, which does not
  // compile in a function that returns a string. The next line therefore has to handle the failed
  // parse itself.
  EXPECT_TRUE(v.ok()) << text;
  return v.ok() ? json::writeCompact(*v) : "";
}

// One member of the first registered metric chart, "absent" when missing.
std::string member(const RunResults& res, const char* key) {
  // Keeps index 0 off an empty list. The plain text is no JSON, so it cannot equal an expected
  // member by chance, and absent below stays distinct from a member stored as null.
  if (res.MetricCharts.empty()) return "no metric chart";
  const json::Value* v = res.MetricCharts[0]->Raw.find(key);
  return v ? json::writeCompact(*v) : "absent";
}

// One chart that touches zones, settings and config at once. m1 is added twice, by ID and by its
// name GMV, and gives two entries in the metric zone but one in metricIds. The Area dimension
// carries dsId and publicDimensionId when it comes from m1 and empty strings when it comes from
// m2, whose definition gives neither. setShowTitle(1) is stored as true, and setRowThreshold()
// without arguments as an empty list.
TEST(MetricChartBuilderTest, ValidChartRegistersItsRecord) {
  auto r = runScript(
      "registerMetricChart(createMetricChart('Sales by area').setId(ID).setDescription('d')\n"
      "  .addRow(metricDim('m1', 'Area')).addColumn(metricDim('Day', {granularity: 'MONTH'}))\n"
      "  .addMetric(metric('m1')).addMetric(metric('GMV', {alias: 'again'})).addMetricAdditional(metric('m2'))\n"
      "  .addFilter(metricDim('m2', 'Area'), FilterType.IN, ['East'])\n"
      "  .setShowTitle(1).setRawSettings('k', 'v').setColumns([{name: 'x'}]).setConfig({a: 1}).setRawConfig('b', 2)\n"
      "  .setFreeDrill(undefined, DrillPathPosition.TOP).setRowThreshold().setProps({p: {q: 1}})\n"
      "  .build());");
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ((*r)->ValidationErrors, std::vector<std::string>{});
  // The undefined drill switch is taken as not given (on), and said so.
  EXPECT_EQ((*r)->ValidationWarnings,
            fromScript("card_x.js", {"[metricChart:Sales by area] setFreeDrill() argument 1 is undefined (a constant or "
                                     "variable that does not exist?); it counts as not given."}));
  ASSERT_EQ((*r)->MetricCharts.size(), 1u);
  EXPECT_EQ(
      canonical(json::writeCompact((*r)->MetricCharts[0]->toJSON())),
      canonical(
          R"j({"type":"metricChart","chartType":"PIVOT_TABLE","name":"Sales by area","cardId":"c00000000000000000000001",)j"
          R"j("metricIds":["m1","m2"],"zones":{)j"
          R"j("row":[{"id":"","fdId":"d_region","dsId":"dsm","publicDimensionId":"pd1","name":"Area","fdType":"STRING",)j"
          R"j("metaType":"DIM"}],)j"
          R"j("column":[{"id":"","fdId":"d_day_month","dsId":"","publicDimensionId":"","name":"月","fdType":"SUB_DATE",)j"
          R"j("metaType":"DIM","parentFdName":"Day","granularity":"MONTH"}],)j"
          R"j("metric":[{"id":"m1","fdId":"m1","dsId":"","publicDimensionId":"","name":"GMV","fdType":"DOUBLE",)j"
          R"j("metaType":"METRIC","metricSubType":"ATOMIC","numberFormat":{"type":"NUMBER","decimals":2}},)j"
          R"j({"id":"m1","fdId":"m1","dsId":"","publicDimensionId":"","name":"GMV","fdType":"DOUBLE",)j"
          R"j("metaType":"METRIC","alias":"again","metricSubType":"ATOMIC","numberFormat":{"type":"NUMBER","decimals":2}}],)j"
          R"j("metric_additional":[{"id":"m2","fdId":"m2","dsId":"","publicDimensionId":"","name":"Orders",)j"
          R"j("fdType":"DOUBLE","metaType":"METRIC"}],)j"
          R"j("filters":[{"id":"","fdId":"d_region","dsId":"","publicDimensionId":"","name":"Area","fdType":"STRING",)j"
          R"j("metaType":"DIM","filterType":"IN","filterValue":["East"],"filterLevel":"DETAIL"}]},)j"
          R"j("props":{"p":{"q":1}},"config":{"a":1,"b":2,"freeDrillConfig":{"enabled":true,"drillPathPosition":"top"},)j"
          R"j("rowThreshold":[]},"summary":{},"columns":[{"name":"x"}],)j"
          R"j("settings":{"showTitle":true,"k":"v"},"description":"d"})j"));
  // Registering the chart also files its ID among the layout cards.
  EXPECT_EQ((*r)->LayoutCardIDs, std::vector<std::string>{"c00000000000000000000001"});
}

// A single argument is taken as the name, an undefined or empty chart type ends as PIVOT_TABLE,
// and a later setChartType() replaces the type given at creation. The two tooltip entries show the
// defaults: x, an INT field, becomes a METRIC, loses its granularity NONE and keeps its false
// switches; the second takes its fdId from its id, falls back to STRING, keeps metaType as written
// and puts m9 ahead of m1 in the metric IDs.
TEST(MetricChartBuilderTest, ChartTypeDefaultsAndFieldEntries) {
  // None of these charts is built or registered. Their private members travel out of the script as
  // the values of a registered selector, which is the record the test reads.
  auto r = runScript(
      "var a = createMetricChart('one'), b = createMetricChart(undefined, 'two'), c = createMetricChart('', 'three');\n"
      "var d = createMetricChart(ChartType.GROUPED_TABLE, 'four').setChartType(ChartType.PIE);\n"
      "var e = mc().addToZone('tooltip', {fdId: 'x', name: 'X', fdType: 'INT', granularity: 'NONE', sortType: 'ASC',\n"
      "    isHidden: false, required: true, hasSubTotal: false, customSort: ['b'], key: ' k1 ', unknown: 1,\n"
      "    advCalc: comparative.yearOverYear('d_day'), format: 'ignored', aggrType: 'SUM'})\n"
      "  .addToZone('tooltip', {id: 'm9', name: 'M', metaType: 'metric'}).addMetric(metric('m1'));\n"
      "registerSelector({type: 'selector', name: 'probe', values: [a._chartType, a._name, b._chartType, b._name,\n"
      "  c._chartType, d._chartType, e._zones.tooltip, e._metricIds]});");
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ((*r)->ValidationErrors, std::vector<std::string>{});
  ASSERT_EQ((*r)->Selectors.size(), 1u);
  // The comparative builder's private mark never reaches a metric chart;
  // keys outside the entry's table are dropped.
  EXPECT_EQ(json::writeCompact(*(*r)->Selectors[0]->Raw.find("values")),
            canonical(R"j(["PIVOT_TABLE","one","PIVOT_TABLE","two","PIVOT_TABLE","PIE",)j"
                      R"j([{"id":"","fdId":"x","dsId":"","publicDimensionId":"","name":"X","fdType":"INT",)j"
                      R"j("metaType":"METRIC","key":" k1 ","advCalc":{"advType":"COMPARATIVE","advValue":{)j"
                      R"j("advType":"COMPARATIVE","dateFdId":"d_day","granularity":"DAY","offsetType":"YEAR",)j"
                      R"j("valueType":"RATE","offset":1,"mode":"FILTER_BASED","growthRateType":"NORMAL",)j"
                      R"j("window":{"withMacro":false}}},"customSort":["b"],"hasSubTotal":false,"sortType":"ASC",)j"
                      R"j("isHidden":false,"required":true},)j"
                      R"j({"id":"m9","fdId":"m9","dsId":"","publicDimensionId":"","name":"M","fdType":"STRING",)j"
                      R"j("metaType":"metric"}],["m9","m1"]])j"));
}

// metric('nope') is reported twice, once where it is looked up and once where the group refuses
// it. f('Sales') and the metric whose ID is overridden with GMV are refused by the group too,
// which makes four errors. The refused values leave no entry in the zone, yet both groups are
// stored.
TEST(MetricChartBuilderTest, GroupsTakeOnlyRegisteredMetrics) {
  auto r = runScript(
      "registerMetricChart(mc().addMetricGroup(createMetricGroup('G').setId('grpAa').addMetric(metric('m1'))\n"
      "    .addMetric(metric('nope')).addMetric(f('Sales')).addMetric(metric('GMV', {id: 'GMV'})))\n"
      "  .addMainViceGroup(createMainViceGroup('MV').setId('grpBb').setMainMetric(metric('m2'))\n"
      "    .addViceMetric(metric('m1')))\n"
      "  .addDynamicMetric('pick', [metric('m2'), metric('m1')], {defaultValue: 'Orders'})\n"
      "  .addDynamicRow('rows', [metricDim('m1', 'Area'), metricDim('Day')]).build());");
  ASSERT_TRUE(r.ok()) << r.error().message();
  const std::string refused = "[mc] MetricChart groups only accept metric() values backed by a registered metric.";
  EXPECT_EQ((*r)->ValidationErrors,
            fromScript("card_x.js", {"Metric 'nope' not defined. Run tarnvue metric-init <metricId> or call "
                                     "defineMetric().",
                                     refused, refused, refused}));
  // m1 and m2 come in through the groups and again through the dynamic group, and each is listed
  // once, in the order of first use.
  EXPECT_EQ(member(**r, "metricIds"), R"(["m1","m2"])");
  EXPECT_EQ(member(**r, "metricGroups"),
            canonical(R"([{"zoneId":"grpAa","zoneType":"METRIC_GROUP","title":"G"},)"
                      R"({"zoneId":"grpBb","zoneType":"MAIN_VICE","title":"MV"}])"));
  // The row allows one field, so its dynamic group picks one.
  EXPECT_EQ(member(**r, "dynamicZoneGroups"),
            canonical(R"([{"dzId":"dz_metric_1","name":"pick","zoneId":"metric","metaType":"METRIC","multiSelect":true,)"
                      R"("orderType":"PRESET","defaultIndexes":[0]},)"
                      R"({"dzId":"dz_row_2","name":"rows","zoneId":"row","metaType":"DIM","multiSelect":false,)"
                      R"("orderType":"PRESET","defaultIndexes":[0]}])"));
  // Shows each metric entry as its ID, a colon and the group that owns it. subZoneId and dzId can
  // be joined without a separator because an entry here has one of the two: m2 appears as m2:grpBb
  // from the main-vice group and as m2:dz_metric_1 from the dynamic one.
  std::vector<std::string> metrics;
  for (const json::Value& f : (*r)->MetricCharts[0]->Raw.find("zones")->get("metric")->asArray()) {
    metrics.push_back(json::stringMember(f, "id") + ":" + json::stringMember(f, "subZoneId") +
                      json::stringMember(f, "dzId"));
  }
  EXPECT_EQ(metrics, (std::vector<std::string>{"m1:grpAa", "m2:grpBb", "m1:grpBb", "m2:dz_metric_1",
                                               "m1:dz_metric_1"}));
}

TEST(MetricChartBuilderTest, BuildRefusals) {
  // The errors are whole messages in the order they are reported; fromScript() ties them to
  // card_x.js in the comparison.
  struct Case {
    const char* what;
    const char* script;
    std::vector<std::string> errors;
  };
  const std::string p = "[metricChart:mc] ";
  // Some outcomes are hard to read off the scripts. Two rows exceed the one that PIVOT_TABLE
  // takes, and the loop adds 21 secondary metrics against a limit of 20, while the dynamic column
  // with two choices passes. Of the three swapped charts the first gets the hint, the second gets
  // the plain message for the NOPE set afterwards, and the third is put right by setChartType()
  // and gives no error, so three charts leave two messages.
  const std::vector<Case> cases = {
      {"chart type, name and metric",
       "registerMetricChart(createMetricChart('NOPE', '').build());\n"
       "registerMetricChart(createMetricChart(ChartType.PIE, 'mc').addRow(metricDim('Area')).build());",
       {"Invalid metric ChartType 'NOPE'. Use ChartType.XXX enum values.", "Metric chart name is empty.",
        "Metric chart 'unnamed' must add at least one metric via .addMetric(metric(...)).",
        "Metric chart 'mc' must add at least one metric via .addMetric(metric(...))."}},
      {"zone limits: one row, twenty secondary metrics; a dynamic group counts its defaults",
       "var c = mc().addMetric(metric('m1')).addRow(metricDim('m1', 'Area')).addRow(metricDim('Day'));\n"
       "for (var i = 0; i < 21; i++) c.addMetricAdditional(metric('m2', {alias: 'a' + i}));\n"
       "c.addDynamicColumn('cols', [metricDim('m1', 'Area'), metricDim('Day')]);\n"
       "registerMetricChart(c.addSplit(metricDim('Day')).build());",
       {p + "Zone 'row' allows max 1 fields for PIVOT_TABLE, got 2.",
        p + "Zone 'metric_additional' allows max 20 fields for PIVOT_TABLE, got 21."}},
      {"dynamic fields: chart type and free drill",
       "registerMetricChart(mc(ChartType.FUNNEL).addMetric(metric('m1')).setFreeDrill()\n"
       "  .addDynamicMetric('pick', [metric('m1'), metric('m2')]).build());",
       {p + "Dynamic fields are not supported for chart type FUNNEL.",
        p + "Dynamic fields cannot be used together with free drill."}},
      {"a name and a chart type the other way round, told unless setChartType() gave the chart type since",
       "function swapped(n) { return createMetricChart('GMV by day', ChartType.PIVOT_TABLE)\n"
       "  .setId('c0000000000000000000000' + n).addMetric(metric('m1')); }\n"
       "registerMetricChart(swapped(1).build());\n"
       "registerMetricChart(swapped(2).setChartType('NOPE').build());\n"
       "registerMetricChart(swapped(3).setChartType(ChartType.PIVOT_TABLE).build());",
       {"Invalid metric ChartType 'GMV by day'. Use ChartType.XXX enum values. The arguments look swapped: "
        "createMetricChart(ChartType.PIVOT_TABLE, 'GMV by day').",
        "Invalid metric ChartType 'NOPE'. Use ChartType.XXX enum values."}},
      {"metric groups on a chart type without them",
       "registerMetricChart(mc(ChartType.PIE).addMetricGroup(createMetricGroup('G').setId('grpAa')\n"
       "  .addMetric(metric('m1'))).build());",
       {"[mc] metric groups are only supported by PIVOT_TABLE, GROUPED_TABLE, and LAYER_TREE_TABLE."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = runScript(c.script);
    // A refusal by build() does not fail the run: the result is ok and the messages are in
    // ValidationErrors. A failure here ends the whole test, so the later cases do not run.
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_EQ((*r)->ValidationErrors, fromScript("card_x.js", c.errors));
  }
}

}  // namespace
}  // namespace tv::runtime
