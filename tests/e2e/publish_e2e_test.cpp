// End-to-end tests of publish and upload through the real binary against
// the stand-in's page tree and package import: a first publish with its
// request sequence, output and page move, the overwrite guard (refusal, dry
// run, backup export and its skip switch), failed and timed-out imports,
// the refusals that make no request (placeholders, unsafe IDs in a
// package), the field-binding check, upload of a pack output, and an upload
// reply without task ID.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/digest.h"
#include "base/json/json.h"
#include "e2e/fixture.h"
#include "e2e/project_files.h"
#include "e2e/run_binary.h"
#include "support/fake_server.h"
#include "support/xlsx_fixture.h"
#include "support/zip_probe.h"

namespace tv::e2e {
namespace {

namespace stdfs = std::filesystem;
using testsupport::FakeServer;

constexpr const char* kCardID = "c00000000000000000000001";
constexpr const char* kPageID = "p00000000000000000000001";
const std::string kPage = kPageID;

// The standard Base64 text decoded (for the package the stand-in logs).
std::string decodeBase64(const std::string& text) {
  static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    size_t v = alphabet.find(c);
    if (v == std::string::npos) continue;
    acc = (acc << 6) | uint32_t(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(char((acc >> bits) & 0xff));
    }
  }
  return out;
}

class PublishE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    proj_ = fake_.workDir() + "/shop";
    tmp_ = fake_.workDir() + "/tmp";
    stdfs::create_directories(tmp_);
    write("schema.js", kOneDatasetSchema);
    write("card_a.js", std::string("registerCard(createCard(ChartType.BASIC_BAR, 'Sales by region').setId('") + kCardID +
                           "').bindDataset('ds1')\n"
                           "  .addRow(f('Region')).addMetric(f('Sales', {aggrType: AggrType.SUM})).build());\n");
    page();
    fake_.routePageTree(fixture("publish_page_tree.json"));
    fake_.routeImport();
  }
  void write(const std::string& rel, const std::string& text) { writeUnder(proj_, rel, text); }
  void page(const std::string& extra = "") {
    write("page.js", "registerPage(createPage('Overview').setId('" + kPage + "')" + extra +
                         ".addFullWidthCard(0).build());\n");
  }
  // The online dataset ds1 (one route per test: the first route of a path answers).
  void dataset(const std::string& columns = R"([{"fdId":"f_region","name":"Region"},{"fdId":"f_sales","name":"Sales"}])") {
    fake_.route("GET", "/api/data-source/ds1", R"({"body":{"result":"ok","response":{"columns":)" + columns + "}}}");
  }
  // An existing online page under the project page's ID.
  void existingPage() {
    json::Value tree = fake_.data("page_tree");
    json::Object node;
    node.set("id", kPage);
    node.set("name", "旧看板");
    node.set("isPage", true);
    node.set("parentDirId", "dRoot");
    tree.asObject()["nodes"].asArray().push_back(json::Value(std::move(node)));
    fake_.writeData("page_tree", json::writeCompact(tree));
  }
  RunOutput run(std::vector<std::string> args, std::vector<std::string> extra = {}) {
    std::vector<std::string> env = fake_.env();
    for (const std::string& e : fixedRunEnv()) env.push_back(e);
    env.push_back("TMPDIR=" + tmp_);
    env.push_back("TARNCTL_BASE_URL=https://ops:secret@bi.example.com/?token=abc");
    env.insert(env.end(), extra.begin(), extra.end());
    return runTarnvue(args, env);
  }
  std::vector<std::string> posts() const {
    std::vector<std::string> out;
    for (const auto& r : fake_.requests()) {
      if (r.rfind("POST ", 0) == 0) out.push_back(r);
    }
    return out;
  }
  // The logged call of a request ("METHOD path").
  json::Value logged(const std::string& request) const {
    for (const auto& e : fake_.log()) {
      const json::Value* m = e.get("method");
      if (m != nullptr && m->asString() + " " + e.get("path")->asString() == request) return e;
    }
    return json::Value();
  }
  std::string cli() const { return "CLI: " + FakeServer::binary() + "\n"; }
  static std::string head() { return "Theme: 简约 (source=built-in simple.json)\n"; }
  static std::string imported(const std::string& task = "t1") {
    return "Uploading 1 cards + 1 page(s) ...\nImport task submitted (taskId: " + task +
           "), waiting...\n  ✓ Sales by region (card) 5ms\n  ✓ Overview (page) 5ms\nImport finished: 2 succeeded\n"
           "Page ID: " + kPage + "\nPage URL: https://bi.example.com/page/" + kPage + "\n";
  }
  std::string parentOf(const std::string& id) const {
    const json::Value tree = fake_.data("page_tree");
    for (const auto& n : tree.get("nodes")->asArray()) {
      if (n.get("id")->asString() != id) continue;
      const json::Value* parent = n.get("parentDirId");
      return parent != nullptr && parent->isString() ? parent->asString() : "";
    }
    return "<none>";
  }

  FakeServer fake_;
  std::string proj_, tmp_;
};

TEST_F(PublishE2E, FirstPublishImportsAndMovesThePage) {
  dataset();
  RunOutput r = run({"publish", proj_, "--page-parent-dir", "dSales"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, cli() + head() + imported() + "Moved page " + kPage + " into dir dSales\n");
  EXPECT_EQ(fake_.requests(), (std::vector<std::string>{
                                  "GET /api/page-v3",                       // directory paths
                                  "GET /api/data-source/ds1",               // field bindings
                                  "GET /api/page/" + kPage,                 // existence probe
                                  "GET /api/page-v3",                       // same-name pages
                                  "POST /api/manual/template/transfer",     // the upload
                                  "GET /api/task/t1",                       // the import task
                                  "POST /api/page/" + kPage + "/move",
                              }));
  EXPECT_EQ(parentOf(kPage), "dSales");
  EXPECT_EQ(logged("POST /api/page/" + kPage + "/move").get("stdin")->asString(), R"({"parentDirId":"dSales"})");

  // One file part through a temporary copy, which is gone afterwards.
  json::Value upload = logged("POST /api/manual/template/transfer");
  EXPECT_EQ(upload.get("mode")->asString(), "upload");
  const json::Object& parts = upload.get("uploads")->asObject();
  ASSERT_EQ(parts.size(), 1u);
  const std::string copy = parts.find("new-file")->get("path")->asString();
  EXPECT_EQ(copy.rfind(tmp_ + "/tarnvue-pkg-", 0), 0u) << copy;
  EXPECT_EQ(copy.substr(copy.size() - 4), ".zip");
  EXPECT_TRUE(upload.get("fields")->asObject().empty());
  EXPECT_TRUE(stdfs::is_empty(tmp_));

  // The package: the page names its directory and the directory's path.
  testsupport::PyZipListing py =
      testsupport::readZipWithPython(decodeBase64(parts.find("new-file")->get("base64")->asString()));
  testsupport::expectResourcePackageLayout(py);
  ASSERT_EQ(py.entries.size(), 2u);
  json::Value desc = testsupport::parseOrderedJSON(py.entries[1].content);
  const json::Value& pagePayload = *desc.asArray()[1].get("meta")->get("page");
  EXPECT_EQ(pagePayload.get("parentDirId")->asString(), "dSales");
  EXPECT_EQ(json::writeCompact(*pagePayload.get("dirPath")),
            R"([{"dirId":"dRoot","dirName":"根目录"},{"dirId":"dSales","dirName":"销售"}])");
  // The built-in theme is not recorded.
  EXPECT_FALSE(stdfs::exists(proj_ + "/themes/.applied.json"));
}

// A temporary folder that is not there yet is made with its parents (mode
// 0755 under the umask) by the first thing the build puts there, as the
// upload makes it, and left empty: the publish goes as with a folder that
// was there, a complex report's compiled template included.
TEST_F(PublishE2E, ATemporaryFolderNotMadeYetIsMadeWithItsParents) {
  dataset();
  write("card_report.js",
        "var sales = createCard(ChartType.DATA_GRID, 's').setId('v00000000000000000000001').bindDataset('ds1')\n"
        "  .addRow(f('Region')).addMetric(f('Sales'));\n"
        "registerComplexReportPro(createComplexReportPro('RT').setId('r00000000000000000000001')\n"
        "  .setTemplateVersion(3).setWorkbook(createReportWorkbook().addSheet('S', function (s) {\n"
        "    s.setRow('A1', ['Region', 'Sales']).bindDimension('A2', reportField('sales', 'Region'))\n"
        "     .bindMetric('B2', reportField('sales', 'Sales'));\n"
        "  })).addDataView('sales', sales).build());\n");
  page(".addFullWidthCard(1)");
  const mode_t umask = ::umask(0);
  ::umask(umask);
  tmp_ = fake_.workDir() + "/newtmp/sub";
  RunOutput r = run({"publish", proj_});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, cli() + head() +
                       "Uploading 3 cards + 1 page(s) ...\nImport task submitted (taskId: t1), waiting...\n"
                       "Bumped .setTemplateVersion(3) → .setTemplateVersion(4) in card_report.js (card "
                       "r00000000000000000000001); the published version stays 3, the next publish uses 4\n"
                       "  ✓ Sales by region (card) 5ms\n  ✓ RT (card) 5ms\n  ✓ sales (card) 5ms\n"
                       "  ✓ Overview (page) 5ms\nImport finished: 4 succeeded\nPage ID: " + kPage +
                       "\nPage URL: https://bi.example.com/page/" + kPage + "\n");
  EXPECT_EQ(r.out, "");
  for (const std::string& dir : {fake_.workDir() + "/newtmp", tmp_}) {
    struct stat st {};
    ASSERT_EQ(::stat(dir.c_str(), &st), 0) << dir;
    EXPECT_EQ(st.st_mode & 07777, 0755u & ~umask) << dir;
  }
  EXPECT_TRUE(stdfs::is_empty(tmp_));
}

TEST_F(PublishE2E, ExistingPagesAreGuarded) {
  dataset();
  existingPage();
  // Refused without --allow-overwrite: nothing is uploaded.
  RunOutput r = run({"publish", proj_});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, cli() + head() + "\n检测到 publish 将覆盖以下线上资源:\n  - page " + kPage +
                       " Overview\n\nError: 1 existing resource(s) would be overwritten; rerun with --allow-overwrite "
                       "only when this is intentional\n");
  EXPECT_TRUE(posts().empty());

  // A dry run lists the conflict, with the name the publish sets back, and
  // stops, without error.
  r = run({"publish", proj_, "--dry-run"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, cli() + head() + "Dry run: built 1 cards + 1 page(s); upload skipped.\n\n"
                                    "Dry run detected existing resources that would be overwritten:\n  - page " +
                       kPage + " Overview\n    sets its name back: \"旧看板\" on the server becomes \"Overview\" (a "
                               "page rename is undone; to keep it, write the server's name in the project's "
                               "createPage)\n\n");
  EXPECT_TRUE(posts().empty());

  // Allowed: the page is exported as a backup first, then overwritten.
  fake_.clearLog();
  r = run({"publish", proj_, "--allow-overwrite"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, cli() + head() + "\n允许覆盖以下线上资源:\n  - page " + kPage +
                       " Overview\n\n覆盖前正在导出原资源包备份，完成后才会继续覆盖...\n"
                       "覆盖前已完成原资源包备份导出: packageId=PK-backup-1 "
                       "packageName=tarnvue-overwrite-backup-20260101-000000 taskId=bk1\n"
                       "如果覆盖后需要回滚，请在 BI 资源迁移导出记录中下载该资源包后手动导入覆盖回去。\n" +
                       imported("t2"));
  EXPECT_EQ(posts(), (std::vector<std::string>{"POST /api/manual/resource/build/package",
                                               "POST /api/manual/template/transfer"}));
  EXPECT_EQ(logged("POST /api/manual/resource/build/package").get("stdin")->asString(),
            R"({"customFileName":"tarnvue-overwrite-backup-20260101-000000","needAtlas":false,)"
            R"("needCheckImportFlag":false,"needExtend":true,"retainData":false,"retainPath":true,)"
            R"("selectResources":[{"resourceId":")" + kPage + R"(","resourceType":"page"}]})");

  // The skip switch goes without the export.
  fake_.clearLog();
  r = run({"publish", proj_, "--allow-overwrite"}, {"TARNVUE_SKIP_OVERWRITE_BACKUP= Yes"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("Overview\n\n已设置 TARNVUE_SKIP_OVERWRITE_BACKUP，跳过覆盖前资源包备份导出。\nUploading "),
            std::string::npos)
      << r.err;
  EXPECT_EQ(posts(), std::vector<std::string>{"POST /api/manual/template/transfer"});
}

TEST_F(PublishE2E, ImportsThatDoNotFinish) {
  dataset();
  struct Case {
    std::string options;
    std::vector<std::string> args;
    std::string error;
  };
  const std::vector<Case> cases = {
      {R"({"states":["RUNNING","failed"],"errorReports":["模板版本不兼容"]})", {},
       "Error: import failed: task t1: FAILED\nFailure reasons:\n  - task: 模板版本不兼容\n"},
      {R"({"states":["RUNNING"]})", {"--timeout", "1ms"},
       "Error: import failed: waiting for task t1: polling timed out after 1ms (rerun with a larger --timeout for "
       "big packages)\n"},
      {R"({"transferReply":{"body":{"result":"ok","response":{"templateName":"pkg"}}}})", {},
       "Error: upload response missing taskId\nraw: {\"result\":\"ok\",\"response\":{\"templateName\":\"pkg\"}}\n"},
  };
  for (const auto& c : cases) {
    fake_.writeData("import_options", c.options);
    fake_.writeData("imports", R"({"seq":0,"tasks":{}})");
    std::vector<std::string> args = {"publish", proj_, "--page-parent-dir", "dSales"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunOutput r = run(args);
    EXPECT_EQ(r.exitCode, 1);
    ASSERT_GE(r.err.size(), c.error.size()) << r.err;
    EXPECT_EQ(r.err.substr(r.err.size() - c.error.size()), c.error);
    EXPECT_EQ(r.err.find("Import finished"), std::string::npos);
    EXPECT_EQ(posts(), std::vector<std::string>{"POST /api/manual/template/transfer"}) << c.error;
    EXPECT_TRUE(stdfs::is_empty(tmp_));
    fake_.clearLog();
  }
}

TEST_F(PublishE2E, RefusalsBeforeTheUpload) {
  // Placeholders: refused before any request.
  write("card_b.js", "// id filled in later: '__CARD_B_ID__'\n");
  RunOutput r = run({"publish", proj_});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err.rfind(cli() + "Error: 工程里还有未被替换的生成占位符，发布会得到一个「能打开但功能是坏的」页面：\n"
                                "  card_b.js: __CARD_B_ID__\n",
                        0),
            0u)
      << r.err;
  EXPECT_TRUE(fake_.requests().empty());
  stdfs::remove(proj_ + "/card_b.js");

  // A field the online dataset no longer has.
  dataset(R"([{"fdId":"f_region","name":"Region"},{"fdId":"f_sales2","name":"Sales"}])");
  r = run({"publish", proj_});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, cli() + head() +
                       "Error: 发布前字段绑定校验失败:\n1 个 fdId 已失效:\n"
                       "  - 数据集 ds1 中不存在 fdId f_sales（卡片: Sales by region）；线上存在同名字段 'Sales'，新 fdId 为 "
                       "f_sales2（字段可能已被 ETL 重跑重建）\n"
                       "  修复方式: 本地 schema.js 中的字段 fdId 已与线上不一致，请重新执行 tarnvue checkout/init 刷新数据集快照\n");
  EXPECT_EQ(fake_.requests(), std::vector<std::string>{"GET /api/data-source/ds1"});
}

// A client that fails by itself on the dataset's request (killed from
// outside, or ending while a process it started holds its output) is named
// with its cause; the dataset is not said to be gone or forbidden.
TEST_F(PublishE2E, AClientsOwnFailureIsToldAsTheClients) {
  dataset();
  const std::string failed =
      "Error: 校验字段绑定失败: 无法获取数据集 ds1 的线上字段: CLI fetch 失败 (GET /api/data-source/ds1): the client " +
      FakeServer::binary();
  struct Case {
    std::string options;
    std::string err;
  };
  for (const Case& c : {
           Case{R"({"killedOn": {"path": "/api/data-source/ds1", "signal": 9}})", failed + " was killed by SIGKILL (signal 9)\n"},
           Case{R"({"killedOn": {"path": "/api/data-source/ds1", "signal": 15}})",
                failed + " was killed by SIGTERM (signal 15)\n"},
           Case{R"({"outputHeldOn": {"path": "/api/data-source/ds1"}})",
                failed + " ended while a process it started kept its output open (waited 2 s for it)\n"},
       }) {
    SCOPED_TRACE(c.options);
    fake_.setOptions(c.options);
    RunOutput r = run({"publish", proj_});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, cli() + head() + c.err);
  }
  EXPECT_TRUE(posts().empty());
}

TEST_F(PublishE2E, UploadOfAPackOutput) {
  page(".setParentDir('dSales')");
  const std::string zip = fake_.workDir() + "/shop.zip";
  RunOutput r = run({"pack", proj_, "-o", zip});
  ASSERT_EQ(r.exitCode, 0) << r.err;

  r = run({"upload", zip, "--dry-run"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Dry run: built " + zip + "; upload skipped.\n");
  EXPECT_EQ(fake_.requests(), (std::vector<std::string>{"GET /api/page/" + kPage, "GET /api/page-v3"}));

  fake_.clearLog();
  r = run({"upload", zip});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "Uploading " + zip + " ...\nImport task submitted (taskId: t1), waiting...\n"
                   "  ✓ Sales by region (card) 5ms\n  ✓ Overview (page) 5ms\nImport finished: 2 succeeded\n"
                   "Page ID: " + kPage + "\nPage URL: https://bi.example.com/page/" + kPage +
                   "\nMoved page " + kPage + " into dir dSales\n");
  // A package of this version needs no rewrite: the file's own bytes go up.
  json::Value upload = logged("POST /api/manual/template/transfer");
  EXPECT_EQ(upload.get("uploads")->get("new-file")->get("sha256")->asString(),
            sha256Hex(testsupport::readBytes(zip)));
  EXPECT_EQ(parentOf(kPage), "dSales");
  EXPECT_TRUE(stdfs::is_empty(tmp_));

  // The page now exists: guarded like a publish.
  r = run({"upload", zip});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "\n检测到 upload 将覆盖以下线上资源:\n  - page " + kPage +
                       " Overview\n\nError: 1 existing resource(s) would be overwritten; rerun with --allow-overwrite "
                       "only when this is intentional\n");
}

// A package brought from elsewhere whose card keeps its custom sort as a
// bare list is rewritten in memory before it goes up. An incompressible
// entry ahead of the descriptor makes the rewrite keep the archive's start,
// which once freed the read bytes twice.
TEST_F(PublishE2E, UploadRewritesAForeignPackage) {
  const std::string zip = fake_.workDir() + "/foreign.zip";
  ASSERT_EQ(run({"pack", proj_, "-o", zip}).exitCode, 0);
  testsupport::PyZipListing packed = testsupport::readZipWithPython(testsupport::readBytes(zip));
  ASSERT_TRUE(packed.ok) << packed.error;
  ASSERT_EQ(packed.entries.size(), 2u);
  auto descriptor = json::parse(packed.entries[1].content);
  ASSERT_TRUE(descriptor.ok());
  for (json::Value& entry : descriptor->asArray()) {
    if (json::write(*entry.get("resourceType")) != "7") continue;
    json::Value* card = entry.get("meta")->get("card");
    auto cardMeta = json::parse(card->get("meta")->asString());
    ASSERT_TRUE(cardMeta.ok());
    json::Value sorting = json::Value::array();
    json::Object sort;
    sort.set("fdId", "f1");
    sort.set("customSort", *json::parse(R"(["b","a"])"));
    sorting.asArray().push_back(json::Value(std::move(sort)));
    cardMeta->get("chartMain")->get("zoneData")->asObject().set("sorting", std::move(sorting));
    card->asObject().set("meta", json::writeCompact(*cardMeta));
  }
  std::string noise(6000, '\0');
  uint32_t state = 7;
  for (char& c : noise) c = static_cast<char>((state = state * 1103515245u + 12345u) >> 24);
  const std::string dir = packed.entries[0].name.substr(0, packed.entries[0].name.find('/') + 1);
  testsupport::writeZip(zip, {{packed.entries[0].name, packed.entries[0].content},
                              {dir + "noise.bin", noise},
                              {packed.entries[1].name, json::writeCompact(*descriptor)}});
  const std::string before = testsupport::readBytes(zip);

  fake_.clearLog();
  RunOutput r = run({"upload", zip});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("Import finished: 2 succeeded\n"), std::string::npos) << r.err;
  // What went up is the rewritten package; the file stays as it was.
  json::Value upload = logged("POST /api/manual/template/transfer");
  EXPECT_NE(upload.get("uploads")->get("new-file")->get("sha256")->asString(), sha256Hex(before));
  EXPECT_EQ(testsupport::readBytes(zip), before);
}

TEST_F(PublishE2E, UploadRefusesUnsafeIDsAndBadPackages) {
  // A package brought from elsewhere: a pack output whose page resource
  // names a path instead of an ID.
  const std::string zip = fake_.workDir() + "/foreign.zip";
  ASSERT_EQ(run({"pack", proj_, "-o", zip}).exitCode, 0);
  testsupport::PyZipListing packed = testsupport::readZipWithPython(testsupport::readBytes(zip));
  ASSERT_TRUE(packed.ok) << packed.error;
  std::vector<testsupport::ZipPart> parts;
  for (const auto& e : packed.entries) parts.push_back({e.name, e.content});
  const std::string from = "\"resourceId\": \"" + kPage + "\"";
  const size_t at = parts[1].data.find(from);
  ASSERT_NE(at, std::string::npos);
  parts[1].data.replace(at, from.size(), "\"resourceId\": \"../../api/oridel/page/pMonthly\"");
  testsupport::writeZip(zip, parts);
  fake_.clearLog();
  RunOutput r = run({"upload", zip, "--dry-run"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "Error: page ID \"../../api/oridel/page/pMonthly\" 不能用作请求路径的一段：不能包含 \"..\"\n");
  EXPECT_TRUE(fake_.requests().empty());

  struct Case {
    std::vector<testsupport::ZipPart> parts;
    std::string error;
  };
  for (const auto& c : std::vector<Case>{
           {{{"descriptor.json", "[]"}}, "Error: descriptor.json not found in package zip\n"},
           {{{"PK-1/descriptor.json", R"([{"resourceId":"c1","resourceType":7,"meta":{"card":{"meta":"{oops"}}}])"}},
            "Error: parse card meta: "},
           {{{"PK-1/descriptor.json", R"([{"resourceId":"p1","resourceType":3,"meta":{"page":{"pgId":"p1","name":"页","meta":"{}"}}}])"}},
            "Payload validation errors:\n  ✗ [page] meta missing 'layout'\nError: payload validation failed with 1 error(s)\n"},
       }) {
    testsupport::writeZip(zip, c.parts);
    r = run({"upload", zip});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err.rfind(c.error, 0), 0u) << r.err;
  }
  r = run({"upload", fake_.workDir() + "/missing.zip"});
  EXPECT_EQ(r.err.rfind("Error: read package: open ", 0), 0u) << r.err;
  EXPECT_TRUE(fake_.requests().empty());
  // The client comes first, a dry run included.
  r = runTarnvue({"upload", fake_.workDir() + "/missing.zip", "--dry-run"},
                 {"TARNCTL_PATH=" + fake_.workDir() + "/no-such-tarnctl"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err.rfind("Error: auth: ", 0), 0u) << r.err;
}

}  // namespace
}  // namespace tv::e2e
