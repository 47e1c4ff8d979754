// End-to-end tests of `live project validate` and `live project publish`
// through the real binary against the stand-in: a bundle validated (nothing
// uploaded) and published (pages listed under their server IDs), the strict
// reading of the bundle (every refusal before any request), paths that leave
// the project, and the temporary project gone after a failure, SIGINT,
// SIGTERM or SIGHUP (in the interpreter and while the sibling client runs),
// also when the watchdog of the time limit is removing it at that moment.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/json/json.h"
#include "e2e/fixture.h"
#include "e2e/project_files.h"
#include "e2e/run_binary.h"
#include "support/fake_server.h"

namespace tv::e2e {
namespace {

namespace stdfs = std::filesystem;
using testsupport::FakeServer;

constexpr const char* kCardID = "c00000000000000000000001";
constexpr const char* kPageID = "p00000000000000000000001";

const std::string kCard = std::string("registerCard(createCard(ChartType.BASIC_BAR, 'Sales by region').setId('") +
                          kCardID +
                          "').bindDataset('ds1')\n"
                          "  .addRow(f('Region')).addMetric(f('Sales', {aggrType: AggrType.SUM})).build());\n";
std::string pageScript(const std::string& extra = "") {
  return std::string("registerPage(createPage('Overview').setId('") + kPageID + "')" + extra +
         ".addFullWidthCard(0).build());\n";
}

// One bundle entry: a path with content, or with Base64 when `base64` is set.
struct Entry {
  std::string path;
  std::string text;
  bool base64 = false;
};

std::string bundleOf(const std::vector<Entry>& entries) {
  json::Array files;
  for (const Entry& e : entries) {
    json::Object f;
    f.set("path", e.path);
    f.set(e.base64 ? "base64" : "content", e.text);
    files.push_back(json::Value(std::move(f)));
  }
  json::Object b;
  b.set("version", 1);
  b.set("files", json::Value(std::move(files)));
  return json::writeCompact(json::Value(std::move(b)));
}

std::vector<Entry> project(const std::string& pageExtra = "") {
  return {{"schema.js", kOneDatasetSchema}, {" sub/../card_a.js ", kCard}, {"./page.js", pageScript(pageExtra)}};
}

class LiveProjectE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    tmp_ = fake_.workDir() + "/tmp";
    stdfs::create_directories(tmp_);
    routeOneDatasetPublish(fake_);
  }
  std::vector<std::string> env() const {
    std::vector<std::string> env = fake_.env();
    env.push_back("TMPDIR=" + tmp_);
    env.push_back("TARNCTL_BASE_URL=https://ops:secret@bi.example.com/?token=abc#top");
    return env;
  }
  RunOutput run(std::vector<std::string> args, const std::string& input) {
    std::vector<std::string> full = {"live", "project"};
    full.insert(full.end(), args.begin(), args.end());
    return runTarnvue(full, env(), input);
  }
  std::vector<std::string> posts() const {
    std::vector<std::string> out;
    for (const auto& r : fake_.requests()) {
      if (r.rfind("POST ", 0) == 0) out.push_back(r);
    }
    return out;
  }
  // Nothing of the temporary project (nor of a package copy) is left.
  void expectNoTemporaries() const {
    std::vector<std::string> left;
    for (const auto& e : stdfs::directory_iterator(tmp_)) left.push_back(e.path().filename().string());
    EXPECT_TRUE(left.empty()) << left.front();
  }
  static std::string result(const std::string& mode, const std::string& pgId, int64_t bytes) {
    return "{\n  \"cards\": 1,\n  \"files\": 3,\n  \"mode\": \"" + mode + "\",\n  \"pages\": [\n    {\n"
           "      \"name\": \"Overview\",\n      \"pgId\": \"" + pgId + "\",\n"
           "      \"url\": \"https://bi.example.com/page/" + pgId + "\"\n    }\n  ],\n"
           "  \"sourceBytes\": " + std::to_string(bytes) + "\n}\n";
  }
  static int64_t projectBytes() {
    return int64_t(std::string(kOneDatasetSchema).size() + kCard.size() + pageScript().size());
  }

  FakeServer fake_;
  std::string tmp_;
};

TEST_F(LiveProjectE2E, ValidateBuildsAndChecksOnlineWithoutUploading) {
  RunOutput r = run({"validate"}, bundleOf(project()) + "\n\n");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, result("validated", kPageID, projectBytes()));
  EXPECT_NE(r.err.find("Dry run: built 1 cards + 1 page(s); upload skipped.\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("CLI:"), std::string::npos);
  EXPECT_EQ(fake_.requests(), (std::vector<std::string>{"GET /api/data-source/ds1", "GET /api/page/" +
                                                            std::string(kPageID), "GET /api/page-v3"}));
  expectNoTemporaries();

  // publish --dry-run is the same validation.
  fake_.clearLog();
  r = run({"publish", "--dry-run"}, bundleOf(project()));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, result("validated", kPageID, projectBytes()));
  EXPECT_TRUE(posts().empty());
  expectNoTemporaries();
}

TEST_F(LiveProjectE2E, PublishListsPagesUnderTheirServerIDs) {
  const std::string serverID = "p00000000000000000000009";
  fake_.writeData("import_options", std::string(R"({"newIds":{")") + kPageID + R"(":")" + serverID + R"("}})");
  RunOutput r = run({"publish", "--page-parent-dir", "dSales", "--timeout", "30s"}, bundleOf(project()));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, result("published", serverID, projectBytes()));
  EXPECT_NE(r.err.find("Import finished: 2 succeeded\n"), std::string::npos) << r.err;
  EXPECT_EQ(posts(), (std::vector<std::string>{"POST /api/manual/template/transfer",
                                                "POST /api/page/" + serverID + "/move"}));
  expectNoTemporaries();

  // Published again: the page now exists and is guarded; validate only lists it.
  fake_.clearLog();
  fake_.writeData("import_options", "{}");
  const std::vector<Entry> again = project();
  std::vector<Entry> same = again;
  same[2].text = std::string("registerPage(createPage('Overview').setId('") + serverID + "').addFullWidthCard(0).build());\n";
  r = run({"publish"}, bundleOf(same));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("existing resource(s) would be overwritten"), std::string::npos) << r.err;
  EXPECT_TRUE(posts().empty());
  r = run({"validate"}, bundleOf(same));
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("Dry run detected existing resources that would be overwritten:\n  - page " + serverID),
            std::string::npos)
      << r.err;
  expectNoTemporaries();
}

TEST_F(LiveProjectE2E, StrictReadingRefusesBeforeAnyRequest) {
  const std::string big(8 << 20, 'x');
  std::vector<Entry> many;
  for (int i = 0; i < 513; ++i) many.push_back({"f" + std::to_string(i) + ".js", ""});
  const struct {
    std::string input;
    std::string message;  // "*" stands for the temporary directory
  } cases[] = {
      {"", "stdin 缺少 live 工程 JSON"},
      {std::string((24 << 20) + 1, ' '), "live 工程输入超过 24 MiB"},
      {R"({"version":1,"files":[{"path":"a.js","content":""}],"extra":1})",
       "解析 live 工程 JSON 失败: json: unknown field \"extra\""},
      {R"({"version":1,"files":[{"path":"a.js","content":"","extra":null}]})",
       "解析 live 工程 JSON 失败: decode liveProjectBundle: field \"files[0]\": json: unknown field \"extra\""},
      {R"({"version":"1","files":[]})",
       "解析 live 工程 JSON 失败: decode liveProjectBundle: field \"version\": expected integer, got string"},
      {R"({"version":1,"files":[{"path":"a.js","content":""}]} {})", "live 工程 JSON 后存在多余内容"},
      {R"({"version":1,"files":[{"path":"a.js","content":""}])", "解析 live 工程 JSON 失败: *"},
      {std::string(2000, '[') + std::string(2000, ']'), "解析 live 工程 JSON 失败: *depth*"},
      {R"({"version":2,"files":[{"path":"a.js","content":""}]})", "live 工程 version 必须为 1"},
      {R"({"files":[{"path":"a.js","content":""}]})", "live 工程 version 必须为 1"},
      {R"({"version":1,"files":[]})", "live 工程文件数必须为 1..512"},
      {bundleOf(many), "live 工程文件数必须为 1..512"},
      {bundleOf({{"../x.js", ""}}), "live 文件[0]: 路径必须是工程内相对路径: ../x.js"},
      {bundleOf({{"/etc/x", ""}}), "live 文件[0]: 路径必须是工程内相对路径: /etc/x"},
      {bundleOf({{"C:x", ""}}), "live 文件[0]: 路径必须是工程内相对路径: C:x"},
      {bundleOf({{"a/..", ""}}), "live 文件[0]: 路径必须是工程内相对路径: a/.."},
      {bundleOf({{"a\\b.js", ""}}), "live 文件[0]: 路径无效"},
      {bundleOf({{"a.js", ""}, {"b.js", ""}, {" ", ""}}), "live 文件[2]: 路径无效"},
      {bundleOf({{"Card.js", ""}, {"card.js", ""}}), "live 工程包含大小写冲突或重复路径 card.js"},
      {bundleOf({{"x.js", ""}, {"./x.js", ""}}), "live 工程包含大小写冲突或重复路径 x.js"},
      {bundleOf({{"Ärger/a.js", ""}, {"ärger/a.js", ""}}), "live 工程包含大小写冲突或重复路径 ärger/a.js"},
      // One name in two normalisation forms (é as one code point, then as e
      // and a combining accent), and final sigma against sigma.
      {bundleOf({{"caf\u00e9.js", ""}, {"cafe\u0301.js", ""}}), "live 工程包含大小写冲突或重复路径 cafe\u0301.js"},
      {bundleOf({{"\u039f\u03a3.js", ""}, {"\u03bf\u03c2.js", ""}}), "live 工程包含大小写冲突或重复路径 \u03bf\u03c2.js"},
      {R"({"version":1,"files":[{"path":"a.js","content":"x","base64":"eA=="}]})",
       "live 文件 a.js: 必须且只能提供 content 或 base64"},
      {R"({"version":1,"files":[{"path":"a.js","content":null,"base64":""}]})",
       "live 文件 a.js: 必须且只能提供 content 或 base64"},
      {bundleOf({{"a.bin", "e-A=", true}}), "live 文件 a.bin: base64 无效: illegal base64 data at input byte 1"},
      {bundleOf({{"big.js", big + "x"}}), "live 文件 big.js 超过 8 MiB"},
      {bundleOf({{"a.js", big}, {"b.js", big}, {"c.js", "x"}}), "live 工程解码后超过 16 MiB"},
      {bundleOf({{"a", ""}, {"a/b", ""}}), "创建 live 工程目录失败: mkdir *tarnvue-live-project-*/a: not a directory"},
      {bundleOf({{"a/b", ""}, {"a", ""}}), "写入 live 文件 a 失败: open *tarnvue-live-project-*/a: file exists"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    RunOutput r = run({"validate"}, c.input);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    // The expected text with "*" for any run of characters.
    const std::string expected = "Error: " + c.message + "\n";
    std::string pattern;
    for (char ch : expected) {
      if (ch == '*') {
        pattern += ".*";
      } else if (std::string("\\^$.|?+()[]{}").find(ch) != std::string::npos) {
        pattern += std::string("\\") + ch;
      } else {
        pattern += ch;
      }
    }
    EXPECT_TRUE(std::regex_match(r.err, std::regex(pattern))) << r.err;
    EXPECT_TRUE(fake_.log().empty());
    expectNoTemporaries();
  }
}

// The time limit holds inside built-in functions here too: a regular
// expression that backtracks in a loop stops, and a search the watchdog has
// to end still leaves no temporary project behind.
TEST_F(LiveProjectE2E, TimeLimitHoldsInsideBuiltInFunctions) {
  std::vector<std::string> limited = env();
  limited.push_back("TARNVUE_SCRIPT_TIMEOUT_SECONDS=1");
  limited.push_back("TARNVUE_TEST_CLOCK_FROM=script card_a.js");
  const std::string tail =
      "script card_a.js ran past the time limit of 1 second for the scripts of a run (set "
      "TARNVUE_SCRIPT_TIMEOUT_SECONDS to change it)\n";
  const std::string regexp =
      "var s = 'b';\nfor (var i = 0; i < 30; i++) s = 'a' + s;\nwhile (true) { try { /(a+)+$/.test(s); } catch (e) {} }\n";
  RunOutput r = runTarnvue({"live", "project", "validate"}, limited, bundleOf({{"card_a.js", regexp}}));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "Error: " + tail);
  expectNoTemporaries();
  r = runTarnvue({"live", "project", "validate"}, limited,
                 bundleOf({{"card_a.js", "var a = [];\na.length = 2147483647;\na.indexOf(1);\n"}}));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "Error: " + tail);
  expectNoTemporaries();
  EXPECT_TRUE(fake_.log().empty());
}

// A standard input that cannot be read says why, not that it is empty.
TEST_F(LiveProjectE2E, UnreadableStandardInputNamesTheReadError) {
  const std::string errPath = tmp_ + "/../stdin-err.txt";
  for (const char* verb : {"validate", "publish"}) {
    // A directory as standard input: every read fails with EISDIR.
    pid_t pid = startTarnvue({"live", "project", verb}, env(), tmp_, "/dev/null", errPath);
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    std::ifstream in(errPath);
    std::stringstream err;
    err << in.rdbuf();
    EXPECT_EQ(err.str(), "Error: 读取 live 工程失败: read standard input: is a directory\n") << verb;
    EXPECT_TRUE(fake_.log().empty());
  }
  expectNoTemporaries();
}

TEST_F(LiveProjectE2E, PathsLeavingTheProjectAreRefused) {
  // A PNG outside the project, which must never be read.
  const std::string outside = fake_.workDir() + "/outside.png";
  FakeServer::writeFile(outside, std::string("\x89PNG\r\n\x1a\n", 8) + std::string(64, '\0'));
  const std::string imageCard = "registerImageCard(createImageCard('Logo').setId('i00000000000000000000001')"
                                ".setLocalImage('%s').build());\n";
  auto withImage = [&](const std::string& path) {
    std::vector<Entry> files = project();
    std::string script = imageCard;
    script.replace(script.find("%s"), 2, path);
    files.push_back({"card_logo.js", script});
    return bundleOf(files);
  };
  const struct {
    std::string input;
    std::string message;
  } cases[] = {
      {bundleOf(project(".setBasePath('../../x.json')")), "page base 路径逃逸 live 工程: ../../x.json"},
      {withImage("../outside.png"), "image asset 路径逃逸 live 工程: ../outside.png"},
      {withImage(outside), "image asset 路径逃逸 live 工程: " + outside},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    RunOutput r = run({"validate"}, c.input);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("Error: " + c.message + "\n"), std::string::npos) << r.err;
    EXPECT_TRUE(posts().empty());
    expectNoTemporaries();
    fake_.clearLog();
  }
}

// A stand-in client that notes its process ID and waits far longer than any test.
const char* const kSlowClient =
    "#!/usr/bin/env python3\n"
    "import os, time\n"
    "tmp = os.environ['SLOW_CLIENT_PID'] + '.tmp'\n"
    "with open(tmp, 'w') as f:\n"
    "    f.write(str(os.getpid()))\n"
    "os.rename(tmp, os.environ['SLOW_CLIENT_PID'])\n"
    "time.sleep(300)\n";

TEST_F(LiveProjectE2E, SignalsRemoveTheTemporaryProject) {
  const std::string client = fake_.workDir() + "/slow-tarnctl";
  FakeServer::writeFile(client, kSlowClient);
  ASSERT_EQ(::chmod(client.c_str(), 0755), 0);
  const std::string pidFile = fake_.workDir() + "/client.pid";
  const std::string input = fake_.workDir() + "/bundle.json";
  const std::string errPath = fake_.workDir() + "/err.txt";

  // Where the tool is when the signal comes: in a script that never ends,
  // or waiting for the sibling client.
  for (bool inScript : {true, false}) {
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
      SCOPED_TRACE(std::string(inScript ? "script " : "client ") + std::to_string(sig));
      std::vector<Entry> files = project();
      if (inScript) files.push_back({"card_z.js", "while (true) {}\n"});
      FakeServer::writeFile(input, bundleOf(files));
      stdfs::remove(pidFile);
      std::vector<std::string> e = env();
      if (!inScript) {
        std::erase_if(e, [](const std::string& v) { return v.rfind("TARNCTL_PATH=", 0) == 0; });
        e.push_back("TARNCTL_PATH=" + client);
        e.push_back("SLOW_CLIENT_PID=" + pidFile);
      }
      pid_t tool = startTarnvue({"live", "project", "validate"}, e, input, "/dev/null", errPath);
      ASSERT_GT(tool, 0);
      if (inScript) {
        // The project is written once its last file is there.
        ASSERT_TRUE(waitFor([&] {
          for (const auto& d : stdfs::directory_iterator(tmp_)) {
            if (stdfs::exists(d.path() / "card_z.js")) return true;
          }
          return false;
        })) << FakeServer::readFile(errPath);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
      } else {
        ASSERT_TRUE(waitFor([&] { return !FakeServer::readFile(pidFile).empty(); })) << FakeServer::readFile(errPath);
      }
      ASSERT_EQ(::kill(tool, sig), 0);
      int status = 0;
      ASSERT_EQ(waitpid(tool, &status, 0), tool);
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status << FakeServer::readFile(errPath);
      expectNoTemporaries();
      if (!inScript) {
        pid_t clientPid = std::atoi(FakeServer::readFile(pidFile).c_str());
        if (clientPid > 0) ::kill(clientPid, SIGKILL);
      }
    }
  }
}

// The watchdog ends a run stuck in a built-in function past the time limit
// and removes the temporary project; interrupts that come while it does so
// wait for that removal and end nothing early. The project is large enough
// for its removal to take a moment, and the interrupts keep coming from the
// watchdog's message until the process has ended.
TEST_F(LiveProjectE2E, InterruptsDuringTheWatchdogsRemovalLeaveNothing) {
  std::vector<Entry> files = project();
  for (int d = 0; d < 40; ++d) {
    for (int f = 0; f < 10; ++f) {
      files.push_back({"notes/d" + std::to_string(d) + "/n" + std::to_string(f) + ".txt", std::string(64, 'n')});
    }
  }
  files.push_back({"card_z.js", "var a = [];\na.length = 2147483647;\na.indexOf(1);\n"});
  const std::string input = fake_.workDir() + "/bundle.json";
  FakeServer::writeFile(input, bundleOf(files));
  const std::string errPath = fake_.workDir() + "/err.txt";
  std::vector<std::string> limited = env();
  limited.push_back("TARNVUE_SCRIPT_TIMEOUT_SECONDS=1");
  limited.push_back("TARNVUE_TEST_CLOCK_FROM=script card_z.js");
  const std::string want =
      "script card_z.js ran past the time limit of 1 second for the scripts of a run (set "
      "TARNVUE_SCRIPT_TIMEOUT_SECONDS to change it)\n";
  for (int sig : {SIGINT, SIGHUP}) {
    SCOPED_TRACE(sig);
    stdfs::remove(errPath);
    pid_t tool = startTarnvue({"live", "project", "validate"}, limited, input, "/dev/null", errPath);
    ASSERT_GT(tool, 0);
    ASSERT_TRUE(waitFor([&] { return FakeServer::readFile(errPath).find("ran past") != std::string::npos; }))
        << FakeServer::readFile(errPath);
    int status = 0;
    pid_t ended = 0;
    while ((ended = ::waitpid(tool, &status, WNOHANG)) == 0) {
      ::kill(tool, sig);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(ended, tool);
    EXPECT_TRUE((WIFEXITED(status) && WEXITSTATUS(status) == 1) || (WIFSIGNALED(status) && WTERMSIG(status) == sig))
        << status;
    const std::string err = FakeServer::readFile(errPath);
    EXPECT_EQ(err, "Error: " + want);
    expectNoTemporaries();
  }
  EXPECT_TRUE(fake_.log().empty());
}

}  // namespace
}  // namespace tv::e2e
