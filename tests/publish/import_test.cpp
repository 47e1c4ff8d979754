// Tests of the import road on an in-process client and a fake clock: the
// upload with its temporary copy, the replies that must not count as
// submitted, the task wait's endings, the report and verdict of a finished
// import, page addresses, directory paths and page moves.
#include "publish/import.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "publish/scripted_import_client.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace tv::publish {
namespace {

using testing::FakeClock;
using testing::ScriptedImportClient;
using testsupport::ScopedEnv;
using testsupport::TempDir;

const std::string kUpload = "POST /api/manual/template/transfer";
const std::string kTask = "GET /api/task/t1";

std::string submitted(const std::string& taskId = "t1") {
  return R"({"result":"ok","response":{"taskId":")" + taskId + R"(","templateName":"pkg","result":true}})";
}

std::string task(const std::string& status, const std::string& result = "{}") {
  return R"({"result":"ok","response":{"taskId":"t1","status":")" + status + R"(","result":)" + result + "}}";
}

std::string detail(bool ok, const std::string& id, const std::string& current, const std::string& name,
                   const std::string& type, int ms = 12) {
  return sprintf(R"({"succeed":%t,"resourceId":"%s","currentResourceId":"%s","resourceName":"%s","resourceType":"%s","duringTime":%d})",
                 ok, id, current, name, type, ms);
}

class ImportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // No configured base address unless a test sets one.
    baseUrl_.emplace("TARNCTL_BASE_URL", "");
    clifetchUrl_.emplace("CLIFETCH_BASE_URL", "");
    tmpdir_.emplace("TMPDIR", tmp_.path().c_str());
  }

  Result<std::vector<ImportDetail>> run(Duration timeout = std::chrono::seconds(30), int resources = 2) {
    err_.str("");
    return uploadAndWaitForImport(client_, "PKBYTES", resources, "3 cards + 1 page(s)", timeout, clock_.clock(), err_);
  }
  // Temporary package copies left behind.
  size_t leftovers() const {
    size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(tmp_.path())) n += e.path().filename().string().rfind("tarnvue-pkg-", 0) == 0;
    return n;
  }

  TempDir tmp_;
  std::optional<ScopedEnv> baseUrl_, clifetchUrl_, tmpdir_;
  ScriptedImportClient client_;
  FakeClock clock_;
  std::ostringstream err_;
};

TEST_F(ImportTest, UploadsWaitsAndReportsEveryResource) {
  client_.reply(kUpload, submitted());
  client_.reply(kTask, {task("RUNNING"), task("finished ", "{\"success\":true,\"importDetails\":[" +
                                                          detail(true, "c1", "c1", "销售额", "card", 30) + "," +
                                                          detail(true, "p1", "pNew", "看板", "page", 7) + "]}")});
  client_.identity.BaseURL = "https://ops:secret@bi.example.com/?token=abc";
  auto r = run();
  ASSERT_TRUE(r.ok()) << r.error().message();
  ASSERT_EQ(r->size(), 2u);
  EXPECT_EQ((*r)[1].ResourceID, "pNew");
  EXPECT_EQ(err_.str(),
            "Uploading 3 cards + 1 page(s) ...\n"
            "Import task submitted (taskId: t1), waiting...\n"
            "  ✓ 销售额 (card) 30ms\n"
            "  ✓ 看板 (page) 7ms\n"
            "Import finished: 2 succeeded\n"
            "Page ID: pNew\n"
            "Page URL: https://bi.example.com/page/pNew\n");
  EXPECT_EQ(client_.requests, (std::vector<std::string>{"UPLOAD " + kUpload, kTask, kTask}));
  // One file part "new-file" holding the package, nothing else; the copy is gone.
  EXPECT_EQ(client_.uploadedBytes, "PKBYTES");
  ASSERT_EQ(client_.uploadFiles.size(), 1u);
  const std::string copy = client_.uploadFiles.at("new-file");
  EXPECT_EQ(copy.rfind(tmp_.path() + "/tarnvue-pkg-", 0), 0u) << copy;
  EXPECT_EQ(copy.substr(copy.size() - 4), ".zip");
  EXPECT_TRUE(client_.uploadFields.empty());
  EXPECT_TRUE(client_.uploadHeaders.empty());
  EXPECT_EQ(leftovers(), 0u);
  EXPECT_EQ(clock_.sleeps, std::vector<Duration>{std::chrono::seconds(1)});
}

TEST_F(ImportTest, RepliesThatAreNotASubmittedTask) {
  struct Case {
    Result<std::string> reply;
    std::string error;
  };
  const std::vector<Case> cases = {
      {std::string(R"({"result":"ok","response":{"templateName":"pkg"}})"),
       "upload response missing taskId\nraw: {\"result\":\"ok\",\"response\":{\"templateName\":\"pkg\"}}"},
      {std::string(R"({"result":"fail","error":{"status":500,"message":"模板包损坏"}})"), "upload error: 模板包损坏"},
      {std::string("<html>gateway</html>"), "parse upload response: "},
      {std::string(R"({"response":{"taskId":"../t1"}})"), "import task ID \"../t1\" 不能用作请求路径的一段"},
      {ScriptedImportClient::httpError(413, "too large"), "upload: API 413: message=too large"},
  };
  for (const auto& c : cases) {
    client_ = ScriptedImportClient();
    client_.reply(kUpload, c.reply);
    auto r = run();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message().rfind(c.error, 0), 0u) << r.error().message();
    EXPECT_EQ(client_.requests, std::vector<std::string>{"UPLOAD " + kUpload}) << c.error;
    EXPECT_EQ(err_.str(), "Uploading 3 cards + 1 page(s) ...\n");
    EXPECT_EQ(leftovers(), 0u);
  }
}

TEST_F(ImportTest, TempDirectoryIsCreatedAndAFailureToWriteFailsBeforeTheUpload) {
  ScopedEnv nested("TMPDIR", tmp_.file("a/b").c_str());
  client_.reply(kUpload, submitted());
  client_.reply(kTask, task("FINISHED"));
  ASSERT_TRUE(run(std::chrono::seconds(30), 0).ok());
  EXPECT_TRUE(std::filesystem::is_directory(tmp_.file("a/b")));
  EXPECT_TRUE(std::filesystem::is_empty(tmp_.file("a/b")));

  std::filesystem::create_directories(tmp_.file("ro"));
  std::filesystem::permissions(tmp_.file("ro"), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  ScopedEnv readOnly("TMPDIR", tmp_.file("ro").c_str());
  client_ = ScriptedImportClient();
  auto r = run();
  if (::geteuid() != 0) {
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message().rfind("create temp file: ", 0), 0u) << r.error().message();
    EXPECT_TRUE(client_.requests.empty());
  }
  std::filesystem::permissions(tmp_.file("ro"), std::filesystem::perms::owner_all);
}

TEST_F(ImportTest, WaitEndings) {
  const std::string failedReply =
      R"({"result":"ok","response":{"taskId":"t1","status":"failed","errorReports":["模板版本不兼容"]}})";
  struct Case {
    std::string name;
    std::vector<Result<std::string>> replies;
    Duration timeout;
    std::string error;
    size_t checks;
  };
  const Error flaky = ScriptedImportClient::httpError(502, "bad gateway");
  const std::vector<Case> cases = {
      {"failure state at once", {std::string(failedReply)}, std::chrono::seconds(30),
       "import failed: task t1: FAILED\nFailure reasons:\n  - task: 模板版本不兼容", 1},
      {"sign-in failure at once", {ScriptedImportClient::httpError(401, "uidToken expired")}, std::chrono::seconds(30),
       "import failed: API 401: message=uidToken expired", 1},
      {"five failed checks", {flaky}, std::chrono::seconds(600),
       "import failed: 5 consecutive polling errors, last: API 502: message=bad gateway", 5},
      {"a success resets the count",
       {flaky, flaky, flaky, flaky, std::string(task("RUNNING")), flaky, flaky, flaky, flaky, flaky},
       std::chrono::seconds(600), "import failed: 5 consecutive polling errors, last: API 502: message=bad gateway", 10},
      {"undecodable replies are failed checks", {std::string("{\"response\":{\"status\":3}}")}, std::chrono::seconds(600),
       "import failed: 5 consecutive polling errors, last: parse task status: ", 5},
      {"budget of two minutes for zero", {std::string(task("RUNNING"))}, Duration(0),
       "import failed: waiting for task t1: polling timed out after 2m0s (rerun with a larger --timeout for big packages)",
       0},
  };
  for (const auto& c : cases) {
    client_ = ScriptedImportClient();
    clock_ = FakeClock();
    client_.reply(kUpload, submitted());
    client_.reply(kTask, c.replies);
    auto r = run(c.timeout);
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error().message().rfind(c.error, 0), 0u) << c.name << ": " << r.error().message();
    if (c.checks > 0) {
      EXPECT_EQ(client_.requests.size(), 1 + c.checks) << c.name;
    }
  }
  // The last case waited out exactly the default budget with growing pauses.
  std::vector<Duration> expected = {std::chrono::milliseconds(1000), std::chrono::milliseconds(1500),
                                    std::chrono::milliseconds(2250), std::chrono::microseconds(3375000)};
  ASSERT_GE(clock_.sleeps.size(), 6u);
  EXPECT_EQ(std::vector<Duration>(clock_.sleeps.begin(), clock_.sleeps.begin() + 4), expected);
  EXPECT_EQ(clock_.sleeps[4], std::chrono::seconds(5));
  EXPECT_EQ(clock_.sleeps.back(), std::chrono::seconds(5));
}

TEST_F(ImportTest, FinishedImportsThatFailed) {
  struct Case {
    std::string name;
    std::string result;
    std::string lines;  // after the submitted line
    std::string error;
  };
  const std::vector<Case> cases = {
      {"run status ERROR, success absent", R"({"runStatus":"ERROR","importDetails":[)" + detail(true, "c1", "c1", "卡", "card") + "]}",
       "  ✓ 卡 (card) 12ms\nImport finished: 1 succeeded\nFailure reasons:\n"
       "  - task: status=FINISHED success=unset succeed=unset runStatus=ERROR importStatus=\n",
       "import task t1 reported failure (status=FINISHED success=unset succeed=unset runStatus=ERROR importStatus=)"},
      {"one of two failed", R"({"success":false,"importDetails":[)" + detail(true, "c1", "c1", "卡", "card") + "," +
                                 R"({"succeed":false,"resourceId":"p1","resourceName":"看板","resourceType":"page","msg":"布局无效"}]})",
       "  ✓ 卡 (card) 12ms\nImport finished: 1 succeeded, 1 failed\nFailure reasons:\n"
       "  - page 看板 resourceId=p1: 布局无效\n",
       "1 resource(s) failed to import"},
      {"error reports under the result", R"({"success":true,"errorReports":[{"resourceId":"c1","message":"字段缺失"}],"importDetails":[)" +
                                              detail(true, "c1", "c1", "卡", "card") + "]}",
       "  ✓ 卡 (card) 12ms\nImport finished: 1 succeeded\nFailure reasons:\n  - resourceId=c1: 字段缺失\n",
       "import task t1 reported failure (status=FINISHED success=true succeed=unset runStatus= importStatus=)"},
  };
  for (const auto& c : cases) {
    client_ = ScriptedImportClient();
    client_.reply(kUpload, submitted());
    client_.reply(kTask, task("FINISHED", c.result));
    auto r = run();
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error().message(), c.error) << c.name;
    EXPECT_EQ(err_.str(), "Uploading 3 cards + 1 page(s) ...\nImport task submitted (taskId: t1), waiting...\n" + c.lines)
        << c.name;
  }
}

TEST_F(ImportTest, AFinishedImportWithoutDetailsWarns) {
  client_.reply(kUpload, submitted());
  client_.reply(kTask, task("FINISHED", R"({"success":true})"));
  auto r = run(std::chrono::seconds(30), 4);
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_NE(err_.str().find("Import finished: 0 succeeded\n⚠ import task t1 finished without import details for the 4 "
                            "resource(s) of the package; check on the server that they were imported\n"),
            std::string::npos)
      << err_.str();
  // An empty package has nothing to confirm.
  client_ = ScriptedImportClient();
  client_.reply(kUpload, submitted());
  client_.reply(kTask, task("FINISHED", R"({"success":true})"));
  ASSERT_TRUE(run(std::chrono::seconds(30), 0).ok());
  EXPECT_EQ(err_.str().find("⚠"), std::string::npos);
}

TEST(PageWebURL, BaseAddressSources) {
  ScriptedImportClient client;
  client.identity.BaseURL = "https://profile.example.com";
  struct Case {
    std::string tarnctl, clifetch;
    const clifetch::IdentityProvider* client;
    std::string want;
  };
  const std::vector<Case> cases = {
      {" https://a.example.com/// ", "https://b.example.com", &client, "https://a.example.com/page/p1"},
      {"", "https://u:pw@b.example.com/bi/?x=1#f", &client, "https://b.example.com/bi/page/p1"},
      {"", "", &client, "https://profile.example.com/page/p1"},
      {"", "", nullptr, ""},
  };
  for (const auto& c : cases) {
    ScopedEnv a("TARNCTL_BASE_URL", c.tarnctl.c_str());
    ScopedEnv b("CLIFETCH_BASE_URL", c.clifetch.c_str());
    EXPECT_EQ(pageWebURL(c.client, "p1"), c.want);
  }
  ScopedEnv a("TARNCTL_BASE_URL", "https://a.example.com");
  EXPECT_EQ(pageWebURL(nullptr, ""), "");
}

TEST(PageDirPaths, WalksDirectoriesFromTheRoot) {
  ScriptedImportClient client;
  client.reply("GET /api/page-v3", std::string(R"({"result":"ok","response":{"id":"dRoot","isPage":false,"contents":[
      {"id":"dSales","name":"销售","isPage":false,"contents":[
        {"id":"dEast","name":"华东","isPage":false,"contents":[]},
        {"id":"pMonthly","name":"月报","isPage":true,"contents":[{"id":"dUnder","name":"页下","isPage":false}]}]},
      {"id":"dNoName","name":"","isPage":false,"contents":[{"id":"dLost","name":"x"}]}]}})"));
  auto paths = fetchPageDirPaths(client);
  ASSERT_TRUE(paths.ok()) << paths.error().message();
  EXPECT_EQ(*paths, (std::map<std::string, std::string>{
                        {"dRoot", R"([{"dirId":"dRoot","dirName":""}])"},
                        {"dSales", R"([{"dirId":"dRoot","dirName":""},{"dirId":"dSales","dirName":"销售"}])"},
                        {"dEast",
                         R"([{"dirId":"dRoot","dirName":""},{"dirId":"dSales","dirName":"销售"},{"dirId":"dEast","dirName":"华东"}])"},
                    }));

  struct Case {
    Result<std::string> reply;
    std::string error;
  };
  for (const auto& c : std::vector<Case>{
           {std::string(R"({"response":{"name":"x"}})"), "page tree missing root id"},
           {std::string("not json"), "parse page tree: "},
           {ScriptedImportClient::httpError(500, "boom"), "fetch page tree: API 500: message=boom"},
       }) {
    ScriptedImportClient failing;
    failing.reply("GET /api/page-v3", c.reply);
    auto r = fetchPageDirPaths(failing);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message().rfind(c.error, 0), 0u) << r.error().message();
  }
}

TEST(PageMoves, TargetsRepliesAndGatheredFailures) {
  ScriptedImportClient client;
  client.reply("POST /api/page/pNew/move", std::string(R"({"result":"OK"})"));
  client.reply("POST /api/page/p2/move", std::string(R"({"result":"fail","message":"目录不存在"})"));
  client.reply("POST /api/page/p3/move", std::string("moved"));
  client.reply("POST /api/page/p4/move", std::string(R"({"error":{"message":"无权限"}})"));
  client.reply("POST /api/page/p5/move", std::string(R"({"result":"ok","error":{"message":""}})"));
  std::vector<ImportDetail> details = {
      {true, "p1", "pNew", "a", "page", 1, ""},   // found through its package ID, moved under its server ID
      {true, "p2", "p2", "b", "page", 1, ""},
      {true, "p3", "", "c", "page", 1, ""},       // no server ID: the package ID is moved
      {true, "p4", "p4", "d", "page", 1, ""},
      {true, "x", "p5", "e", "page", 1, ""},      // found through its server ID
      {false, "p6", "p6", "f", "page", 1, ""},    // failed imports are not moved
      {true, "c1", "c1", "g", "card", 1, ""},
      {true, "p7", "../p7", "h", "page", 1, ""},  // an unsafe server ID is never sent
      {true, "p8", "p8", "i", "page", 1, ""},     // no target
  };
  std::map<std::string, std::string> targets = {{"p1", "d1"}, {"p2", "d2"}, {"p3", "d3"}, {"p4", "d4"},
                                                {"p5", "d5"}, {"p6", "d6"}, {"c1", "d7"}, {"p7", "d8"}};
  std::ostringstream err;
  Error e = moveImportedPagesToTargetDirs(client, details, targets, err);
  EXPECT_EQ(err.str(), "Moved page pNew into dir d1\nMoved page p3 into dir d3\nMoved page p5 into dir d5\n");
  EXPECT_EQ(client.requests, (std::vector<std::string>{
                                 R"(POST /api/page/pNew/move {"parentDirId":"d1"})",
                                 R"(POST /api/page/p2/move {"parentDirId":"d2"})",
                                 R"(POST /api/page/p3/move {"parentDirId":"d3"})",
                                 R"(POST /api/page/p4/move {"parentDirId":"d4"})",
                                 R"(POST /api/page/p5/move {"parentDirId":"d5"})",
                             }));
  ASSERT_TRUE(e);
  EXPECT_EQ(e.message(),
            "import succeeded, but failed to move 3 page(s): p2 -> d2 (move page error: 目录不存在); p4 -> d4 (move "
            "page error: 无权限); ../p7 -> d8 (page ID \"../p7\" 不能用作请求路径的一段：不能包含 \"..\")");

  // Blank IDs do nothing; a failed request is wrapped.
  ScriptedImportClient quiet;
  EXPECT_FALSE(movePageToDir(quiet, " ", "d1"));
  EXPECT_FALSE(movePageToDir(quiet, "p1", ""));
  EXPECT_TRUE(quiet.requests.empty());
  quiet.reply("POST /api/page/p1/move", ScriptedImportClient::httpError(500, "down"));
  EXPECT_EQ(movePageToDir(quiet, "p1", "d1").message(), "move page: API 500: message=down");
}

}  // namespace
}  // namespace tv::publish
