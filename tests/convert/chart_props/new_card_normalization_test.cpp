// Normalisation of the chart properties of cards that scripts register: a
// project script builds a card through the runner, the test lays out its
// zone data the way the card meta does (server zone names, a key on every
// field) and runs the split, grand-total and chart-property steps on its
// props.
#include <gtest/gtest.h>

#include <string>

#include "convert/chart_props/normalize.h"
#include "runtime/project_fixture.h"
#include "runtime/runner.h"
#include "base/json/json_tree.h"

namespace tv::convert {
namespace {

using runtime::testing::TempProject;

// Put in front of each test script, so a script only names a chart type and adds fields by name.
// The ids here come back in expected output: Cost is f3, which the auxiliary-line test looks for
// as fdId.
const char* const kSchema =
    "defineDataset('ds1', [\n"
    "  {fdId: 'f1', name: 'Region', fdType: 'STRING'},\n"
    "  {fdId: 'f2', name: 'Sales', fdType: 'DOUBLE'},\n"
    "  {fdId: 'f3', name: 'Cost', fdType: 'DOUBLE'}\n"
    "], {displayType: 'MYSQL'});\n"
    "function card(chartType) {\n"
    "  return createCard(chartType, 'c').setId('c00000000000000000000001').bindDataset('ds1');\n"
    "}\n";

// What one run leaves behind. Both errors are kept apart because the chart-property step runs even
// after the grand-total check has failed, so a test must look at the one it is about.
struct Normalized {
  json::Object props;
  json::Object zoneData;
  Error grandTotalError;
  Error propertiesError;
};

// Runs the script (which registers one card) and normalises that card.
Normalized normalizeScriptCard(const std::string& script) {
  TempProject p;
  auto r = runtime::RunScripts({p.write("card_x.js", std::string(kSchema) + script)});
  EXPECT_TRUE(r.ok()) << r.error().message();
  Normalized out;
  // The ok() test comes first because *r may only be read on success. ADD_FAILURE is used since
  // the ASSERT macros need a function returning void. The caller still gets an empty result and
  // goes on, with the test already marked as failed.
  if (!r.ok() || (*r)->Cards.size() != 1) {
    ADD_FAILURE() << "expected one registered card";
    return out;
  }
  // This refers into the result held by r, which therefore has to stay in scope until the steps
  // below have run.
  const runtime::CardResult& card = *(*r)->Cards[0];
  for (const auto& [zone, fields] : card.Zones) {
    json::Array list;
    for (const runtime::ZoneField& f : fields) {
      json::Object o = f.toJSON().asObject();
      // Set after toJSON so that the trimmed or freshly drawn key is the one the steps see: '
      // cost-key ' becomes cost-key, and a blank key gets a random one.
      o.set("key", zoneFieldKey(f));
      list.push_back(json::Value(std::move(o)));
    }
    // Stored under the server name, so metricAdditional becomes metric_additional, the name that
    // later lookups and error messages use.
    out.zoneData.set(normalizeChartZoneID(zone), json::Value(std::move(list)));
  }
  json::Value zoneInfo = json::Value::array();
  // GROUPED_COLUMN_WITH_LINE matches here, which puts its additional measures on the secondary
  // axis. Other chart types keep an empty array and so have no plot position.
  if (card.ChartType.find("WITH_LINE") != std::string::npos) {
    auto info = json::parse(R"([{"zoneId":"metric_additional","setting":{"plotOn":"secondary"}}])");
    zoneInfo = *info;
  }
  const json::Value* props = card.Raw.find("props");
  // The steps edit props in place while the card is const, hence the deep copy. Props that are
  // missing or not an object start out empty.
  out.props = props != nullptr && props->isObject() ? json::cloneInterfaceMapDeep(props->asObject()) : json::Object();
  const json::Value* settings = card.Raw.find("settings");
  const json::Value* split = out.zoneData.find("split");
  // This has to run before normalizeChartProperties: the fixed-axis step there adds syncY only
  // when a splitSetting already exists, and for a split card without one it is this call that
  // creates it.
  normalizeChartSplitProperties(out.props, settings != nullptr && settings->isObject() ? &settings->asObject() : nullptr,
                                split != nullptr && !split->asArray().empty());
  out.grandTotalError = validateGrandTotalZoneData(card.Raw.find("grandTotal"), out.zoneData);
  // false makes auxiliary lines store dataset field data (fdId, fdName, fdType) instead of metric
  // ids; true makes a line whose field is not on its axis an error instead of dropping it.
  out.propertiesError = normalizeChartProperties(out.props, out.zoneData, zoneInfo, false, true);
  return out;
}

// Keeps a missing key apart from one that holds JSON null, which is written as null.
std::string written(const json::Value* v) { return v != nullptr ? json::write(*v) : "<absent>"; }

TEST(NewCardNormalization, SplitCardWithAFixedAxis) {
  // The raw prop splitRows 4 beats the setting rows 2, while columns 5 has no rival and becomes
  // splitColumns 5. The bounds 0 and 100 are both finite, which adds syncY.
  Normalized n = normalizeScriptCard(
      "registerCard(card(ChartType.BASIC_COLUMN).addRow(f('Region')).addMetric(f('Sales')).addSplit(f('Region'))\n"
      "  .setRawSettings('splitSetting', {rows: 2, columns: 5})\n"
      "  .setRawProps('splitSetting', {splitRows: 4, titleFormat: {fontSize: 14}})\n"
      "  .setRawProps('axes', {mainAxis: {min: 0, max: 100, format: {formatType: 'PERCENTAGE', decimalPlaces: 1}},\n"
      "                        categoryAxis: {format: {formatType: 'NUMBER'}}})\n"
      "  .build());\n");
  ASSERT_FALSE(n.propertiesError) << n.propertiesError.message();
  EXPECT_EQ(written(n.props.find("splitSetting")),
            R"({"isolatedChartTooltip":true,"splitColumns":5,"splitRows":4,"syncY":true,)"
            R"("titleFormat":{"fontFamily":"sans-serif","fontSize":14}})");
  const json::Value* axes = n.props.find("axes");
  ASSERT_NE(axes, nullptr);
  EXPECT_EQ(written(axes->get("mainAxis")->get("formatDefn")),
            R"({"decimalPlaces":1,"divideDataBy":1,"excelFormat":"0.0%","isAuto":false,"locale":null,"prefix":null,)"
            R"("prefixUnit":null,"specifier":".1%","suffix":null,"suffixSizePercent":null})");
  // The category axis was given a format as well, but only value axes get a definition derived
  // from it.
  EXPECT_EQ(axes->get("categoryAxis")->get("formatDefn"), nullptr);
}

TEST(NewCardNormalization, WithoutSplitFieldsTheSettingsStayAsSet) {
  // Two steps must hold back here. Without a split field rows is neither renamed to splitRows nor
  // joined by defaults, and since max is null the axis is not fixed, so no syncY is added to the
  // existing splitSetting.
  Normalized n = normalizeScriptCard(
      "registerCard(card(ChartType.BASIC_COLUMN).addRow(f('Region')).addMetric(f('Sales'))\n"
      "  .setRawProps('splitSetting', {rows: 2}).setRawProps('axes', {mainAxis: {min: 0, max: null}}).build());\n");
  ASSERT_FALSE(n.propertiesError);
  EXPECT_EQ(written(n.props.find("splitSetting")), R"({"rows":2})");
}

TEST(NewCardNormalization, PieCentreTextNeedsOneMeasure) {
  const char* script =
      "registerCard(card(ChartType.PIE).addRow(f('Region')).addMetric(f('Sales'))%s\n"
      "  .setRawProps('centerTextSetting', {showCenterText: true}).build());\n";
  // One measure keeps the centre text and a second one turns it off. Only the first entry spells
  // out its type; the braces of the second convert to it.
  for (const auto& [extra, shown] : {std::pair<std::string, bool>{"", true}, {".addMetric(f('Cost'))", false}}) {
    std::string s = script;
    s.replace(s.find("%s"), 2, extra);
    Normalized n = normalizeScriptCard(s);
    EXPECT_EQ(n.props.find("centerTextSetting")->get("showCenterText")->asBool(), shown) << extra;
  }
}

TEST(NewCardNormalization, AuxiliaryLineReferencesResolveOnTheirAxis) {
  const char* script =
      "registerCard(card(ChartType.GROUPED_COLUMN_WITH_LINE).addRow(f('Region')).addMetric(f('Sales'))\n"
      "  .addMetricAdditional(f('Cost', {key: ' cost-key '}))\n"
      "  .setRawProps('auxiliaryLine', {%s: [{name: 'avg', valueType: 'CALCULATED',\n"
      "    field: chartField('metricAdditional', 0)}]}).build());\n";
  // The script is copied for each axis because replace fills in the only %s for good.
  std::string secondary = script;
  secondary.replace(secondary.find("%s"), 2, "secondaryAxis");
  Normalized n = normalizeScriptCard(secondary);
  ASSERT_FALSE(n.propertiesError) << n.propertiesError.message();
  EXPECT_EQ(written(n.props.find("auxiliaryLine")),
            R"({"secondaryAxis":[{"chartFd":true,"fdId":"f3","fdName":"Cost","fdType":"DOUBLE","key":"cost-key",)"
            R"("name":"avg","valueType":"CALCULATED"}]})");

  // The additional measures are plotted on the secondary axis, not the main one.
  std::string main = script;
  // The same line moved to mainAxis. The message gives the path to the field first and then the
  // reason.
  main.replace(main.find("%s"), 2, "mainAxis");
  n = normalizeScriptCard(main);
  EXPECT_EQ(n.propertiesError.message(),
            R"(auxiliaryLine.mainAxis[0].field: zone "metric_additional" field 0 does not belong to mainAxis)");
}

TEST(NewCardNormalization, ShownGrandTotalsNeedTheirZones) {
  struct Case {
    const char* zones;
    const char* grandTotal;
    const char* want;
  };
  // A row total needs a column field and a column total a row field. The second case has no show
  // key: a position alone already asks for the total. In the last one show: false wins over the
  // position, so the missing column does not matter.
  const Case cases[] = {
      {".addRow(f('Region')).addMetric(f('Sales'))", "{rowTotal: {show: true, position: 'RIGHT'}}",
       "setGrandTotal().rowTotal requires at least one column field"},
      {".addColumn(f('Region')).addMetric(f('Sales'))", "{columnTotal: {position: 'BOTTOM'}}",
       "setGrandTotal().columnTotal requires at least one row field"},
      {".addRow(f('Region')).addColumn(f('Region')).addMetric(f('Sales'))",
       "{rowTotal: {show: true, position: 'RIGHT'}, columnTotal: {show: true, position: 'BOTTOM'}}", ""},
      {".addMetric(f('Sales'))", "{rowTotal: {show: false, position: 'RIGHT'}}", ""},
  };
  for (const Case& c : cases) {
    // The grand-total method is still to come; the test sets the record it writes.
    Normalized n = normalizeScriptCard(std::string("var c = card(ChartType.PIVOT_TABLE)") + c.zones + ";\n" +
                                       "c._grandTotal = " + c.grandTotal + ";\nregisterCard(c.build());\n");
    EXPECT_EQ(n.grandTotalError.message(), c.want) << c.grandTotal;
  }
}

}  // namespace
}  // namespace tv::convert
