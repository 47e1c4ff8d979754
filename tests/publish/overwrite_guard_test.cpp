// Tests of the overwrite guard on an in-process client and a fake clock:
// conflicts and how each probe failure counts, the dry run, the refusal,
// same-name pages, the skip switch, and the backup export through the task
// status or the package-list fallback.
#include "publish/overwrite_guard.h"

#include <gtest/gtest.h>

#include <sstream>

#include "publish/scripted_import_client.h"
#include "support/scoped_env.h"

namespace tv::publish {
namespace {

using testing::FakeClock;
using testing::ScriptedImportClient;
using testsupport::ScopedEnv;

// A successful answer that gives neither a name nor a parentDirId. Pages answered with it count as
// existing, but the dry run has nothing to compare and prints no "sets back" lines under them.
const std::string kPage = R"({"result":"ok","response":{"pgId":"x"}})";
// Replies are scripted under method and path. A recorded request that has a body carries it after
// a space, so this key also works as a prefix for requestsLike.
const std::string kExport = "POST /api/manual/resource/build/package";
const std::string kList = "GET /api/manual/resource/list/package";
// Two pages share one name at different depths: pOld in the root and pTwin inside dSub. Finding
// both takes a walk through the nested contents.
const std::string kTree = R"({"result":"ok","response":{"id":"dRoot","name":"根目录","contents":[
    {"id":"pOld","name":"销售看板","isPage":true},
    {"id":"dSub","name":"子目录","contents":[{"id":"pTwin","name":"销售看板","isPage":true}]}]}})";

class GuardTest : public ::testing::Test {
 protected:
  // The empty value turns the skip switch off whatever the surrounding environment holds, so the
  // backup tests do export. The page tree is scripted on this client only: a test that assigns a
  // new client_ starts without it.
  void SetUp() override {
    skip_.emplace("TARNVUE_SKIP_OVERWRITE_BACKUP", "");
    client_.reply("GET /api/page-v3", std::string(kTree));
  }

  // Clears err_ so that the text of each call can be compared on its own, while client_.requests
  // keeps growing across calls. The result is true when a dry run ends the publish here, false
  // when the upload may go on, and an error when it must not.
  Result<bool> guard(const std::vector<packageResource>& resources, bool allow, bool dryRun) {
    err_.str("");
    // The label is fixed text that appears in the "Dry run: built" line and is not counted from
    // the resources. The title after it heads the conflict list only when overwriting was not
    // allowed; with allow set the guard prints its own heading.
    return handleOverwriteGuard(client_, resources, allow, dryRun, "2 cards + 2 page(s)",
                                "检测到 publish 将覆盖以下线上资源", clock_.clock(), err_);
  }
  // Comparing rfind at position 0 makes this a starts-with test. The order of sending is kept, and
  // the prefix "POST" alone picks out whatever the guard sent to start an export.
  std::vector<std::string> requestsLike(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const auto& r : client_.requests) {
      if (r.rfind(prefix, 0) == 0) out.push_back(r);
    }
    return out;
  }

  // An optional, so that SetUp can set the variable once the fixture exists. A test may put
  // another ScopedEnv for the same variable on top of it.
  std::optional<ScopedEnv> skip_;
  ScriptedImportClient client_;
  FakeClock clock_;
  std::ostringstream err_;
};

// Entries with 3 are handled as pages and the one with 7 as a card. pB comes twice with different
// names, and the first name is the one reported; pA has an empty name, printed as (unnamed). pB
// also stands before pA, while the reports list them by ID.
const std::vector<packageResource> kTwoPages = {
    {"c1", 7, "卡"}, {"pB", 3, "乙页"}, {"pA", 3, ""}, {"pB", 3, "乙页副本"}, {"pNew", 3, "新页"}};

TEST_F(GuardTest, DryRunListsConflictsAndStops) {
  client_.reply("GET /api/page/pA", std::string(kPage));
  client_.reply("GET /api/page/pB", std::string(kPage));
  // The server can report a missing page with HTTP status 200 and code 1002 in the error. That has
  // to count as "does not exist", just like the plain 404 used in other tests, or a first publish
  // of a new page would fail.
  client_.reply("GET /api/page/pNew", ScriptedImportClient::httpError(200, "找不到相关页面", 1002));
  // Overwriting is not allowed here, yet the call succeeds: in a dry run conflicts are only
  // reported, and the refusal applies to real uploads.
  auto r = guard(kTwoPages, false, true);
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_TRUE(*r);
  EXPECT_EQ(err_.str(),
            "Dry run: built 2 cards + 2 page(s); upload skipped.\n"
            "\nDry run detected existing resources that would be overwritten:\n"
            "  - page pA (unnamed)\n"
            "  - page pB 乙页\n\n");
  // Cards are never probed; a repeated page is probed again but listed once.
  EXPECT_EQ(client_.requests, (std::vector<std::string>{"GET /api/page/pB", "GET /api/page/pA", "GET /api/page/pB",
                                                        "GET /api/page/pNew", "GET /api/page-v3"}));
}

// Under each page the dry run lists what the publish sets back: a name and
// a directory the server holds otherwise, read from the page's answer (with
// or without its envelope); nothing where they agree, where the server does
// not say, or where the package sets no directory.
TEST_F(GuardTest, DryRunListsTheNameAndDirectoryAPublishSetsBack) {
  client_.reply("GET /api/page/pA", std::string(R"({"result":"ok","response":{"pgId":"pA","name":"甲页新名","parentDirId":"dNew"}})"));
  // This answer has no response envelope and agrees with the package in name and directory, so pB
  // is listed without any line beneath it.
  client_.reply("GET /api/page/pB", std::string(R"({"pgId":"pB","name":"乙页","parentDirId":"dOld"})"));
  client_.reply("GET /api/page/pC", std::string(R"({"result":"ok","response":{"name":"丙页改","parentDirId":"dNew"}})"));
  client_.reply("GET /api/page/pD", std::string(R"({"result":"ok","response":{"name":"丁页"}})"));
  // The probe itself succeeded, so pE exists and is listed. Text that cannot be parsed only costs
  // the comparison; it is not a probe failure.
  client_.reply("GET /api/page/pE", std::string("not json"));
  const std::vector<packageResource> pages = {
      {"pA", 3, "甲页"}, {"pB", 3, "乙页"}, {"pC", 3, "丙页"}, {"pD", 3, "丁页"}, {"pE", 3, "戊页"}};
  // pC is left out on purpose: the server has it in dNew, but with no directory in the package
  // there is nothing to set back, and only its rename is reported.
  const std::map<std::string, std::string> dirs = {{"pA", "dOld"}, {"pB", "dOld"}, {"pD", "dOld"}, {"pE", "dOld"}};
  // The guard is called directly because the fixture's helper passes no directories, so err_ has
  // to be cleared by hand.
  err_.str("");
  auto r = handleOverwriteGuard(client_, pages, false, true, "2 cards + 2 page(s)", "检测到 publish 将覆盖以下线上资源",
                                clock_.clock(), err_, &dirs);
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(err_.str(),
            "Dry run: built 2 cards + 2 page(s); upload skipped.\n"
            "\nDry run detected existing resources that would be overwritten:\n"
            "  - page pA 甲页\n"
            "    sets its name back: \"甲页新名\" on the server becomes \"甲页\" (a page rename is undone; to keep it, "
            "write the server's name in the project's createPage)\n"
            "    sets its directory back: dNew on the server becomes dOld (a page move is undone; to keep it, write "
            ".setParentDir(\"dNew\") on the project's page)\n"
            "  - page pB 乙页\n"
            "  - page pC 丙页\n"
            "    sets its name back: \"丙页改\" on the server becomes \"丙页\" (a page rename is undone; to keep it, "
            "write the server's name in the project's createPage)\n"
            "  - page pD 丁页\n"
            "  - page pE 戊页\n\n");
}

// The same resources as in the dry run, now for a real upload without permission. The count in the
// error is 2 because the repeated pB counts once and pNew is answered with 404.
TEST_F(GuardTest, ConflictsWithoutTheFlagFail) {
  client_.reply("GET /api/page/pA", std::string(kPage));
  client_.reply("GET /api/page/pB", std::string(kPage));
  client_.reply("GET /api/page/pNew", ScriptedImportClient::httpError(404, "gone"));
  auto r = guard(kTwoPages, false, false);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(),
            "2 existing resource(s) would be overwritten; rerun with --allow-overwrite only when this is intentional");
  // The list of pages goes to the error stream, while the returned error holds only the count and
  // the advice. A caller needs both to show the user what is at stake.
  EXPECT_EQ(err_.str(), "\n检测到 publish 将覆盖以下线上资源:\n  - page pA (unnamed)\n  - page pB 乙页\n\n");
  // The refusal comes before the backup step, so no export task is started for an upload that will
  // not happen.
  EXPECT_TRUE(requestsLike("POST").empty());

  // No conflict: the guard passes quietly.
  client_ = ScriptedImportClient();
  client_.reply("GET /api/page/pNew", ScriptedImportClient::httpError(404, "gone"));
  r = guard({{"pNew", 3, ""}}, false, false);
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(*r);
  EXPECT_EQ(err_.str(), "");
}

TEST_F(GuardTest, ProbeFailures) {
  // Each failure either stops the guard with the given message or, with an empty error, marks the
  // page as existing but unreadable.
  struct Case {
    Error failure;
    std::string error;  // "" when the page counts as a corrupted conflict
  };
  // The status alone does not decide: of the two 500 answers, the bare one stops the guard and the
  // one naming JsResultException counts as corrupted. The last case has no HTTP status at all and
  // is recognised by its text.
  const std::vector<Case> cases = {
      // A bare server fault could be passing: it stops the guard instead of
      // letting the page be overwritten without its backup.
      {ScriptedImportClient::httpError(500, "Internal Server Error"),
       "check existing page pA: API 500: message=Internal Server Error"},
      {ScriptedImportClient::httpError(403, "forbidden"), "check existing page pA: API 403: message=forbidden"},
      {ScriptedImportClient::httpError(500, "com.x.JsResultException: bad layout"), ""},
      {ScriptedImportClient::httpError(400, "JSONValidationError at meta"), ""},
      {Error::New("Cannot construct instance of `PageMeta`"), ""},
  };
  for (const auto& c : cases) {
    client_ = ScriptedImportClient();
    client_.reply("GET /api/page/pA", c.failure);
    // Overwriting is allowed, so an error can only come from the probe and not from the refusal,
    // and a corrupted page gets as far as the backup step.
    auto r = guard({{"pA", 3, "甲页"}}, true, false);
    if (!c.error.empty()) {
      ASSERT_FALSE(r.ok()) << c.error;
      EXPECT_EQ(r.error().message(), c.error);
      // A failed probe leaves the stream empty: the conflict list is printed only once probing has
      // succeeded.
      EXPECT_EQ(err_.str(), "");
      continue;
    }
    ASSERT_TRUE(r.ok()) << r.error().message();
    // Corrupted pages are overwritten without a backup: nothing to export.
    EXPECT_EQ(err_.str(),
              "\n允许覆盖以下线上资源:\n  - page pA 甲页\n\n"
              "⚠ 线上资源 甲页（page）当前无法被后端读取（疑似历史脏数据），跳过覆盖前备份，将直接用新内容覆盖修复。\n");
    EXPECT_TRUE(requestsLike("POST").empty());
  }
}

TEST_F(GuardTest, UnsafePageIDsAreRefusedBeforeAnyRequest) {
  client_.reply("GET /api/page/pA", std::string(kPage));
  // Both allow and dry run are on, and neither gets past the ID check.
  auto r = guard({{"pA", 3, ""}, {"p/../x", 3, ""}}, true, true);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "page ID \"p/../x\" 不能用作请求路径的一段：不能包含 \"..\"");
  // pA comes first and has a scripted answer, yet it was not probed. The whole list is checked
  // before the first request, so a bad ID late in the list leaves no half-done run.
  EXPECT_TRUE(client_.requests.empty());
}

TEST_F(GuardTest, SameNamePagesUnderOtherIDsWarn) {
  client_.reply("GET /api/page/pOld", std::string(kPage));
  client_.reply("GET /api/page/pMine", ScriptedImportClient::httpError(404, "gone"));
  // pOld matches itself and pTwin in the tree, and its own ID is dropped, leaving pTwin. pMine is
  // in neither place, so both online IDs are named, in tree order. pX has the same name but is not
  // a page and draws no warning.
  auto r = guard({{"pOld", 3, "销售看板"}, {"pMine", 3, "销售看板"}, {"pX", 7, "销售看板"}}, false, true);
  ASSERT_TRUE(r.ok()) << r.error().message();
  // The first %s takes the online IDs and the second the ID being published.
  const std::string warn =
      "⚠ 线上已存在同名但不同 ID 的 Page「销售看板」（线上 ID: %s；本次发布 ID: %s）。继续发布会出现两个同名页面——若属无意的重复，请改名后再发布，或复用线上 ID 覆盖更新。\n";
  // The warnings come before the dry-run report, so the text is cut at "Dry run". This sprintf
  // returns the formatted text, unlike the C function that fills a buffer.
  EXPECT_EQ(err_.str().substr(0, err_.str().find("Dry run")),
            sprintf(warn, "pTwin", "pOld") + sprintf(warn, "pOld, pTwin", "pMine"));

  // An unreadable tree gives no warning and does not fail the guard.
  client_.reply("GET /api/page-v3", std::string("oops"));
  // The same page drew a warning a moment ago, so the empty output shows that the new reply
  // replaced the tree and that the warning depends on reading it.
  r = guard({{"pMine", 3, "销售看板"}}, false, false);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(err_.str(), "");
}

TEST_F(GuardTest, SkipSwitchMakesNoExport) {
  // Blanks around the value and capital letters are ignored, so " Yes " switches the backup off.
  ScopedEnv skip("TARNVUE_SKIP_OVERWRITE_BACKUP", " Yes ");
  client_.reply("GET /api/page/pA", std::string(kPage));
  auto r = guard({{"pA", 3, "甲页"}}, true, false);
  ASSERT_TRUE(r.ok()) << r.error().message();
  // The switch drops only the export. The list of pages to be overwritten is still printed,
  // followed by a note that no backup was made.
  EXPECT_EQ(err_.str(), "\n允许覆盖以下线上资源:\n  - page pA 甲页\n\n已设置 TARNVUE_SKIP_OVERWRITE_BACKUP，跳过覆盖前资源包备份导出。\n");
  EXPECT_TRUE(requestsLike("POST").empty());
  // These spellings switch the backup off. Anything else, such as the "y" below, leaves it on, so
  // a mistyped value costs an export and not the backup.
  for (const char* v : {"1", "on", "TRUE", "yes"}) {
    ScopedEnv on("TARNVUE_SKIP_OVERWRITE_BACKUP", v);
    EXPECT_TRUE(skipOverwriteBackup()) << v;
  }
  for (const char* v : {"", "0", "no", "y"}) {
    ScopedEnv off("TARNVUE_SKIP_OVERWRITE_BACKUP", v);
    EXPECT_FALSE(skipOverwriteBackup()) << v;
  }
}

TEST_F(GuardTest, BackupExportThroughTheTaskStatus) {
  // The export's file name carries a local timestamp. Both the zone and the instant must be pinned
  // for the expected 20260101-000000; the FakeClock only governs the waits between polls.
  ScopedEnv tz("TZ", "UTC");
  ScopedEnv fixed("TARNVUE_TEST_FIXED_CLOCK", "1767225600");  // 2026-01-01 00:00:00 UTC
  client_.reply("GET /api/page/pA", std::string(kPage));
  client_.reply("GET /api/page/pB", std::string(kPage));
  client_.reply(kExport, std::string(R"({"result":"ok","response":{"taskId":"bk1"}})"));
  // Replies in a list are used up in order, and the last one then repeats. Here the first poll
  // finds the task running and the second finds it done with its package.
  client_.reply("GET /api/task/bk1",
                {std::string(R"({"response":{"status":"RUNNING"}})"),
                 std::string(R"({"response":{"status":"SUCCESS","result":{"packageId":"PK-9","packageName":"备份包"}}})")});
  // pB is passed before pA, but both the printed list and the export request below have them
  // sorted by ID.
  auto r = guard({{"pB", 3, "乙页"}, {"pA", 3, "甲页"}}, true, false);
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_FALSE(*r);
  EXPECT_EQ(err_.str(),
            "\n允许覆盖以下线上资源:\n  - page pA 甲页\n  - page pB 乙页\n\n"
            "覆盖前正在导出原资源包备份，完成后才会继续覆盖...\n"
            "覆盖前已完成原资源包备份导出: packageId=PK-9 packageName=备份包 taskId=bk1\n"
            "如果覆盖后需要回滚，请在 BI 资源迁移导出记录中下载该资源包后手动导入覆盖回去。\n");
  // One export covers both pages. The body is compared as text, so the order of its keys matters
  // as well as their values.
  EXPECT_EQ(requestsLike("POST"),
            std::vector<std::string>{
                kExport + R"( {"customFileName":"tarnvue-overwrite-backup-20260101-000000","needAtlas":false,)"
                          R"("needCheckImportFlag":false,"needExtend":true,"retainData":false,"retainPath":true,)"
                          R"("selectResources":[{"resourceId":"pA","resourceType":"page"},)"
                          R"({"resourceId":"pB","resourceType":"page"}]})"});
  // One RUNNING answer costs one wait of a second, and none follows the final answer.
  EXPECT_EQ(clock_.sleeps, std::vector<Duration>{std::chrono::seconds(1)});
}

TEST_F(GuardTest, BackupFailuresAbortTheUpload) {
  // An empty list leaves the package-list path unscripted, for cases that must be settled by the
  // task status alone. The error is matched as a prefix.
  struct Case {
    std::string name;
    std::vector<Result<std::string>> task;
    std::vector<Result<std::string>> list;
    std::string error;
  };
  // A failed task ends the backup even when its status says success: in "failed items" the entry
  // details[1], the second, has success false. A 401 is final, while 404 and 405 on the task path
  // lead to the package list. So does a success without a packageId, since a rollback needs the
  // package.
  const std::vector<Case> cases = {
      {"run status 500", {std::string(R"({"response":{"status":"FINISHED","runStatus":"500"}})")}, {},
       "overwrite backup task-status check failed: overwrite backup export task bk1 failed (FINISHED/500); upload aborted"},
      {"failed items",
       {std::string(R"({"response":{"status":" success ","result":{"details":[{"success":true},{"success":false,"name":"甲页","message":"导出失败"}]}}})")},
       {},
       "overwrite backup task-status check failed: overwrite backup export task bk1 failed (SUCCESS with failed "
       "resources at response.result.details[1].success); upload aborted\nFailure reasons:\n  - 甲页: 导出失败"},
      {"sign-in failure", {ScriptedImportClient::httpError(401, "unauthorized")}, {},
       "overwrite backup task-status check failed: API 401: message=unauthorized"},
      {"never finishes", {std::string(R"({"response":{"status":"RUNNING"}})")}, {},
       "overwrite backup export task bk1 did not finish: polling timed out after 30m0s; upload aborted"},
      {"fallback says failed", {ScriptedImportClient::httpError(404, "no task api")},
       {std::string(R"({"response":{"list":[{"taskId":"bk1","status":"FAILED"}]}})")},
       "overwrite backup export task bk1 failed according to package-list fallback; upload aborted"},
      {"fallback refused", {ScriptedImportClient::httpError(405, "method")}, {ScriptedImportClient::httpError(403, "forbidden")},
       "overwrite backup package-list check failed: API 403: message=forbidden; upload aborted"},
      {"fallback without package until the end", {std::string(R"({"response":{"status":"SUCCESS"}})")},
       {std::string(R"({"response":[{"taskId":"bk1","status":"SUCCESS"}]})")},
       "overwrite backup export task bk1 succeeded but packageId was not available: polling timed out after "},
  };
  for (const auto& c : cases) {
    client_ = ScriptedImportClient();
    // The timeout cases move the clock by half an hour or so of fake waiting, so each case gets a
    // new one.
    clock_ = FakeClock();
    client_.reply("GET /api/page/pA", std::string(kPage));
    // The export may answer with the bare task ID instead of JSON.
    client_.reply(kExport, std::string("bk1"));
    client_.reply("GET /api/task/bk1", c.task);
    if (!c.list.empty()) client_.reply(kList, c.list);
    auto r = guard({{"pA", 3, "甲页"}}, true, false);
    ASSERT_FALSE(r.ok()) << c.name;
    // Only the start is compared, because the last case ends in a duration the table leaves out.
    EXPECT_EQ(r.error().message().rfind(c.error, 0), 0u) << c.name << ": " << r.error().message();
  }
}

TEST_F(GuardTest, PackageListFallback) {
  client_.reply("GET /api/page/pA", std::string(kPage));
  client_.reply(kExport, std::string(R"({"jobs":{"jobId":"bk1"}})"));
  // The task answers once as running and then with 404, so the switch to the package list also has
  // to work in the middle of polling.
  client_.reply("GET /api/task/bk1", {std::string(R"({"response":{"status":"RUNNING"}})"),
                                      ScriptedImportClient::httpError(404, "Not Found")});
  // An empty list and a running entry both mean "read again", so PK-early is not taken. In the
  // third answer the first entry for bk1 succeeded but has no package; the second has status 200
  // and its ID under templateId, which gives PK-7.
  client_.reply(kList, {std::string(R"({"response":[]})"),
                        std::string(R"({"response":[{"taskId":"bk1","status":"RUNNING","packageId":"PK-early"}]})"),
                        std::string(R"({"response":{"rows":[{"description":{"taskId":"bk1"},"runStatus":"success"},
                                        {"taskId":"bk1","templateId":"PK-7","fileName":"导出包","status":"200"}]}})")});
  auto r = guard({{"pA", 3, "甲页"}}, true, false);
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_NE(err_.str().find("packageId=PK-7 packageName=导出包 taskId=bk1\n"), std::string::npos) << err_.str();
  EXPECT_EQ(requestsLike(kList).size(), 3u);

  // A finished task without its package: the list is read until an entry
  // carries one, whatever that entry's status; the request's name stands in
  // for a missing package name.
  client_ = ScriptedImportClient();
  clock_ = FakeClock();
  client_.reply("GET /api/page/pA", std::string(kPage));
  client_.reply(kExport, std::string("\"bk2\""));
  client_.reply("GET /api/task/bk2", std::string(R"({"response":{"status":"FINISHED"}})"));
  // Here the task itself has already reported FINISHED, so the entry's RUNNING no longer matters:
  // the first read lacks a package and the second supplies PK-8. Compare PK-early above, where the
  // list was the only source of the status.
  client_.reply(kList, {std::string(R"([{"taskId":"bk2","status":"RUNNING"}])"),
                        std::string(R"([{"taskId":"bk2","status":"RUNNING","packageId":"PK-8"}])")});
  r = guard({{"pA", 3, "甲页"}}, true, false);
  ASSERT_TRUE(r.ok()) << r.error().message();
  // No fixed clock is set in this test, so only the part of the name before the timestamp can be
  // compared.
  EXPECT_NE(err_.str().find("packageId=PK-8 packageName=tarnvue-overwrite-backup-"), std::string::npos) << err_.str();
}

TEST(BackupReplies, TaskIDOfTheExportReply) {
  struct Case {
    std::string reply;
    std::string id;
    std::string error;
  };
  // The ID may be bare text, a JSON string, or a taskId or jobId inside an object, and the number
  // 42 becomes "42". Plain text is taken as the ID, but text that opens like an object and does
  // not parse is an error, so a truncated answer is never polled as an ID.
  for (const auto& c : std::vector<Case>{
           {"abc123", "abc123", ""},
           {" \"abc123\" ", "abc123", ""},
           {R"({"response":{"taskId":42}})", "42", ""},
           {R"({"wrap":{"jobId":"j9"}})", "j9", ""},
           {R"("t7")", "t7", ""},
           {R"({"ok":true})", "", "overwrite backup export response missing taskId/jobId: {\"ok\":true}"},
           {"  ", "", "overwrite backup export returned empty response"},
           {"{broken", "", "parse overwrite backup export response: "},
       }) {
    auto r = extractBackupTaskID(c.reply);
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok()) << c.reply << ": " << r.error().message();
      EXPECT_EQ(*r, c.id);
    } else {
      ASSERT_FALSE(r.ok()) << c.reply;
      // A prefix match, since the parser's own wording follows in the broken case.
      EXPECT_EQ(r.error().message().rfind(c.error, 0), 0u) << r.error().message();
    }
  }
}

TEST(BackupReplies, TaskSnapshotsAndClasses) {
  struct Case {
    std::string reply;
    std::string cls;
  };
  // A successful status is overruled by a failed result or by a non-empty errorReports, where the
  // text "[]" counts as empty. Unknown states such as IN_FAILURE count as processing: the word
  // "failure" inside a status is not enough to give up.
  for (const auto& c : std::vector<Case>{
           {R"({"response":{"status":"SUCCESS","result":"success"}})", "success"},
           {R"({"response":{"taskStatus":"finished","result":{"runResult":"error"}}})", "failure"},
           {R"({"response":{"status":"SUCCEEDED","errorReports":[{"message":"x"}]}})", "failure"},
           {R"({"response":{"status":"SUCCEEDED","errorReports":"[]","result":{"succeed":true}}})", "success"},
           {R"({"response":{"status":"SUCCESS","result":{"success":false}}})", "failure"},
           {R"({"response":{"status":"IN_FAILURE"}})", "processing"},
           {R"({"response":{"status":"cancelled"}})", "failure"},
           {R"({"response":{"status":"QUEUED"}})", "processing"},
       }) {
    auto snap = parseOverwriteBackupTask(c.reply);
    ASSERT_TRUE(snap.ok()) << c.reply;
    EXPECT_EQ(classifyOverwriteBackupTask(*snap), c.cls) << c.reply;
  }
  // No response object, an empty status and an array as response all give one recognisable error,
  // which tells "no status here" apart from a failed task.
  for (const char* unavailable : {R"({"result":"ok"})", R"({"response":{"status":""}})", R"({"response":[1]})"}) {
    auto snap = parseOverwriteBackupTask(unavailable);
    ASSERT_FALSE(snap.ok());
    EXPECT_TRUE(snap.error().is(errBackupTaskStatusUnavailable())) << unavailable;
  }
  // Text that is not JSON gives a different error, so callers can tell a malformed answer from one
  // that merely lacks a status.
  auto bad = parseOverwriteBackupTask("nope");
  ASSERT_FALSE(bad.ok());
  EXPECT_FALSE(bad.error().is(errBackupTaskStatusUnavailable()));

  // The package ID and name are found one level further down, in result.data, under other keys.
  // ErrorReportsPath records where the reports were found.
  auto snap = parseOverwriteBackupTask(
      R"({"response":{"status":"SUCCESS","result":{"errorReports":["x"],"data":{"backupPackageId":"PK-1","customFileName":"n"}}}})");
  ASSERT_TRUE(snap.ok());
  EXPECT_EQ(snap->ErrorReportsPath, "response.result.errorReports");
  EXPECT_EQ(snap->PackageID, "PK-1");
  EXPECT_EQ(snap->PackageName, "n");
  // Case and surrounding blanks are dropped before the status is matched. An empty status becomes
  // processing, so it never passes for a finished backup.
  EXPECT_EQ(normalizeBackupStatus(" Import_Success "), "success");
  EXPECT_EQ(normalizeBackupStatus("500"), "failure");
  EXPECT_EQ(normalizeBackupStatus(""), "processing");
}

}  // namespace
}  // namespace tv::publish
