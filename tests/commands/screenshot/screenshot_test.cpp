// Tests of the screenshot command against the stand-in sibling client, with
// the export wait on a fake clock.
#include "commands/screenshot/screenshot.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "base/json/json.h"
#include "support/fake_server.h"

namespace tv::commands {
namespace {

using testsupport::FakeServer;

// base64 of the eight PNG signature bytes followed by "IHDR".
const char* kPNGBase64 = "iVBORw0KGgpJSERS";

// Runs the whole screenshot command against a fake server and a fake clock. Each test sets the
// server's answers to the submit, status and download requests, calls run(), and then looks at the
// output, the request log and the files in the work directory. Time moves only when the command
// sleeps, so polling takes no real time and the number of checks is exact. The process environment
// and current directory are shared state: a test that exports another server puts the fixture's
// own back at its end.
class ScreenshotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_.exportEnv();
    char buf[4096];
    oldCwd_ = ::getcwd(buf, sizeof buf) ? buf : "";
    // Relative output names such as p1.png then land in the server's work directory, where abs()
    // looks for them.
    ASSERT_EQ(::chdir(fake_.workDir().c_str()), 0);
  }
  void TearDown() override { (void)!::chdir(oldCwd_.c_str()); }

  struct Run {
    Error err;
    std::string out, errText;
  };

  // Each call builds a new command tree and new streams, so flags and output do not carry over.
  // now_ and sleeps_ belong to the fixture and do carry over from one run to the next within a
  // test.
  Run run(std::vector<std::string> args) {
    cli::Command root("tarnvue", "test root");
    Clock clock;
    clock.now = [this] { return now_; };
    clock.sleep = [this](Duration d) {
      // Sleeping returns at once: the wait is noted and the clock is moved by the same amount, so
      // a time-out is reached without real waiting.
      sleeps_.push_back(d);
      now_ += d;
    };
    root.add(newScreenshotCmd(clock));
    std::ostringstream out, err;
    root.setOutput(&out, &err);
    args.insert(args.begin(), "screenshot");
    cli::ExecuteResult r = cli::execute(root, args);
    return {r.err, out.str(), err.str()};
  }

  void submitAnswers(const std::string& taskId = "t1") {
    fake_.route("POST", "/api/page/p1/print-async",
                R"({"body":{"result":"success","response":{"taskId":")" + taskId + R"("}}})");
  }
  void taskAnswers(const std::vector<std::string>& replies) { fake_.routeSequence("GET", "/api/task/t1", replies); }
  // The extra text is spliced in straight after the status value, so it must begin with a comma to
  // keep the JSON whole.
  static std::string status(const std::string& s, const std::string& extra = "") {
    return R"({"body":{"result":"success","response":{"taskId":"t1","status":")" + s + "\"" + extra + "}}}";
  }

  // Collects the request bodies sent to one path, in log order. Entries without a method are
  // passed over.
  std::vector<json::Value> stdinOf(const std::string& method, const std::string& path) {
    std::vector<json::Value> out;
    for (const auto& e : fake_.log()) {
      const json::Value* m = e.get("method");
      if (m && m->asString() == method && e.get("path")->asString() == path) out.push_back(*e.get("stdin"));
    }
    return out;
  }

  std::string abs(const std::string& name) { return fake_.workDir() + "/" + name; }

  FakeServer fake_;
  std::string oldCwd_;
  pollutil::TimePoint now_{};
  std::vector<Duration> sleeps_;
};

TEST_F(ScreenshotTest, ExportsWaitsDownloadsAndPrintsThePath) {
  submitAnswers();
  // The two answers differ in letter case on purpose: the lower-case one is shown as RUNNING, and
  // the wait ends on the second.
  taskAnswers({status("running"), status("FINISHED", R"(,"filePath":"/export/file/p1.png")")});
  fake_.route("POST", "/api/export/file/p1.png", std::string(R"({"fileBase64":")") + kPNGBase64 + "\"}");

  std::filesystem::create_directories(fake_.workDir() + "/shots");
  // The flag values are taken in any letter case shown here: Landscape is sent as horizontal, and
  // PNG as the export type IMAGE.
  Run r = run({"p1", "--orientation", "Landscape", "-o", "shots/page.png", "--format", "PNG"});
  ASSERT_FALSE(r.err) << r.err.message();
  std::string path = abs("shots/page.png");
  // Standard output carries the path and nothing else, so a script can use it as it is. Progress
  // goes to the error stream.
  EXPECT_EQ(r.out, path + "\n");
  EXPECT_EQ(r.errText, "导出任务已提交: t1\n"
                       "  任务状态: RUNNING ...\n"
                       "导出任务已完成，正在下载...\n"
                       "已保存到 " + path + " (12 字节)\n");
  EXPECT_EQ(fake_.requests(), (std::vector<std::string>{"POST /api/page/p1/print-async", "GET /api/task/t1",
                                                        "GET /api/task/t1", "POST /api/export/file/p1.png"}));
  EXPECT_EQ(stdinOf("POST", "/api/page/p1/print-async").at(0).asString(),
            R"({"exportType":"IMAGE","orientation":"horizontal","resourceType":"page"})");
  EXPECT_EQ(stdinOf("POST", "/api/export/file/p1.png").at(0).asString(), R"({"resourceType":"page"})");
  // Byte 0 of the PNG signature is 0x89, so the letters start at index 1. The saved size is 8
  // signature bytes plus 4 for IHDR, the 12 in the message above.
  EXPECT_EQ(FakeServer::readFile(path).substr(1, 3), "PNG");
  // No temporary download is left beside the output.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(fake_.workDir() + "/shots"),
                          std::filesystem::directory_iterator()),
            1);
}

TEST_F(ScreenshotTest, DefaultsAndTheCommonFilePath) {
  submitAnswers();
  // The finished answer names no filePath, so the download falls back to the common path with the
  // task ID at its end.
  taskAnswers({status("QUEUED"), status("RUNNING"), status("FINISHED")});
  fake_.route("POST", "/api/export/file/common/t1", std::string(R"({"fileBase64":")") + kPNGBase64 + "\"}");
  Run r = run({"p1", "--format", "image"});
  ASSERT_FALSE(r.err) << r.err.message();
  // Without -o the file is named after the page ID and put in the current directory.
  EXPECT_EQ(r.out, abs("p1.png") + "\n");
  EXPECT_NE(r.errText.find("  任务状态: QUEUED ...\n  任务状态: RUNNING ...\n"), std::string::npos) << r.errText;
  EXPECT_EQ(stdinOf("POST", "/api/page/p1/print-async").at(0).asString(),
            R"({"exportType":"IMAGE","orientation":"vertical","resourceType":"page"})");
  EXPECT_EQ(fake_.requests().back(), "POST /api/export/file/common/t1");
  // The first check comes without a wait, and the gaps then grow, which puts the three checks at
  // 0, 2 and 5 seconds.
  EXPECT_EQ(sleeps_, (std::vector<Duration>{std::chrono::seconds(2), std::chrono::seconds(3)}));
}

TEST_F(ScreenshotTest, RejectedFlagsAndIDsMakeNoRequest) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"p1", "--format", "pdf"}, "不支持的格式 \"pdf\"，目前仅支持 png"},
      {{"p1", "--orientation", "upside"}, "不支持的方向 \"upside\"，可选: vertical, horizontal"},
  };
  for (const auto& c : cases) {
    Run r = run(c.args);
    ASSERT_TRUE(r.err);
    EXPECT_EQ(r.err.message(), c.message);
  }
  // An ID with a path step in it would lead the request to another address, so it is refused
  // before anything is sent.
  Run r = run({"../p1"});
  EXPECT_TRUE(r.err);
  EXPECT_TRUE(fake_.log().empty());
}

TEST_F(ScreenshotTest, SubmitFailures) {
  std::string longText(300, 'x');
  struct Case {
    std::string reply;
    std::string message;
  };
  // The cases are an answer without a task ID, one that is not JSON, a task ID with a slash, which
  // would change the status path, and a server error. Only the start of the message is compared,
  // so the entries may stop short.
  const Case cases[] = {
      {R"({"body":{"result":"success","response":{}}})",
       "提交导出任务失败: 服务器未返回任务 ID，原始响应: {\"result\":\"success\",\"response\":{}}"},
      {R"({"text":")" + longText + "\"}",
       "提交导出任务失败: 解析响应失败: "},
      {R"({"body":{"response":{"taskId":"a/b"}}})", "提交导出任务失败: "},
      {R"({"status":500,"message":"boom"})", "提交导出任务失败: CLI fetch 失败"},
  };
  for (const auto& c : cases) {
    FakeServer fake;
    // The newest export wins, so the command talks to this case's server and not to the fixture's.
    fake.exportEnv();
    fake.route("POST", "/api/page/p1/print-async", c.reply);
    Run r = run({"p1"});
    ASSERT_TRUE(r.err) << c.reply;
    EXPECT_EQ(r.err.message().rfind(c.message, 0), 0u) << r.err.message();
    // One request means that a failed submit is not tried again and no status check follows.
    EXPECT_EQ(fake.requests().size(), 1u);
  }
  // The raw answer is cut after 200 bytes.
  FakeServer fake;
  fake.exportEnv();
  fake.route("POST", "/api/page/p1/print-async", R"({"text":")" + longText + "\"}");
  Run r = run({"p1"});
  ASSERT_TRUE(r.err);
  // The answer has 300 characters, of which the message shows the first 200 followed by three
  // dots.
  std::string tail = "\n原始响应: " + longText.substr(0, 200) + "...";
  EXPECT_EQ(r.err.message().substr(r.err.message().size() - tail.size()), tail);
  fake_.exportEnv();
}

TEST_F(ScreenshotTest, TaskFailuresEndTheWait) {
  struct Case {
    const char* name;
    std::vector<std::string> replies;
    std::string message;
    size_t statusCalls;
  };
  // FAILED and CANCELLED end the wait at the first check, with the server's reason after a dash if
  // there is one. A failed check alone does not: the fourth in a row does, and an answer that is
  // not JSON counts as one. A 401 ends the wait at once, here on the second check.
  const Case cases[] = {
      {"failed with a message", {status("failed", R"(,"result":{"message":"render crashed"})")},
       "等待导出任务完成失败: 导出任务 t1: FAILED — render crashed", 1},
      {"failed with plain text", {status("FAILED", R"(,"result":"no such page")")},
       "等待导出任务完成失败: 导出任务 t1: FAILED — no such page", 1},
      {"canceled without a message", {status("CANCELLED", R"(,"result":{"code":3})")},
       "等待导出任务完成失败: 导出任务 t1: CANCELLED", 1},
      {"four failed checks",
       {R"({"status":500,"message":"a"})", R"({"status":502,"message":"b"})", R"({"text":"not json"})",
        R"({"status":503,"message":"d"})"},
       "等待导出任务完成失败: 4 consecutive polling errors, last: CLI fetch 失败", 4},
      {"sign-in failure", {R"({"status":500,"message":"x"})", R"({"status":401,"message":"expired"})"},
       "等待导出任务完成失败: CLI fetch 失败", 2},
      {"time-out", {status("RUNNING")}, "等待导出任务完成失败: 等待超时 (3s)，任务 t1 未完成", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeServer fake;
    fake.exportEnv();
    fake.route("POST", "/api/page/p1/print-async", R"({"body":{"response":{"taskId":"t1"}}})");
    fake.routeSequence("GET", "/api/task/t1", c.replies);
    // The clock belongs to the fixture and was moved by the case before, so it is set back to give
    // each case the same start.
    now_ = {};
    // The wait runs on the fake clock alone, which stands still while a
    // check runs: however slow the machine, the checks are the same.
    Run r = run({"p1", "--timeout", std::string(c.name) == "time-out" ? "3s" : "60s"});
    ASSERT_TRUE(r.err);
    EXPECT_EQ(r.err.message().rfind(c.message, 0), 0u) << r.err.message();
    // One request is taken off for the submit, which leaves the status checks.
    EXPECT_EQ(fake.requests().size() - 1, c.statusCalls);  // checks at 0s and 2s; the next would be at 5s
    EXPECT_FALSE(std::filesystem::exists(abs("p1.png")));
  }
  fake_.exportEnv();
}

TEST_F(ScreenshotTest, BadDownloadsKeepTheExistingFile) {
  struct Case {
    const char* name;
    std::string downloadReply;
    std::string filePath;
    std::string message;
  };
  // The reported bytes are the start of the received file: 3c21444f is "<!DO", the opening of the
  // HTML page. In the last case the path steps out of the export area, and the run ends before it
  // asks for the file.
  const Case cases[] = {
      {"HTML error page", R"({"file":"<!DOCTYPE html><p>login</p>"})", "/export/x.png",
       "下载的文件不是有效的 png 格式（可能是认证失败或后端错误页）: 文件不是有效的 PNG 格式 (magic bytes: 3c21444f)"},
      {"empty file", R"({"file":""})", "/export/x.png", "下载的文件为空，可能导出失败"},
      {"failed download", R"({"status":500,"message":"gone"})", "/export/x.png", "下载文件失败: CLI fetch download 失败"},
      {"path leaving the export area", R"({"file":"x"})", "/export/../../admin/x.png", "下载文件失败: 服务器返回的文件路径无效"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake_.clearLog();
    // A file already stands at the output path, so the test can tell whether a failed download
    // touched it.
    FakeServer::writeFile(abs("keep.png"), "old picture");
    // Routes and counters are cleared so that this case's answer sequence starts from its first
    // entry. The routes directory is made again because removing it took the directory along with
    // its content.
    std::filesystem::remove_all(fake_.stateDir() + "/routes");
    std::filesystem::remove(fake_.stateDir() + "/counters.json");
    std::filesystem::create_directories(fake_.stateDir() + "/routes");
    submitAnswers();
    taskAnswers({status("FINISHED", R"(,"filePath":")" + c.filePath + "\"")});
    fake_.route("POST", "/api" + c.filePath, c.downloadReply);
    Run r = run({"p1", "-o", "keep.png"});
    ASSERT_TRUE(r.err);
    EXPECT_EQ(r.err.message().rfind(c.message, 0), 0u) << r.err.message();
    EXPECT_EQ(FakeServer::readFile(abs("keep.png")), "old picture");
    EXPECT_TRUE(r.out.empty());
    int entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(fake_.workDir())) ++entries;
    EXPECT_EQ(entries, 1);  // only keep.png: the temporary download is gone
    bool unsafe = c.message.find("路径无效") != std::string::npos;
    // A full run makes three requests: submit, one status check and the download. The refused path
    // stops after two.
    EXPECT_EQ(fake_.requests().size(), unsafe ? 2u : 3u);
  }
}

// Four bytes are enough to pass, so a file cut off after "\x89PNG" is accepted, while two bytes
// are reported as too small. A longer file with another start is reported with its first four
// bytes in hex: 7b227265 is the text {"re.
TEST(ScreenshotParts, ValidateFileHeader) {
  FakeServer dir;
  const std::pair<std::string, std::string> cases[] = {
      {std::string("\x89PNG\r\n\x1a\n", 8), ""},
      {"\x89PNG", ""},
      {"ab", "文件过小或无法读取"},
      {"{\"result\":\"error\"}", "文件不是有效的 PNG 格式 (magic bytes: 7b227265)"},
  };
  for (const auto& [content, want] : cases) {
    std::string path = dir.workDir() + "/f.png";
    FakeServer::writeFile(path, content);
    Error err = validateFileHeader(path, "png");
    EXPECT_EQ(err ? err.message() : "", want);
  }
  // A missing file gives the error from opening it, not the one for a file that is too small.
  Error missing = validateFileHeader(dir.workDir() + "/none.png", "png");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing.message().rfind("open ", 0), 0u) << missing.message();
}

// The cases fix the order of choice: a message that is not empty wins over error, and an empty one
// gives way to it. A message inside result is found, but one inside error is not. A bare string or
// number is given as its text, and null gives an empty string.
TEST(ScreenshotParts, ExtractErrorMessage) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"message":"m","error":"e"})", "m"},
      {R"({"message":"","error":"e"})", "e"},
      {R"({"result":{"message":"inner"}})", "inner"},
      {R"({"error":{"message":"nested"}})", ""},
      {R"("plain")", "plain"},
      {R"(42)", "42"},
      {R"(null)", ""},
  };
  for (const auto& [text, want] : cases) {
    auto v = json::parse(text);
    ASSERT_TRUE(v.ok());
    EXPECT_EQ(extractErrorMessage(&*v), want) << text;
  }
  // A null pointer is allowed and gives the empty string, so a caller can pass the result of a key
  // lookup without a check of its own.
  EXPECT_EQ(extractErrorMessage(nullptr), "");
}

}  // namespace
}  // namespace tv::commands
