// End-to-end tests through the binary and the stand-in of what the commands
// tell a newcomer, and of the IDs and numbers they take:
// - an output into a folder that does not exist is named as given, never as
//   the temporary file beside it;
// - checkout tells of schema.js only once it is in place, keeps the previous
//   schema.js when the datasets cannot be read (--overwrite and
//   --refresh-base alike, with a warning), and warns of a stray top-level
//   script that --overwrite keeps;
// - init names the real failure when the dataset search finds the dataset
//   itself, and says "does not exist" only for the server's "not found";
// - metric-init asks for any metric ID as one escaped path segment;
// - a number parameter takes a hexadecimal floating-point default, which
//   the project snapshot then reads back.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "base/json/json.h"
#include "e2e/project_files.h"
#include "e2e/run_binary.h"
#include "support/fake_server.h"

namespace tv::e2e {
namespace {

namespace stdfs = std::filesystem;
using testsupport::FakeServer;

// ---- outputs into a folder that is not there ---------------------------------------------

TEST(NewcomerOutputsE2E, AnOutputIntoAMissingFolderIsNamedAsGiven) {
  FakeServer fake;
  const std::string work = fake.workDir();
  writeUnder(work + "/dash", "schema.js", kOneDatasetSchema);
  writeUnder(work + "/dash", "card_sales.js", kOneDatasetCard);
  writeUnder(work + "/dash", "page.js",
             "registerPage(createPage('看板').setId('p00000000000000000000001').addFullWidthCard(0).build());\n");
  fake.route("POST", "/api/page/p9/print-async", R"({"body":{"result":"success","response":{"taskId":"t9"}}})");
  fake.route("GET", "/api/task/t9",
             R"({"body":{"result":"success","response":{"taskId":"t9","status":"FINISHED","filePath":"/x/p9.png"}}})");
  fake.route("POST", "/api/x/p9.png", R"({"fileBase64":"iVBORw0KGgpJSERS"})");

  const struct {
    const char* name;
    std::vector<std::string> args;  // run in the work folder
    std::string error;
  } cases[] = {
      {"pack, a relative output", {"pack", "dash", "-o", "out/pkg.zip"},
       "Error: save package: open out/pkg.zip: no such file or directory\n"},
      {"pack, an absolute output", {"pack", "dash", "-o", work + "/gone/dash.zip"},
       "Error: save package: open " + work + "/gone/dash.zip: no such file or directory\n"},
      {"screenshot", {"screenshot", "p9", "-o", work + "/shots/p9.png"},
       "Error: 下载文件失败: open " + work + "/shots/p9.png: no such file or directory\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"-C", work, TARNVUE_BIN};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunOutput r = runProgram("/usr/bin/env", args, fake.env());
    EXPECT_EQ(r.exitCode, 1);
    ASSERT_GE(r.err.size(), c.error.size()) << r.err;
    EXPECT_EQ(r.err.substr(r.err.size() - c.error.size()), c.error);
    EXPECT_EQ(r.err.find(".tmp-"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(".download-"), std::string::npos) << r.err;
  }
  EXPECT_EQ(listDir(work), (std::vector<std::string>{"dash"}));
}

// ---- checkout: what it tells, and the previous schema.js --------------------------------

// A page of one line chart reading two datasets (the card's own and one of
// a row field), and the two datasets.
const char* const kPage =
    R"({"result":"ok","response":{"pgId":"pgN69","name":"新手看板","pgType":"PAGE",)"
    R"("meta":{"layout":[{"i":"cdTrend","x":0,"y":0,"w":12,"h":5}]},"cards":[{"cdId":"cdTrend","name":"月度 Trend"}]}})";
const char* const kCard =
    R"({"result":"ok","response":{"cdId":"cdTrend","name":"月度 Trend","cdType":0,"dsId":"dsOrders26","content":{)"
    R"("chartType":"BASIC_LINE","dsId":"dsOrders26","meta":{"chartMain":{"zoneData":{"row":[{"dsId":"dsRegions",)"
    R"("fdId":"fdArea","name":"片区","metaType":"DIM","fdType":"STRING"}]}}}}}})";
const char* const kOrders =
    R"({"result":"ok","response":{"name":"订单 2026","columns":[{"fdId":"fdQty","name":"件数","fdType":"LONG"}]}})";
const char* const kRegions =
    R"({"result":"ok","response":{"name":"片区表","columns":[{"fdId":"fdArea","name":"片区","fdType":"STRING"}]}})";

class NewcomerCheckoutE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_.routeCheckoutFixtures();
    fake_.writeData("dynamic_parameters", "[]");
    fake_.writeCheckoutFixture("pages", "pgN69", kPage);
    fake_.writeCheckoutFixture("cards", "cdTrend", kCard);
    fake_.writeCheckoutFixture("datasets", "dsOrders26", kOrders);
    fake_.writeCheckoutFixture("datasets", "dsRegions", kRegions);
    dir_ = fake_.workDir() + "/board";
  }
  RunOutput run(std::vector<std::string> args) { return runTarnvue(args, fake_.env()); }
  std::string file(const std::string& rel) const { return FakeServer::readFile(dir_ + "/" + rel); }
  void checkOut() {
    RunOutput first = run({"checkout", "pgN69", "-d", dir_});
    ASSERT_EQ(first.exitCode, 0) << first.err;
    ASSERT_NE(file("schema.js").find("dsRegions"), std::string::npos);
  }

  FakeServer fake_;
  std::string dir_;
};

// schema.js is told of (on standard error, its field list on standard
// output) after the moves, just before the closing line; a run refused
// before them tells nothing of it.
TEST_F(NewcomerCheckoutE2E, WhatWasWrittenIsToldOnlyOnceItIsInPlace) {
  RunOutput fresh = run({"checkout", "pgN69", "-d", dir_});
  ASSERT_EQ(fresh.exitCode, 0) << fresh.err;
  EXPECT_NE(fresh.err.find("Fetched 片区表: 1 fields\nGenerated " + dir_ +
                           "/schema.js (2 dataset(s))\nChecked out page pgN69 (新手看板) to " + dir_ +
                           " with 1 card(s)\n"),
            std::string::npos)
      << fresh.err;
  EXPECT_NE(fresh.out.find("## 订单 2026（dsId dsOrders26，JS 变量 DS1，1 字段）"), std::string::npos) << fresh.out;

  // A hand-written script under the name the checkout writes: --overwrite
  // refuses to write over it, after everything was fetched and staged.
  const std::string script = "card_01_trend.js";
  ASSERT_TRUE(stdfs::exists(dir_ + "/" + script));
  FakeServer::writeFile(dir_ + "/" + script, "// mine\n");
  const std::string schemaBefore = file("schema.js");
  RunOutput refused = run({"checkout", "pgN69", "-d", dir_, "--overwrite"});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.err.find("was not written by the previous checkout"), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("Fetched 订单 2026: 1 fields\n"), std::string::npos) << refused.err;
  EXPECT_EQ(refused.err.find("Generated"), std::string::npos) << refused.err;
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(file("schema.js"), schemaBefore);
  EXPECT_EQ(file(script), "// mine\n");
}

// When no dataset can be read, no new schema.js can be made: the previous one
// stays, with a warning, and nothing claims it was replaced.
TEST_F(NewcomerCheckoutE2E, TheDatasetsCannotBeReadThePreviousSchemaStays) {
  checkOut();
  const std::string schema = file("schema.js");
  const struct {
    const char* name;
    const char* options;  // of the stand-in
    bool datasetsFail;    // each dataset answers a server error
    const char* warning;
  } faults[] = {
      {"the client fails on the dataset batch", R"({"batchFault":"garbage"})", false,
       "⚠ checkout schema: batch fetch failed: "},
      {"every dataset answers a server error", "{}", true, "⚠ checkout schema: skip dataset dsRegions: "},
  };
  for (const auto& fault : faults) {
    SCOPED_TRACE(fault.name);
    fake_.setOptions(fault.options);
    if (fault.datasetsFail) {
      fake_.route("GET", "/api/data-source/dsOrders26", R"({"status":500,"message":"数据源服务不可用"})");
      fake_.route("GET", "/api/data-source/dsRegions", R"({"status":500,"message":"数据源服务不可用"})");
    }
    const std::string kept = "⚠ checkout schema: kept the previous " + dir_ +
                             "/schema.js as it was, since no new one could be made; its datasets and fields may "
                             "differ from those of the page's cards\n";
    for (const char* mode : {"--overwrite", "--refresh-base"}) {
      SCOPED_TRACE(mode);
      RunOutput r = run({"checkout", "pgN69", "-d", dir_, mode});
      ASSERT_EQ(r.exitCode, 0) << r.err;
      EXPECT_EQ(file("schema.js"), schema);
      EXPECT_NE(r.err.find(fault.warning), std::string::npos) << r.err;
      EXPECT_NE(r.err.find(kept), std::string::npos) << r.err;
      EXPECT_EQ(r.err.find("Generated"), std::string::npos) << r.err;
      EXPECT_EQ(r.err.find("removed " + dir_ + "/schema.js"), std::string::npos) << r.err;
      EXPECT_EQ(r.out, "");
      if (std::string(mode) == "--refresh-base") {
        EXPECT_NE(r.err.find("Refreshed base snapshots for page pgN69 (新手看板) in " + dir_ +
                             ": .tarnvue/raw, .tarnvue/base\n"
                             "⚠ card_*.js / page.js 未改动。已发布过的编辑现在已包含在新基底里，请从脚本中删除它们，"
                             "只保留未发布的新增量。\n"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(r.err.find("templates/"), std::string::npos) << r.err;  // a page without reports has none
        EXPECT_EQ(r.err.find("editSheet"), std::string::npos) << r.err;
      } else {
        EXPECT_NE(r.err.find(kept + "Checked out page pgN69"), std::string::npos) << r.err;
      }
    }
  }
}

// A top-level script that no checkout writes stays under --overwrite, and
// since it runs in every build, the run says so; the snapshots other
// commands write stay without a word.
TEST_F(NewcomerCheckoutE2E, OverwriteWarnsOfAStrayScriptItKeeps) {
  checkOut();
  FakeServer::writeFile(dir_ + "/old.js", "var leftOver = 1;\n");
  FakeServer::writeFile(dir_ + "/selector_区域.js", "// a selector of my own\n");
  FakeServer::writeFile(dir_ + "/metrics.js", "// metric-init wrote this\n");
  RunOutput r = run({"checkout", "pgN69", "-d", dir_, "--overwrite"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  for (const char* name : {"old.js", "selector_区域.js"}) {
    EXPECT_NE(r.err.find("⚠ --overwrite kept " + dir_ + "/" + name +
                         ": a checkout writes no script of that name; it runs in every build of the project, so "
                         "remove it unless it is yours\n"),
              std::string::npos)
        << r.err;
  }
  EXPECT_EQ(file("old.js"), "var leftOver = 1;\n");
  EXPECT_EQ(file("metrics.js"), "// metric-init wrote this\n");
  EXPECT_EQ(r.err.find("metrics.js"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("--overwrite removed " + dir_ + "/schema.js\n"), std::string::npos) << r.err;
}

// A folder of the user's own project (scripts at its top, no previous
// checkout) is refused before anything is asked of the server, in one
// refusal that says all that is needed: with --overwrite, to move the
// scripts away; without it, to move them away and pass --overwrite when
// the folder holds more than them, or only to move them away when it
// holds nothing else. Followed as told, the checkout goes in beside what
// is left.
TEST_F(NewcomerCheckoutE2E, AProjectOfTheUsersOwnIsToldAtOnceWhatWorks) {
  const std::string scripts = "card_01_mine.js, page.js, schema.js and selector_area.js";
  const std::string noCheckout = " holds no previous checkout (no readable .tarnvue/manifest.json) but holds ";
  const std::string writeOver =
      ", which the checkout would have to write over or build along with its own; --overwrite replaces only what "
      "an earlier checkout wrote: move ";
  const std::string movedAndOverwrite =
      ", which the checkout would have to write over or build along with its own: the folder holds no previous "
      "checkout (no readable .tarnvue/manifest.json), and --overwrite replaces only what an earlier checkout wrote; "
      "or check out into another directory\n";
  // A project of the user's own, with snapshots other commands write and notes.
  const std::vector<std::pair<std::string, std::string>> project = {
      {"schema.js", kOneDatasetSchema},
      {"card_01_mine.js", kOneDatasetCard},
      {"page.js", "registerPage(createPage('Mine').setId('p00000000000000000000001').build());\n"},
      {"selector_area.js", "// a selector of my own\n"},
      {"metrics.js", "// metric-init wrote this\n"},
      {"notes.txt", "my notes\n"}};
  const std::vector<std::string> projectScripts = {"card_01_mine.js", "page.js", "schema.js", "selector_area.js"};
  const struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;  // name, text
    std::vector<std::string> moved;                         // what the refusals name
    bool overwrite;                                         // given at first
    std::string told;                                       // after "Error: <dir>"
    bool overwriteAfter;                                    // what the refusal asks for besides the moves
  } cases[] = {
      {"a helper script and notes",
       {{"helper.js", "function helper() {}\n"}, {"notes.txt", "my notes\n"}},
       {"helper.js"},
       false,
       " is not empty; pass --overwrite to replace checkout files, and first move away helper.js" + movedAndOverwrite,
       true},
      {"a project with snapshots and notes",
       project,
       projectScripts,
       false,
       " is not empty; pass --overwrite to replace checkout files, and first move away " + scripts + movedAndOverwrite,
       true},
      {"the same with --overwrite",
       project,
       projectScripts,
       true,
       noCheckout + scripts + writeOver + "them away, or check out into another directory\n",
       true},
      {"a helper script alone",
       {{"helper.js", "function helper() {}\n"}},
       {"helper.js"},
       false,
       noCheckout + "helper.js" + writeOver + "it away, or check out into another directory\n",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    stdfs::remove_all(dir_);
    for (const auto& [name, text] : c.files) writeUnder(dir_, name, text);
    std::vector<std::string> args = {"checkout", "pgN69", "-d", dir_};
    if (c.overwrite) args.push_back("--overwrite");
    fake_.clearLog();
    RunOutput r = run(args);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "Error: " + dir_ + c.told);
    EXPECT_EQ(fake_.requests(), std::vector<std::string>{});

    // Moved away as told, with --overwrite where it was asked for.
    const std::string moved = fake_.workDir() + "/moved";
    stdfs::remove_all(moved);
    stdfs::create_directories(moved);
    for (const std::string& name : c.moved) stdfs::rename(dir_ + "/" + name, moved + "/" + name);
    args = {"checkout", "pgN69", "-d", dir_};
    if (c.overwriteAfter) args.push_back("--overwrite");
    RunOutput followed = run(args);
    ASSERT_EQ(followed.exitCode, 0) << followed.err;
    EXPECT_TRUE(stdfs::exists(dir_ + "/card_01_trend.js"));
    for (const auto& [name, text] : c.files) {
      if (std::find(c.moved.begin(), c.moved.end(), name) == c.moved.end()) {
        EXPECT_EQ(file(name), text) << name;
      }
    }
  }
}

// ---- init: the real failure -------------------------------------------------------------

TEST(NewcomerInitE2E, TheDatasetIsSaidMissingOnlyWhenItIs) {
  const std::string search =
      "/api/directory/DATA_SET/search?offset=0&limit=10&resourceOnly=true&permissionType=ALL&orderBy=fileType"
      "&searchCategory=ALL&dirType=DATA_SET&nameLike=dsSales9";
  const std::string itself = R"({"body":{"result":"ok","response":[{"id":"dsSales9","name":"销售九部"}]}})";
  const std::string others = R"({"body":{"result":"ok","response":[{"id":"dsSales90","name":"销售九十"}]}})";
  const std::string read = "Error: fetch schema for dsSales9: ";
  const std::string path = "(GET /api/data-source/dsSales9)";
  const struct {
    const char* name;
    std::string reply;  // of the dataset read; empty: no route (404)
    std::string search;
    std::string error;
  } cases[] = {
      {"the client crashed, the search finds it", R"({"exit":3,"stderr":"tarnctl: panic: nil map\n"})", itself,
       read + "读取数据集 dsSales9 失败: CLI fetch 失败 " + path + ": tarnctl: panic: nil map\n"},
      {"a server error, the search finds it", R"({"status":500,"message":"内部错误"})", itself,
       read + "读取数据集 dsSales9 失败: CLI fetch 失败 " + path + ": API 500 Internal Server Error " + path +
           ": message=内部错误\n"},
      {"a server error, the search finds others", R"({"status":500,"message":"内部错误"})", others,
       read + "读取数据集 dsSales9 失败: CLI fetch 失败 " + path + ": API 500 Internal Server Error " + path +
           ": message=内部错误\n以下是按名称搜索的候选结果:\n" +
           R"({"result":"ok","response":[{"id":"dsSales90","name":"销售九十"}]})" + "\n"},
      {"not found, yet the search finds it", "", itself,
       read + "读取数据集 dsSales9 失败: CLI fetch 失败 " + path + ": API 404 Not Found " + path +
           ": message=no route for GET /api/data-source/dsSales9\n"},
      {"not found, the search finds others", "", others,
       read + "数据集 dsSales9 不存在。以下是按名称搜索的候选结果:\n" +
           R"({"result":"ok","response":[{"id":"dsSales90","name":"销售九十"}]})" + "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeServer fake;
    if (!c.reply.empty()) fake.route("GET", "/api/data-source/dsSales9", c.reply);
    fake.route("GET", search, c.search);
    const std::string dir = fake.workDir() + "/proj";
    RunOutput r = runTarnvue({"init", "dsSales9", "-d", dir}, fake.env());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "ds get dsSales9 失败，尝试按名称搜索候选数据集 ...\n" + c.error);
    EXPECT_FALSE(stdfs::exists(dir + "/schema.js"));
  }
}

// ---- metric-init: any ID, escaped as one path segment ---------------------------------------

TEST(NewcomerMetricInitE2E, AnyMetricIdIsOneEscapedSegment) {
  FakeServer fake;
  fake.routeMetrics();
  fake.writeData("metrics", R"({"a/b c":{"name":"斜杠 指标"},"率#1?%":{"name":"符号"},"a..b":{"name":"点"}})");
  const std::string dir = fake.workDir() + "/m";
  RunOutput r = runTarnvue({"metric-init", "a/b c", "率#1?%", "a..b", "-d", dir}, fake.env());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(fake.requests(), (std::vector<std::string>{"GET /api/metric-platform/metrics/a%2Fb%20c",
                                                       "GET /api/metric-platform/metrics/%E7%8E%87%231%3F%25",
                                                       "GET /api/metric-platform/metrics/a..b"}));
  EXPECT_EQ(r.err, "Fetched metric a/b c: 斜杠 指标\nFetched metric 率#1?%: 符号\nFetched metric a..b: 点\nGenerated " +
                       dir + "/metrics.js (3 metric(s))\n");
  const std::string js = FakeServer::readFile(dir + "/metrics.js");
  EXPECT_NE(js.find("\"id\": \"a/b c\""), std::string::npos) << js;
  EXPECT_EQ(listDir(dir), (std::vector<std::string>{"metrics.js"}));
}

// ---- parameter: hexadecimal floating point --------------------------------------------------

TEST(NewcomerParameterE2E, ANumberDefaultMayBeHexadecimalFloatingPoint) {
  const struct {
    const char* given;
    const char* stored;
  } defaults[] = {{"0x1p3", "0x1p3"}, {" -0X1.8p-1 ", "-0X1.8p-1"}, {"0x.4P+2", "0x.4P+2"}};
  for (const auto& d : defaults) {
    SCOPED_TRACE(d.given);
    FakeServer fake;
    fake.routeParameterStore();
    fake.writeData("dynamic_parameters", "[]");
    const std::string dir = fake.workDir() + "/proj";
    RunOutput created = runTarnvue(
        {"parameter", "create", "--name", "折扣率", "--type", "number", "--default", d.given, "-d", dir, "-f", "json"},
        fake.env());
    ASSERT_EQ(created.exitCode, 0) << created.err;
    Result<json::Value> record = json::parse(created.out);
    ASSERT_TRUE(record) << created.out;
    EXPECT_EQ(record->get("defaultValue")->asString(), d.stored);
    const std::string dpId = record->get("dpId")->asString();
    std::vector<json::Value> log = fake.log();
    bool sent = false;
    for (const json::Value& entry : log) {
      if (entry.get("path") != nullptr && entry.get("path")->asString() == "/api/oriput/dynamic-parameter/add") {
        Result<json::Value> body = json::parse(entry.get("stdin")->asString());
        ASSERT_TRUE(body);
        EXPECT_EQ(body->get("defaultValue")->asString(), d.stored);
        sent = true;
      }
    }
    EXPECT_TRUE(sent);
    const std::string snapshot = FakeServer::readFile(dir + "/dynamic-parameters.js");
    EXPECT_NE(snapshot.find(std::string("defaultValue: \"") + d.stored + "\""), std::string::npos) << snapshot;

    // The project reads its snapshot back: an update with --dir loads it first.
    RunOutput updated =
        runTarnvue({"parameter", "update", dpId, "--description", "十六进制默认值", "-d", dir}, fake.env());
    EXPECT_EQ(updated.exitCode, 0) << updated.err;
    EXPECT_NE(FakeServer::readFile(dir + "/dynamic-parameters.js").find("十六进制默认值"), std::string::npos);
  }
}

}  // namespace
}  // namespace tv::e2e
