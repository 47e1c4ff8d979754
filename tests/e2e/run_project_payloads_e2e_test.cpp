// End-to-end tests of `run-project --payloads`: the example project's card
// payloads byte for byte under the test switches that fix the clock and the
// random keys, with the package's validation error; keys that differ from
// run to run without them; a project with selector cascades, card linkage,
// a drill path and click actions byte for byte; conversion failures
// reported with the card's position and name or the cascade cycle; the
// final card order; and a page.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "e2e/fixture.h"
#include "e2e/run_binary.h"

namespace tv::e2e {
namespace {

const std::vector<std::string> kFixed = fixedRunEnv();

std::string examplePath() { return std::string(TARNVUE_SOURCE_DIR) + "/examples/sales-dashboard"; }

// The example project's selector, cards and the page that places them.
TEST(RunProjectPayloadsE2E, ExampleProjectByteForByte) {
  RunOutput r = runProgram(RUN_PROJECT_BIN, {"--payloads", examplePath()}, kFixed);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, fixture("sales_dashboard_payloads.json"));
  EXPECT_EQ(r.err, "");
}

// Text, image, custom-chart (content files with assets, one data view) and
// DuPont cards through the whole conversion, with the page placing them.
TEST(RunProjectPayloadsE2E, ContentCardKindsByteForByte) {
  RunOutput r = runProgram(
      RUN_PROJECT_BIN, {"--payloads", std::string(TARNVUE_SOURCE_DIR) + "/tests/e2e/fixtures/content_cards"}, kFixed);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, fixture("content_cards_payloads.json"));
  EXPECT_EQ(r.err, "");
}

// Content files that leave the script's directory, by name or through a
// symbolic link, are refused before anything is read from outside.
TEST(RunProjectPayloadsE2E, CustomChartContentOutsideTheProjectIsRefused) {
  TempDir outside;
  FILE* secret = std::fopen((outside.path() + "/secret.js").c_str(), "w");
  ASSERT_NE(secret, nullptr);
  std::fputs("stolen()", secret);
  std::fclose(secret);
  for (const std::string& base : {std::string("../") + outside.path().substr(outside.path().rfind('/') + 1) + "/secret",
                                  std::string("linked/secret")}) {
    TempDir dir;
    ASSERT_EQ(::symlink(outside.path().c_str(), (dir.path() + "/linked").c_str()), 0);
    FILE* f = std::fopen((dir.path() + "/card_a.js").c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(("registerCustomChart(createCustomChart('cc').setId('u00000000000000000000001').loadContent('" + base +
                "').build());\n")
                   .c_str(),
               f);
    std::fclose(f);
    RunOutput r = runProgram(RUN_PROJECT_BIN, {"--payloads", dir.path()});
    EXPECT_EQ(r.exitCode, 1) << base;
    EXPECT_EQ(r.out, "") << base;
    EXPECT_EQ(r.err, "Error: card_a.js: convert custom chart 0 (cc): custom chart content path escapes script "
                     "directory: " + base + "\n");
  }
}

TEST(RunProjectPayloadsE2E, NothingIsFixedWithoutTheSwitches) {
  RunOutput a = runProgram(RUN_PROJECT_BIN, {"--payloads", examplePath()});
  RunOutput b = runProgram(RUN_PROJECT_BIN, {"--payloads", examplePath()});
  ASSERT_FALSE(a.out.empty()) << a.err;
  ASSERT_FALSE(b.out.empty()) << b.err;
  EXPECT_NE(a.out, b.out);  // the generated field keys
  EXPECT_NE(a.out, fixture("sales_dashboard_payloads.json"));
}

void writeFile(const TempDir& dir, const std::string& name, const std::string& text) {
  FILE* f = std::fopen((dir.path() + "/" + name).c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs(text.c_str(), f);
  std::fclose(f);
}

const char* const kSchema =
    "defineDataset('ds1', [{fdId: 'f1', name: 'Region', fdType: 'STRING'},\n"
    "  {fdId: 'f2', name: 'Sales', fdType: 'DOUBLE'}], {displayType: 'MYSQL'});\n";

// A selector cascading into another, cards linked by month and by region,
// a two-level drill path and the click actions they give, byte for byte.
TEST(RunProjectPayloadsE2E, InteractionsByteForByte) {
  RunOutput r = runProgram(
      RUN_PROJECT_BIN, {"--payloads", std::string(TARNVUE_SOURCE_DIR) + "/tests/e2e/fixtures/interactions"}, kFixed);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, fixture("interactions_payloads.json"));
  EXPECT_EQ(r.err, "");
}

// A cascade cycle ends the conversion with the whole cycle named.
TEST(RunProjectPayloadsE2E, CascadeCycleIsRefused) {
  TempDir dir;
  writeFile(dir, "schema.js", kSchema);
  writeFile(dir, "selector_a.js",
            "registerSelector(createSelector('A').setId('s00000000000000000000001').bindField(f('Region'))\n"
            "  .linkToSelector('s00000000000000000000002').build());\n"
            "registerSelector(createSelector('B').setId('s00000000000000000000002').bindField(f('Region'))\n"
            "  .linkToSelector('s00000000000000000000001').build());\n");
  RunOutput r = runProgram(RUN_PROJECT_BIN, {"--payloads", dir.path()}, kFixed);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "Error: selector cascade cycle detected: A(s00000000000000000000001) -> B(s00000000000000000000002) -> "
            "A(s00000000000000000000001)\n");
}

TEST(RunProjectPayloadsE2E, ConversionFailureNamesTheCard) {
  TempDir dir;
  auto write = [&](const std::string& name, const std::string& text) { writeFile(dir, name, text); };
  write("schema.js", "defineDataset('ds1', [{fdId: 'f1', name: 'Region', fdType: 'STRING'},\n"
                     "  {fdId: 'f2', name: 'Sales', fdType: 'DOUBLE'}], {displayType: 'MYSQL'});\n");
  write("card_a.js", "registerCard(createCard(ChartType.PIVOT_TABLE, 'p').setId('c00000000000000000000001')\n"
                     "  .bindDataset('ds1').addRow(f('Region')).addMetric(f('Sales', {aggrType: AggrType.SUM}))\n"
                     "  .setMiniChart(0, {chartType: MiniChartType.PROGRESS}).build());\n");
  RunOutput r = runProgram(RUN_PROJECT_BIN, {"--payloads", dir.path()});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "Error: card_a.js: convert card 0 (p): build card meta: setMiniChart() cannot verify this database dataset "
            "because sourceType is missing; regenerate schema.js with tarnvue init <dsId> --force before enabling a "
            "mini chart; to keep every dataset schema.js defines, with its alias, write: tarnvue init ds1 -d " +
                dir.path() +
                " --force (init writes the sourceType that the server's answer for the dataset gives as "
                "config.sourceType; while that answer holds none, a rerun writes schema.js without it again: a dataset "
                "route of the stand-in gives it as \"config\": {\"sourceType\": \"SQL\"}, as the README's recipe "
                "for a dataset route shows)\n");
}

// Selectors come first in the final card order.
TEST(RunProjectPayloadsE2E, SelectorsComeFirst) {
  TempDir dir;
  writeFile(dir, "schema.js", kSchema);
  writeFile(dir, "card_a.js",
            "registerCard(createCard(ChartType.BASIC_BAR, 'Sales by region').setId('c00000000000000000000001')\n"
            "  .bindDataset('ds1').addRow(f('Region')).addMetric(f('Sales', {aggrType: AggrType.SUM})).build());\n");
  writeFile(dir, "selector_a.js",
            "registerSelector(createSelector('Region').setId('s00000000000000000000001')\n"
            "  .bindField(f('Region')).linkTo(0).build());\n");
  RunOutput r = runProgram(RUN_PROJECT_BIN, {"--payloads", dir.path()}, kFixed);
  EXPECT_EQ(r.exitCode, 1);
  const size_t selector = r.out.find("\"cdId\": \"s00000000000000000000001\"");
  const size_t card = r.out.find("\"cdId\": \"c00000000000000000000001\"");
  ASSERT_NE(selector, std::string::npos) << r.out << r.err;
  ASSERT_NE(card, std::string::npos) << r.out;
  EXPECT_LT(selector, card);
  EXPECT_LT(r.out.find("c00000000000000000000001", selector + 40), card) << "the selector filters the card";
  EXPECT_EQ(r.out.find("\"pages\""), std::string::npos);
  EXPECT_EQ(r.err,
            "Payload validation errors:\n"
            "  ✗ resource package contains 2 Card/Selector resource(s) but no Page; add page.js, place every "
            "Card/Selector on a Page, then publish the Page and Card/Selector in the same package\n"
            "Error: payload validation failed with 1 error(s)\n");
}

// A registered page stops the conversion until pages can be assembled.
TEST(RunProjectPayloadsE2E, PagesAreAssembledAfterTheCards) {
  TempDir dir;
  writeFile(dir, "schema.js", kSchema);
  writeFile(dir, "card_a.js",
            "registerCard(createCard(ChartType.BASIC_BAR, 'Sales').setId('c00000000000000000000001')\n"
            "  .bindDataset('ds1').addRow(f('Region')).addMetric(f('Sales', {aggrType: AggrType.SUM})).build());\n");
  writeFile(dir, "page.js", "registerPage(createPage('Overview').setId('p00000000000000000000001').addFullWidthCard(0).build());\n");
  RunOutput r = runProgram(RUN_PROJECT_BIN, {"--payloads", dir.path()}, kFixed);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  Result<json::Value> out = json::parse(r.out);
  ASSERT_TRUE(out.ok()) << out.error().message();
  ASSERT_EQ(out->get("pages")->asArray().size(), 1u);
  const json::Value& page = *out->get("pages")->asArray()[0].get("page");
  EXPECT_EQ(page.get("pgId")->asString(), "p00000000000000000000001");
  EXPECT_EQ(json::write(*out->get("pages")->asArray()[0].get("cdIds")), R"(["c00000000000000000000001"])");
  Result<json::Value> meta = json::parse(page.get("meta")->asString());
  ASSERT_TRUE(meta.ok());
  EXPECT_EQ(json::write(*meta->get("layout")),
            R"([{"h":6,"i":"c00000000000000000000001","maxH":1000,"minH":1,"minW":1,"w":12,"x":0,"y":0}])");
}

}  // namespace
}  // namespace tv::e2e
