// The checkout answers of the example server's data (examples/fake-server)
// that the checkout, diff and board tests serve through the stand-in.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "base/base64.h"
#include "base/json/json.h"
#include "e2e/run_binary.h"
#include "support/fake_server.h"

namespace tv::e2e {

// The folder of the example's page and card answers.
inline const std::string kCheckoutExample = std::string(TARNVUE_SOURCE_DIR) + "/examples/fake-server/data/checkout/";

// The answer for a page "Sales" (p1) of one card, c1 "Sales Trend", placed
// full width: the smallest checkout, which keeps kill sweeps short.
inline constexpr const char* kOneCardPage =
    R"({"result":"ok","response":{"pgId":"p1","name":"Sales","pgType":"PAGE",)"
    R"("meta":{"layout":[{"i":"c1","x":0,"y":0,"w":12,"h":4}]},"cards":[{"cdId":"c1","name":"Sales Trend"}]}})";

// The answer for the example's sales dataset ds_sales (区域, 销售额).
inline constexpr const char* kSalesDataset =
    R"({"result":"ok","response":{"dsId":"ds_sales","name":"销售明细","displayType":"MYSQL",)"
    R"("columns":[{"fdId":"fd_region","name":"区域","fdType":"STRING","metaType":"DIMENSION"},)"
    R"({"fdId":"fd_amount","name":"销售额","fdType":"DOUBLE","metaType":"METRIC"}]}})";

// Routes checkout through the stand-in and serves the example's page, these
// cards of it and the sales dataset.
inline void serveCheckoutExample(testsupport::FakeServer& fake, const std::string& pageID,
                                 const std::vector<std::string>& cards) {
  using testsupport::FakeServer;
  fake.routeCheckoutFixtures();
  fake.writeCheckoutFixture("pages", pageID, FakeServer::readFile(kCheckoutExample + "pages/" + pageID + ".json"));
  for (const std::string& card : cards) {
    fake.writeCheckoutFixture("cards", card, FakeServer::readFile(kCheckoutExample + "cards/" + card + ".json"));
  }
  fake.writeCheckoutFixture("datasets", "ds_sales", kSalesDataset);
}

// The bytes of the package the last upload through the stand-in carried;
// empty when there was none.
inline std::string lastUploadedPackage(const testsupport::FakeServer& fake) {
  std::string zipBytes;
  for (const json::Value& entry : fake.log()) {
    const json::Value* path = entry.get("path");
    if (path == nullptr || path->asString() != "/api/manual/template/transfer") continue;
    Result<std::string> bytes = base64::decode(entry.get("uploads")->get("new-file")->get("base64")->asString());
    if (bytes) zipBytes = std::move(*bytes);
  }
  return zipBytes;
}

// The example server's state in the stand-in, and a copy of the example
// project in its work folder: the project's folder.
inline std::string copyExampleServerAndProject(testsupport::FakeServer& fake) {
  const std::string source = TARNVUE_SOURCE_DIR;
  std::filesystem::copy(source + "/examples/fake-server", fake.stateDir(),
                        std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
  const std::string proj = fake.workDir() + "/proj";
  std::filesystem::copy(source + "/examples/sales-dashboard", proj, std::filesystem::copy_options::recursive);
  return proj;
}

// The stand-in's environment for a publish: its own client configuration,
// no usage report, temporary files in its work folder.
inline std::vector<std::string> publishingEnv(const testsupport::FakeServer& fake) {
  std::vector<std::string> env = fake.env();
  env.push_back("TARNCTL_CONFIG_DIR=" + fake.configDir());
  env.push_back("TARNCTL_USAGE_STATS=0");
  env.push_back("TMPDIR=" + fake.workDir());
  return env;
}

// The lines of `err` that hold `part`, without their line breaks.
inline std::vector<std::string> linesHolding(const std::string& err, const std::string& part) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < err.size()) {
    size_t end = err.find('\n', start);
    if (end == std::string::npos) end = err.size();
    std::string line = err.substr(start, end - start);
    if (line.find(part) != std::string::npos) out.push_back(line);
    start = end + 1;
  }
  return out;
}

// The text with its first occurrence of `from` replaced by `to`.
inline std::string replaceOnce(std::string text, const std::string& from, const std::string& to) {
  const size_t pos = text.find(from);
  if (pos != std::string::npos) text.replace(pos, from.size(), to);
  return text;
}

// The answer for a bar chart `id` named "图 <id>" on ds_sales, its meta
// holding only an empty zoneData: a card with findings of its own.
inline std::string storedBarChart(const std::string& id) {
  return R"({"result":"ok","response":{"cdId":")" + id + R"(","name":"图 )" + id +
         R"(","cdType":0,"dsId":"ds_sales","content":{"chartType":"BASIC_BAR","dsId":"ds_sales","meta":{"chartMain":{"zoneData":{}}}}}})";
}

// The answer for the example's region selector under the ID `id`.
inline std::string storedRegionSelector(const std::string& id) {
  std::string answer = testsupport::FakeServer::readFile(kCheckoutExample + "cards/sregion00000000000000001.json");
  return replaceOnce(answer, "sregion00000000000000001", id);
}

// The example's sales page and its region card.
inline constexpr const char* kExamplePageID = "pSalesOverview0000000001";
inline constexpr const char* kExampleCardID = "cRegionSales000000000001";

// Tests of commands on the example's sales page and region card, served
// through the stand-in with the theme lists: `dir_` is a project folder in
// the stand-in's work folder, and run() adds `env` to the stand-in's
// environment.
class ExampleCheckoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    serveCheckoutExample(fake_, kExamplePageID, {kExampleCardID});
    fake_.routeThemeLists();
    work_ = fake_.workDir();
    dir_ = work_ + "/proj";
  }
  RunOutput run(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
    std::vector<std::string> all = fake_.env();
    all.insert(all.end(), env.begin(), env.end());
    return runTarnvue(args, all);
  }

  testsupport::FakeServer fake_;
  std::string work_;
  std::string dir_;
};

}  // namespace tv::e2e
