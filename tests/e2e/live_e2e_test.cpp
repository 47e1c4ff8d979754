// End-to-end tests of the hidden live page and card commands against the
// stand-in's page tree with drafts (tests/e2e/fixtures/live_pages.json):
// the JSON each command prints, the requests and bodies it sends, where the
// draft is released and where a failure leaves it open.
#include <gtest/gtest.h>

#include "e2e/fixture.h"
#include "e2e/run_binary.h"
#include "support/fake_server.h"

namespace tv::e2e {
namespace {

using testsupport::FakeServer;
using Requests = std::vector<std::string>;

// Draft copies get the stand-in's fresh IDs in card order: pSales's cKpi
// and cTrend become these when its draft is opened.
const std::string kDraftKpi = "c00000000000000000000001";
const std::string kDraftTrend = "c00000000000000000000002";

class LiveE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_.routeLivePages(fixture("live_pages.json"));
    fake_.route("GET", "/api/data-source/ds1", "{\"body\": " + fixture("live_data_source.json") + "}");
  }
  RunOutput run(std::vector<std::string> args, std::vector<std::string> extraEnv = {}) {
    std::vector<std::string> env = fake_.env();
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    return runTarnvue(args, env);
  }
  // The stored page node.
  json::Value page(const std::string& id) const {
    json::Value store = fake_.data("page_tree");
    for (const auto& n : store.get("nodes")->asArray()) {
      if (n.get("id")->asString() == id) return n;
    }
    return json::Value();
  }
  // The "i" of every entry of a stored layout.
  static std::vector<std::string> layoutIDs(const json::Value& owner) {
    std::vector<std::string> out;
    for (const auto& e : owner.get("meta")->get("layout")->asArray()) out.push_back(e.get("i")->asString());
    return out;
  }
  static std::vector<std::string> cardIDs(const json::Value& owner) {
    std::vector<std::string> out;
    for (const auto& c : owner.get("cards")->asArray()) out.push_back(c.get("cdId")->asString());
    return out;
  }
  bool draftOpen(const std::string& id) const {
    const json::Value node = page(id);  // the draft is read from this copy, which lives to the end
    const json::Value* d = node.get("draft");
    return d != nullptr && !d->isNull();
  }
  std::string body(size_t n) const { return fake_.log().at(n).get("stdin")->asString(); }

  FakeServer fake_;
};

// ---- checks before any client ------------------------------------------------------------

// A client can never be made here: every refusal below must come first.
TEST(LiveRefusalsE2E, LayoutFlagAndIDRefusalsComeBeforeTheClient) {
  TempDir dir;
  const std::string goodFile = dir.path() + "/good.json";
  const std::string badFile = dir.path() + "/bad.json";
  FakeServer::writeFile(goodFile, R"([{"cdId":"a","x":0,"y":0,"w":6,"h":4}])");
  FakeServer::writeFile(badFile, R"([{"cdId":"a","x":0,"y":0,"w":6,"h":4},{"x":0,"y":4,"w":6,"h":4}])");
  const std::string good = R"([{"cdId":"a","x":0,"y":0,"w":6,"h":4}])";
  struct Case {
    std::vector<std::string> args;
    std::string err;  // the whole standard error, or its start when it ends in "..."
  };
  const std::vector<Case> cases = {
      {{"live", "page", "apply", "p1", "--layout", R"([{"cdId":"a","x":20,"y":0,"w":5,"h":1}])"},
       "Error: 布局第 0 项 (a) 超出 24 列非负网格\n"},
      {{"live", "page", "apply", "p1", "--layout", R"([{"x":0,"y":0,"w":5,"h":1},{"cdId":"b","x":-1}])"},
       "Error: 布局第 0 项缺少 cdId\n"},
      {{"live", "page", "apply", "p1", "--layout", R"([{"cdId":"a","w":24,"h":1},{"cdId":"b","y":-1,"w":1,"h":1}])"},
       "Error: 布局第 1 项 (b) 超出 24 列非负网格\n"},
      {{"live", "page", "apply", "p1", "--layout", R"([{"cdId":"a","w":25,"h":1}])"}, "Error: 布局第 0 项 (a) 超出 24 列非负网格\n"},
      {{"live", "page", "apply", "p1", "--layout", R"([{"cdId":"a","w":0,"h":1}])"}, "Error: 布局第 0 项 (a) 超出 24 列非负网格\n"},
      {{"live", "page", "apply", "p1", "--layout", R"([{"cdId":"a","w":2,"h":0}])"}, "Error: 布局第 0 项 (a) 超出 24 列非负网格\n"},
      {{"live", "page", "apply", "p1", "--layout", R"([{"cdId":"a","w":2,"h":1},{"cdId":"a","x":2,"w":2,"h":1}])"},
       "Error: 布局中重复出现卡片 a\n"},
      {{"live", "page", "apply", "p1", "--layout", "[]"}, "Error: 布局不能为空；移除卡片请显式使用 live page remove-card\n"},
      {{"live", "page", "apply", "p1", "--layout", "null"}, "Error: 布局不能为空；移除卡片请显式使用 live page remove-card\n"},
      {{"live", "page", "apply", "p1"}, "Error: 需通过 --layout 或 --layout-file 提供布局 JSON\n"},
      {{"live", "page", "apply", "p1", "--layout", " \n "}, "Error: 需通过 --layout 或 --layout-file 提供布局 JSON\n"},
      {{"live", "page", "apply", "p1", "--layout", "[{"}, "Error: 布局 JSON 解析失败: ..."},
      {{"live", "page", "apply", "p1", "--layout", R"({"cdId":"a"})"}, "Error: 布局 JSON 解析失败: ..."},
      {{"live", "page", "apply", "p1", "--layout", R"([{"cdId":"a","x":1.5,"w":2,"h":1}])"}, "Error: 布局 JSON 解析失败: ..."},
      // Only the file is read, even beside a valid --layout.
      {{"live", "page", "apply", "p1", "--layout", good, "--layout-file", badFile}, "Error: 布局第 1 项缺少 cdId\n"},
      {{"live", "page", "apply", "p1", "--layout", good, "--layout-file", dir.path() + "/missing.json"},
       "Error: 读取布局文件失败: ..."},
      {{"live", "page", "apply", "p/1", "--layout-file", goodFile},
       "Error: pgId \"p/1\" 不能用作请求路径的一段：不能包含 \"/\"\n"},
      {{"live", "page", "remove-card", "p1", "c?x=1"}, "Error: cdId \"c?x=1\" 不能用作请求路径的一段：不能包含 \"?\"\n"},
      {{"live", "page", "create", "--name", " \t"}, "Error: --name 不能为空\n"},
      {{"live", "card", "patch", "c1"}, "Error: P0 需指定 --name\n"},
      {{"live", "card", "patch", "..", "--name", "x"}, "Error: cdId \"..\" 不能用作请求路径的一段：不能包含 \"..\"\n"},
      {{"live", "card", "delete", "c 1"}, "Error: cdId \"c 1\" 不能用作请求路径的一段：不能包含空白或控制字符\n"},
      {{"live", "card", "create", "--pg", "p1", "--ds", "ds1", "--type", "KPI_CARD"}, "Error: --pg --ds --type --name 均不能为空\n"},
      {{"live", "card", "create", "--pg", "p1", "--ds", "ds1", "--type", "kpi_card", "--name", "n"},
       "Error: P0 暂不支持图表类型 \"kpi_card\"，支持: [BASIC_COLUMN BASIC_LINE DETAIL_TABLE GROUPED_COLUMN KPI_CARD "
       "STACKED_COLUMN]\n"},
      {{"live", "card", "create", "--pg", "p1", "--ds", "ds#1", "--type", "KPI_CARD", "--name", "n"},
       "Error: dsId \"ds#1\" 不能用作请求路径的一段：不能包含 \"#\"\n"},
  };
  const std::vector<std::string> noClient = {"TARNCTL_PATH=" + dir.path() + "/no-such-tarnctl"};
  for (const auto& c : cases) {
    RunOutput r = runTarnvue(c.args, noClient);
    EXPECT_EQ(r.exitCode, 1) << c.args.back();
    EXPECT_EQ(r.out, "") << c.args.back();
    if (c.err.ends_with("...")) {
      EXPECT_EQ(r.err.rfind(c.err.substr(0, c.err.size() - 3), 0), 0u) << r.err;
    } else {
      EXPECT_EQ(r.err, c.err) << c.args.back();
    }
  }
  // The same layout with a sound ID gets as far as the client.
  RunOutput r = runTarnvue({"live", "page", "apply", "p1", "--layout-file", goodFile}, noClient);
  EXPECT_EQ(r.err, "Error: TARNCTL_PATH=\"" + dir.path() + "/no-such-tarnctl\" 不存在\n");
}

TEST(LiveRefusalsE2E, HiddenFromTheRootHelpButCallable) {
  RunOutput root = runTarnvue({"--help"});
  EXPECT_EQ(root.out.find("\n  live "), std::string::npos) << root.out;
  RunOutput r = runTarnvue({"live", "--help"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out.rfind("page/card 直接调 BI 内部 API 做 P0 增量写操作", 0), 0u) << r.out;
  r = runTarnvue({"live", "project", "validate"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "Error: stdin 缺少 live 工程 JSON\n");
}

// ---- live page -----------------------------------------------------------------------------

TEST_F(LiveE2E, PageCreateAnswersTheNewPageWithAnAddressFreeOfSecrets) {
  RunOutput r = run({"live", "page", "create", "--name", " 销售看板 ", "--parent-dir", "dLive"},
                    {"TARNCTL_BASE_URL= https://alice:s3cret@bi.example.com/bi/?token=t0k#top "});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string id = "p00000000000000000000001";
  EXPECT_EQ(r.out, "{\n  \"draftPgId\": \"" + id + "_draft\",\n  \"name\": \" 销售看板 \",\n  \"pgId\": \"" + id +
                       "\",\n  \"url\": \"https://bi.example.com/bi/page/" + id + "\"\n}\n");
  EXPECT_EQ(fake_.requests(), (Requests{"POST /api/page"}));
  EXPECT_EQ(body(0), R"({"name":" 销售看板 ","parentDirId":"dLive","pgType":"PAGE"})");
  EXPECT_EQ(page(id).get("parentDirId")->asString(), "dLive");
  EXPECT_FALSE(draftOpen(id));  // creating a page enters no draft
  EXPECT_EQ(fake_.log().at(0).get("env")->get("TARNWERK_REQUEST_COMMAND")->asString(), "live.page.create");

  // Without a base address there is no url; without --parent-dir no parentDirId.
  fake_.clearLog();
  r = run({"live", "page", "create", "--name", "b"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out.find("url"), std::string::npos) << r.out;
  EXPECT_EQ(body(0), R"({"name":"b","pgType":"PAGE"})");
}

TEST(LivePageCreateE2E, ReplyWithoutPgIdFails) {
  FakeServer fake;
  fake.route("POST", "/api/page", R"({"body": {"result": "ok", "response": {"name": "x", "id": 7}}})");
  RunOutput r = runTarnvue({"live", "page", "create", "--name", "x"}, fake.env());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Error: 创建页面响应缺少 pgId: map[id:7 name:x]\n");
}

TEST_F(LiveE2E, PageApplyWritesTheDraftLayoutUnderDraftIDsAndReleases) {
  // cKpi by its published ID, cTrend by its draft copy's ID: both end up
  // under the draft IDs.
  const std::string layout = R"([{"cdId":"cKpi","x":0,"y":0,"w":8,"h":4,"note":"ignored"},)"
                             R"({"cdId":")" + kDraftTrend + R"(","x":8,"y":0,"w":16,"h":6}])";
  RunOutput r = run({"live", "page", "apply", "pSales", "--layout", layout},
                    {"TARNCTL_BASE_URL=https://bi.example.com/"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "{\n  \"applied\": 2,\n  \"pgId\": \"pSales\",\n  \"released\": true,\n"
            "  \"url\": \"https://bi.example.com/page/pSales\"\n}\n");
  EXPECT_EQ(fake_.requests(), (Requests{"POST /api/page/pSales/edit", "GET /api/page/pSales_draft",
                                        "POST /api/oriput/page/pSales_draft", "POST /api/page/pSales/release"}));
  EXPECT_EQ(body(0), "{}");
  EXPECT_EQ(body(2),
            R"({"meta":{"layout":[{"h":4,"i":")" + kDraftKpi +
                R"(","isResizable":true,"maxH":1000,"minH":2,"minW":2,"moved":false,"static":false,"w":8,"x":0,"y":0},)"
                R"({"h":6,"i":")" + kDraftTrend +
                R"(","isResizable":true,"maxH":1000,"minH":2,"minW":2,"moved":false,"static":false,"w":16,"x":8,"y":0}]}})");
  EXPECT_EQ(body(3), "{}");
  EXPECT_FALSE(draftOpen("pSales"));
  EXPECT_EQ(layoutIDs(page("pSales")), (std::vector<std::string>{"cKpi", "cTrend"}));
  EXPECT_EQ(json::write(*page("pSales").get("meta")->get("layout")->asArray()[1].get("w")), "16");
}

TEST_F(LiveE2E, PageApplyLeavingOutACardFailsBeforeAnyWriteAndLeavesTheDraftOpen) {
  RunOutput r = run({"live", "page", "apply", "pSales", "--layout", R"([{"cdId":"cKpi","w":24,"h":4}])"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Error: 布局缺少已有卡片 " + kDraftTrend + "；移除请先显式使用 live page remove-card\n");
  EXPECT_EQ(fake_.requests(), (Requests{"POST /api/page/pSales/edit", "GET /api/page/pSales_draft"}));
  EXPECT_TRUE(draftOpen("pSales"));
  EXPECT_EQ(layoutIDs(*page("pSales").get("draft")), (std::vector<std::string>{kDraftKpi, kDraftTrend}));
}

TEST_F(LiveE2E, PageApplyFailuresNestTheirContextAndLeaveTheDraftAsWritten) {
  RunOutput r = run({"live", "page", "apply", "pNone", "--layout", R"([{"cdId":"a","w":1,"h":1}])"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err.rfind("Error: 进入草稿态失败: POST /api/page/pNone/edit 失败: ", 0), 0u) << r.err;
  EXPECT_NE(r.err.find("找不到相关页面"), std::string::npos) << r.err;

  // The release fails after the write: the draft keeps the new layout.
  fake_.route("POST", "/api/page/pSales/release", R"({"status": 500, "message": "release broke"})");
  fake_.clearLog();
  r = run({"live", "page", "apply", "pSales", "--layout",
           R"([{"cdId":"cTrend","w":24,"h":4},{"cdId":"cKpi","y":4,"w":24,"h":4}])"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("Error: 发布失败: POST /api/page/pSales/release 失败: ", 0), 0u) << r.err;
  EXPECT_NE(r.err.find("release broke"), std::string::npos) << r.err;
  EXPECT_EQ(fake_.requests().size(), 4u);
  EXPECT_TRUE(draftOpen("pSales"));
  EXPECT_EQ(layoutIDs(*page("pSales").get("draft")), (std::vector<std::string>{kDraftTrend, kDraftKpi}));
  EXPECT_EQ(layoutIDs(page("pSales")), (std::vector<std::string>{"cKpi", "cTrend"}));
}

TEST_F(LiveE2E, RemoveCardDropsItFromTheDraftLayoutAndReleases) {
  RunOutput r = run({"live", "page", "remove-card", "pSales", "cTrend"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "{\n  \"pgId\": \"pSales\",\n  \"released\": true,\n  \"removed\": \"cTrend\"\n}\n");
  EXPECT_EQ(fake_.requests(), (Requests{"GET /api/page/pSales", "POST /api/page/pSales/edit", "GET /api/page/pSales_draft",
                                        "POST /api/oriput/page/pSales_draft", "POST /api/page/pSales/release"}));
  // The remaining entry is kept whole, keys of its own included.
  EXPECT_EQ(body(3), R"({"meta":{"layout":[{"h":4,"i":")" + kDraftKpi + R"(","minW":2,"w":12,"x":0,"y":0}]}})");
  EXPECT_EQ(layoutIDs(page("pSales")), (std::vector<std::string>{"cKpi"}));
  EXPECT_EQ(cardIDs(page("pSales")), (std::vector<std::string>{"cKpi", "cTrend"}));  // the card stays
}

TEST_F(LiveE2E, RemoveCardEdges) {
  // On the published layout but no longer on the open draft's: nothing is
  // written, the page is released.
  RunOutput r = run({"live", "page", "remove-card", "pOpen", "cGone"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "{\n  \"pgId\": \"pOpen\",\n  \"released\": true,\n  \"removed\": \"cGone\"\n}\n");
  EXPECT_EQ(fake_.requests(), (Requests{"GET /api/page/pOpen", "POST /api/page/pOpen/edit", "GET /api/page/pOpen_draft",
                                        "POST /api/page/pOpen/release"}));
  EXPECT_FALSE(draftOpen("pOpen"));
  EXPECT_EQ(layoutIDs(page("pOpen")), (std::vector<std::string>{"cStay"}));

  // Not on the published layout: refused before the draft is entered.
  fake_.clearLog();
  r = run({"live", "page", "remove-card", "pSales", "cNope"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "Error: 页面 pSales 的布局中不存在卡片 cNope\n");
  EXPECT_EQ(fake_.requests(), (Requests{"GET /api/page/pSales"}));
}

// ---- live card -----------------------------------------------------------------------------

TEST_F(LiveE2E, CardCreateBuildsAColumnChartOnTheDraftAndLeavesItOpen) {
  RunOutput r = run({"live", "card", "create", "--pg", "pSales", "--ds", "ds1", "--type", "BASIC_COLUMN", "--name",
                     "各区域营收", "--metric", "实际成交额:avg", "--dimension", "区域", "--dimension", "fd_city"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string id = "c00000000000000000000003";
  EXPECT_EQ(r.out, "{\n  \"cdId\": \"" + id +
                       "\",\n  \"chartType\": \"BASIC_COLUMN\",\n  \"draftPgId\": \"pSales_draft\",\n"
                       "  \"name\": \"各区域营收\",\n  \"pgId\": \"pSales\"\n}\n");
  EXPECT_EQ(fake_.requests(), (Requests{"GET /api/data-source/ds1", "POST /api/page/pSales/edit",
                                        "POST /api/card?directSave=true"}));
  Result<json::Value> sent = json::parse(body(2));
  Result<json::Value> want = json::parse(fixture("live_card_column_body.json"));
  ASSERT_TRUE(sent && want);
  EXPECT_EQ(json::write(*sent), json::write(*want));
  EXPECT_TRUE(draftOpen("pSales"));
  EXPECT_EQ(cardIDs(*page("pSales").get("draft")), (std::vector<std::string>{kDraftKpi, kDraftTrend, id}));

  // The documented follow-up places the card and releases the page.
  fake_.clearLog();
  r = run({"live", "page", "apply", "pSales", "--layout",
           R"([{"cdId":"cKpi","w":12,"h":4},{"cdId":"cTrend","x":12,"w":12,"h":4},{"cdId":")" + id +
               R"(","y":4,"w":24,"h":6}])"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_FALSE(draftOpen("pSales"));
  EXPECT_EQ(cardIDs(page("pSales")), (std::vector<std::string>{"cKpi", "cTrend", id}));
  EXPECT_EQ(layoutIDs(page("pSales")), (std::vector<std::string>{"cKpi", "cTrend", id}));
}

// A server that wraps the data source in "data" (as init reads it too) gives
// the same card as one that does not.
TEST_F(LiveE2E, CardCreateReadsADataSourceWrappedInData) {
  Result<json::Value> plain = json::parse(fixture("live_data_source.json"));
  ASSERT_TRUE(plain);
  const json::Value* inner = plain->get("response");
  ASSERT_NE(inner, nullptr);
  json::Object data;
  data.set("data", *inner);
  json::Object wrapped;
  wrapped.set("result", "ok");
  wrapped.set("response", json::Value(data));
  fake_.route("GET", "/api/data-source/ds2", "{\"body\": " + json::write(json::Value(wrapped)) + "}");

  RunOutput r = run({"live", "card", "create", "--pg", "pSales", "--ds", "ds2", "--type", "BASIC_COLUMN", "--name",
                     "各区域营收", "--metric", "实际成交额:avg", "--dimension", "区域", "--dimension", "fd_city"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  Result<json::Value> sent = json::parse(body(2));
  Result<json::Value> want = json::parse(fixture("live_card_column_body.json"));
  ASSERT_TRUE(sent && want);
  const json::Value* dsInfo = sent->get("card")->get("content")->get("dsInfo");
  ASSERT_NE(dsInfo, nullptr) << json::write(*sent);
  EXPECT_EQ(json::write(*dsInfo->get("columns")), json::write(*inner->get("columns")));
  EXPECT_EQ(json::write(*sent->get("card")->get("content")->get("meta")),
            json::write(*want->get("card")->get("content")->get("meta")));
}

TEST_F(LiveE2E, CardCreateKpiTakesOneMeasure) {
  RunOutput r = run({"live", "card", "create", "--pg", "pSales", "--ds", "ds1", "--type", "KPI_CARD", "--name", "k",
                     "--metric", "实际成交额", "--metric", "数量:count"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Error: 图表 KPI_CARD 最多允许 1 个 --metric\n");
  // Checked after the dataset read and before the draft is touched.
  EXPECT_EQ(fake_.requests(), (Requests{"GET /api/data-source/ds1"}));
  EXPECT_FALSE(draftOpen("pSales"));

  fake_.clearLog();
  r = run({"live", "card", "create", "--pg", "pSales", "--ds", "ds1", "--type", "KPI_CARD", "--name", "k",
           "--metric", "数量:count"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  Result<json::Value> sent = json::parse(body(2));
  ASSERT_TRUE(sent);
  const json::Value* chartMain = sent->get("card")->get("content")->get("meta")->get("chartMain");
  EXPECT_EQ(json::write(*chartMain->get("zoneData")),
            R"({"metric":[{"aggrType":"CNT","calculationType":"normal","fdId":"fd_qty","fdType":"LONG",)"
            R"("isAggregated":true,"key":"liveK1","level":"dataset","metaType":"METRIC","name":"数量"}]})");
  EXPECT_EQ(json::write(*chartMain->get("zoneInfo")),
            R"([{"maxCount":1,"minCount":0,"needAggregation":true,"zoneId":"metric"},)"
            R"({"maxCount":20,"minCount":0,"needAggregation":false,"zoneId":"filters"},)"
            R"({"maxCount":20,"minCount":0,"needAggregation":true,"zoneId":"sorting"}])");
}

TEST_F(LiveE2E, CardCreateFieldProblemsComeBeforeTheDraft) {
  struct Case {
    std::vector<std::string> extra;
    std::string err;
  };
  for (const auto& c : std::vector<Case>{
           {{"--type", "BASIC_LINE", "--metric", "利润"}, "Error: 数据集中找不到字段 \"利润\"\n"},
           // Each --metric is one value: a comma does not separate.
           {{"--type", "GROUPED_COLUMN", "--metric", "实际成交额,数量"}, "Error: 数据集中找不到字段 \"实际成交额,数量\"\n"},
           {{"--type", "BASIC_LINE", "--metric", "实际成交额:MEDIAN"}, "Error: 字段 \"实际成交额\" 的聚合 \"MEDIAN\" 不受支持\n"},
           {{"--type", "BASIC_LINE", "--metric", "实际成交额", "--dimension", "区域:sum"},
            "Error: 非聚合字段 \"区域\" 不能指定聚合 \"SUM\"\n"},
           {{"--type", "DETAIL_TABLE", "--dimension", "区域"}, "Error: 图表 DETAIL_TABLE 至少需要一个 --metric\n"},
           {{"--type", "KPI_CARD", "--metric", "实际成交额", "--dimension", "区域"},
            "Error: 图表 KPI_CARD 最多允许 0 个 --dimension\n"},
       }) {
    std::vector<std::string> args = {"live", "card", "create", "--pg", "pSales", "--ds", "ds1", "--name", "n"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    RunOutput r = run(args);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
  for (const auto& req : fake_.requests()) EXPECT_EQ(req, "GET /api/data-source/ds1");
  EXPECT_FALSE(draftOpen("pSales"));
}

TEST_F(LiveE2E, CardPatchRenamesOnTheDraftOrInPlace) {
  RunOutput r = run({"live", "card", "patch", "cKpi", "--name", "本月营收（含税）"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "{\n  \"cdId\": \"cKpi\",\n  \"name\": \"本月营收（含税）\"\n}\n");
  EXPECT_EQ(fake_.requests(),
            (Requests{"GET /api/card/cKpi", "POST /api/page/pSales/edit", "GET /api/card/cKpi",
                      "GET /api/page/pSales_draft", "POST /api/card/" + kDraftKpi + "/modify-show-info",
                      "POST /api/page/pSales/release"}));
  EXPECT_EQ(body(4), R"({"name":"本月营收（含税）"})");
  EXPECT_FALSE(draftOpen("pSales"));
  EXPECT_EQ(page("pSales").get("cards")->asArray()[0].get("name")->asString(), "本月营收（含税）");

  // A card on no page: renamed in place, nothing entered or released.
  fake_.clearLog();
  r = run({"live", "card", "patch", "cLoose", "--name", "新标题"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(fake_.requests(), (Requests{"GET /api/card/cLoose", "POST /api/card/cLoose/modify-show-info"}));
  EXPECT_EQ(fake_.data("page_tree").get("cards")->asArray()[0].get("name")->asString(), "新标题");

  // A draft card's own ID: it reports its page, and is its own draft copy.
  fake_.clearLog();
  r = run({"live", "card", "patch", "dStay", "--name", "保留2"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(fake_.requests(), (Requests{"GET /api/card/dStay", "POST /api/page/pOpen/edit", "GET /api/card/dStay",
                                        "POST /api/card/dStay/modify-show-info", "POST /api/page/pOpen/release"}));
}

TEST_F(LiveE2E, CardDeleteWithAndWithoutAPage) {
  // On no page: deleted directly, no draft, no release.
  RunOutput r = run({"live", "card", "delete", "cLoose"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "{\n  \"deleted\": \"cLoose\"\n}\n");
  EXPECT_EQ(fake_.requests(), (Requests{"GET /api/card/cLoose", "POST /api/oridel/card/cLoose"}));
  EXPECT_EQ(body(1), "");
  EXPECT_TRUE(fake_.data("page_tree").get("cards")->asArray().empty());

  // On a page: its draft copy is deleted, then the page released.
  fake_.clearLog();
  r = run({"live", "card", "delete", "cTrend"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "{\n  \"deleted\": \"cTrend\"\n}\n");
  EXPECT_EQ(fake_.requests(),
            (Requests{"GET /api/card/cTrend", "POST /api/page/pSales/edit", "GET /api/card/cTrend",
                      "GET /api/page/pSales_draft", "POST /api/oridel/card/" + kDraftTrend + "?pgId=pSales_draft",
                      "POST /api/page/pSales/release"}));
  EXPECT_FALSE(draftOpen("pSales"));
  EXPECT_EQ(cardIDs(page("pSales")), (std::vector<std::string>{"cKpi"}));
  EXPECT_EQ(layoutIDs(page("pSales")), (std::vector<std::string>{"cKpi"}));
}

TEST_F(LiveE2E, CardDeleteWithoutADraftCopyDeletesNothingAndStillReportsTheCard) {
  // pLost's open draft holds no copy of cLost: nothing is deleted, the page
  // is released, and the command reports the card as deleted (callers rely
  // on this result).
  RunOutput r = run({"live", "card", "delete", "cLost"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "{\n  \"deleted\": \"cLost\"\n}\n");
  EXPECT_EQ(fake_.requests(), (Requests{"GET /api/card/cLost", "POST /api/page/pLost/edit", "GET /api/card/cLost",
                                        "GET /api/page/pLost_draft", "POST /api/page/pLost/release"}));
  EXPECT_FALSE(draftOpen("pLost"));
}

TEST_F(LiveE2E, CardDeleteFailureLeavesTheDraftOpen) {
  fake_.route("POST", "/api/oridel/card/" + kDraftTrend, R"({"status": 403, "message": "no right"})");
  RunOutput r = run({"live", "card", "delete", "cTrend"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  // Wrapped once: no "<METHOD> <path> 失败" in between.
  EXPECT_EQ(r.err.rfind("Error: 删除卡片失败: ", 0), 0u) << r.err;
  EXPECT_EQ(r.err.find("失败: POST"), std::string::npos) << r.err;
  EXPECT_TRUE(draftOpen("pSales"));
  EXPECT_EQ(fake_.requests().back(), "POST /api/oridel/card/" + kDraftTrend + "?pgId=pSales_draft");
}

}  // namespace
}  // namespace tv::e2e
