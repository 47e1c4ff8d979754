// End-to-end tests of `run-project --payloads`: the example project's card
// payloads byte for byte under the test switches that fix the clock and the
// random keys, keys that differ from run to run without them, and a
// conversion failure reported with the card's position and name.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "e2e/fixture.h"
#include "e2e/run_binary.h"

namespace tv::e2e {
namespace {

const std::vector<std::string> kFixed = {"TZ=UTC", "TARNVUE_TEST_FIXED_CLOCK=1767225600.3",
                                         "TARNVUE_TEST_FIXED_SEED=e2e"};

std::string examplePath() { return std::string(TARNVUE_SOURCE_DIR) + "/examples/sales-dashboard"; }

TEST(RunProjectPayloadsE2E, ExampleProjectByteForByte) {
  RunOutput r = runProgram(RUN_PROJECT_BIN, {"--payloads", examplePath()}, kFixed);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, fixture("sales_dashboard_payloads.json"));
  EXPECT_EQ(r.err, "");
}

// Text, image, custom-chart (content files with assets, one data view) and
// DuPont cards after the chart cards, each parent followed by its children.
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
    EXPECT_EQ(r.err, "Error: convert custom chart 0 (cc): custom chart content path escapes script directory: " + base +
                         "\n");
  }
}

TEST(RunProjectPayloadsE2E, NothingIsFixedWithoutTheSwitches) {
  RunOutput a = runProgram(RUN_PROJECT_BIN, {"--payloads", examplePath()});
  RunOutput b = runProgram(RUN_PROJECT_BIN, {"--payloads", examplePath()});
  ASSERT_EQ(a.exitCode, 0) << a.err;
  ASSERT_EQ(b.exitCode, 0) << b.err;
  EXPECT_NE(a.out, b.out);  // the generated field keys
  EXPECT_NE(a.out, fixture("sales_dashboard_payloads.json"));
}

TEST(RunProjectPayloadsE2E, ConversionFailureNamesTheCard) {
  TempDir dir;
  auto write = [&](const std::string& name, const std::string& text) {
    FILE* f = std::fopen((dir.path() + "/" + name).c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(text.c_str(), f);
    std::fclose(f);
  };
  write("schema.js", "defineDataset('ds1', [{fdId: 'f1', name: 'Region', fdType: 'STRING'},\n"
                     "  {fdId: 'f2', name: 'Sales', fdType: 'DOUBLE'}], {displayType: 'MYSQL'});\n");
  write("card_a.js", "registerCard(createCard(ChartType.PIVOT_TABLE, 'p').setId('c00000000000000000000001')\n"
                     "  .bindDataset('ds1').addRow(f('Region')).addMetric(f('Sales', {aggrType: AggrType.SUM}))\n"
                     "  .setMiniChart(0, {chartType: MiniChartType.PROGRESS}).build());\n");
  RunOutput r = runProgram(RUN_PROJECT_BIN, {"--payloads", dir.path()});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "Error: convert card 0 (p): build card meta: setMiniChart() cannot verify this database dataset because "
            "sourceType is missing; regenerate schema.js with tarnvue init <dsId> --force before enabling a mini "
            "chart\n");
}

}  // namespace
}  // namespace tv::e2e
