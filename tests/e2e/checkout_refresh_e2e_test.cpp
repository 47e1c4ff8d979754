// End-to-end tests of checkout --refresh-base against the stand-in sibling
// client: a refresh after the server moved on (new snapshots, manifest,
// template, schema.js; dynamic-parameters.js removed; a workbook the
// previous checkout did not download kept with a warning; scripts, page.js
// and charts/ byte for byte as the user left them; no work directory left);
// schema.js kept when no dataset can be read; a refresh refused for another
// page or a directory that is no checkout; a backup without recovery
// manifest; a crash after the stash marker recovered by the next run; a
// recovery manifest naming a script refused with nothing deleted; the
// example board with its custom chart; and what a checkout, --overwrite or
// refresh meets in its way: links a client plants in the staging folder, a
// templates/ that is a link, an oversized template download, another
// checkout into the same new folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/base64.h"
#include "base/digest.h"
#include "base/json/json.h"
#include "e2e/checkout_example.h"
#include "e2e/project_files.h"
#include "e2e/run_binary.h"
#include "report/compile/compile.h"
#include "support/fake_server.h"

namespace tv::e2e {
namespace {

namespace stdfs = std::filesystem;
using testsupport::FakeServer;

const char* const kPage =
    R"({"result":"ok","response":{"pgId":"p1","name":"Sales","pgType":"PAGE",)"
    R"("meta":{"layout":[{"i":"c1","x":0,"y":0,"w":12,"h":4},{"i":"r1","x":0,"y":4,"w":12,"h":8}]},)"
    R"("cards":[{"cdId":"c1","name":"Sales Trend"},{"cdId":"r1","name":"销售报表"}]}})";

// A line chart on the sales dataset; `extra` goes into the card object.
std::string lineChart(const std::string& extra) {
  return R"({"result":"ok","response":{"cdId":"c1","name":"Sales Trend","cdType":0,"dsId":"ds_sales",)"
         R"("content":{"chartType":"BASIC_LINE","dsId":"ds_sales","meta":{"chartMain":{"zoneData":{"row":[)"
         R"({"dsId":"ds_sales","fdId":"fd_region","name":"区域","metaType":"DIM","fdType":"STRING"}]}}}})" +
         extra + "}}";
}
const std::string kCard1 = lineChart(R"(,"hint":"{\"dpId\":\"dpSalesRegion00000000001\"}")");
// The same card after a publish: another setting, no global parameter.
const std::string kCard1Later = lineChart(R"(,"settings":{"bgSettings":{"color":"#fff"}})");

const char* const kChild =
    R"({"cdId":"v1","name":"sales","cdType":"CHART","content":{"chartType":"DATA_GRID","dsId":"ds_sales",)"
    R"("source":{"dsId":"ds_sales","columns":[]},"meta":{"summary":{},"chartMain":{"zoneInfo":[],)"
    R"("zoneData":{"row":[{"key":"k1","fdId":"fd_region","name":"区域","fdType":"STRING",)"
    R"("metaType":"DIM","dsId":"ds_sales"}]}}}}})";

std::string report(int templateVersion) {
  return R"({"result":"ok","response":{"cdId":"r1","name":"销售报表","cdType":"CUSTOM",)"
         R"("subType":"COMPLEX_REPORT","content":{"subType":"COMPLEX_REPORT","props":{"version":)"
         R"("COMPLEX_REPORT_PRO","specialValue":[],"complexReportProConfig":{"templateVersion":)" +
         std::to_string(templateVersion) +
         R"(,"pagination":false,"columnWidthStretch":true,"gcVersion":"","reserveFormulaAndHiddenRCS":true,)"
         R"("dataSourceRelations":[],"viewNames":["sales"]}}},"children":[)" +
         kChild + "]}}";
}

const char* const kParameters = R"([
  {"dpId":"dpSalesRegion00000000001","name":"sales_region","valueType":"STRING","defaultValue":"华东",
   "description":"销售区域","optionValue":["华东","华北"],"customize":false,"multiple":false,"freeze":false}])";

// Every file and directory under `dir`, relative, with its content.
std::map<std::string, std::string> contents(const std::string& dir) {
  std::map<std::string, std::string> out;
  if (!stdfs::exists(dir)) return out;
  for (const auto& e : stdfs::recursive_directory_iterator(dir)) {
    const std::string rel = stdfs::relative(e.path(), dir).string();
    out[rel] = e.is_directory() ? "<dir>" : FakeServer::readFile(e.path().string());
  }
  return out;
}

// The scripts of a project: everything but the snapshots and the work
// directories of a refresh.
std::map<std::string, std::string> scripts(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (const auto& [rel, content] : contents(dir)) {
    if (rel.rfind(".tarnvue", 0) == 0 || rel.rfind("templates", 0) == 0 || rel == "schema.js" ||
        rel == "dynamic-parameters.js") {
      continue;
    }
    out[rel] = content;
  }
  return out;
}

class CheckoutRefreshE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_.routeCheckoutFixtures();
    fake_.writeData("dynamic_parameters", kParameters);
    fake_.writeCheckoutFixture("pages", "p1", kPage);
    fake_.writeCheckoutFixture("cards", "c1", kCard1);
    fake_.writeCheckoutFixture("cards", "r1", report(2));
    fake_.writeCheckoutFixture("datasets", "ds_sales", kSalesDataset);
    template1_ = compileTemplate("区域");
    serveTemplate(template1_);
    stdfs::create_directories(fake_.workDir());
    dir_ = fake_.workDir() + "/proj";
  }

  static std::string compileTemplate(const std::string& heading) {
    Result<json::Value> wb = json::parse(
        R"({"sheets":[{"name":"S","operations":[{"op":"setRow","cell":"A1","value":[")" + heading +
        R"("]},{"op":"bindDimension","cell":"A2","field":{"view":"sales","name":"区域"}}]}]})");
    Result<report::Workbook> workbook = report::decodeWorkbook(*wb);
    Result<std::string> bytes = report::compileToBytes(*workbook);
    return bytes ? *bytes : std::string();
  }
  // The stand-in takes the first route that matches, so a later template
  // replaces the route of the earlier one.
  void serveTemplate(const std::string& bytes) {
    for (const auto& e : stdfs::directory_iterator(fake_.stateDir() + "/routes")) {
      if (FakeServer::readFile(e.path().string()).find("/api/export/template/") != std::string::npos) {
        stdfs::remove(e.path());
      }
    }
    fake_.writeRoute(R"({"method":"GET","path":"/api/export/template/complexReport/r1?version=COMPLEX_REPORT_PRO",)"
                     R"("reply":{"fileBase64":")" +
                     base64::encode(bytes) + "\"}}");
  }

  RunOutput run(std::vector<std::string> args) { return runTarnvue(args, fake_.env()); }
  std::string file(const std::string& rel) const { return FakeServer::readFile(dir_ + "/" + rel); }

  // A checkout whose scripts the user has edited, with a chart file and
  // workbooks of their own.
  void checkOutAndEdit() {
    RunOutput r = run({"checkout", "p1", "-d", dir_});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ASSERT_FALSE(template1_.empty());
    FakeServer::writeFile(dir_ + "/card_01_sales_trend.js",
                          file("card_01_sales_trend.js") + "// edited after the first publish\n");
    stdfs::create_directories(dir_ + "/charts");
    FakeServer::writeFile(dir_ + "/charts/c9.js", "// a chart of my own\n");
    FakeServer::writeFile(dir_ + "/templates/new.xlsx", "PK my next report");
    FakeServer::writeFile(dir_ + "/templates/readme.txt", "notes");
  }

  FakeServer fake_;
  std::string dir_;
  std::string template1_;
};

TEST_F(CheckoutRefreshE2E, RefreshBringsTheBasesUpToDate) {
  checkOutAndEdit();
  const auto scriptsBefore = scripts(dir_);
  ASSERT_EQ(scriptsBefore.count("card_01_sales_trend.js"), 1u);
  ASSERT_EQ(scriptsBefore.count("card_02_r1.js"), 1u);
  ASSERT_EQ(scriptsBefore.count("page.js"), 1u);
  ASSERT_TRUE(stdfs::exists(dir_ + "/dynamic-parameters.js"));

  // The server moved on: the card lost its global parameter, the report has
  // a new template.
  fake_.writeCheckoutFixture("cards", "c1", kCard1Later);
  fake_.writeCheckoutFixture("cards", "r1", report(3));
  const std::string template2 = compileTemplate("地区");
  serveTemplate(template2);
  fake_.clearLog();

  RunOutput r = run({"checkout", "p1", "-d", dir_, "--refresh-base", "--overwrite"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("⚠ templates/new.xlsx 不属于本 checkout 下载的模板（可能是你为新报表准备的文件），已保留；"
                       "如确认无用请手动删除。\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("Refreshed base snapshots for page p1 (Sales) in " + dir_ +
                       ": .tarnvue/raw, .tarnvue/base, templates/, schema.js\n"
                       "⚠ card_*.js / page.js 未改动。已发布过的 editSheet/addSheet 操作现在已包含在新基底里——\n"
                       "  继续保留会被重复应用（如 insertRows 插两次行）。请删除已发布的旧操作，只保留未发布的新增量，\n"
                       "  并核对 .setTemplateVersion(N) 大于线上当前版本（publish 成功后 CLI 会自动 bump）。\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("Checked out page"), std::string::npos);
  EXPECT_EQ(r.err.find("检测到上次"), std::string::npos);

  // Scripts, page.js and charts/ byte for byte; no card script or chart was
  // written anywhere; no work directory is left.
  EXPECT_EQ(scripts(dir_), scriptsBefore);
  EXPECT_FALSE(stdfs::exists(dir_ + "/.tarnvue-refresh-staging"));
  EXPECT_FALSE(stdfs::exists(dir_ + "/.tarnvue-refresh-backup"));

  // The new bases, manifest and template; the old workbook of the user and
  // the text file stay; the parameters snapshot is gone.
  EXPECT_EQ(file(".tarnvue/base/cards/c1.json"), kCard1Later);
  EXPECT_EQ(file(".tarnvue/raw/cards/c1.response.json"), kCard1Later);
  EXPECT_EQ(file(".tarnvue/base/cards/r1.json"), report(3));
  auto manifest = json::parse(file(".tarnvue/manifest.json"));
  ASSERT_TRUE(manifest.ok());
  EXPECT_EQ(manifest->get("files")->get(".tarnvue/base/cards/c1.json")->get("sha256")->asString(),
            sha256Hex(kCard1Later));
  EXPECT_EQ(json::writeCompact(*manifest->get("templates")), R"(["templates/r1.xlsx"])");
  EXPECT_EQ(file("templates/r1.xlsx"), template2);
  EXPECT_EQ(file("templates/new.xlsx"), "PK my next report");
  EXPECT_EQ(file("templates/readme.txt"), "notes");
  EXPECT_FALSE(stdfs::exists(dir_ + "/dynamic-parameters.js"));
  EXPECT_NE(file("schema.js").find("defineDataset(\"ds_sales\""), std::string::npos);

  // The requests of a checkout, without the parameter query.
  EXPECT_EQ(fake_.requests(),
            (std::vector<std::string>{"GET /api/page/p1", "GET /api/card/c1?showData=false",
                                      "GET /api/card/r1?showData=false",
                                      "GET /api/export/template/complexReport/r1?version=COMPLEX_REPORT_PRO",
                                      "GET /api/data-source/ds_sales"}));
}

// Fetching schemas is best effort: when no dataset can be read, the
// project's schema.js stays as it was.
TEST_F(CheckoutRefreshE2E, SchemaThatCannotBeFetchedStays) {
  checkOutAndEdit();
  FakeServer::writeFile(dir_ + "/schema.js", file("schema.js") + "// kept\n");
  const std::string schema = file("schema.js");
  stdfs::remove(fake_.stateDir() + "/data/checkout/datasets/ds_sales.json");
  RunOutput r = run({"checkout", "p1", "-d", dir_, "--refresh-base"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("⚠ checkout schema: no dataset schema could be fetched"), std::string::npos) << r.err;
  EXPECT_EQ(file("schema.js"), schema);
  EXPECT_TRUE(stdfs::exists(dir_ + "/dynamic-parameters.js"));
}

TEST_F(CheckoutRefreshE2E, RefusedRefreshChangesNothing) {
  checkOutAndEdit();
  const auto before = contents(dir_);

  // Another page into this project.
  fake_.writeCheckoutFixture(
      "pages", "p2",
      R"({"result":"ok","response":{"pgId":"p2","name":"Other","meta":{},"cards":[{"cdId":"c1","name":"x"}]}})");
  RunOutput other = run({"checkout", "p2", "-d", dir_, "--refresh-base"});
  EXPECT_EQ(other.exitCode, 1);
  EXPECT_EQ(other.err, "Error: " + dir_ + " was checked out from page p1, refusing to refresh it with page p2\n");
  EXPECT_EQ(contents(dir_), before);

  // A directory that is no checkout.
  const std::string empty = fake_.workDir() + "/empty";
  stdfs::create_directories(empty);
  RunOutput none = run({"checkout", "p1", "-d", empty, "--refresh-base"});
  EXPECT_EQ(none.exitCode, 1);
  EXPECT_EQ(none.err.rfind("Error: " + empty +
                               " is not a checkout project (--refresh-base only refreshes an existing checkout): open ",
                           0),
            0u)
      << none.err;
  EXPECT_TRUE(contents(empty).empty());

  // A backup without its recovery manifest: the user has to look.
  stdfs::create_directories(dir_ + "/.tarnvue-refresh-backup/templates");
  FakeServer::writeFile(dir_ + "/.tarnvue-refresh-backup/schema.js", "// older schema\n");
  const auto withBackup = contents(dir_);
  for (int attempt = 0; attempt < 2; ++attempt) {
    RunOutput stuck = run({"checkout", "p1", "-d", dir_, "--refresh-base"});
    EXPECT_EQ(stuck.exitCode, 1);
    EXPECT_EQ(stuck.err.rfind("⚠ 检测到上次 --refresh-base 中断遗留的备份，正在恢复刷新前的基底……\n"
                              "Error: 中断备份缺少恢复清单（open " +
                                  dir_ + "/.tarnvue-refresh-backup/recovery-manifest.json: ",
                              0),
              0u)
        << stuck.err;
    EXPECT_NE(stuck.err.find("）；为避免误删，请人工核对 " + dir_ + "/.tarnvue-refresh-backup 与工程内容后手动恢复\n"),
              std::string::npos);
    EXPECT_EQ(contents(dir_), withBackup);
  }
}

// What a process killed right after the stash marker leaves: the previous
// entries in the backup with the recovery manifest and the marker, new
// ones partly in place.
TEST_F(CheckoutRefreshE2E, CrashAfterTheMarkerIsRecoveredByTheNextRun) {
  checkOutAndEdit();
  const auto before = contents(dir_);
  const auto scriptsBefore = scripts(dir_);
  const std::string backup = dir_ + "/.tarnvue-refresh-backup";
  stdfs::create_directories(backup + "/templates");
  FakeServer::writeFile(backup + "/recovery-manifest.json",
                        R"({"entries": [".tarnvue", "templates/r1.xlsx", "templates/gone.xlsx", "schema.js",)"
                        R"( "dynamic-parameters.js"]})");
  for (const char* rel : {".tarnvue", "templates/r1.xlsx", "schema.js", "dynamic-parameters.js"}) {
    stdfs::rename(dir_ + "/" + rel, backup + "/" + rel);
  }
  FakeServer::writeFile(backup + "/.stash-complete", "1");
  // The swap had moved in a new tree and a workbook that did not exist before.
  stdfs::create_directories(dir_ + "/.tarnvue/base");
  FakeServer::writeFile(dir_ + "/.tarnvue/base/page.json", "half new");
  FakeServer::writeFile(dir_ + "/templates/gone.xlsx", "half new");
  FakeServer::writeFile(dir_ + "/.tarnvue-refresh-staging/schema.js", "staged");
  // The manifest names what the swap staged by its identity, so that only
  // those very entries are taken for half-committed ones.
  auto identity = [](const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return std::to_string(static_cast<unsigned long long>(st.st_dev)) + ":" +
           std::to_string(static_cast<unsigned long long>(st.st_ino));
  };
  FakeServer::writeFile(backup + "/recovery-manifest.json",
                        R"({"entries": [".tarnvue", "templates/r1.xlsx", "templates/gone.xlsx", "schema.js",)"
                        R"( "dynamic-parameters.js"], "stagedIds": [")" +
                            identity(dir_ + "/.tarnvue") + R"(", "", ")" + identity(dir_ + "/templates/gone.xlsx") +
                            R"(", "", ""]})");

  // The next run recovers before it fetches the cards; with a card that
  // cannot be fetched, the recovered project is what remains.
  stdfs::remove(fake_.stateDir() + "/data/checkout/cards/c1.json");
  RunOutput failed = run({"checkout", "p1", "-d", dir_, "--refresh-base"});
  EXPECT_EQ(failed.exitCode, 1);
  EXPECT_EQ(failed.err.rfind("⚠ 检测到上次 --refresh-base 中断遗留的备份，正在恢复刷新前的基底……\n"
                             "  已恢复。继续执行本次刷新。\n"
                             "Error: fetch card",
                             0),
            0u)
      << failed.err;
  EXPECT_EQ(contents(dir_), before) << "every previous file back, no work directory left";

  // Then the refresh goes through.
  fake_.writeCheckoutFixture("cards", "c1", kCard1Later);
  RunOutput r = run({"checkout", "p1", "-d", dir_, "--refresh-base"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(file(".tarnvue/base/cards/c1.json"), kCard1Later);
  EXPECT_EQ(scripts(dir_), scriptsBefore);
  EXPECT_FALSE(stdfs::exists(dir_ + "/templates/gone.xlsx"));
}

TEST_F(CheckoutRefreshE2E, RecoveryManifestNamingAScriptIsRefused) {
  checkOutAndEdit();
  const std::string backup = dir_ + "/.tarnvue-refresh-backup";
  stdfs::create_directories(backup + "/.tarnvue");
  FakeServer::writeFile(backup + "/recovery-manifest.json", R"({"entries": [".tarnvue", "card_01_sales_trend.js"]})");
  FakeServer::writeFile(backup + "/.stash-complete", "1");
  FakeServer::writeFile(backup + "/.tarnvue/manifest.json", "{}");
  const auto before = contents(dir_);
  RunOutput r = run({"checkout", "p1", "-d", dir_, "--refresh-base"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("Error: 恢复清单包含非法路径 \"card_01_sales_trend.js\"：a refresh swaps only .tarnvue, "
                       "templates/<name>, schema.js and dynamic-parameters.js\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(contents(dir_), before) << "nothing deleted, the backup kept";
}

// The example board holds a custom chart: a refresh leaves its content files
// and script as they are and renders no content export.
TEST_F(CheckoutRefreshE2E, CustomChartContentIsLeftAlone) {
  const std::string example = std::string(TARNVUE_SOURCE_DIR) + "/examples/fake-server/data/checkout/";
  const std::string pageId = "psalesboard0000000000002";
  fake_.writeCheckoutFixture("pages", pageId, FakeServer::readFile(example + "pages/" + pageId + ".json"));
  for (const char* card : {"sregion00000000000000001", "cregionbar00000000000001", "csalesgauge0000000000001"}) {
    fake_.writeCheckoutFixture("cards", card, FakeServer::readFile(example + "cards/" + card + ".json"));
  }
  const std::string board = fake_.workDir() + "/board";
  run({"checkout", pageId, "-d", board});  // its self-check stops at the chart's content
  ASSERT_TRUE(stdfs::exists(board + "/.tarnvue/manifest.json"));
  ASSERT_TRUE(stdfs::exists(board + "/charts/csalesgauge0000000000001.js"));
  FakeServer::writeFile(board + "/charts/csalesgauge0000000000001.js", "// my edit\n");
  const auto before = scripts(board);

  RunOutput r = run({"checkout", pageId, "-d", board, "--refresh-base"});
  EXPECT_NE(r.err.find("Refreshed base snapshots for page " + pageId), std::string::npos) << r.err;
  EXPECT_EQ(scripts(board), before);
  EXPECT_FALSE(stdfs::exists(board + "/.tarnvue-refresh-staging"));
  EXPECT_FALSE(stdfs::exists(board + "/.tarnvue-refresh-backup"));
}

// A client that runs the stand-in and meddles with the staging folders of
// the runs below WHERE (where a checkout into a new folder writes: the
// folder "checkout" inside its staging folder): before the request it
// plants a link named PLANT
// (when set) leading to OUTSIDE/<name> in each; after it, with GROW set, it
// makes each downloaded template one byte larger than a project reads
// back (a sparse file); with GATE set, it waits at the global-parameter
// query until the file GATE exists.
std::string meddlingClient() {
  return "#!/usr/bin/env python3\n"
         "import glob, os, subprocess, sys, time\n"
         "where = os.environ['WHERE']\n"
         "stagings = lambda: (glob.glob(where + '/.tarnvue-checkout-*/checkout')"
         " + glob.glob(where + '/*/.tarnvue-checkout-*') + glob.glob(where + '/*/.tarnvue-refresh-staging'))\n"
         "plant = os.environ.get('PLANT')\n"
         "for d in stagings() if plant else []:\n"
         "    p = os.path.join(d, plant)\n"
         "    if not os.path.lexists(p):\n"
         "        os.symlink(os.path.join(os.environ['OUTSIDE'], plant), p)\n"
         "gate = os.environ.get('GATE')\n"
         "if gate and any('dynamic-parameter' in a for a in sys.argv):\n"
         "    open(gate + '.reached', 'w').close()\n"
         "    while not os.path.exists(gate):\n"
         "        time.sleep(0.02)\n"
         "code = subprocess.call(['" + FakeServer::binary() + "'] + sys.argv[1:])\n"
         "if os.environ.get('GROW'):\n"
         "    for d in stagings():\n"
         "        for t in glob.glob(d + '/templates/*.xlsx'):\n"
         "            os.truncate(t, (64 << 20) + 1)\n"
         "sys.exit(code)\n";
}

// The staging folders of checkouts and refreshes left in `dir`.
std::vector<std::string> leftStagings(const std::string& dir) {
  std::vector<std::string> out;
  if (!stdfs::exists(dir)) return out;
  for (const auto& e : stdfs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name.rfind(".tarnvue-checkout-", 0) == 0 || name.rfind(".tarnvue-refresh-", 0) == 0) out.push_back(name);
  }
  return out;
}

class CheckoutMeddlingE2E : public CheckoutRefreshE2E {
 protected:
  void SetUp() override {
    CheckoutRefreshE2E::SetUp();
    outside_ = fake_.workDir() + "/outside";
    stdfs::create_directories(outside_);
    for (const char* name : {"page.js", "schema.js", "dynamic-parameters.js"}) {
      FakeServer::writeFile(outside_ + "/" + name, std::string("// the user's own ") + name + "\n");
    }
    client_ = fake_.workDir() + "/meddling-tarnctl";
    FakeServer::writeFile(client_, meddlingClient());
    ASSERT_EQ(::chmod(client_.c_str(), 0755), 0);
  }
  std::vector<std::string> meddlingEnv(const std::vector<std::string>& extra) const {
    std::vector<std::string> env = fake_.env();
    std::erase_if(env, [](const std::string& v) { return v.rfind("TARNCTL_PATH=", 0) == 0; });
    env.insert(env.end(), {"TARNCTL_PATH=" + client_, "WHERE=" + fake_.workDir(), "OUTSIDE=" + outside_,
                           "TARNCTL_CONFIG_DIR=" + fake_.configDir()});
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
  }
  RunOutput meddled(const std::vector<std::string>& args, const std::vector<std::string>& extra) {
    return runTarnvue(args, meddlingEnv(extra));
  }

  std::string outside_;
  std::string client_;
};

// A link planted in the staging folder before the run writes that file is
// someone else's: the run refuses it instead of writing through it, the
// file outside stays as it was, the project too, no staging folder is left,
// and the next run without the meddling client succeeds.
TEST_F(CheckoutMeddlingE2E, LinksPlantedInTheStagingFolderAreNeverWrittenThrough) {
  const struct {
    const char* road;
    std::vector<std::string> flags;
    const char* plant;
    bool fails;  // a refresh writes no page.js
  } cases[] = {
      {"new", {}, "page.js", true},
      {"new", {}, "schema.js", true},
      {"new", {}, "dynamic-parameters.js", true},
      {"overwrite", {"--overwrite"}, "page.js", true},
      {"overwrite", {"--overwrite"}, "schema.js", true},
      {"refresh", {"--refresh-base"}, "schema.js", true},
      {"refresh", {"--refresh-base"}, "dynamic-parameters.js", true},
      {"refresh", {"--refresh-base"}, "page.js", false},
  };
  const auto outside = contents(outside_);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.road) + " " + c.plant);
    removeTree(dir_);
    if (!c.flags.empty()) {
      ASSERT_EQ(run({"checkout", "p1", "-d", dir_}).exitCode, 0);
    }
    const auto before = contents(dir_);
    std::vector<std::string> args = {"checkout", "p1", "-d", dir_};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    RunOutput r = meddled(args, {std::string("PLANT=") + c.plant});
    EXPECT_EQ(contents(outside_), outside);
    EXPECT_TRUE(leftStagings(fake_.workDir()).empty());
    EXPECT_TRUE(leftStagings(dir_).empty());
    if (c.fails) {
      EXPECT_EQ(r.exitCode, 1);
      EXPECT_NE(r.err.find(std::string("/") + c.plant + ": file exists\n"), std::string::npos) << r.err;
      EXPECT_EQ(contents(dir_), before);
    } else {
      EXPECT_EQ(r.exitCode, 0) << r.err;
      EXPECT_FALSE(stdfs::is_symlink(dir_ + "/" + c.plant));
    }
    RunOutput again = run(args);
    EXPECT_EQ(again.exitCode, 0) << again.err;
    EXPECT_FALSE(stdfs::is_symlink(dir_ + "/" + c.plant));
  }
}

// A templates/ that is a link leading out of the project is refused by
// --refresh-base and --overwrite before anything is fetched or moved: the
// workbook out there and the project stay as they were, and once the link
// is a folder again the project checks out as usual.
TEST_F(CheckoutMeddlingE2E, ALinkedTemplatesFolderIsRefusedBeforeAnythingMoves) {
  ASSERT_EQ(run({"checkout", "p1", "-d", dir_}).exitCode, 0);
  const std::string away = fake_.workDir() + "/shared-templates";
  stdfs::rename(dir_ + "/templates", away);
  FakeServer::writeFile(away + "/r1.xlsx", "PK the user's own workbook");
  stdfs::create_directory_symlink(away, dir_ + "/templates");
  const auto out = contents(away);
  const auto before = contents(dir_);
  const size_t calls = fake_.log().size();
  for (const char* flag : {"--refresh-base", "--overwrite"}) {
    SCOPED_TRACE(flag);
    RunOutput r = run({"checkout", "p1", "-d", dir_, flag});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "Error: " + dir_ +
                         "/templates is a symbolic link; checkout moves files into and out of it only as a folder of "
                         "the project: replace the link by a folder and run checkout again\n");
    EXPECT_EQ(contents(away), out);
    EXPECT_EQ(contents(dir_), before);
  }
  EXPECT_EQ(fake_.log().size(), calls + 1) << "--refresh-base fetched the page, then nothing; --overwrite nothing";
  stdfs::remove(dir_ + "/templates");
  stdfs::copy(away, dir_ + "/templates");
  for (const char* flag : {"--overwrite", "--refresh-base"}) {
    RunOutput r = run({"checkout", "p1", "-d", dir_, flag});
    EXPECT_EQ(r.exitCode, 0) << flag << r.err;
  }
  EXPECT_EQ(file("templates/r1.xlsx"), template1_);
  EXPECT_EQ(contents(away), out);
}

// A template download larger than a project reads back is refused before
// anything is kept, into a new folder and by a refresh alike.
TEST_F(CheckoutMeddlingE2E, AnOversizedTemplateDownloadIsNotKept) {
  RunOutput fresh = meddled({"checkout", "p1", "-d", dir_}, {"GROW=1"});
  EXPECT_EQ(fresh.exitCode, 1);
  const std::string tail = "the template of 67108865 bytes is larger than 67108864 bytes, the most a project reads "
                           "back from a template; nothing was kept\n";
  EXPECT_NE(fresh.err.find("Error: download complex report template r1: " + tail), std::string::npos)
      << fresh.err;
  EXPECT_FALSE(stdfs::exists(dir_));
  EXPECT_TRUE(leftStagings(fake_.workDir()).empty());

  ASSERT_EQ(run({"checkout", "p1", "-d", dir_}).exitCode, 0);
  const auto before = contents(dir_);
  RunOutput refresh = meddled({"checkout", "p1", "-d", dir_, "--refresh-base"}, {"GROW=1"});
  EXPECT_EQ(refresh.exitCode, 1);
  EXPECT_NE(refresh.err.find(tail), std::string::npos) << refresh.err;
  EXPECT_EQ(contents(dir_), before);
  EXPECT_TRUE(leftStagings(dir_).empty());
}

// Two checkouts into the same new folder: the one that gets there second
// says that another run made the folder, and leaves what that run wrote.
TEST_F(CheckoutMeddlingE2E, TheSecondCheckoutIntoANewFolderSaysWhy) {
  const std::string gate = fake_.workDir() + "/gate";
  const std::string errPath = fake_.workDir() + "/first.err";
  const pid_t first = startTarnvue({"checkout", "p1", "-d", dir_}, meddlingEnv({"GATE=" + gate}), "/dev/null",
                                   "/dev/null", errPath);
  ASSERT_GT(first, 0);
  ASSERT_TRUE(waitFor([&] { return stdfs::exists(gate + ".reached"); })) << FakeServer::readFile(errPath);
  ASSERT_EQ(run({"checkout", "p1", "-d", dir_}).exitCode, 0);
  const auto second = contents(dir_);
  FakeServer::writeFile(gate, "");
  int status = 0;
  ASSERT_EQ(::waitpid(first, &status, 0), first);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  const std::string err = FakeServer::readFile(errPath);
  EXPECT_NE(err.find("Error: " + dir_ +
                     " was made by another run while this checkout ran, so nothing was written into it; run the "
                     "checkout again with --overwrite to replace what that run wrote, or check out into another "
                     "folder\n"),
            std::string::npos)
      << err;
  EXPECT_EQ(contents(dir_), second);
  EXPECT_TRUE(leftStagings(fake_.workDir()).empty());
}

}  // namespace
}  // namespace tv::e2e
