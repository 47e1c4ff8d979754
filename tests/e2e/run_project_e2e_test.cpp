// End-to-end tests of the script runtime through the run-project probe: the
// example project runs clean with its datasets, parameters, cards and selector; cards
// show their validation messages, metric groups and dynamic field groups;
// page and drill-path results are shown with their validation messages; and
// a runner failure is reported as "Error: " with exit status 1.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/run_binary.h"
#include "base/json/json.h"

namespace tv::e2e {
namespace {

// The counts, names and IDs below are tied to the example project in the source tree, so a change
// to that project needs the same change here.
TEST(RunProjectE2E, ExampleProjectRunsClean) {
  RunOutput r = runProgram(RUN_PROJECT_BIN, {std::string(TARNVUE_SOURCE_DIR) + "/examples/sales-dashboard"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  Result<json::Value> results = json::parse(r.out);
  ASSERT_TRUE(results.ok()) << results.error().message();
  // The list is compared as written JSON, so a failure prints the messages themselves and not just
  // a count.
  EXPECT_EQ(json::write(*results->get("ValidationErrors")), "[]");
  EXPECT_EQ(json::write(*results->get("ValidationWarnings")), "[]");
  const json::Object& schemas = results->get("Schemas")->asObject();
  EXPECT_TRUE(schemas.contains("ds_sales"));
  EXPECT_TRUE(schemas.contains("ds_targets"));
  EXPECT_EQ(results->get("Parameters")->asArray().size(), 2u);
  const json::Array& cards = results->get("Cards")->asArray();
  // The fatal check on the count ends the test before the next lines index into the array. The
  // index also fixes the order in which the cards are listed.
  ASSERT_EQ(cards.size(), 2u);
  EXPECT_EQ(cards[0].get("name")->asString(), "区域销售额");
  EXPECT_EQ(cards[1].get("name")->asString(), "月度销售趋势");
  const json::Array& reports = results->get("ComplexReports")->asArray();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].get("dataViews")->asArray().size(), 2u);
  EXPECT_EQ(results->get("LayoutCardIDs")->asArray().size(), 3u);
  EXPECT_EQ(results->get("Selectors")->asArray().size(), 1u);
}

// ASSERT_NE needs a function that returns void, and on failure it leaves only this helper: the
// calling test is marked failed but runs on. An existing file is overwritten.
void writeText(const std::string& path, const std::string& text) {
  FILE* f = std::fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs(text.c_str(), f);
  std::fclose(f);
}

TEST(RunProjectE2E, CardValidationMessagesAreShown) {
  TempDir dir;
  // Running cat through runProgram serves as the file reader, its captured standard output being
  // the text of the schema. The card script uses DS1 and f without defining them, and this schema
  // is the only other script in the folder.
  std::string schema = runProgram("/bin/cat", {std::string(TARNVUE_SOURCE_DIR) + "/examples/sales-dashboard/schema.js"}).out;
  writeText(dir.path() + "/schema.js", schema);
  // The card breaks two rules at once: it has no setId call, and it gives BASIC_BAR two metrics
  // where the zone allows one.
  writeText(dir.path() + "/card_bar.js",
            "registerCard(createCard(ChartType.BASIC_BAR, 'c').bindDataset(DS1)\n"
            "  .addRow(f('区域')).addMetric(f('销售额')).addMetric(f('利润')).build());\n");
  RunOutput r = runProgram(RUN_PROJECT_BIN, {dir.path()});
  // Validation messages do not make the run fail: the exit status stays 0 and the messages travel
  // in the JSON.
  ASSERT_EQ(r.exitCode, 0) << r.err;
  Result<json::Value> results = json::parse(r.out);
  ASSERT_TRUE(results.ok()) << results.error().message();
  EXPECT_EQ(json::write(*results->get("ValidationErrors")),
            R"(["card_bar.js: [c] Missing .setId() — all cards must have an explicit ID. Run `tarnvue genid` to )"
            R"(generate one.","card_bar.js: [c] Zone 'metric' allows max 1 fields for BASIC_BAR, got 2"])");
  // The card is still listed in spite of its errors, and its metric zone keeps both fields instead
  // of being cut to the limit of one.
  ASSERT_EQ(results->get("Cards")->asArray().size(), 1u);
  EXPECT_EQ(results->get("Cards")->asArray()[0].get("zones")->get("metric")->asArray().size(), 2u);
}

TEST(RunProjectE2E, CardGroupsAreShownWithTheirErrors) {
  TempDir dir;
  std::string schema = runProgram("/bin/cat", {std::string(TARNVUE_SOURCE_DIR) + "/examples/sales-dashboard/schema.js"}).out;
  writeText(dir.path() + "/schema.js", schema);
  // Both groups take the ID 'MONEY', and the second has a main metric but no vice metric, which
  // gives one message each. The dynamic row names its default by field, '订单日期', the second of its
  // two fields.
  writeText(dir.path() + "/card_pivot.js",
            "var money = createMetricGroup('金额').setId('MONEY').setHeaderStyle({bold: true}).addMetric(f('销售额'));\n"
            "var pair = createMainViceGroup('对比').setId('MONEY').setMainMetric(f('利润'));\n"
            "registerCard(createCard(ChartType.PIVOT_TABLE, 'p').setId('c00000000000000000000001').bindDataset(DS1)\n"
            "  .addMetricGroup(money).addMainViceGroup(pair)\n"
            "  .addDynamicRow('维度', [f('区域'), f('订单日期')], {defaultValue: '订单日期'}).build());\n");
  RunOutput r = runProgram(RUN_PROJECT_BIN, {dir.path()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  Result<json::Value> results = json::parse(r.out);
  ASSERT_TRUE(results.ok()) << results.error().message();
  EXPECT_EQ(json::write(*results->get("ValidationErrors")),
            R"(["card_pivot.js: [p] duplicate metric group ID 'MONEY'.",)"
            R"("card_pivot.js: [p] main/vice metric group 'MONEY' requires at least one vice metric."])");
  const json::Value& card = results->get("Cards")->asArray().at(0);
  // Both groups stay in the output under the same ID, in the order they were added, and the bold
  // flag of the header style comes out as a fontWeight of "bold".
  EXPECT_EQ(json::write(*card.get("metricGroups")),
            R"([{"defaultSyncHeaderFormat":true,"headerFormat":{"font":{"fontWeight":"bold"}},"title":"金额",)"
            R"("zoneId":"MONEY","zoneType":"METRIC_GROUP"},{"title":"对比","zoneId":"MONEY","zoneType":"MAIN_VICE"}])");
  // The default field is stored by its position counted from 0: '订单日期' is the second of the two,
  // hence [1].
  EXPECT_EQ(json::write(*card.get("dynamicZoneGroups")),
            R"([{"defaultIndexes":[1],"dzId":"dz_row_1","metaType":"DIM","multiSelect":true,"name":"维度",)"
            R"("orderType":"PRESET","zoneId":"row"}])");
}

TEST(RunProjectE2E, ChartPropertiesAreRecordedAndUnsupportedMethodsRefused) {
  TempDir dir;
  std::string schema = runProgram("/bin/cat", {std::string(TARNVUE_SOURCE_DIR) + "/examples/sales-dashboard/schema.js"}).out;
  writeText(dir.path() + "/schema.js", schema);
  // Valid and refused settings are mixed on purpose: a top padding of 40 is over the limit of 32
  // and setAxis does not apply to a KPI_CARD, while contentSpace, the title height and the raw
  // property are accepted.
  writeText(dir.path() + "/card_kpi.js",
            "registerCard(createCard(ChartType.KPI_CARD, 'k').setId('c00000000000000000000001').bindDataset(DS1)\n"
            "  .addMetric(f('销售额')).setCardSetting({contentSpace: 'LARGE', padding: {top: 40}})\n"
            "  .setCardTitleStyle({titleSetting: {height: 40}}).setRawProps('custom', {on: true})\n"
            "  .setAxis({mainAxis: {min: 0}}).build());\n");
  RunOutput r = runProgram(RUN_PROJECT_BIN, {dir.path()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  Result<json::Value> results = json::parse(r.out);
  ASSERT_TRUE(results.ok()) << results.error().message();
  // Only the messages on these two calls are collected, so another validation message on the same
  // card would not fail this test.
  std::vector<std::string> refusals;
  for (const json::Value& e : results->get("ValidationErrors")->asArray()) {
    if (e.asString().find("setCardSetting") != std::string::npos ||
        e.asString().find("is not supported") != std::string::npos) {
      refusals.push_back(e.asString());
    }
  }
  EXPECT_EQ(refusals, (std::vector<std::string>{
                          "card_kpi.js: [card:k] setCardSetting().padding.top must be an integer between 0 and 32.",
                          "card_kpi.js: [card:k] setAxis() is not supported for ChartType.KPI_CARD."}));
  const json::Value& card = results->get("Cards")->asArray().at(0);
  // Only the refused padding is missing: contentSpace from the same call is kept, and the title
  // setting from the other call lands in the same object.
  EXPECT_EQ(json::write(*card.get("settings")), R"({"contentSpace":"LARGE","titleSetting":{"height":40}})");
  EXPECT_EQ(json::write(*card.get("props")->get("custom")), R"({"on":true})");
}

TEST(RunProjectE2E, PagesAndDrillPathsAreShownWithTheirMessages) {
  TempDir dir;
  std::string schema =
      runProgram("/bin/cat", {std::string(TARNVUE_SOURCE_DIR) + "/examples/sales-dashboard/schema.js"}).out;
  writeText(dir.path() + "/schema.js", schema);
  writeText(dir.path() + "/card_bar.js",
            "registerCard(createCard(ChartType.BASIC_BAR, 'c').setId('c00000000000000000000001').bindDataset(DS1)\n"
            "  .addRow(f('区域')).addMetric(f('销售额')).build());\n");
  // Card positions count from 0, so with one registered card 0 is valid and 3 is not. The page
  // also has no setId call, which accounts for the other message.
  writeText(dir.path() + "/page.js",
            "registerPage(createPage('home').addFullWidthCard(0).addFullWidthCard(3).build());\n"
            "registerDrillPath(0, [createCard(ChartType.PIE, 'd').setId('c00000000000000000000002').bindDataset(DS1)\n"
            "  .addRow(f('区域')).addMetric(f('销售额')).build()], {position: DrillPathPosition.TOP});\n");
  RunOutput r = runProgram(RUN_PROJECT_BIN, {dir.path()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  Result<json::Value> results = json::parse(r.out);
  ASSERT_TRUE(results.ok()) << results.error().message();
  // The raw strings use the delimiter j because the expected text contains a parenthesis followed
  // by a quote, which would end a plain raw string early. The card given to the drill path is not
  // counted among the registered cards, hence "only 1".
  EXPECT_EQ(json::write(*results->get("ValidationErrors")),
            R"j(["page.js: [page:home] Missing .setId() — page must have an explicit ID. Run `tarnvue genid` to )j"
            R"j(generate one.",)j"
            R"j("page.js: [page:home] root layout item[1] references card position 3 but only 1 cards are registered )j"
            R"j((positions 0-0)"])j");
  const json::Array& pages = results->get("Pages")->asArray();
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].get("name")->asString(), "home");
  // The layout item with the bad card position is reported but not dropped, so both items remain.
  EXPECT_EQ(pages[0].get("layoutItems")->asArray().size(), 2u);
  const json::Array& drills = results->get("DrillPaths")->asArray();
  ASSERT_EQ(drills.size(), 1u);
  EXPECT_EQ(drills[0].get("position")->asString(), "top");
  EXPECT_EQ(drills[0].get("cards")->asArray().size(), 1u);
}

TEST(RunProjectE2E, RunnerFailureIsAnError) {
  TempDir dir;
  writeText(dir.path() + "/card_bad.js", "var x = () => 1;\n");  // not ECMAScript 5.1
  RunOutput r = runProgram(RUN_PROJECT_BIN, {dir.path()});
  EXPECT_EQ(r.exitCode, 1);
  // A failed run prints no partial JSON.
  EXPECT_EQ(r.out, "");
  // Only the start of the message is compared, which leaves the rest of its wording free to
  // change.
  EXPECT_EQ(r.err.rfind("Error: execute script ", 0), 0u) << r.err;
}

// A call without a project (or with stray arguments) is a plain failure too.
TEST(RunProjectE2E, BadArgumentsFailWithTheUsage) {
  // The cases are no argument, one too many, and an unknown option followed by two more. Their
  // sizes 0, 2 and 3 differ, so the size printed on a failure tells which one it was.
  for (const auto& args : std::vector<std::vector<std::string>>{{}, {"a", "b"}, {"--nope", "x", "y"}}) {
    RunOutput r = runProgram(RUN_PROJECT_BIN, args);
    EXPECT_EQ(r.exitCode, 1) << args.size();
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "usage: run-project <dir> | run-project --payloads <dir-or-script>\n");
  }
}

}  // namespace
}  // namespace tv::e2e
