// Chart properties end to end through the run-project probe: one card per
// method family (labels and legends, axes and lines, KPIs, chart families,
// theme colours, grand totals and summaries) shows what its methods stored
// in the registered card, and the run lists each family's refusal by its
// message. A clean project with one card per family goes through the whole
// conversion, and what each family stored reaches the card payload.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "base/json/json.h"
#include "e2e/run_binary.h"

namespace tv::e2e {
namespace {

// A failed ASSERT_NE leaves only this helper, not its caller, so the test is marked failed but the
// calling code runs on. The assertion also needs the helper to return void. Mode "w" replaces a
// file that is already there.
void writeFile(const std::string& path, const std::string& text) {
  FILE* f = std::fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr) << path;
  std::fputs(text.c_str(), f);
  std::fclose(f);
}

// card(id, type, name): a card of the example dataset.
const char* const kCardHelper =
    "function card(id, type, name) {\n"
    "  return createCard(type, name).setId('c0000000000000000000000' + id).bindDataset(DS1);\n"
    "}\n";

// File name to script text. Each card script mixes settings that are kept with at least one that
// is refused, so one run shows both what is stored and what is reported. The digit passed to
// card() completes the card id and must differ between scripts. The tests look cards up by the
// name argument, such as 'labels', not by file name.
const std::map<std::string, std::string> kScripts = {
    {"theme-colors.js",
     "defineThemeColors([{tcId: 'tc_blue', tcType: 'CUSTOM', name: 'Blue', colors: ['#1', '#2', '#3'],\n"
     "  isDefault: true, sequentialPaletteEnabled: true, sequentialPaletteColors: ['#s1', '#s2', '#s3', '#s4']}]);\n"},
    {"card_1_labels.js",
     "registerCard(card(1, ChartType.BASIC_COLUMN, 'labels').addRow(f('区域')).addMetric(f('销售额'))\n"
     "  .setDataLabel({show: true, fontSize: 12}).setShowLegend(true, 'middle')\n"
     "  .setChartLegend({legendPosition: 'top', customLegend: {pagination: true}}).build());\n"},
    {"card_2_axes.js",
     "registerCard(card(2, ChartType.GROUPED_COLUMN_WITH_LINE, 'axes').addRow(f('区域')).addMetric(f('销售额'))\n"
     "  .addMetricAdditional(f('利润')).setAxis({mainAxis: {min: 0, max: 100}, secondaryAxis: {}, baseAxis: {}})\n"
     "  .setComboSetting({line: {showPoint: true}}).setTooltip({order: 'value'}).build());\n"},
    {"card_3_kpi.js",
     "registerCard(card(3, ChartType.KPI_CARD, 'kpi').addMetric(f('销售额'))\n"
     "  .setKPISetting({layout: {preset: 'style1'}, main: {icon: {show: true}}, compare: {maxPerLine: 0}})\n"
     "  .build());\n"},
    {"card_4_types.js",
     "registerCard(card(4, ChartType.WATERFALL_COLUMN, 'waterfall').addRow(f('区域')).addMetric(f('销售额'))\n"
     "  .setBarSetting({barBorderRadius: 4, showPoint: true}).setWaterfallSetting({showSum: true, sumName: '合计'})\n"
     "  .build());\n"},
    {"card_5_theme.js",
     "registerCard(card(5, ChartType.FUNNEL, 'funnel').addRow(f('区域')).addMetric(f('销售额'))\n"
     "  .setThemeColor('tc_blue', ['#f00']).setThemeColor('missing').build());\n"},
    {"card_6_totals.js",
     "registerCard(card(6, ChartType.PIVOT_TABLE, 'pivot').addRow(f('区域')).addMetric(f('销售额'))\n"
     "  .setGrandTotal({columnTotal: {show: true, position: 'MIDDLE'}}).setSummary(f('销售额'))\n"
     "  .setSummaryStyle({showLabel: false}).build());\n"},
};

// One probe run serves all the tests of this fixture: the suite setup writes the project, runs the
// binary and parses its output once, and the tests only read the result. A change to one script
// can therefore fail tests of other families, since they share the project and its exit code.
class ChartPropertiesE2E : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    // DS1 and the fields the scripts name come from the example project's schema, so expected
    // values such as fd_amount depend on that file.
    std::string schema =
        runProgram("/bin/cat", {std::string(TARNVUE_SOURCE_DIR) + "/examples/sales-dashboard/schema.js"}).out;
    writeFile(dir_->path() + "/schema.js", schema);
    for (const auto& [name, text] : kScripts) {
      // rfind with position 0 is a prefix test. Scripts named card_ get their own copy of the
      // helper in front because they call card(); theme-colors.js does not use it and is written
      // as it stands. A new card script must keep the card_ prefix to get the helper.
      writeFile(dir_->path() + "/" + name, name.rfind("card_", 0) == 0 ? kCardHelper + text : text);
    }
    // The project must be complete on disk before this call. The exit code is kept here and
    // checked in SetUp.
    run_ = new RunOutput(runProgram(RUN_PROJECT_BIN, {dir_->path()}));
    auto parsed = json::parse(run_->out);
    // A failed parse leaves a default Value, so results_ always points to something and SetUp can
    // report the raw output.
    results_ = new json::Value(parsed.ok() ? *parsed : json::Value());
  }
  static void TearDownTestSuite() {
    delete results_;
    delete run_;
    delete dir_;
  }

  // Runs before each test. A fatal failure here keeps the test body from running, so the bodies
  // may read results_ as an object. Exit code 0 is expected although the scripts contain refused
  // settings: a refusal is listed in the output and does not fail the run.
  void SetUp() override {
    ASSERT_EQ(run_->exitCode, 0) << run_->err;
    ASSERT_TRUE(results_->isObject()) << run_->out;
  }

  // The registered card with this name.
  static const json::Value& card(const std::string& name) {
    for (const json::Value& c : results_->get("Cards")->asArray()) {
      if (c.get("name")->asString() == name) return c;
    }
    // The function returns a reference, so the fallback must outlive the call. ADD_FAILURE records
    // the failure without returning, which is why a value is still needed here.
    static const json::Value none;
    ADD_FAILURE() << "no card " << name;
    return none;
  }

  // The messages of one card, by its prefix.
  static std::vector<std::string> messages(const char* list, const std::string& cardName) {
    std::vector<std::string> out;
    // Each message follows the name of the script that reported it.
    for (const json::Value& v : results_->get(list)->asArray()) {
      const std::string& text = v.asString();
      // "card_1_labels.js: [card:labels] setShowLegend()..." is cut after the five characters of
      // ".js: ", leaving text that starts with "[card:labels] ". Entries without a script name are
      // skipped.
      const size_t script = text.find(".js: ");
      if (script == std::string::npos) continue;
      const std::string message = text.substr(script + 5);
      // The match is anchored at the start and includes the closing bracket and space, so a card
      // whose name merely begins with cardName is not picked up. Tests compare the whole returned
      // list, so an additional message for the card fails them too.
      if (message.rfind("[card:" + cardName + "] ", 0) == 0) out.push_back(message);
    }
    return out;
  }

  static std::string stored(const json::Value& card, const std::string& key) {
    // Values are compared as JSON text, so key order and number format count: the expected strings
    // have sorted keys, as in max before min although the script writes min first. A missing key
    // gives "(absent)", which cannot be mistaken for a stored null.
    const json::Value* v = card.get(key);
    return v == nullptr ? "(absent)" : json::write(*v);
  }

  // Owned by the suite: set in SetUpTestSuite, deleted in TearDownTestSuite. They are static
  // because gtest builds a new fixture object for each test.
  static TempDir* dir_;
  static RunOutput* run_;
  static json::Value* results_;
};

TempDir* ChartPropertiesE2E::dir_ = nullptr;
RunOutput* ChartPropertiesE2E::run_ = nullptr;
json::Value* ChartPropertiesE2E::results_ = nullptr;

TEST_F(ChartPropertiesE2E, LabelsAndLegends) {
  const json::Value& props = *card("labels").get("props");
  // The script's show arrives as showNumber, nested under metric next to fontSize.
  EXPECT_EQ(stored(props, "dataLabels"), R"({"metric":{"fontSize":12,"showNumber":true}})");
  // The refused 'middle' leaves no trace, and customLegend, which only draws a warning, is not
  // stored either.
  EXPECT_EQ(stored(props, "chartLegend"), R"({"legendPosition":"top"})");
  EXPECT_EQ(messages("ValidationErrors", "labels"),
            std::vector<std::string>{"[card:labels] setShowLegend().position must be top, bottom, left, or right."});
  EXPECT_EQ(messages("ValidationWarnings", "labels"),
            std::vector<std::string>{"[card:labels] chartLegend.customLegend.pagination is ignored for the current "
                                     "chart type or field layout."});
}

TEST_F(ChartPropertiesE2E, AxesLinesAndTooltips) {
  const json::Value& props = *card("axes").get("props");
  // The error for baseAxis does not remove it: its empty object is still stored beside the two
  // accepted axes.
  EXPECT_EQ(stored(props, "axes"), R"({"baseAxis":{},"mainAxis":{"max":100,"min":0},"secondaryAxis":{}})");
  // The line option given to setComboSetting is stored under miscBarSetting, the same key
  // setBarSetting writes to on the waterfall card.
  EXPECT_EQ(stored(props, "miscBarSetting"), R"({"showPoint":true})");
  EXPECT_EQ(stored(props, "tooltip"), R"({"order":"value"})");
  EXPECT_EQ(messages("ValidationErrors", "axes"),
            std::vector<std::string>{"[card:axes] setAxis() does not support baseAxis for "
                                     "ChartType.GROUPED_COLUMN_WITH_LINE with the current field layout."});
}

TEST_F(ChartPropertiesE2E, KPISettings) {
  const json::Value& props = *card("kpi").get("props");
  // The script gives only icon.show; the other values are filled in by the method.
  EXPECT_EQ(stored(props, "mainKpiSetting"),
            R"({"alignment":"center","icon":{"groupId":"default_line","iconId":"bar_chart","margin":10,)"
            R"("position":"left","show":true,"size":24},"labelPosition":"mt"})");
  // The layout preset and the compare options share this one object. The refused maxPerLine of 0
  // does not appear; 2 stands in its place.
  EXPECT_EQ(stored(props, "secondKpiSetting"),
            R"({"alignment":"center","labelPosition":"cl","layout":"style1","mainCompareAlignment":"center",)"
            R"("maxPerLine":2,"position":"fb","showDividingLine":true})");
  EXPECT_EQ(messages("ValidationErrors", "kpi"),
            std::vector<std::string>{"[card:kpi] setKPISetting().compare.maxPerLine must be a positive integer."});
}

TEST_F(ChartPropertiesE2E, ChartFamilyOptions) {
  const json::Value& props = *card("waterfall").get("props");
  // showPoint is dropped while barBorderRadius from the same call is kept, so a refusal covers the
  // one option and not the call. useBarWidth comes along without being given.
  EXPECT_EQ(stored(props, "miscBarSetting"), R"({"barBorderRadius":4,"useBarWidth":true})");
  EXPECT_EQ(stored(props, "waterfallSetting"), R"({"showSum":true,"sumName":"合计"})");
  EXPECT_EQ(messages("ValidationErrors", "waterfall"),
            std::vector<std::string>{"[card:waterfall] setBarSetting().showPoint is only supported for "
                                     "ChartType.PARETO."});
}

TEST_F(ChartPropertiesE2E, ThemeColors) {
  // One override fills the first slot and null pads the rest. The list has four slots, matching
  // the four sequentialPaletteColors rather than the three colors, in line with
  // useSequentialPalette being true. The later call with 'missing' leaves this earlier choice as
  // it was. The value sits on the card itself, not in props.
  EXPECT_EQ(stored(card("funnel"), "themeColor"),
            R"({"colors":["#f00",null,null,null],"tcId":"tc_blue","theme":"CUSTOM","useSequentialPalette":true})");
  EXPECT_EQ(messages("ValidationErrors", "funnel"),
            std::vector<std::string>{"[card:funnel] setThemeColor() cannot find tcId \"missing\" in theme-colors.js; "
                                     "it has tc_blue (Blue)."});
}

TEST_F(ChartPropertiesE2E, GrandTotalsAndSummaries) {
  const json::Value& pivot = card("pivot");
  // Only the invalid position is left out; show from the same object stays.
  EXPECT_EQ(stored(pivot, "grandTotal"), R"({"columnTotal":{"show":true}})");
  EXPECT_EQ(stored(pivot, "summary"),
            R"({"aggrType":"SUM","fdId":"fd_amount","fdType":"DOUBLE","label":"amount","metaType":"METRIC",)"
            R"("name":"amount","position":"bottom","summaryType":"AGGR"})");
  EXPECT_EQ(stored(pivot, "summarySet"), "true");
  // showLabel is the only style the script sets; the label and value fonts are filled in. Unlike
  // the summary itself, the style is kept under settings.
  EXPECT_EQ(stored(*pivot.get("settings"), "summaryStyle"),
            R"({"label":{"bold":false,"color":null,"fontFamily":"sans-serif","fontSize":12,"italic":false,)"
            R"("underline":false},"showLabel":false,"value":{"bold":false,"color":null,"fontFamily":"sans-serif",)"
            R"("fontSize":20,"italic":false,"underline":false}})");
  EXPECT_EQ(messages("ValidationErrors", "pivot"),
            std::vector<std::string>{"[card:pivot] grandTotal.columnTotal.position has invalid value 'MIDDLE'."});
}

// One card per family without refusals, placed on a page, through the whole
// conversion: what the methods stored reaches each card payload's meta (or
// settings), next to what theming adds.
TEST(ChartPropertiesPayloadsE2E, StoredPropertiesReachTheCardPayloads) {
  TempDir dir;
  writeFile(dir.path() + "/schema.js",
            runProgram("/bin/cat", {std::string(TARNVUE_SOURCE_DIR) + "/examples/sales-dashboard/schema.js"}).out);
  writeFile(dir.path() + "/theme-colors.js", kScripts.at("theme-colors.js"));
  // All six cards share one script here, so the helper is written once. The refused options of
  // kScripts are left out, as this run is about the values that pass.
  writeFile(dir.path() + "/card_all.js",
            std::string(kCardHelper) +
                "registerCard(card(1, ChartType.BASIC_COLUMN, 'labels').addRow(f('区域')).addMetric(f('销售额'))\n"
                "  .setDataLabel({show: true, fontSize: 12}).setChartLegend({legendPosition: 'top'}).build());\n"
                "registerCard(card(2, ChartType.GROUPED_COLUMN_WITH_LINE, 'axes').addRow(f('区域')).addMetric(f('销售额'))\n"
                "  .addMetricAdditional(f('利润')).setAxis({mainAxis: {min: 0, max: 100}})\n"
                "  .setComboSetting({line: {showPoint: true}}).setTooltip({order: 'value'}).build());\n"
                "registerCard(card(3, ChartType.KPI_CARD, 'kpi').addMetric(f('销售额'))\n"
                "  .setKPISetting({layout: {preset: 'style1'}, main: {icon: {show: true}}}).build());\n"
                "registerCard(card(4, ChartType.WATERFALL_COLUMN, 'waterfall').addRow(f('区域')).addMetric(f('销售额'))\n"
                "  .setBarSetting({barBorderRadius: 4}).setWaterfallSetting({showSum: true, sumName: '合计'}).build());\n"
                "registerCard(card(5, ChartType.FUNNEL, 'funnel').addRow(f('区域')).addMetric(f('销售额'))\n"
                "  .setThemeColor('tc_blue', ['#f00']).build());\n"
                "registerCard(card(6, ChartType.PIVOT_TABLE, 'pivot').addRow(f('区域')).addMetric(f('销售额'))\n"
                "  .setSummary(f('销售额')).setSummaryStyle({showLabel: false}).build());\n");
  writeFile(dir.path() + "/page.js",
            "registerPage(createPage('全部').setId('g00000000000000000000001').addFullWidthCard(0).addFullWidthCard(1)\n"
            "  .addFullWidthCard(2).addFullWidthCard(3).addFullWidthCard(4).addFullWidthCard(5).build());\n");
  // With --payloads the probe prints the converted cards under "cards", each wrapped in a "card"
  // record, where the plain run lists them under "Cards".
  RunOutput r = runProgram(RUN_PROJECT_BIN, {"--payloads", dir.path()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto out = json::parse(r.out);
  ASSERT_TRUE(out.ok()) << out.error().message();
  std::map<std::string, json::Value> meta, settings;
  for (const json::Value& c : out->get("cards")->asArray()) {
    const json::Value& rec = *c.get("card");
    // meta and settings are strings that themselves hold JSON, so each needs a second parse.
    // settings is optional and entered only for cards that have it.
    meta[rec.get("name")->asString()] = *json::parse(rec.get("meta")->asString());
    if (const json::Value* s = rec.get("settings")) settings[rec.get("name")->asString()] = *json::parse(s->asString());
  }
  // Follows the keys one level at a time. Once a key is missing or a value is not an object, v
  // stays null to the end and the result is "(absent)", so a wrong path shows up as a readable
  // mismatch.
  auto at = [](const json::Value& root, std::initializer_list<const char*> path) {
    const json::Value* v = &root;
    for (const char* key : path) {
      v = v != nullptr && v->isObject() ? v->get(key) : nullptr;
    }
    return v == nullptr ? std::string("(absent)") : json::write(*v);
  };
  // Mostly single leaves are checked rather than whole objects, because theming may add keys
  // beside the stored ones.
  EXPECT_EQ(at(meta["labels"], {"chartMain", "props", "dataLabels", "metric", "showNumber"}), "true");
  EXPECT_EQ(at(meta["labels"], {"chartMain", "props", "dataLabels", "metric", "fontSize"}), "12");
  EXPECT_EQ(at(meta["labels"], {"chartMain", "props", "chartLegend", "legendPosition"}), R"("top")");
  EXPECT_EQ(at(meta["axes"], {"chartMain", "props", "axes", "mainAxis", "max"}), "100");
  EXPECT_EQ(at(meta["axes"], {"chartMain", "props", "tooltip"}), R"({"order":"value"})");
  EXPECT_EQ(at(meta["kpi"], {"chartMain", "props", "mainKpiSetting", "icon", "show"}), "true");
  EXPECT_EQ(at(meta["waterfall"], {"chartMain", "props", "waterfallSetting", "sumName"}), R"("合计")");
  EXPECT_EQ(at(meta["funnel"], {"chartMain", "props", "themeColor"}),
            R"({"colors":["#f00",null,null,null],"tcId":"tc_blue","theme":"CUSTOM","useSequentialPalette":true})");
  // The summary sits at the top level of meta, beside chartMain, while its style travels in the
  // separate settings string.
  EXPECT_EQ(at(meta["pivot"], {"summary", "summaryType"}), R"("AGGR")");
  EXPECT_EQ(at(settings["pivot"], {"summaryStyle", "showLabel"}), "false");
}

}  // namespace
}  // namespace tv::e2e
