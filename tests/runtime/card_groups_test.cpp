// Tests of the metric groups, main/vice groups, main/vice style and dynamic
// field groups of the chart-card builder as project scripts see them: the
// records a card registers, the field entries the groups add, every message
// in the order the builder records it, and the dynamic-group rules of the
// card validation.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "runtime/project_fixture.h"
#include "runtime/runner.h"
#include "payload/code_tables.h"
#include "base/json/json.h"

namespace tv::runtime {
namespace {

using testing::TempProject;
using testing::fromScript;

// One dataset and one metric; base(chartType, name) is a named card with
// an ID bound to ds1.
const char* const kSchema =
    "defineDataset('ds1', [\n"
    "  {fdId: 'f1', name: 'Region', fdType: 'STRING'},\n"
    "  {fdId: 'f2', name: 'Sales', alias: 'Revenue', fdType: 'DOUBLE'},\n"
    "  {fdId: 'f3', name: 'Profit', fdType: 'DOUBLE'},\n"
    "  {fdId: 'f4', name: 'City', fdType: 'STRING'},\n"
    "  {fdId: 'f5', name: 'Cost', alias: 'Profit', fdType: 'DOUBLE'}\n"
    "], {displayType: 'MYSQL'});\n"
    "defineMetric({id: 'm1', name: 'GMV'});\n";
// Put in front of each test script. The counter n starts at 0 in each script and its last digit
// ends the card ID, so the first card ends in 1 and the eleventh would repeat that ID. The default
// name 'c' is where the "[c]" at the start of the expected card messages comes from.
const char* const kPrelude =
    "var n = 0;\n"
    "function base(chartType, name) {\n"
    "  n++;\n"
    "  return createCard(chartType, name || 'c').setId('c0000000000000000000000' + (n % 10)).bindDataset('ds1');\n"
    "}\n";

// Runs one script as a small project and returns the results. The schema file is listed first
// because the card script resolves names such as f('Sales') against ds1. The helpers share a file
// with the test script, so base() and n are plain variables to it. The project object lives until
// RunScripts has returned.
Result<std::shared_ptr<RunResults>> runScript(const std::string& script) {
  TempProject p;
  return RunScripts({p.write("schema.js", kSchema), p.write("card_x.js", std::string(kPrelude) + script)});
}

// Gives one top-level key of the written card as compact JSON text, so expectations depend on key
// order as well as on values. A missing key gives the bare word absent, which can't be confused
// with a JSON string because that would carry quotes.
std::string member(const CardResult& card, const char* key) {
  // Kept in a named variable because the pointer from find() is still read two lines further down.
  json::Value written = card.toJSON();
  const json::Value* v = written.asObject().find(key);
  return v ? json::writeCompact(*v) : "absent";
}

// The subZoneId (or dzId) of each field of a zone, "-" for none.
std::vector<std::string> zoneMarks(const CardResult& card, const std::string& zone, bool dz) {
  // Entries look like "Revenue:MONEY" and follow the order of the zone, so a comparison also
  // checks where a group's fields were inserted. The dz flag picks which of the two marks is read;
  // the other one is not looked at.
  std::vector<std::string> out;
  for (const ZoneField& f : card.Zones.at(zone)) {
    const std::string& mark = dz ? f.DzID : f.SubZoneID;
    out.push_back(f.Name + ":" + (mark.empty() ? "-" : mark));
  }
  return out;
}

// One script with the complete messages it must leave. The texts are written without the script
// name, which runMessageCases() adds through fromScript(). An empty list means that no message of
// that kind may appear.
struct MessageCase {
  const char* what;
  const char* script;
  std::vector<std::string> errors;
  std::vector<std::string> warnings;
};

// Each case runs in its own project, so counters, groups and messages can't carry over to the
// next. A message recorded by a builder does not make the run fail; a run that does fail ends this
// function at the ASSERT and leaves the later cases unrun.
void runMessageCases(const std::vector<MessageCase>& cases) {
  for (const MessageCase& c : cases) {
    // The cases share the same assertion lines, so a failure could not be told apart without this
    // description.
    SCOPED_TRACE(c.what);
    auto r = runScript(c.script);
    ASSERT_TRUE(r.ok()) << r.error().message();
    // Whole lists are compared, so an extra, missing or reordered message fails the case. Both
    // checks are EXPECT, which lets one failing case show its errors and its warnings together.
    EXPECT_EQ((*r)->ValidationErrors, fromScript("card_x.js", c.errors));
    EXPECT_EQ((*r)->ValidationWarnings, fromScript("card_x.js", c.warnings));
  }
}

// ---- metric groups ----------------------------------------------------------------------

TEST(MetricGroupsTest, AGroupTreeBecomesRecordsAndMarkedMetrics) {
  // A two-level metric group tree and a main/vice pair go onto one pivot table. The child is
  // attached to its parent before the parent reaches the card, and the pair's last vice metric is
  // Sales again under another alias.
  auto r = runScript(
      "var child = createMetricGroup('Margins').setId('MARGN').addMetric(f('Profit'));\n"
      "var top = createMetricGroup('Money').setId('MONEY').setHeaderStyle({color: '#f00', fontSize: 14, bold: false,\n"
      "  backgroundColor: 'blue'}).addMetric(f('Sales')).addGroup(child);\n"
      "var mv = createMainViceGroup('Pair').setId('PAIRS').setHeaderStyle({bold: true}, {syncToFields: false})\n"
      "  .setMainMetric(f('Sales')).addViceMetric(f('Profit')).addViceMetric(f('Sales', {alias: 'S2'}));\n"
      "registerCard(base(ChartType.PIVOT_TABLE).addRow(f('Region')).addMetricGroup(top).addMainViceGroup(mv)\n"
      "  .build());\n");
  ASSERT_TRUE(r.ok()) << r.error().message();
  const RunResults& res = **r;
  // The index in the failure text is evaluated only when the assertion fails, that is, when the
  // list has a first element.
  EXPECT_TRUE(res.ValidationErrors.empty()) << res.ValidationErrors[0];
  ASSERT_EQ(res.Cards.size(), 1u);
  const CardResult& card = *res.Cards[0];
  // The child group sits under subZones of its parent instead of beside it. An explicit bold of
  // false is written as fontWeight "normal" rather than dropped. MARGN never calls
  // setHeaderStyle() and therefore has neither headerFormat nor the sync flag, while MONEY gets
  // the flag's default of true and PAIRS the false it passed.
  EXPECT_EQ(member(card, "metricGroups"),
            R"j([{"zoneId":"MONEY","zoneType":"METRIC_GROUP","title":"Money",)j"
            R"j("headerFormat":{"background":{"background":"blue"},"font":{"color":"#f00","fontSize":14,)j"
            R"j("fontWeight":"normal"}},"defaultSyncHeaderFormat":true,)j"
            R"j("subZones":[{"zoneId":"MARGN","zoneType":"METRIC_GROUP","title":"Margins"}]},)j"
            R"j({"zoneId":"PAIRS","zoneType":"MAIN_VICE","title":"Pair","headerFormat":{"font":{"fontWeight":"bold"}},)j"
            R"j("defaultSyncHeaderFormat":false}])j");
  // The tree is flattened into the metric zone with a group's own metrics before those of its
  // child, and the main metric before the vice ones. Each field carries the ID of the group that
  // holds it directly, so Profit is marked MARGN and not MONEY. The alias S2 does not show here,
  // since Name stays "Revenue".
  EXPECT_EQ(zoneMarks(card, "metric", false),
            (std::vector<std::string>{"Revenue:MONEY", "Profit:MARGN", "Revenue:PAIRS", "Profit:PAIRS", "Revenue:PAIRS"}));
  // No aggregation was given in the script; a metric added through a group still receives the
  // default.
  EXPECT_EQ(card.Zones.at("metric")[0].AggrType, "SUM");
}

// Messages that start with the card name come from attaching or building on a card. Those that
// start with a builder's name are recorded by the refused call itself, and a refused argument
// leaves the builder usable: the GROUP case still gets its Sales metric and so is not reported as
// empty.
TEST(MetricGroupsTest, Messages) {
  const std::string unsupported = "[c] metric groups are only supported by PIVOT_TABLE, GROUPED_TABLE, and "
                                  "LAYER_TREE_TABLE.";
  // Some messages follow from others. A refused metric() value leaves METRC empty, which adds a
  // second error. For nested empty groups only CHILD is named, not its parent PAREN. A group
  // inside itself is first met as a repeated ID and then as a cycle. In the ID and title case the
  // faulty groups are still attached, which is why their repeated Sales and Profit fields also
  // cause duplicate warnings.
  runMessageCases({
      {"a layer tree table takes metric groups",
       "base(ChartType.LAYER_TREE_TABLE).addMetricGroup(createMetricGroup('T').setId('ABCDE').addMetric(f('Sales')))"
       ".build();",
       {},
       {}},
      {"another chart type records the rule and goes on",
       "registerCard(base(ChartType.GROUPED_COLUMN).addRow(f('Region'))\n"
       "  .addMetricGroup(createMetricGroup('T').setId('ABCDE').addMetric(f('Sales'))).build());",
       {unsupported},
       {}},
      {"ID and title rules, the record still attached",
       "base(ChartType.PIVOT_TABLE).addMetricGroup(createMetricGroup('  ').setId('ABCD').addMetric(f('Sales')))\n"
       "  .addMetricGroup(createMetricGroup().addMetric(f('Profit')))\n"
       "  .addMainViceGroup(createMainViceGroup(3).setId('AB1DE').setMainMetric(f('Sales'))\n"
       "    .addViceMetric(f('Profit'))).build();",
       {"[c] metric group ID must be exactly 5 ASCII letters.", "[c] metric group title must be a non-empty string.",
        "[c] metric group ID must be exactly 5 ASCII letters.", "[c] metric group title must be a non-empty string.",
        "[c] main/vice metric group ID must be exactly 5 ASCII letters.",
        "[c] main/vice metric group title must be a non-empty string."},
       {"[c] Duplicate field 'Revenue' (fdId=f2) in zone 'metric'",
        "[c] Duplicate field 'Profit' (fdId=f3) in zone 'metric'"}},
      {"a duplicate ID is reported once per repeat",
       "base(ChartType.PIVOT_TABLE).addMetricGroup(createMetricGroup('A').setId('SAMEX').addMetric(f('Sales')))\n"
       "  .addMetricGroup(createMetricGroup('B').setId('SAMEX').addMetric(f('Profit'))).build();",
       {"[c] duplicate metric group ID 'SAMEX'."},
       {}},
      {"a group added to itself",
       "var g = createMetricGroup('G').setId('CYCLE').addMetric(f('Sales'));\n"
       "g.addGroup(g);\n"
       "base(ChartType.PIVOT_TABLE).addMetricGroup(g).build();",
       {"[c] duplicate metric group ID 'CYCLE'.", "[c] metric group tree contains a cycle."},
       {}},
      {"empty groups",
       "base(ChartType.PIVOT_TABLE).addRow(f('Region'))\n"
       "  .addMetricGroup(createMetricGroup('P').setId('PAREN').addGroup(createMetricGroup('C').setId('CHILD')))\n"
       "  .build();",
       {"[c] metric group 'CHILD' must contain a metric or a non-empty child group."},
       {}},
      {"metric values need a metric chart",
       "base(ChartType.PIVOT_TABLE).addRow(f('Region'))\n"
       "  .addMetricGroup(createMetricGroup('M').setId('METRC').addMetric(metric('m1'))).build();",
       {"[c] Card groups only accept dataset fields from f()/field(); metric() values require createMetricChart().",
        "[c] metric group 'METRC' must contain a metric or a non-empty child group."},
       {}},
      {"what the builders refuse",
       "var g = createMetricGroup('G').setId('GROUP').addMetric('Sales').addGroup(createMainViceGroup('x'))\n"
       "  .addGroup({}).addMetric(f('Sales'));\n"
       "var mv = createMainViceGroup('MV').setId('MAINV').setMainMetric(1).addViceMetric(null);\n"
       "base(ChartType.PIVOT_TABLE).addMetricGroup(g).addMetricGroup({}).addMetricGroup(mv)\n"
       "  .addMainViceGroup(g).addMainViceGroup(mv).build();",
       {"MetricGroupBuilder.addMetric() requires a field object.",
        "MetricGroupBuilder.addGroup() only accepts createMetricGroup() results.",
        "MetricGroupBuilder.addGroup() only accepts createMetricGroup() results.",
        "MainViceGroupBuilder.setMainMetric() requires a field object.",
        "MainViceGroupBuilder.addViceMetric() requires a field object.",
        "CardBuilder.addMetricGroup() only accepts createMetricGroup() results.",
        "CardBuilder.addMetricGroup() only accepts createMetricGroup() results.",
        "CardBuilder.addMainViceGroup() only accepts createMainViceGroup() results.",
        "[c] main/vice metric group 'MAINV' requires one main metric.",
        "[c] main/vice metric group 'MAINV' requires at least one vice metric."},
       {}},
      {"main/vice groups only on pivot tables",
       "base(ChartType.GROUPED_TABLE).addMainViceGroup(createMainViceGroup('MV').setId('MAINV')\n"
       "  .setMainMetric(f('Sales')).addViceMetric(f('Profit'))).build();",
       {"[c] main/vice metric groups are only supported by PIVOT_TABLE."},
       {}},
  });
}

// The groups in the message cases are never put on a card, so what is compared there is recorded
// by setHeaderStyle() alone.
TEST(MetricGroupsTest, HeaderStyleMessages) {
  // Sizes 12 and 20 are both allowed and 21 is not. Leaving the argument out is accepted, but null
  // is refused like any other non-object. Unsupported keys of both arguments are reported before
  // any value, and the values follow in a fixed order, background colour before colour, whatever
  // order the script wrote them in.
  runMessageCases({
      {"bounds of the font size pass",
       "createMetricGroup('G').setHeaderStyle({fontSize: 12}).setHeaderStyle({fontSize: 20}).setHeaderStyle();",
       {},
       {}},
      {"shapes",
       "createMetricGroup('G').setHeaderStyle('red').setHeaderStyle({}, []).setHeaderStyle(null);",
       {"setHeaderStyle() must be an object.", "setHeaderStyle() options must be an object.",
        "setHeaderStyle() must be an object."},
       {}},
      {"unsupported keys, then the values",
       "createMainViceGroup('G').setHeaderStyle({colour: 'red', color: ' ', backgroundColor: 5, fontSize: 21,\n"
       "  bold: 'yes'}, {sync: true, syncToFields: 1});",
       {"setHeaderStyle() has unsupported field 'colour'.", "setHeaderStyle() options has unsupported field 'sync'.",
        "setHeaderStyle().backgroundColor must be a non-empty string.",
        "setHeaderStyle().color must be a non-empty string.", "setHeaderStyle().fontSize must be between 12 and 20.",
        "setHeaderStyle().bold must be a boolean.", "setHeaderStyle() options.syncToFields must be a boolean."},
       {}},
  });
  // A refused call keeps the earlier style; a later one replaces it whole.
  auto r = runScript(
      "var g = createMetricGroup('G').setId('GROUP').addMetric(f('Sales')).setHeaderStyle({color: 'red'})\n"
      "  .setHeaderStyle(7);\n"
      "var h = createMetricGroup('H').setId('GROUQ').addMetric(f('Profit')).setHeaderStyle({color: 'red'})\n"
      "  .setHeaderStyle({fontSize: 30});\n"
      "registerCard(base(ChartType.PIVOT_TABLE).addMetricGroup(g).addMetricGroup(h).build());");
  ASSERT_TRUE(r.ok()) << r.error().message();
  // Group G keeps red because 7 is refused as a whole. For group H the object is accepted and
  // replaces red, but its size 30 is outside 12 to 20 and dropped, so no headerFormat remains; the
  // sync flag is still written.
  EXPECT_EQ(member(*(*r)->Cards.at(0), "metricGroups"),
            R"j([{"zoneId":"GROUP","zoneType":"METRIC_GROUP","title":"G","headerFormat":{"font":{"color":"red"}},)j"
            R"j("defaultSyncHeaderFormat":true},)j"
            R"j({"zoneId":"GROUQ","zoneType":"METRIC_GROUP","title":"H","defaultSyncHeaderFormat":true}])j");
}

// The style is stored on the card itself. Unlike a group's header style, a second call adds to the
// first instead of replacing it.
TEST(MetricGroupsTest, MainViceStyle) {
  auto r = runScript(
      "registerCard(base(ChartType.PIVOT_TABLE).addRow(f('Region')).setMainViceStyle().build());\n"
      "registerCard(base(ChartType.PIVOT_TABLE).addRow(f('Region'))\n"
      "  .setMainViceStyle({main: {color: 'red', fontSize: 72, bold: false}, viceIconStyle: 'positiveGreen'})\n"
      "  .setMainViceStyle({vice: {fontSize: 1}, viceIconStyle: 'up'}).build());\n"
      "registerCard(base(ChartType.BASIC_BAR).addMetric(f('Sales'))\n"
      "  .setMainViceStyle({main: {colour: 1, color: '', fontSize: 0, bold: 1}, vice: 'x', extra: 1}).build());\n"
      "base(ChartType.PIVOT_TABLE).addRow(f('Region')).setMainViceStyle([]);\n");
  ASSERT_TRUE(r.ok()) << r.error().message();
  const RunResults& res = **r;
  // The first entry comes from the second card, as the call without arguments records nothing. For
  // the bar chart the order is config keys, chart type, then the contents of main and vice. The
  // chart type message does not stop the remaining checks.
  EXPECT_EQ(res.ValidationErrors,
            fromScript("card_x.js", {
                "setMainViceStyle().viceIconStyle must be positiveRed, positiveGreen, or displayNull.",
                "setMainViceStyle() config has unsupported field 'extra'.",
                "setMainViceStyle() is only supported by PIVOT_TABLE.",
                "setMainViceStyle().main has unsupported field 'colour'.",
                "setMainViceStyle().main.color must be a non-empty string.",
                "setMainViceStyle().main.fontSize must be between 1 and 72.",
                "setMainViceStyle().main.bold must be a boolean.",
                "setMainViceStyle().vice must be an object.",
                "setMainViceStyle() config must be an object."}));
  // Errors don't keep a card from being registered. The fourth card is created only for its
  // refused array argument and is neither built nor registered.
  ASSERT_EQ(res.Cards.size(), 3u);
  // Reads the style from the raw card under props. Neither pointer is tested, so the index must
  // belong to a card on which setMainViceStyle() stored a style.
  auto mainVice = [&](size_t i) {
    const json::Value* props = res.Cards[i]->Raw.find("props");
    return json::writeCompact(*props->get("mainVice"));
  };
  // Calling without a config gives a bold main font and the default icon style.
  EXPECT_EQ(mainVice(0), R"j({"mainFont":{"bold":true},"viceFont":{},"viceIconStyle":"displayNull"})j");
  // The main font of the first call survives the second, which only adds the vice size. The
  // refused 'up' leaves positiveGreen in place. Sizes 72 and 1 are the two ends of the allowed
  // range.
  EXPECT_EQ(mainVice(1),
            R"j({"mainFont":{"bold":false,"color":"red","fontSize":72},"viceFont":{"fontSize":1},)j"
            R"j("viceIconStyle":"positiveGreen"})j");
  // Here main was given but none of its values was valid, so the font stays empty and the bold
  // default is not filled in.
  EXPECT_EQ(mainVice(2), R"j({"mainFont":{},"viceFont":{},"viceIconStyle":"displayNull"})j");
}

// ---- dynamic field groups ------------------------------------------------------------------

TEST(DynamicFieldGroupsTest, GroupsBecomeRecordsAndMarkedCandidates) {
  // Defaults may be named by alias, by fdId or by passing the candidate object itself, hence the
  // variable sales that appears in both lists. The third card computes its defaults, giving Profit
  // and then Revenue, so that their order differs from that of the candidates.
  auto r = runScript(
      "var sales = f('Sales');\n"
      "registerCard(base(ChartType.PIE).addRow(f('Region'))\n"
      "  .addDynamicMetric('Measures', [sales, f('Profit'), f('Cost')], {defaultValue: ['Revenue', 'f5', sales]})\n"
      "  .addDynamicRow('Dims', [f('Region'), f('City')], {id: 'myDz', orderType: DynamicFieldOrder.CLICK,\n"
      "    multiSelect: false, defaultValue: ['City', 'Region']})\n"
      "  .build());\n"
      "registerCard(base(ChartType.GROUPED_COLUMN_WITH_LINE).addRow(f('Region')).addMetric(f('Sales'))\n"
      "  .addDynamicMetric('One', [f('Profit')]).addDynamicMetricAdditional('Two', [f('Profit')], {multiSelect: 0})\n"
      "  .build());\n"
      "registerCard(base(ChartType.SINGLE_VALUE).addDynamicMetric('S', [f('Sales'), f('Profit')],\n"
      "  {multiSelect: true, defaultValue: [1, 0].map(function (i) { return ['Revenue', 'Profit'][i]; })})\n"
      "  .build());\n");
  ASSERT_TRUE(r.ok()) << r.error().message();
  const RunResults& res = **r;
  // The PIE row allows one field; the dynamic row group counts its one
  // default, but the plain Region row adds a second.
  EXPECT_EQ(res.ValidationErrors, fromScript("card_x.js", {"[c] Zone 'row' allows max 1 fields for PIE, got 2"}));
  // Repeats are judged by fdId within one zone. Profit (f3) and Cost (f5, alias Profit) share a
  // name without a warning, and so does Profit used in two different zones of the second card.
  EXPECT_EQ(res.ValidationWarnings, fromScript("card_x.js", {"[c] Duplicate field 'Region' (fdId=f1) in zone 'row'"}));
  ASSERT_EQ(res.Cards.size(), 3u);
  // Indexes count within the group's own candidates. 'Revenue' gives 0, 'f5' gives 2 and sales
  // gives 0 again, which is dropped, leaving [0,2]. City is index 1 of its group although it is
  // the third field of the row zone. Being single-select, that group keeps only City of its two
  // defaults. Without an id option the dzId is built from the zone and a running number.
  EXPECT_EQ(member(*res.Cards[0], "dynamicZoneGroups"),
            R"j([{"dzId":"dz_metric_1","name":"Measures","zoneId":"metric","metaType":"METRIC","multiSelect":true,)j"
            R"j("orderType":"PRESET","defaultIndexes":[0,2]},)j"
            R"j({"dzId":"myDz","name":"Dims","zoneId":"row","metaType":"DIM","multiSelect":false,)j"
            R"j("orderType":"CLICK","defaultIndexes":[1]}])j");
  EXPECT_EQ(zoneMarks(*res.Cards[0], "metric", true),
            (std::vector<std::string>{"Revenue:dz_metric_1", "Profit:dz_metric_1", "Profit:dz_metric_1"}));
  // The plain row was added first and belongs to no group, so it leads with "-".
  EXPECT_EQ(zoneMarks(*res.Cards[0], "row", true), (std::vector<std::string>{"Region:-", "Region:myDz", "City:myDz"}));
  EXPECT_EQ(res.Cards[0]->Zones.at("metric")[0].AggrType, "SUM");
  // The sequence counts the card's groups; multiSelect is false only when
  // given as false.
  EXPECT_EQ(member(*res.Cards[1], "dynamicZoneGroups"),
            R"j([{"dzId":"dz_metric_1","name":"One","zoneId":"metric","metaType":"METRIC","multiSelect":true,)j"
            R"j("orderType":"PRESET","defaultIndexes":[0]},)j"
            R"j({"dzId":"dz_metricAdditional_2","name":"Two","zoneId":"metricAdditional","metaType":"METRIC",)j"
            R"j("multiSelect":true,"orderType":"PRESET","defaultIndexes":[0]}])j");
  // A zone limited to one field is single-select, keeping the first default.
  EXPECT_EQ(member(*res.Cards[2], "dynamicZoneGroups"),
            R"j([{"dzId":"dz_metric_1","name":"S","zoneId":"metric","metaType":"METRIC","multiSelect":false,)j"
            R"j("orderType":"PRESET","defaultIndexes":[1]}])j");
}

// Covers the checks made while a group is added and those made when the card is built. A group
// with a bad name or no candidates is still recorded, which is why the build reports '' and 'X' a
// second time.
TEST(DynamicFieldGroupsTest, Messages) {
  const std::string p = "[c] metric dynamic field group ";
  // A default object must be the very candidate object: a new f('Sales') is refused although it
  // names the same field. 'Profit' is ambiguous because it is the name of f3 and the alias of f5.
  // A single string such as 'f3' needs no array. In the limit case 18 plain metrics and 3 defaults
  // make 21, over the 20 allowed, while the group of 30 candidates counts only its one implied
  // default.
  runMessageCases({
      {"arguments",
       "base(ChartType.PIE).addMetric(f('Sales')).addDynamicMetric('', 'Sales').addDynamicMetric('X', [])\n"
       "  .addDynamicMetric(null, [f('Profit')], {hidden: false, selectType: 'LIST', orderType: 'RANDOM'})\n"
       "  .build();",
       {p + "requires fields to be an array.", p + "requires a non-empty name.",
        p + "requires at least one candidate field.", p + "requires a non-empty name.",
        p + "orderType must be DynamicFieldOrder.PRESET or DynamicFieldOrder.CLICK.",
        "[c] Dynamic field group '' has no candidate fields in zone 'metric'.",
        "[c] Dynamic field group 'X' has no candidate fields in zone 'metric'."},
       {p + "ignores options.hidden; dynamicZoneInfo.hidden is a global switch and tarnvue always writes false.",
        p + "ignores options.selectType; tarnvue currently writes SEARCHBOX."}},
      {"default values",
       "var a = f('Sales'), b = f('Profit'), c = f('Cost');\n"
       "base(ChartType.PIE).addDynamicMetric('G', [a, b, c], {defaultValue: [f('Sales'), 'Nope', 'Profit', 3]})\n"
       "  .build();\n"
       "base(ChartType.PIE).addDynamicMetric('H', [a, b], {defaultValue: []}).build();\n"
       "base(ChartType.PIE).addDynamicMetric('I', [a, b], {defaultValue: 'f3'}).build();",
       {p + "defaultValue field object must be one of the dynamic group candidates.",
        p + "defaultValue 'Nope' does not match any candidate name, alias, fdId, or id.",
        p + "defaultValue 'Profit' matches multiple candidates; pass the field object instead.",
        p + "defaultValue must contain field objects or strings.", p + "defaultValue must not be empty."},
       {}},
      {"chart types without dynamic fields",
       "base(ChartType.BASIC_MAP).addDynamicRow('Where', [f('Region')]).build();",
       {"[c] Dynamic fields are not supported for chart type BASIC_MAP."},
       {}},
      {"detail tables take dynamic metrics only",
       "base(ChartType.DETAIL_TABLE).addColumn(f('Sales')).addDynamicRow('R', [f('Region')])\n"
       "  .addDynamicColumn('C', [f('City')]).addDynamicMetric('M', [f('Profit')]).build();",
       {"[c] Zone 'row' is not supported for DETAIL_TABLE", "[c] Zone 'column' is not supported for DETAIL_TABLE",
        "[c] DETAIL_TABLE supports dynamic metrics only, not dynamic dimensions.",
        "[c] DETAIL_TABLE supports dynamic metrics only, not dynamic dimensions."},
       {}},
      {"kinds of the candidates and repeated dzIds",
       "base(ChartType.PIVOT_TABLE).addDynamicRow('R', [f('Region'), f('Sales')], {id: 'dz'})\n"
       "  .addDynamicMetric('M', [f('Profit'), f('City')], {id: 'dz'}).build();",
       {"[c] Dynamic dimension group 'R' contains non-DIM field 'Revenue'.",
        "[c] Dynamic field dzId 'dz' is used by multiple groups.",
        "[c] Dynamic metric group 'M' contains non-METRIC field 'City'."},
       {}},
      {"defaults count against the zone limit, other candidates do not",
       "var plain = base(ChartType.PIE), many = [], i;\n"
       "for (i = 0; i < 18; i++) plain.addMetric(f('Sales', {alias: 'p' + i}));\n"
       "for (i = 0; i < 5; i++) many.push(f('Profit', {alias: 'g' + i}));\n"
       "plain.addDynamicMetric('M', many, {defaultValue: ['g0', 'g1', 'g2']}).build();\n"
       "for (i = 5; i < 30; i++) many.push(f('Profit', {alias: 'g' + i}));\n"
       "base(ChartType.PIE).addDynamicMetric('Many', many).build();",
       {"[c] Zone 'metric' allows max 20 fields for PIE, got 21"},
       {}},
  });
}

// The chart types whose cards take dynamic fields are the same on both
// sides: the script check refuses exactly those the payload table lacks.
TEST(DynamicFieldGroupsTest, ChartTypesAgreeWithThePayloadTable) {
  // Tries one dynamic metric on each chart type the scripts know. The cards may break other rules
  // too, for instance by lacking fields, so only messages containing the marker are used below.
  auto r = runScript(
      "for (var key in ChartType) {\n"
      "  createCard(ChartType[key], key).setId('c00000000000000000000001').bindDataset('ds1')\n"
      "    .addDynamicMetric('M', [f('Sales')]).build();\n"
      "}\n");
  ASSERT_TRUE(r.ok()) << r.error().message();
  std::set<std::string> refused;
  const std::string marker = "Dynamic fields are not supported for chart type ";
  for (const std::string& e : (*r)->ValidationErrors) {
    // The marker is searched for because the card name before it differs from card to card. What
    // follows is the chart type and a full stop, and the final minus one cuts that stop off, so
    // "type BASIC_MAP." yields BASIC_MAP.
    size_t at = e.find(marker);
    if (at != std::string::npos) refused.insert(e.substr(at + marker.size(), e.size() - at - marker.size() - 1));
  }
  size_t accepted = 0;
  for (const auto& entry : payload::chartTypeCodes().entries()) {
    // The script loop never tries this type, so it could not appear in refused and would wrongly
    // look accepted.
    if (entry.name == "GANTT") continue;  // no script name
    const std::string name(entry.name);
    bool dynamic = payload::dynamicZoneChartTypes().contains(name);
    // Compares both directions at once: a type refused by the script but present in the table
    // fails, and so does one accepted but absent from it.
    EXPECT_EQ(refused.count(name) == 0, dynamic) << name;
    if (dynamic) ++accepted;
  }
  // The comparison above would still pass if both sides gained or lost the same type. The fixed
  // count makes such a change show up, and must be updated along with it.
  EXPECT_EQ(accepted, 15u);
}

}  // namespace
}  // namespace tv::runtime
