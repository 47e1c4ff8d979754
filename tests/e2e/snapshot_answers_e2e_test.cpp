// End-to-end tests of what the server's answers may do to the snapshots a
// project keeps, through the real binary against the stand-in: a snapshot
// the project could not read back is never written (nor put in place of a
// readable one), a refusal answered with exit status 0 is named as the
// server's, only the tool's own leftovers are removed, a killed checkout's
// staging folder is cleared by the next one, and what stands at a
// snapshot's path is named.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "e2e/checkout_example.h"
#include "e2e/project_files.h"
#include "e2e/run_binary.h"
#include "support/fake_server.h"

namespace tv::e2e {
namespace {

namespace stdfs = std::filesystem;
using testsupport::FakeServer;
using Tree = std::map<std::string, std::string>;

const char* const kPageID = kExamplePageID;

// A dataset answer (with result "ok") whose schema.js is larger than the
// 64 MiB the project's script reader takes: 6,000 columns, each named by
// 2,000 line separators (U+2028), which the answer carries as 3 bytes and
// schema.js as the 6 of "\u2028"; the answer itself stays near 36 MB.
std::string oversizedDataset(const std::string& dsId) {
  std::string sep;
  for (int i = 0; i < 2000; ++i) sep += "\xE2\x80\xA8";
  std::string answer = R"({"result":"ok","response":{"dsId":")" + dsId + R"(","name":"大表","columns":[)";
  for (int i = 0; i < 6000; ++i) {
    if (i > 0) answer += ',';
    answer += R"({"fdId":"f)" + std::to_string(i) + R"(","name":")" + std::to_string(i) + sep + R"(","fdType":"STRING"})";
  }
  return answer + "]}}";
}

// A Unix socket bound at `path`.
void bindSocket(const std::string& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof addr.sun_path) << path;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << std::strerror(errno);
  ::close(fd);
}

mode_t umaskNow() {
  const mode_t m = ::umask(0);
  ::umask(m);
  return m;
}

class SnapshotAnswersE2E : public ExampleCheckoutTest {
 protected:
  // The checkout staging folders directly in `dir`.
  static std::vector<std::string> stagingIn(const std::string& dir) {
    std::vector<std::string> out;
    for (const std::string& name : listDir(dir)) {
      if (name.rfind(".tarnvue-checkout-", 0) == 0) out.push_back(dir + "/" + name);
    }
    return out;
  }
};

// A schema.js over the script reader's limit is refused before anything is
// written, naming its size and the limit: a new project is not made, an
// existing readable schema.js stays under init --force, and a checkout or
// --refresh-base leaves the project as it was.
TEST_F(SnapshotAnswersE2E, ASnapshotTheProjectCouldNotReadIsNeverWritten) {
  const std::regex refused(
      "schema\\.js would be ([0-9]+) bytes, larger than the 67108864 bytes the project reads back from a script; "
      "nothing was written\n");
  auto sizeNamed = [&](const std::string& err, const std::string& head) {
    std::smatch m;
    const size_t at = err.find(head);
    if (at == std::string::npos) return false;
    const std::string rest = err.substr(at + head.size());
    return std::regex_match(rest, m, refused) && std::stoll(m[1].str()) > (int64_t(64) << 20);
  };
  fake_.route("GET", "/api/data-source/dsBig", "{\"body\":" + oversizedDataset("dsBig") + "}");

  const std::string fresh = work_ + "/fresh";
  RunOutput r = run({"init", "dsBig", "-d", fresh});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(sizeNamed(r.err, "Fetched 大表: 6000 fields\nError: ")) << r.err.substr(0, 500);
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(stdfs::exists(fresh));

  ASSERT_EQ(run({"checkout", kPageID, "-d", dir_}).exitCode, 0);
  const auto before = treeContents(dir_);
  r = run({"init", "dsBig", "-d", dir_, "--force"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(sizeNamed(r.err, "Fetched 大表: 6000 fields\nError: ")) << r.err.substr(0, 500);
  EXPECT_EQ(treeContents(dir_), before);

  // The checkout's dataset becomes the large one.
  fake_.writeCheckoutFixture("datasets", "ds_sales", oversizedDataset("ds_sales"));
  for (const char* mode : {"--refresh-base", "--overwrite"}) {
    r = run({"checkout", kPageID, "-d", dir_, mode});
    EXPECT_EQ(r.exitCode, 1) << mode;
    EXPECT_TRUE(sizeNamed(r.err, "Fetched 大表: 6000 fields\nError: write schema.js: ")) << mode << r.err.substr(0, 800);
    EXPECT_EQ(treeContents(dir_), before) << mode;
  }
  r = run({"checkout", kPageID, "-d", fresh});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(sizeNamed(r.err, "Fetched 大表: 6000 fields\nError: write schema.js: ")) << r.err.substr(0, 800);
  EXPECT_FALSE(stdfs::exists(fresh));
  EXPECT_EQ(stagingIn(work_), std::vector<std::string>{});
}

// A client that exits 0 with {"result":"fail",...} is the server refusing:
// every read names it as the server's, and nothing is written.
TEST_F(SnapshotAnswersE2E, ARefusalAnsweredWithExitZeroIsNamed) {
  ASSERT_EQ(run({"checkout", kPageID, "-d", dir_}).exitCode, 0);
  FakeServer::writeFile(dir_ + "/dynamic-parameters.js", "defineGlobalParameters([]);\n");
  const std::string refusal = R"({"body":{"result":"fail","message":"权限不足: no access"}})";
  struct Route {
    std::string method, path, reply;
  };
  struct Case {
    std::string what;
    std::vector<Route> routes;
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"dataset",
       {{"GET", "/api/data-source/ds1", refusal}},
       {"init", "ds1", "-d", dir_, "--force"},
       "ds get ds1 失败，尝试按名称搜索候选数据集 ...\n"
       "Error: fetch schema for ds1: 读取数据集 ds1 失败: 服务端返回失败: 权限不足: no access\n"},
      {"metric",
       {{"GET", "/api/metric-platform/metrics/m1", refusal}},
       {"metric-init", "m1", "-d", dir_, "--force"},
       "Error: fetch metric m1: 服务端返回失败: 权限不足: no access\n"},
      {"parameter",
       {{"GET", "/api/dynamic-parameter/query", refusal}},
       {"parameter", "sync", "dp1", "-d", dir_},
       "Error: query global parameters: 服务端返回失败: 权限不足: no access\n"},
      {"theme colours",
       {{"GET", "/api/theme-color/list", refusal}},
       {"theme-color", "sync", "-d", dir_},
       "Error: fetch theme colors: 权限不足: no access\n"},
      {"page tree", {{"GET", "/api/page-v3", refusal}}, {"dir", "move", "dSales", "--parent", "dEast"},
       "Error: 获取页面目录树失败: 服务端返回失败: 权限不足: no access\n"},
      {"icons",
       {{"GET", "/api/icon-group/list", refusal}},
       {"icon", "list"},
       "Error: fetch icon groups: 权限不足: no access\n"},
      {"screenshot",
       {{"POST", "/api/page/p1/print-async", refusal}},
       {"screenshot", "p1", "-o", work_ + "/shot.png"},
       "Error: 提交导出任务失败: 服务端返回失败: 权限不足: no access\n"},
      {"task",
       {{"POST", "/api/page/p1/print-async", R"({"body":{"result":"ok","response":{"taskId":"t1"}}})"},
        {"GET", "/api/task/t1", refusal}},
       {"screenshot", "p1", "-o", work_ + "/shot.png"},
       "导出任务已提交: t1\nError: 等待导出任务完成失败: 服务端返回失败: 权限不足: no access\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeServer server;
    for (const Route& route : c.routes) server.route(route.method, route.path, route.reply);
    const auto before = treeContents(work_);
    RunOutput r = runTarnvue(c.args, server.env());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(treeContents(work_), before);
  }
}

// Under a umask of 077 every file a user makes is 0600, as the tool's
// temporary files are: none of them is removed for its name, its mode or
// what stands beside it, nor for a record of the tool's that was copied or
// made by hand. What a killed `init --force` really left (its temporary
// file and the record naming it) goes with the next one, in one line; the
// rest of the tree is as it was, byte for byte.
TEST_F(SnapshotAnswersE2E, OnlyWhatAStoppedRunRecordedIsRemoved) {
  ASSERT_EQ(run({"checkout", kPageID, "-d", dir_}).exitCode, 0);
  const mode_t old = ::umask(077);
  struct Restore {
    mode_t m;
    ~Restore() { ::umask(m); }
  } restore{old};
  FakeServer::writeFile(dir_ + "/notes.js", "// mine\n");
  for (const char* name : {"page.js.tmp-123", "schema.js.tmp-20261216", "notes.js.tmp-2024", "gone.js.tmp-7",
                           "dir.js.tmp-2001", "schema.js.tmp-1"}) {
    FakeServer::writeFile(dir_ + "/" + name, std::string("my ") + name);
  }
  stdfs::create_directories(dir_ + "/dir.js");
  ASSERT_EQ(::link((dir_ + "/notes.js").c_str(), (dir_ + "/notes.js.tmp-5").c_str()), 0);
  // A record made by hand, naming a user's file.
  writeUnder(dir_, ".tarnvue-temp-Mine01/page.js.tmp-123", "");
  fake_.route("GET", "/api/data-source/ds_sales", std::string("{\"body\":") + kSalesDataset + "}");
  const std::vector<std::string> init = {"init", "ds_sales", "-d", dir_, "--force"};
  RunOutput clean = run(init);
  ASSERT_EQ(clean.exitCode, 0) << clean.err;

  RunOutput killed = run(init, {"TARNVUE_TEST_KILL_AT=temporary file written"});
  ASSERT_NE(killed.exitCode, 0);
  ASSERT_EQ(killed.err.substr(killed.err.rfind("killed at ")), "killed at temporary file written\n");
  std::vector<std::string> temps, records;
  for (const std::string& name : listDir(dir_)) {
    if (name.rfind("schema.js.tmp-", 0) == 0 && name != "schema.js.tmp-20261216" && name != "schema.js.tmp-1") {
      temps.push_back(name);
    }
    if (name.rfind(".tarnvue-temp-", 0) == 0 && name != ".tarnvue-temp-Mine01") records.push_back(name);
  }
  ASSERT_EQ(temps.size(), 1u);
  ASSERT_EQ(records.size(), 1u);
  // A copy of the real record: its mark names the folder it was copied from.
  stdfs::copy(dir_ + "/" + records[0], dir_ + "/.tarnvue-temp-Copy01", stdfs::copy_options::recursive);
  Tree before = treeContents(dir_);

  RunOutput r = run(init);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "removed " + dir_ + "/" + temps[0] + ", left by a tarnvue run that was stopped\n" + clean.err);
  EXPECT_EQ(r.out, clean.out);
  before.erase(temps[0]);
  for (auto it = before.begin(); it != before.end();) {
    it = it->first.rfind(records[0], 0) == 0 ? before.erase(it) : std::next(it);
  }
  EXPECT_EQ(treeContents(dir_), before);
}

// A new-folder checkout killed outright leaves its staging folder beside the
// target; the next checkout there removes it and says so, while a staging
// folder whose run still holds it stays.
TEST_F(SnapshotAnswersE2E, AKilledCheckoutsStagingIsClearedByTheNext) {
  RunOutput killed = run({"checkout", kPageID, "-d", dir_}, {"TARNVUE_TEST_KILL_AT=1"});
  ASSERT_NE(killed.exitCode, 0);
  ASSERT_NE(killed.err.find("killed at "), std::string::npos) << killed.err;
  const std::vector<std::string> left = stagingIn(work_);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_FALSE(stdfs::exists(dir_));

  // A run under way holds its staging folder's lock.
  const std::string busy = work_ + "/.tarnvue-checkout-Busy01";
  stdfs::create_directories(busy);
  const int held = ::open(busy.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  // Names outside the staging pattern are not the checkout's.
  stdfs::create_directories(work_ + "/.tarnvue-checkout-mine");

  RunOutput r = run({"checkout", kPageID, "-d", dir_});
  ::close(held);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err.rfind("removed " + left[0] + ", left by a checkout that was stopped\n", 0), 0u) << r.err;
  EXPECT_EQ(r.err.find("Busy01"), std::string::npos) << r.err;
  EXPECT_EQ(stagingIn(work_), (std::vector<std::string>{busy, work_ + "/.tarnvue-checkout-mine"}));
  EXPECT_TRUE(stdfs::exists(dir_ + "/page.js"));

  // The package line shows a line feed in the output's name escaped.
  const std::string zip = work_ + "/a\nb.zip";
  RunOutput packed = run({"pack", dir_, "-o", zip});
  ASSERT_EQ(packed.exitCode, 0) << packed.err;
  EXPECT_NE(packed.err.find("Package saved to " + work_ + "/a\\x0ab.zip (1 cards"), std::string::npos) << packed.err;
  EXPECT_TRUE(stdfs::is_regular_file(zip));
}

// What stands at a snapshot's path is named: init --force replaces a FIFO
// or a socket with a file of the usual mode, saying what it was; parameter
// sync names a socket instead of failing to open it; a line feed in a name
// stays escaped in the lines that show it.
TEST_F(SnapshotAnswersE2E, WhatStandsAtASnapshotsPathIsNamed) {
  fake_.route("GET", "/api/data-source/ds_sales", std::string("{\"body\":") + kSalesDataset + "}");
  stdfs::create_directories(dir_);
  const std::string schema = dir_ + "/schema.js";
  const mode_t fileMode = 0644 & ~umaskNow();
  for (const std::string kind : {"FIFO", "socket"}) {
    SCOPED_TRACE(kind);
    stdfs::remove(schema);
    if (kind == "FIFO") {
      ASSERT_EQ(::mkfifo(schema.c_str(), 0600), 0);
    } else {
      bindSocket(schema);
    }
    RunOutput r = run({"init", "ds_sales", "-d", dir_, "--force"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "Fetched 销售明细: 2 fields\nReplacing " + schema + ", which is a " + kind +
                         ", with a file\nGenerated " + schema + " (1 dataset(s))\n");
    struct stat st {};
    ASSERT_EQ(::lstat(schema.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, fileMode);
  }
  // A directory is refused before the server is asked.
  stdfs::remove(schema);
  stdfs::create_directories(schema);
  fake_.clearLog();
  RunOutput r = run({"init", "ds_sales", "-d", dir_, "--force"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "Error: " + schema + " is a directory; remove it or write the project into another directory\n");
  EXPECT_EQ(fake_.requests(), std::vector<std::string>{});

  // A theme-colour snapshot written over a socket.
  const std::string colours = dir_ + "/theme-colors.js";
  bindSocket(colours);
  r = run({"theme-color", "sync", "-d", dir_});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  struct stat st {};
  ASSERT_EQ(::lstat(colours.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, fileMode);

  const std::string params = dir_ + "/dynamic-parameters.js";
  bindSocket(params);
  r = run({"parameter", "sync", "-d", dir_});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "Error: " + params + " is a socket, not a snapshot file; move it away and run this again\n");

  // A dataset name with a line feed, and a package named with one.
  std::string named = kSalesDataset;
  named.replace(named.find("销售明细"), std::string("销售明细").size(), "销售\\n明细");
  fake_.route("GET", "/api/data-source/ds_lf", "{\"body\":" + named + "}");
  const std::string other = work_ + "/lf";
  r = run({"init", "ds_lf", "-d", other});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "Fetched 销售\\x0a明细: 2 fields\nGenerated " + other + "/schema.js (1 dataset(s))\n");
}

}  // namespace
}  // namespace tv::e2e
