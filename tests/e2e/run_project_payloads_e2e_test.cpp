// End-to-end tests of `run-project --payloads`: the example project's card
// payloads byte for byte under the test switches that fix the clock and the
// random keys, keys that differ from run to run without them, and a
// conversion failure reported with the card's position and name.
#include <gtest/gtest.h>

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
