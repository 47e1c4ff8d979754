// End-to-end tests of metric-init against the stand-in sibling client:
// metrics.js byte for byte from one batch and from an old client without
// batch mode, the stop at the first failing metric, and the overwrite guard.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/fixture.h"
#include "e2e/run_binary.h"
#include "support/fake_server.h"

namespace tv::e2e {
namespace {

using testsupport::FakeServer;

// Two metrics: one nested response -> data -> response with every member
// (texts needing escapes, dimensions listed under their first key), one
// answering with the fallback keys (metricId, metricName, dimensions,
// numberFormat) and blank or empty first choices.
const char* const kMetrics = R"({
  "m_gmv": {"data": {"response": {
    "id": "m_gmv", "name": "GMV <含税> & \"净额\"", "subType": "ATOMIC", "projectId": "p1",
    "format": {"type": "NUMBER", "decimals": 2, "unit": "万"},
    "applicableDims": [{"fdId": "fd_region", "name": "区域"}, "fd_date"],
    "applicableDimensions": [{"fdId": "ignored"}],
    "timeDim": {"granularity": "DAY", "fdId": "fd_date"}}}},
  "m_订单": {"metricId": "m_order_cnt", "name": "  ", "metricName": "订单数",
    "applicableDims": [], "dimensions": [{"fdId": "fd_channel"}],
    "timeDim": {}, "timeDimension": {"fdId": "fd_day"},
    "numberFormat": {"type": "INTEGER"}}
})";

class MetricInitE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_.routeMetrics();
    fake_.writeData("metrics", kMetrics);
    dir_ = fake_.workDir() + "/proj";
  }
  RunOutput run(std::vector<std::string> args) { return runTarnvue(args, fake_.env()); }
  std::string target() const { return dir_ + "/metrics.js"; }

  FakeServer fake_;
  std::string dir_;
};

const char* const kPathGMV = "/api/metric-platform/metrics/m_gmv";
const char* const kPathOrder = "/api/metric-platform/metrics/m_%E8%AE%A2%E5%8D%95";

TEST_F(MetricInitE2E, TwoMetricsInOneBatch) {
  RunOutput r = run({"metric-init", "m_gmv", "m_订单", "-d", dir_});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(FakeServer::readFile(target()), fixture("metric_init_two_metrics.js"));
  EXPECT_EQ(r.err, "Fetched metric m_gmv: GMV <含税> & \"净额\"\nFetched metric m_order_cnt: 订单数\nGenerated " +
                       target() + " (2 metric(s))\n");
  EXPECT_EQ(r.out, "");
  auto log = fake_.log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].get("mode")->asString(), "batch");
  EXPECT_EQ(fake_.requests(), (std::vector<std::string>{std::string("GET ") + kPathGMV,
                                                        std::string("GET ") + kPathOrder}));
}

TEST_F(MetricInitE2E, OldClientWithoutBatchGivesTheSameFile) {
  fake_.setOptions(R"({"oldClient": true})");
  RunOutput r = run({"metric-init", "m_gmv", "m_订单", "-d", dir_});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(FakeServer::readFile(target()), fixture("metric_init_two_metrics.js"));
  auto log = fake_.log();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].get("mode")->asString(), "rejected");
  EXPECT_EQ(log[1].get("path")->asString(), kPathGMV);
  EXPECT_EQ(log[2].get("path")->asString(), kPathOrder);
}

// The server's refusal is named with its status and message, as a single
// request names it, whatever the client's own text of a failure in a batch.
TEST_F(MetricInitE2E, FirstFailureStopsAndWritesNothing) {
  for (const char* options : {"{}", R"({"batchErrorText": "request failed"})"}) {
    SCOPED_TRACE(options);
    fake_.setOptions(options);
    std::filesystem::remove(fake_.stateDir() + "/log.jsonl");
    RunOutput r = run({"metric-init", "m_missing", "m_gmv", "-d", dir_});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err,
              "Error: fetch metric m_missing: CLI fetch 失败 (GET /api/metric-platform/metrics/m_missing): "
              "API 404 Not Found (GET /api/metric-platform/metrics/m_missing): "
              "message=metric m_missing not found\n");
    EXPECT_FALSE(std::filesystem::exists(target()));
    // Stop-on-error: the second request is skipped, not sent.
    auto log = fake_.log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].get("argv")->asArray().back().asString(), "--stop-on-error");
  }
}

TEST_F(MetricInitE2E, ExistingFileNeedsForce) {
  std::filesystem::create_directories(dir_);
  FakeServer::writeFile(target(), "old\n");
  RunOutput r = run({"metric-init", "m_gmv", "-d", dir_});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, target() +
                       " already exists. Use --force to overwrite.\n"
                       "Error: metrics.js already exists, use --force to overwrite\n");
  EXPECT_EQ(FakeServer::readFile(target()), "old\n");

  r = run({"metric-init", "m_gmv", "m_gmv", "-d", dir_, "--force"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("Overwriting existing " + target() + "\n"), std::string::npos);
  std::string text = FakeServer::readFile(target());
  // Not de-duplicated: requested and written twice.
  size_t blocks = 0;
  for (size_t pos = text.find("defineMetric("); pos != std::string::npos; pos = text.find("defineMetric(", pos + 1)) {
    ++blocks;
  }
  EXPECT_EQ(blocks, 2u);
  EXPECT_EQ(text.rfind("\n\n"), text.size() - 2);
}

// An answer that holds no metric object (null, or a null response) is
// refused and an existing metrics.js stays byte for byte, even with --force;
// an empty metric object keeps the ID-only fallback, with a warning.
TEST_F(MetricInitE2E, AnAnswerWithoutAMetricReplacesNothing) {
  std::string metrics = kMetrics;
  fake_.writeData("metrics", metrics.substr(0, metrics.rfind('}')) + R"(, "m_sales_amount": null, "m_empty": {}})");
  fake_.route("GET", "/api/metric-platform/metrics/m_bare", R"({"text":"null"})");
  std::filesystem::create_directories(dir_);
  const std::string real =
      "// Auto-generated by: tarnvue metric-init <metricId...>\n"
      "// DO NOT EDIT - rerun metric-init when metric definitions change.\n\n"
      "defineMetric({\n  \"id\": \"m_sales_amount\",\n  \"name\": \"销售额\",\n  \"subType\": \"ATOMIC\"\n});\n\n";
  FakeServer::writeFile(target(), real);

  for (const char* id : {"m_sales_amount", "m_bare"}) {
    RunOutput r = run({"metric-init", "m_gmv", id, "-d", dir_, "--force"});
    EXPECT_EQ(r.exitCode, 1) << id;
    EXPECT_EQ(r.err, "Fetched metric m_gmv: GMV <含税> & \"净额\"\nError: fetch metric " + std::string(id) +
                         ": parse API output: cannot decode a JSON null into an object\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(FakeServer::readFile(target()), real) << id;
  }

  RunOutput r = run({"metric-init", "m_empty", "-d", dir_, "--force"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "Fetched metric m_empty: m_empty\n"
                   "⚠ metric m_empty: the server gave no definition; metrics.js names it by its ID only\n"
                   "Overwriting existing " + target() + "\nGenerated " + target() + " (1 metric(s))\n");
  EXPECT_EQ(FakeServer::readFile(target()),
            "// Auto-generated by: tarnvue metric-init <metricId...>\n"
            "// DO NOT EDIT - rerun metric-init when metric definitions change.\n\n"
            "defineMetric({\n  \"id\": \"m_empty\",\n  \"name\": \"m_empty\"\n});\n\n");
}

// An ID that no escaping makes one segment naming a metric.
TEST_F(MetricInitE2E, RefusesAnIdThatIsNotOnePathSegment) {
  for (const char* id : {"..", ".", ""}) {
    RunOutput r = run({"metric-init", id, "-d", dir_});
    EXPECT_EQ(r.exitCode, 1) << id;
    EXPECT_EQ(r.err, std::string("Error: metric ID \"") + id + "\" 不能用作请求路径的一段：转义后它仍不是一个指标的路径段\n");
  }
  EXPECT_TRUE(fake_.log().empty());
  EXPECT_FALSE(std::filesystem::exists(target()));
}

// 33 metrics of 1,000 dimensions each (a 1.4 MB answer), none too large
// alone but too many together for one function: metrics.js is written
// split across metrics, and a metric chart on the last dimension of the
// last metric builds.
TEST_F(MetricInitE2E, ThirtyThreeMetricsOfAThousandDimensionsAreWrittenAndBuild) {
  std::string store = "{";
  std::vector<std::string> args = {"metric-init"};
  for (int k = 0; k < 33; ++k) {
    const std::string id = "m" + std::to_string(k);
    store += (k > 0 ? ",\"" : "\"") + id + "\":{\"id\":\"" + id + "\",\"name\":\"指标" + std::to_string(k) +
             "\",\"applicableDims\":[";
    for (int i = 0; i < 1000; ++i) {
      store += (i > 0 ? "," : "") + std::string("{\"fdId\":\"") + id + "_d" + std::to_string(i) +
               "\",\"name\":\"维度" + std::to_string(k) + "_" + std::to_string(i) + "\",\"fdType\":\"STRING\"}";
    }
    store += "]}";
    args.push_back(id);
  }
  fake_.writeData("metrics", store + "}");
  args.insert(args.end(), {"-d", dir_});
  RunOutput r = run(args);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::string progress;
  for (int k = 0; k < 33; ++k) progress += "Fetched metric m" + std::to_string(k) + ": 指标" + std::to_string(k) + "\n";
  EXPECT_EQ(r.err, progress + "Generated " + target() + " (33 metric(s))\n");
  const std::string written = FakeServer::readFile(target());
  EXPECT_NE(written.find("\ndefineMetric({\"id\":\"m32\",\"name\":\"指标32\",\"applicableDims\":[].concat((function () "
                         "{ return [{\"fdId\":\"m32_d0\",\"fdType\":\"STRING\",\"name\":\"维度32_0\"},"),
            std::string::npos)
      << written.substr(0, 300);
  FakeServer::writeFile(dir_ + "/card_last.js",
                        "registerMetricChart(createMetricChart(ChartType.BASIC_BAR, 'Last').setId('c00000000000000000000009')\n"
                        "  .addRow(metricDim('m32', '维度32_999')).addMetric(metric('m32')).build());\n");
  FakeServer::writeFile(dir_ + "/page.js",
                        "registerPage(createPage('Overview').setId('p00000000000000000000009').addFullWidthCard(0)"
                        ".build());\n");
  RunOutput preview = run({"preview", dir_});
  ASSERT_EQ(preview.exitCode, 0) << preview.err;
  EXPECT_NE(FakeServer::readFile(dir_ + "/.preview.json").find("m32_d999"), std::string::npos);
}

}  // namespace
}  // namespace tv::e2e
