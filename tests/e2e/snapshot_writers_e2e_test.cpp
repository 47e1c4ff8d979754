// End-to-end tests, through the real binary against the stand-in, of the
// snapshots that checkout and the build roads write on their own: a
// checkout's schema.js is built within the memory bound before the checkout
// moves into place, and refused naming its dataset, with nothing written,
// when that build could not hold it; a checkout's dynamic-parameters.js
// that the next read could not take is refused by the count of its
// parameters and options; and the theme-colors.js a preview makes when a
// card calls setThemeColor is measured as theme-color sync measures it.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "e2e/project_files.h"
#include "e2e/run_binary.h"
#include "support/fake_server.h"

namespace tv::e2e {
namespace {

namespace stdfs = std::filesystem;
using testsupport::FakeServer;

// A page "Wide" (pw) of one card, cw, full width.
const char* const kPage =
    R"({"result":"ok","response":{"pgId":"pw","name":"Wide","pgType":"PAGE",)"
    R"("meta":{"layout":[{"i":"cw","x":0,"y":0,"w":12,"h":4}]},"cards":[{"cdId":"cw","name":"Wide card"}]}})";

// A bar chart on dsWide whose hint names the global parameters `dpIds`.
std::string wideCard(const std::vector<std::string>& dpIds = {}) {
  std::string hint;
  for (const std::string& id : dpIds) hint += (hint.empty() ? "" : ",") + std::string(R"({\"dpId\":\")") + id + R"(\"})";
  return R"({"result":"ok","response":{"cdId":"cw","name":"Wide card","cdType":0,"dsId":"dsWide","content":{)"
         R"("chartType":"BASIC_BAR","dsId":"dsWide","meta":{"chartMain":{"zoneData":{}}}},"hint":"[)" +
         hint + R"(]"}})";
}

// The answer for dsWide: `count` columns of four short members.
std::string wideDataset(int count) {
  std::string out = R"({"result":"ok","response":{"dsId":"dsWide","name":"wide","displayType":"MYSQL","columns":[)";
  for (int i = 0; i < count; ++i) {
    char column[128];
    std::snprintf(column, sizeof column, R"(%s{"fdId":"w%07d","name":"col%07d","fdType":"STRING","alias":"a%07d"})",
                  i > 0 ? "," : "", i, i, i);
    out += column;
  }
  return out + "]}}";
}

// The parameter store of `count` parameters, each of `options` options of
// three to five characters.
std::string parameterStore(int count, int options) {
  std::string out = "[";
  for (int i = 0; i < count; ++i) {
    char head[200];
    std::snprintf(head, sizeof head,
                  R"(%s{"dpId":"dp%022d","name":"p%d","valueType":"STRING","defaultValue":"o0","description":"",)"
                  R"("customize":false,"multiple":false,"freeze":false,"optionValue":[)",
                  i > 0 ? "," : "", i, i);
    out += head;
    for (int k = 0; k < options; ++k) out += (k > 0 ? ",\"o" : "\"o") + std::to_string(k) + "\"";
    out += "]}";
  }
  return out + "]";
}

std::vector<std::string> parameterIds(int count) {
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) {
    char id[32];
    std::snprintf(id, sizeof id, "dp%022d", i);
    out.emplace_back(id);
  }
  return out;
}

// A project of one card in the theme colour `tcId` and a page placing it.
void writeThemedProject(const std::string& dir, const std::string& tcId) {
  writeUnder(dir, "card_themed.js",
             "defineDataset('dsT', [{fdId: 'f', name: 'f', fdType: 'STRING'}], {displayType: 'MYSQL'});\n"
             "registerCard(createCard(ChartType.BASIC_BAR, 'Themed').setId('c0000000000000000000000t').bindDataset('dsT')\n"
             "  .addMetric(f('f', {aggrType: AggrType.COUNT})).setThemeColor('" + tcId + "').build());\n");
  writeUnder(dir, "page.js",
             "registerPage(createPage('Themed').setId('p0000000000000000000000t').addFullWidthCard(0).build());\n");
}

class SnapshotWritersE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_.routeCheckoutFixtures();
    fake_.routeThemeLists();
    fake_.writeData("dynamic_parameters", "[]");
    fake_.writeCheckoutFixture("pages", "pw", kPage);
    fake_.writeCheckoutFixture("cards", "cw", wideCard());
    work_ = fake_.workDir();
    stdfs::create_directories(work_);
    dir_ = work_ + "/proj";
  }
  RunOutput run(const std::vector<std::string>& args) { return runTarnvue(args, fake_.env()); }

  FakeServer fake_;
  std::string work_, dir_;
};

// A checkout of a page whose dataset holds 290,000 columns is refused,
// naming the dataset, within the bound: nothing is written, neither a new
// folder nor over an earlier checkout, with --overwrite or --refresh-base.
// 120,000 columns are checked out, and the project previews, each within
// the bound.
TEST_F(SnapshotWritersE2E, ACheckoutsSchemaIsWrittenOnlyWhenItsBuildHoldsWithinTheBound) {
  if (sanitizersHoldMemory()) GTEST_SKIP() << "the sanitizer's own memory is part of the peak";
  fake_.writeCheckoutFixture("datasets", "dsWide", wideDataset(120000));
  expectWithinBound({"checkout", "pw", "-d", dir_}, fake_.env());
  EXPECT_TRUE(stdfs::exists(dir_ + "/schema.js"));
  expectWithinBound({"preview", dir_}, fake_.env());
  const std::map<std::string, std::string> before = treeContents(dir_);

  fake_.writeCheckoutFixture("datasets", "dsWide", wideDataset(290000));
  const std::string refusal =
      "Error: schema.js would define datasets (dsWide: 290000 columns) whose build, with the cards that use them, "
      "took more than the 400 MiB a build may take for them within the 512 MB bound; nothing was written\n";
  for (const char* again : {"--overwrite", "--refresh-base"}) {
    RunOutput r = run({"checkout", "pw", "-d", dir_, again});
    EXPECT_EQ(r.exitCode, 1) << again;
    EXPECT_EQ(r.err, "Fetched wide: 290000 fields\n" + refusal) << again;
    EXPECT_EQ(treeContents(dir_), before) << again;
  }

  const std::string fresh = work_ + "/fresh";
  RunOutput r = run({"checkout", "pw", "-d", fresh});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "Fetched wide: 290000 fields\n" + refusal);
  EXPECT_FALSE(stdfs::exists(fresh));
  expectWithinBound({"checkout", "pw", "-d", fresh}, fake_.env(), 1);
  EXPECT_EQ(listDir(work_), (std::vector<std::string>{"proj"}));
}

// A card naming 5,349 global parameters of 400 options each: their
// dynamic-parameters.js would hold more values than a build reads back, so
// the checkout is refused by their count, within the bound, and nothing is
// written; the parameter commands go on reading the earlier checkout's
// snapshot.
TEST_F(SnapshotWritersE2E, ACheckoutsParametersAreRefusedByTheirCountWhenABuildCouldNotReadThem) {
  if (sanitizersHoldMemory()) GTEST_SKIP() << "the sanitizer's own memory is part of the peak";
  fake_.writeCheckoutFixture("datasets", "dsWide", wideDataset(2));
  fake_.writeData("dynamic_parameters", parameterStore(5349, 400));
  fake_.writeCheckoutFixture("cards", "cw", wideCard(parameterIds(2)));
  RunOutput r = run({"checkout", "pw", "-d", dir_});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::map<std::string, std::string> before = treeContents(dir_);

  fake_.writeCheckoutFixture("cards", "cw", wideCard(parameterIds(5349)));
  r = run({"checkout", "pw", "-d", dir_, "--overwrite"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err,
            "Fetched wide: 2 fields\n"
            "Error: dynamic-parameters.js would define 5349 global parameter(s) with 2139600 options in all that a "
            "build reads back as 2187742 values and 8530545 bytes of text, more than the 2097152 values and "
            "134217728 bytes one read of a build takes; nothing was written\n");
  EXPECT_EQ(treeContents(dir_), before);
  expectWithinBound({"checkout", "pw", "-d", dir_, "--overwrite"}, fake_.env(), 1);

  r = run({"parameter", "delete", "dp0000000000000000000001", "--dir", dir_});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(FakeServer::readFile(dir_ + "/dynamic-parameters.js").find("dp0000000000000000000001"), std::string::npos);
}

// A global parameter whose options pass the 2,048 characters a build takes
// fails the checkout's build of its snapshots: the checkout is refused in
// the build's words, naming the snapshot, and nothing is written.
TEST_F(SnapshotWritersE2E, ACheckoutWhoseSnapshotsTheBuildRefusesWritesNothing) {
  fake_.writeCheckoutFixture("datasets", "dsWide", wideDataset(3));
  fake_.writeData("dynamic_parameters", parameterStore(1, 600));
  fake_.writeCheckoutFixture("cards", "cw", wideCard(parameterIds(1)));
  RunOutput r = run({"checkout", "pw", "-d", dir_});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err,
            "Fetched wide: 3 fields\n"
            "Error: schema.js would define datasets (dsWide: 3 columns) whose build with the project's "
            "dynamic-parameters.js, with the cards that use them, fails: validation failed with 1 error(s): "
            "dynamic-parameters.js: [globalParameter:dp0000000000000000000000] optionValue exceeds 2048 characters.; "
            "nothing was written\n");
  EXPECT_FALSE(stdfs::exists(dir_));
  EXPECT_EQ(listDir(work_), std::vector<std::string>{});
}

// A preview of a project without theme-colors.js whose card calls
// setThemeColor writes the server's list through the measured road: 230,000
// palettes of six colours are refused, within the bound, as theme-color
// sync refuses them, and neither the snapshot nor .preview.json is written;
// 20,000 are written, and the preview builds with them, within the bound.
TEST_F(SnapshotWritersE2E, APreviewWritesTheMissingThemeColoursOnlyWhenTheirBuildHolds) {
  if (sanitizersHoldMemory()) GTEST_SKIP() << "the sanitizer's own memory is part of the peak";
  const std::string answer = work_ + "/theme-colors";
  const std::vector<std::string> env = catAnswerEnv(fake_, "/api/theme-color/list", answer);
  writeThemedProject(dir_, "tc_00229999");
  const std::map<std::string, std::string> before = treeContents(dir_);
  writeThemeColorAnswer(answer, 230000, 6);
  RunOutput r = runTarnvue({"preview", dir_}, env);
  EXPECT_EQ(r.exitCode, 1);
  const std::string refusal =
      "theme-colors.js would define 230000 theme color(s) of 1380000 colors in all whose build, with the cards that "
      "use them, took more than the 400 MiB a build may take for them within the 512 MB bound; nothing was written";
  EXPECT_EQ(r.err, "Error: generate missing theme color snapshot: " + refusal + "\n");
  EXPECT_EQ(treeContents(dir_), before);
  expectWithinBound({"preview", dir_}, env, 1);
  r = runTarnvue({"theme-color", "sync", "-d", dir_}, env);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "Error: " + refusal + "\n");

  writeThemeColorAnswer(answer, 20000, 6);
  writeThemedProject(dir_, "tc_00019999");
  r = runTarnvue({"preview", dir_}, env);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err.rfind("Generated theme color snapshot: " + dir_ + "/theme-colors.js (20000 theme color(s))\n", 0),
            0u)
      << r.err;
  EXPECT_NE(FakeServer::readFile(dir_ + "/.preview.json").find("tc_00019999"), std::string::npos);
  stdfs::remove(dir_ + "/theme-colors.js");
  expectWithinBound({"preview", dir_}, env);
}

}  // namespace
}  // namespace tv::e2e
