// End-to-end tests, through the real binary against the stand-in, of what
// the tool's next step does with what it wrote: a schema.js of a dataset
// too large for one function of the interpreter builds (and init refuses,
// within the bound, one the project could not read back), a checked-out
// page.js of a large layout setting passes its self-check, numbers a script
// cannot carry come through checkout, pack and diff as stored, and every
// command that writes into a project clears what a stopped preview left in
// it and in its theme cache.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "base/json/json.h"
#include "e2e/checkout_example.h"
#include "e2e/checkout_round_trip.h"
#include "e2e/project_files.h"
#include "e2e/run_binary.h"
#include "support/fake_server.h"

namespace tv::e2e {
namespace {

namespace stdfs = std::filesystem;
using testsupport::FakeServer;

const char* const kPageID = kExamplePageID;

// A dataset answer of `count` ordinary columns of four short members.
void writeDatasetAnswer(const std::string& path, int count) {
  std::ofstream out(path, std::ios::binary);
  out << R"({"result":"ok","response":{"dsId":"dsBig","name":"big","displayType":"MYSQL","columns":[)";
  for (int i = 0; i < count; ++i) {
    char column[160];
    std::snprintf(column, sizeof column, R"(%s{"fdId":"fd_%08d","name":"name_%08d","fdType":"STRING","alias":"al_%08d"})",
                  i > 0 ? "," : "", i, i, i);
    out << column;
  }
  out << "]}}";
}

// A card on the field `name` of dsBig, and a page placing it.
std::string lastFieldCard(const std::string& name) {
  return "registerCard(createCard(ChartType.BASIC_BAR, 'Last').setId('c00000000000000000000009').bindDataset('dsBig')\n"
         "  .addRow(f('" + name + "')).addMetric(f('name_00000000', {aggrType: AggrType.COUNT})).build());\n";
}
const char* const kPageScript =
    "registerPage(createPage('Overview').setId('p00000000000000000000009').addFullWidthCard(0).build());\n";

class WrittenScriptsE2E : public ExampleCheckoutTest {
 protected:
  // The example page's answer with its layoutSetting replaced.
  std::string pageWithLayoutSetting(const std::string& setting) {
    std::string page = FakeServer::readFile(kCheckoutExample + "pages/" + kPageID + ".json");
    const std::string key = "\"layoutSetting\":";
    const size_t at = page.find(key);
    EXPECT_NE(at, std::string::npos);
    const size_t end = page.find('}', at);
    return page.substr(0, at + key.size()) + setting + page.substr(end + 1);
  }
};

// A dataset of 120,000 columns (about 360,000 constants, past the 65,536
// one function of the interpreter holds) is init'ed within the bound, and a
// card on its last field builds; its columns keep their own line text.
TEST_F(WrittenScriptsE2E, ALargeDatasetIsInitedAndACardOnItsLastFieldBuilds) {
  if (sanitizersHoldMemory()) GTEST_SKIP() << "the sanitizer's own memory is part of the peak";
  const std::string answer = work_ + "/dataset-answer";
  writeDatasetAnswer(answer, 120000);
  const std::vector<std::string> env = catAnswerEnv(fake_, "/api/data-source/dsBig", answer);
  expectWithinBound({"init", "dsBig", "-d", dir_}, env);
  const std::string schema = FakeServer::readFile(dir_ + "/schema.js");
  EXPECT_NE(schema.find("defineDataset(\"dsBig\", [].concat((function () { return [\n"
                        "    { fdId: \"fd_00000000\", name: \"name_00000000\", fdType: \"STRING\", alias: \"al_00000000\" },\n"),
            std::string::npos)
      << schema.substr(0, 400);
  EXPECT_NE(schema.find("    { fdId: \"fd_00119999\", name: \"name_00119999\", fdType: \"STRING\", alias: \"al_00119999\" }\n"
                        "]; }())), { displayType: \"MYSQL\" });\n"),
            std::string::npos);
  writeUnder(dir_, "card_last.js", lastFieldCard("name_00119999"));
  writeUnder(dir_, "page.js", kPageScript);
  expectWithinBound({"preview", dir_}, fake_.env());
  EXPECT_NE(FakeServer::readFile(dir_ + "/.preview.json").find("fd_00119999"), std::string::npos);
}

// A dataset answer of `count` columns, each as `column` writes column i.
template <class Column>
void writeColumnsAnswer(const std::string& path, int count, Column column) {
  std::ofstream out(path, std::ios::binary);
  out << R"({"result":"ok","response":{"dsId":"dsBig","name":"big","displayType":"MYSQL","columns":[)";
  for (int i = 0; i < count; ++i) out << (i > 0 ? "," : "") << column(i);
  out << "]}}";
}

// init refuses, before anything is written and within the bound, a
// schema.js whose build with a card on each dataset would take more than
// its share of the bound, whatever its columns hold and however often a
// dataset is named: columns of three short members, of two, with names
// outside the basic plane, and one dataset named five times (each copy is
// written, and held by the build). An answer of 63.6 MB is refused within
// the bound too, and a dataset well within is written and builds.
TEST_F(WrittenScriptsE2E, InitRefusesWhatABuildCouldNotHoldWithinTheBound) {
  if (sanitizersHoldMemory()) GTEST_SKIP() << "the sanitizer's own memory is part of the peak";
  const std::string answer = work_ + "/dataset-answer";
  const std::vector<std::string> env = catAnswerEnv(fake_, "/api/data-source/dsBig", answer);
  const std::string tail = ") whose build, with the cards that use them, took more than the 400 MiB a build may take for them "
                           "within the 512 MB bound; nothing was written\n";
  auto three = [](int i) { return "{\"fdId\":\"f" + std::to_string(i) + "\",\"name\":\"n" + std::to_string(i) + "\",\"fdType\":\"STRING\"}"; };
  auto two = [](int i) { return "{\"fdId\":\"f" + std::to_string(i) + "\",\"name\":\"n" + std::to_string(i) + "\"}"; };
  auto astral = [](int i) {
    return "{\"fdId\":\"f" + std::to_string(i) + "\",\"name\":\"\U0001F600" + std::to_string(i) + "\",\"fdType\":\"STRING\"}";
  };
  struct Case {
    std::function<void()> write;
    std::vector<std::string> dsIds;
    std::string named;
  };
  const std::vector<Case> cases = {
      {[&] { writeColumnsAnswer(answer, 299000, three); }, {"dsBig"}, "dsBig: 299000 columns"},
      {[&] { writeColumnsAnswer(answer, 307300, two); }, {"dsBig"}, "dsBig: 307300 columns"},
      {[&] { writeColumnsAnswer(answer, 286000, astral); }, {"dsBig"}, "dsBig: 286000 columns"},
      {[&] { writeColumnsAnswer(answer, 210000, three); },
       {"dsBig", "dsBig", "dsBig", "dsBig", "dsBig"},
       "dsBig: 210000 columns, dsBig: 210000 columns, dsBig: 210000 columns, dsBig: 210000 columns, "
       "dsBig: 210000 columns"},
  };
  for (const Case& c : cases) {
    c.write();
    std::vector<std::string> args = {"init"};
    args.insert(args.end(), c.dsIds.begin(), c.dsIds.end());
    args.insert(args.end(), {"-d", dir_});
    RunOutput refused = runTarnvue(args, env);
    EXPECT_EQ(refused.exitCode, 1) << c.named;
    EXPECT_NE(refused.err.find("\nError: schema.js would define datasets (" + c.named + tail), std::string::npos)
        << refused.err;
    EXPECT_FALSE(stdfs::exists(dir_ + "/schema.js"));
  }
  // The last, measured: the command and its build stay within the bound.
  expectWithinBound({"init", "dsBig", "dsBig", "dsBig", "dsBig", "dsBig", "-d", dir_}, env, 1);
  writeDatasetAnswer(answer, 740000);
  expectWithinBound({"init", "dsBig", "-d", dir_}, env, 1);
  EXPECT_FALSE(stdfs::exists(dir_ + "/schema.js"));
  writeDatasetAnswer(answer, 150000);
  expectWithinBound({"init", "dsBig", "-d", dir_}, env);
  writeUnder(dir_, "card_last.js", lastFieldCard("name_00149999"));
  writeUnder(dir_, "page.js", kPageScript);
  expectWithinBound({"preview", dir_}, fake_.env());
}

// What init writes packs within the bound, not only previews: four datasets
// of 102,200 columns of three short members, with a card on each, preview
// at about 395 MiB but pack at about 500 (the package holds each card's
// payload, its dataset's columns again), so init refuses them; four of
// 50,000 are written, and a pack of the project with a card on each
// dataset's last field stays within the bound.
TEST_F(WrittenScriptsE2E, WhatInitWritesOfSeveralDatasetsPacksWithinTheBound) {
  if (sanitizersHoldMemory()) GTEST_SKIP() << "the sanitizer's own memory is part of the peak";
  const std::string answers = work_ + "/answers";
  stdfs::create_directories(answers);
  const std::vector<std::string> env = envWithClient(
      fake_, fake_.workDir() + "/cat-datasets-tarnctl",
      "if sys.argv[1:3] == ['fetch', 'GET'] and sys.argv[3].startswith('/api/data-source/'):\n"
      "    os.execv('/bin/cat', ['cat', os.path.join(os.environ['ANSWERS'], sys.argv[3].rsplit('/', 1)[1])])\n",
      {"ANSWERS=" + answers});
  const std::vector<std::string> ids = {"dsA", "dsB", "dsC", "dsD"};
  auto writeAnswers = [&](int count) {
    for (const std::string& id : ids) {
      std::ofstream out(answers + "/" + id, std::ios::binary);
      out << R"({"result":"ok","response":{"dsId":")" << id << R"(","name":")" << id
          << R"(","displayType":"MYSQL","columns":[)";
      for (int i = 0; i < count; ++i) {
        out << (i > 0 ? "," : "") << "{\"fdId\":\"f" << i << "\",\"name\":\"n" << i << "\",\"fdType\":\"STRING\"}";
      }
      out << "]}}";
    }
  };
  std::vector<std::string> args = {"init"};
  args.insert(args.end(), ids.begin(), ids.end());
  args.insert(args.end(), {"-d", dir_});

  writeAnswers(102200);
  RunOutput refused = runTarnvue(args, env);
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.err.find("\nError: schema.js would define datasets (dsA: 102200 columns, dsB: 102200 columns, "
                             "dsC: 102200 columns, dsD: 102200 columns) whose build, with the cards that use them, took more "
                             "than the 400 MiB a build may take for them within the 512 MB bound; nothing was "
                             "written\n"),
            std::string::npos)
      << refused.err;
  EXPECT_FALSE(stdfs::exists(dir_ + "/schema.js"));

  writeAnswers(50000);
  expectWithinBound(args, env);
  std::string page = "registerPage(createPage('Overview').setId('p00000000000000000000009')";
  for (size_t k = 0; k < ids.size(); ++k) {
    writeUnder(dir_, "card_" + std::to_string(k) + ".js",
               "registerCard(createCard(ChartType.BASIC_BAR, 'Last').setId('c0000000000000000000000" +
                   std::to_string(k) + "').bindDataset('" + ids[k] + "')\n  .addRow(f('n49999')).addMetric(f('n0', "
                   "{aggrType: AggrType.COUNT})).build());\n");
    page += ".addFullWidthCard(" + std::to_string(k) + ")";
  }
  writeUnder(dir_, "page.js", page + ".build());\n");
  expectWithinBound({"pack", dir_, "-o", work_ + "/board.zip"}, fake_.env());
  EXPECT_TRUE(stdfs::exists(work_ + "/board.zip"));
}

// A batch reply of `metrics` copies of one metric of `dims` dimensions,
// each as `dim` writes dimension i, its answer escaped into the reply as
// the client writes it.
template <class Dim>
void writeMetricReply(const std::string& path, int metrics, int dims, Dim dim) {
  std::string body = R"({"result":"ok","response":{"id":"m1","name":"M","applicableDims":[)";
  for (int i = 0; i < dims; ++i) body += (i > 0 ? "," : "") + dim(i);
  body += "]}}";
  std::string escaped;
  escaped.reserve(body.size() * 5 / 4);
  for (char c : body) {
    if (c == '"' || c == '\\') escaped += '\\';
    escaped += c;
  }
  std::ofstream out(path, std::ios::binary);
  for (int k = 1; k <= metrics; ++k) out << R"({"id":")" << k << R"(","ok":true,"body":")" << escaped << "\"}\n";
}

std::string shortDim(int i) { return "{\"fdId\":\"d" + std::to_string(i) + "\",\"name\":\"m" + std::to_string(i) + "\"}"; }

// metric-init stays within the bound whatever it is given: a metric whose
// build could not hold within the bound (1,200,000 dimensions, a 43 MB
// answer) is refused before anything is written, an existing metrics.js
// staying as it was and no temporary file left beside it or in the
// temporary folder; an answer larger than a batch holds is refused by its
// reader; and 500,000 dimensions are written as read, and a
// metric chart on the last of them builds, each within the bound.
TEST_F(WrittenScriptsE2E, MetricInitRefusesWhatABuildCouldNotHoldWithinTheBound) {
  if (sanitizersHoldMemory()) GTEST_SKIP() << "the sanitizer's own memory is part of the peak";
  const std::string reply = work_ + "/metric-reply";
  const std::string tmp = work_ + "/tmp";
  stdfs::create_directories(tmp);
  std::vector<std::string> env = catBatchEnv(fake_, reply);
  env.push_back("TMPDIR=" + tmp);
  const std::string target = dir_ + "/metrics.js";

  writeMetricReply(reply, 1, 1200000, shortDim);
  expectWithinBound({"metric-init", "m1", "-d", dir_}, env, 1);
  EXPECT_FALSE(stdfs::exists(target));
  EXPECT_EQ(listDir(tmp), std::vector<std::string>{});
  stdfs::create_directories(dir_);
  const std::string before = "// an earlier snapshot\ndefineMetric({\"id\": \"m0\", \"name\": \"M0\"});\n";
  writeUnder(dir_, "metrics.js", before);
  RunOutput refused = runTarnvue({"metric-init", "m1", "-d", dir_, "--force"}, env);
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(refused.err,
            "Fetched metric m1: M\n"
            "Error: metrics.js would define metrics (m1: 1200000 applicable dimensions) whose build, with the cards that "
            "use them, took more than the "
            "400 MiB a build may take for them within the 512 MB bound; nothing was written\n");
  EXPECT_EQ(FakeServer::readFile(target), before);
  EXPECT_EQ(listDir(dir_), (std::vector<std::string>{"metrics.js"}));
  EXPECT_EQ(listDir(tmp), std::vector<std::string>{});

  // 140 MB of dimensions with long names: more than a batch holds.
  writeMetricReply(reply, 1, 420000, [](int i) {
    return "{\"fdId\":\"d" + std::to_string(i) + "\",\"name\":\"" + std::string(300, 'n') + std::to_string(i) + "\"}";
  });
  expectWithinBound({"metric-init", "m1", "-d", dir_, "--force"}, env, 1);
  refused = runTarnvue({"metric-init", "m1", "-d", dir_, "--force"}, env);
  EXPECT_EQ(refused.err,
            "Error: fetch metrics: CLI fetch --batch: the answers would take more than 128 MiB held together; not "
            "read\n");
  EXPECT_EQ(FakeServer::readFile(target), before);

  writeMetricReply(reply, 1, 500000, shortDim);
  expectWithinBound({"metric-init", "m1", "-d", dir_, "--force"}, env);
  const std::string written = FakeServer::readFile(target);
  const std::string head =
      "// Auto-generated by: tarnvue metric-init <metricId...>\n"
      "// DO NOT EDIT - rerun metric-init when metric definitions change.\n\n"
      "defineMetric({\"id\":\"m1\",\"name\":\"M\",\"applicableDims\":[].concat((function () { return "
      "[{\"fdId\":\"d0\",\"name\":\"m0\"},{\"fdId\":\"d1\",\"name\":\"m1\"},";
  const std::string tail = ",{\"fdId\":\"d499999\",\"name\":\"m499999\"}]; }()))});\n\n";
  EXPECT_EQ(written.substr(0, head.size()), head);
  ASSERT_GT(written.size(), tail.size());
  EXPECT_EQ(written.substr(written.size() - tail.size()), tail);
  EXPECT_EQ(listDir(dir_), (std::vector<std::string>{"metrics.js"}));
  EXPECT_EQ(listDir(tmp), std::vector<std::string>{});
  writeUnder(dir_, "card_last.js",
             "registerMetricChart(createMetricChart(ChartType.BASIC_BAR, 'Last').setId('c00000000000000000000009')\n"
             "  .addRow(metricDim('m1', 'm499999')).addMetric(metric('m1')).build());\n");
  writeUnder(dir_, "page.js", kPageScript);
  expectWithinBound({"preview", dir_}, fake_.env());
  EXPECT_NE(FakeServer::readFile(dir_ + "/.preview.json").find("d499999"), std::string::npos);
}

// Each snapshot writer builds the project as it will be: a metric that
// alone is written within the bound (500,000 dimensions) is refused, with
// nothing written, in a project whose schema.js init wrote (150,000 columns
// of four members, written within the bound too), as the two together
// would not fit; each command within the bound.
TEST_F(WrittenScriptsE2E, TwoSnapshotsOfOneProjectAreMeasuredTogether) {
  if (sanitizersHoldMemory()) GTEST_SKIP() << "the sanitizer's own memory is part of the peak";
  const std::string answer = work_ + "/dataset-answer";
  writeDatasetAnswer(answer, 150000);
  expectWithinBound({"init", "dsBig", "-d", dir_}, catAnswerEnv(fake_, "/api/data-source/dsBig", answer));
  ASSERT_TRUE(stdfs::exists(dir_ + "/schema.js"));

  const std::string reply = work_ + "/metric-reply";
  writeMetricReply(reply, 1, 500000, shortDim);
  const std::vector<std::string> env = catBatchEnv(fake_, reply);
  const std::string alone = work_ + "/alone";
  expectWithinBound({"metric-init", "m1", "-d", alone}, env);
  EXPECT_TRUE(stdfs::exists(alone + "/metrics.js"));
  expectWithinBound({"metric-init", "m1", "-d", dir_}, env, 1);
  RunOutput refused = runTarnvue({"metric-init", "m1", "-d", dir_}, env);
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(refused.err,
            "Fetched metric m1: M\n"
            "Error: metrics.js would define metrics (m1: 500000 applicable dimensions) whose build with the project's "
            "schema.js, with the cards that use them, took more than the 400 MiB a build may take for them within the "
            "512 MB bound; nothing was written\n");
  EXPECT_EQ(listDir(dir_), std::vector<std::string>{"schema.js"});
}

// theme-color sync is measured as the other snapshot writers are: 100,000
// palettes of twelve colours are written, and a card in the last of them
// previews, each within the bound; 200,000, whose build could not hold
// within its share of the bound, are refused within it, nothing written.
TEST_F(WrittenScriptsE2E, ThemeColorsNearTheBoundAreWrittenOrRefused) {
  if (sanitizersHoldMemory()) GTEST_SKIP() << "the sanitizer's own memory is part of the peak";
  const std::string answer = work_ + "/theme-colors";
  const std::vector<std::string> env = catAnswerEnv(fake_, "/api/theme-color/list", answer);
  writeThemeColorAnswer(answer, 200000, 12);
  expectWithinBound({"theme-color", "sync", "-d", dir_}, env, 1);
  RunOutput refused = runTarnvue({"theme-color", "sync", "-d", dir_}, env);
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(refused.err, "Error: theme-colors.js would define 200000 theme color(s) of 2400000 colors in all whose "
                         "build, with the cards that use them, took more than the 400 MiB a build may take for them "
                         "within the 512 MB bound; nothing was written\n");
  EXPECT_FALSE(stdfs::exists(dir_));

  writeThemeColorAnswer(answer, 100000, 12);
  expectWithinBound({"theme-color", "sync", "-d", dir_}, env);
  writeUnder(dir_, "card_last.js",
             "defineDataset('dsLast', [{fdId: 'f', name: 'f', fdType: 'STRING'}], {displayType: 'MYSQL'});\n"
             "registerCard(createCard(ChartType.BASIC_BAR, 'Last').setId('c00000000000000000000009').bindDataset('dsLast')\n"
             "  .addMetric(f('f', {aggrType: AggrType.COUNT})).setThemeColor('tc_00099999').build());\n");
  writeUnder(dir_, "page.js", kPageScript);
  expectWithinBound({"preview", dir_}, env);
  EXPECT_NE(FakeServer::readFile(dir_ + "/.preview.json").find("tc_00099999"), std::string::npos);
}

// The layout setting of a page as large as a build holds: a million small
// values go into page.js split over functions (it passes the self-check);
// past what a build reads back from a script they stay the base page's;
// past what a build holds at all the checkout is refused before anything is
// written. Each within the bound, and the setting comes through as stored.
TEST_F(WrittenScriptsE2E, LargeLayoutSettingsAreCheckedOutAndBuildOrAreRefused) {
  if (sanitizersHoldMemory()) GTEST_SKIP() << "the sanitizer's own memory is part of the peak";
  auto pageOfRows = [&](int count) {
    std::string rows = R"({"cardMargin":12,"layoutType":"waterfall","rows":[)";
    for (int i = 0; i < count; ++i) {
      char row[120];
      std::snprintf(row, sizeof row, R"(%s{"id":"row_%08d","name":"n_%08d","kind":"STRING","w":%d})",
                    i > 0 ? "," : "", i, i, i);
      rows += row;
    }
    const std::string answer = work_ + "/page-answer";
    FakeServer::writeFile(answer, pageWithLayoutSetting(rows + "]}"));
    return answer;
  };
  const std::vector<std::string> env =
      catAnswerEnv(fake_, std::string("/api/page/") + kPageID, pageOfRows(200000));
  expectWithinBound({"checkout", kPageID, "-d", dir_}, env);
  EXPECT_NE(FakeServer::readFile(dir_ + "/page.js")
                .find(".setLayoutSetting({\"cardMargin\":12,\"layoutType\":\"waterfall\",\"rows\":[].concat("),
            std::string::npos);
  expectWithinBound({"preview", dir_}, env);
  EXPECT_NE(FakeServer::readFile(dir_ + "/.preview.json").find("row_00199999"), std::string::npos);

  removeTree(dir_);
  pageOfRows(480000);
  expectWithinBound({"checkout", kPageID, "-d", dir_}, env);
  const std::string pageJS = FakeServer::readFile(dir_ + "/page.js");
  EXPECT_EQ(pageJS.find("setLayoutSetting"), std::string::npos);
  EXPECT_NE(pageJS.find("// layoutSetting: kept as stored in .tarnvue/base/page.json"), std::string::npos);
  expectWithinBound({"preview", dir_}, env);
  EXPECT_NE(FakeServer::readFile(dir_ + "/.preview.json").find("row_00479999"), std::string::npos);

  removeTree(dir_);
  pageOfRows(600000);
  expectWithinBound({"checkout", kPageID, "-d", dir_}, env, 1);
  EXPECT_FALSE(stdfs::exists(dir_));
  RunOutput refused = runTarnvue({"checkout", kPageID, "-d", dir_}, env);
  EXPECT_NE(refused.err.find("Error: page " + std::string(kPageID) +
                             ": its layoutSetting holds 3000003 values, more than the 2500000 a build of the page "
                             "holds; nothing was written\n"),
            std::string::npos)
      << refused.err;
}

// A layout setting whose numbers read alike where the interpreter counts
// them apart: 1.5, then 300 texts, then 70,000 copies of -1.5, each a
// constant of its own past the first 256 (the interpreter shares -1.5 with
// no 1.5). Its page.js is split, so the checkout passes its self-check, the
// page previews, and the setting is packed as stored.
TEST_F(WrittenScriptsE2E, ASignedNumberPastTheSharedConstantsIsCountedAtEachUse) {
  std::string setting = R"({"a":1.5,"b":[)";
  for (int i = 0; i < 300; ++i) setting += (i > 0 ? ",\"text_" : "\"text_") + std::to_string(i) + "\"";
  setting += R"(],"c":[)";
  for (int i = 0; i < 70000; ++i) setting += i > 0 ? ",-1.5" : "-1.5";
  setting += "]}";
  fake_.writeCheckoutFixture("pages", kPageID, pageWithLayoutSetting(setting));
  RunOutput c = run({"checkout", kPageID, "-d", dir_});
  ASSERT_EQ(c.exitCode, 0) << c.err;
  const std::string pageJS = FakeServer::readFile(dir_ + "/page.js");
  EXPECT_NE(pageJS.find(R"(    .setLayoutSetting({"a":1.5,"b":["text_0","text_1",)"), std::string::npos);
  EXPECT_NE(pageJS.find(R"("text_299"],"c":[].concat((function () { return [-1.5,-1.5,)"), std::string::npos);

  RunOutput p = run({"preview", dir_});
  ASSERT_EQ(p.exitCode, 0) << p.err;
  const std::string zip = work_ + "/out.zip";
  RunOutput packed = run({"pack", dir_, "-o", zip});
  ASSERT_EQ(packed.exitCode, 0) << packed.err;
  const json::Value page = packagePage(FakeServer::readFile(zip), kPageID);
  ASSERT_TRUE(page.isObject());
  Result<json::Value> meta = json::parse(page.get("meta")->asString());
  ASSERT_TRUE(meta) << meta.error().message();
  const json::Value* stored = meta->get("layoutSetting");
  ASSERT_NE(stored, nullptr);
  EXPECT_TRUE(json::writeCompact(*stored) == setting) << json::writeCompact(*stored).substr(0, 200);
}

// Numbers of the layout setting that no double holds come through checkout,
// pack and diff as stored: page.js leaves them to the base page.
TEST_F(WrittenScriptsE2E, NumbersOfTheLayoutSettingComeThroughAsStored) {
  const std::string setting =
      R"({"cardMargin":12,"layoutType":"waterfall","big":1e400,"small":-1e400,"list":[1,1e400],"deep":{"x":-1E+999,"y":2}})";
  fake_.writeCheckoutFixture("pages", kPageID, pageWithLayoutSetting(setting));
  RunOutput c = run({"checkout", kPageID, "-d", dir_});
  ASSERT_EQ(c.exitCode, 0) << c.err;
  const std::string pageJS = FakeServer::readFile(dir_ + "/page.js");
  EXPECT_NE(pageJS.find(".setLayoutSetting({\"cardMargin\":12,\"deep\":{\"y\":2},\"layoutType\":\"waterfall\"})"),
            std::string::npos)
      << pageJS;
  EXPECT_EQ(pageJS.find("null"), std::string::npos);

  const std::string zip = work_ + "/out.zip";
  RunOutput p = run({"pack", dir_, "-o", zip});
  ASSERT_EQ(p.exitCode, 0) << p.err;
  const json::Value packed = packagePage(FakeServer::readFile(zip), kPageID);
  ASSERT_TRUE(packed.isObject());
  const std::string meta(packed.get("meta")->asString());
  for (const char* stored : {R"("big":1e400)", R"("small":-1e400)", R"("list":[1,1e400])", R"("x":-1E+999)"}) {
    EXPECT_NE(meta.find(stored), std::string::npos) << stored << " in " << meta.substr(0, 400);
  }
  for (const std::string& line : diffMatchingPreview(fake_, dir_)) {
    EXPECT_EQ(line.find("layoutSetting"), std::string::npos) << line;
  }
}

// A preview killed at its temporary file leaves that file and its record:
// beside .preview.json in the project folder, or in themes/ where a theme
// preference of keywords is written back. The next preview, pack, diff,
// reference check or publish --dry-run clears both, and a user's file that
// only looks alike stays.
TEST_F(WrittenScriptsE2E, WhatAStoppedPreviewLeftIsClearedByEveryWriter) {
  ASSERT_EQ(run({"checkout", kPageID, "-d", dir_}).exitCode, 0);
  fake_.routePageTree(R"({"nodes":[{"id":"dDashboards","name":"看板","isPage":false}]})");
  // The dataset as the publish's field check finds it online.
  std::string dataset = kSalesDataset;
  dataset.insert(dataset.find("]}}"), R"(,{"fdId":"fd_order_date","name":"订单日期","fdType":"DATE"})");
  fake_.writeCheckoutFixture("datasets", "ds_sales", dataset);
  fake_.writeData("theme_settings",
                  FakeServer::readFile(std::string(TARNVUE_SOURCE_DIR) + "/tests/e2e/fixtures/theme_settings.json"));
  ASSERT_EQ(run({"theme", "sync", dir_}).exitCode, 0);
  const std::string themes = dir_ + "/themes";
  for (const std::string& folder : {dir_, themes}) {
    FakeServer::writeFile(folder + "/.preview.json.tmp-77", "mine");
    ASSERT_EQ(::chmod((folder + "/.preview.json.tmp-77").c_str(), 0600), 0);
  }
  struct Stop {
    std::string killAt;
    std::string preference;  // of themes/.preference.json
    std::string folder;      // where the temporary file is left
    std::string prefix;      // of its name
  };
  const std::vector<Stop> stops = {
      {"temporary file written", R"({"themeId":"dark"})", dir_, ".preview.json.tmp-"},
      {"temporary file made", R"({"keywords":"dark"})", themes, ".preference.json.tmp-"},
  };
  const std::vector<std::vector<std::string>> commands = {
      {"preview", dir_},
      {"pack", dir_, "-o", work_ + "/out.zip"},
      {"diff", dir_},
      {"check-dataset-usage", dir_},
      {"check-dataset-switch", dir_, "--mode", "full", "--from", "ds_sales", "--to", "ds_other"},
      {"check-metric-switch", dir_, "--mode", "full", "--from", "m_old", "--to", "m_new"},
      {"publish", dir_, "--dry-run"},
  };
  for (const std::vector<std::string>& next : commands) {
    for (const Stop& stop : stops) {
      const std::string what = next[0] + " after a stop at " + stop.folder + "/" + stop.prefix;
      FakeServer::writeFile(themes + "/.preference.json", stop.preference);
      RunOutput killed = run({"preview", dir_}, {"TARNVUE_TEST_KILL_AT=" + stop.killAt});
      ASSERT_NE(killed.exitCode, 0) << what;
      ASSERT_NE(killed.err.find("killed at " + stop.killAt + "\n"), std::string::npos) << what << ": " << killed.err;
      std::string temp;
      std::string record;
      for (const std::string& name : listDir(stop.folder)) {
        if (name.rfind(stop.prefix, 0) == 0 && name != ".preview.json.tmp-77") temp = name;
        if (name.rfind(".tarnvue-temp-", 0) == 0) record = name;
      }
      ASSERT_FALSE(temp.empty()) << what;
      ASSERT_FALSE(record.empty()) << what;
      RunOutput r = run(next);
      ASSERT_EQ(r.exitCode, 0) << what << ": " << r.err;
      EXPECT_NE(r.err.find("removed " + stop.folder + "/" + temp + ", left by a tarnvue run that was stopped\n"),
                std::string::npos)
          << what << ": " << r.err;
      EXPECT_FALSE(stdfs::exists(stop.folder + "/" + temp)) << what;
      EXPECT_FALSE(stdfs::exists(stop.folder + "/" + record)) << what;
      for (const std::string& folder : {dir_, themes}) {
        EXPECT_EQ(FakeServer::readFile(folder + "/.preview.json.tmp-77"), "mine") << what;
      }
    }
  }
}

// A pack killed at the temporary file of its output leaves it beside the
// output, outside the project; the next pack into that folder clears it.
TEST_F(WrittenScriptsE2E, WhatAStoppedPackLeftBesideItsOutputIsCleared) {
  ASSERT_EQ(run({"checkout", kPageID, "-d", dir_}).exitCode, 0);
  const std::string out = work_ + "/packages";
  stdfs::create_directories(out);
  FakeServer::writeFile(out + "/sales.zip.tmp-5", "mine");
  RunOutput killed = run({"pack", dir_, "-o", out + "/sales.zip"}, {"TARNVUE_TEST_KILL_AT=temporary file made"});
  ASSERT_NE(killed.exitCode, 0);
  ASSERT_NE(killed.err.find("killed at temporary file made\n"), std::string::npos) << killed.err;
  std::string temp;
  std::string record;
  for (const std::string& name : listDir(out)) {
    if (name.rfind("sales.zip.tmp-", 0) == 0 && name != "sales.zip.tmp-5") temp = name;
    if (name.rfind(".tarnvue-temp-", 0) == 0) record = name;
  }
  ASSERT_FALSE(temp.empty());
  ASSERT_FALSE(record.empty());

  RunOutput r = run({"pack", dir_, "-o", out + "/sales.zip"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("removed " + out + "/" + temp + ", left by a tarnvue run that was stopped\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(listDir(out), (std::vector<std::string>{"sales.zip", "sales.zip.tmp-5"}));
  EXPECT_EQ(FakeServer::readFile(out + "/sales.zip.tmp-5"), "mine");
}

}  // namespace
}  // namespace tv::e2e
