// End-to-end tests of screenshot through the real binary against the stand-in
// sibling client: a finished export downloaded to the output, a failed
// export that leaves an existing output file as it was, and a download
// killed midway whose temporary file the next screenshot clears.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/project_files.h"
#include "e2e/run_binary.h"
#include "support/fake_server.h"

namespace tv::e2e {
namespace {

using testsupport::FakeServer;

// The PNG signature and a few more bytes.
const char* const kPNGBase64 = "iVBORw0KGgpJSERS";

class ScreenshotE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_.route("POST", "/api/page/p1/print-async", R"({"body":{"result":"success","response":{"taskId":"t1"}}})");
  }
  RunOutput run(std::vector<std::string> args) { return runTarnvue(args, fake_.env()); }
  FakeServer fake_;
};

TEST_F(ScreenshotE2E, FinishedExportIsDownloadedToTheOutput) {
  fake_.route("GET", "/api/task/t1",
              R"({"body":{"result":"success","response":{"taskId":"t1","status":"FINISHED","filePath":"/export/file/p1.png"}}})");
  fake_.route("POST", "/api/export/file/p1.png", std::string(R"({"fileBase64":")") + kPNGBase64 + "\"}");
  std::string out = fake_.workDir() + "/page.png";

  RunOutput r = run({"screenshot", "p1", "-o", out});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, out + "\n");
  EXPECT_EQ(r.err, "导出任务已提交: t1\n导出任务已完成，正在下载...\n已保存到 " + out + " (12 字节)\n");
  EXPECT_EQ(FakeServer::readFile(out).substr(1, 3), "PNG");
  EXPECT_EQ(fake_.requests(), (std::vector<std::string>{"POST /api/page/p1/print-async", "GET /api/task/t1",
                                                        "POST /api/export/file/p1.png"}));
}

TEST_F(ScreenshotE2E, FailedExportKeepsTheExistingFile) {
  fake_.route("GET", "/api/task/t1",
              R"({"body":{"result":"success","response":{"taskId":"t1","status":"FAILED","result":"页面不存在"}}})");
  std::string out = fake_.workDir() + "/page.png";
  FakeServer::writeFile(out, "old picture");

  RunOutput r = run({"screenshot", "p1", "-o", out});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("Error: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("页面不存在"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("Usage:"), std::string::npos) << r.err;
  EXPECT_EQ(FakeServer::readFile(out), "old picture");
}

// A screenshot killed during its download leaves its temporary file beside
// the output; the next screenshot into that folder clears it, in one line,
// and leaves everything else there as it was: a user's file of a like name
// and mode included.
TEST_F(ScreenshotE2E, ADownloadKilledMidwayIsClearedByTheNextScreenshot) {
  fake_.route("GET", "/api/task/t1",
              R"({"body":{"result":"success","response":{"taskId":"t1","status":"FINISHED","filePath":"/export/file/p1.png"}}})");
  fake_.route("POST", "/api/export/file/p1.png", std::string(R"({"fileBase64":")") + kPNGBase64 + "\"}");
  const std::string shots = fake_.workDir() + "/shots";
  const std::string out = shots + "/page.png";
  std::filesystem::create_directories(shots);
  FakeServer::writeFile(out, "old picture");
  FakeServer::writeFile(shots + "/.page.png.download-Ab12Cd", "my half picture");
  ASSERT_EQ(::chmod((shots + "/.page.png.download-Ab12Cd").c_str(), 0600), 0);

  std::vector<std::string> env = fake_.env();
  env.push_back("TARNVUE_TEST_KILL_AT=screenshot downloaded");
  RunOutput killed = runTarnvue({"screenshot", "p1", "-o", out}, env);
  ASSERT_NE(killed.exitCode, 0);
  ASSERT_EQ(killed.err, "导出任务已提交: t1\n导出任务已完成，正在下载...\nkilled at screenshot downloaded\n");
  std::string temp, record;
  for (const auto& e : std::filesystem::directory_iterator(shots)) {
    const std::string name = e.path().filename().string();
    if (name.rfind(".page.png.download-", 0) == 0 && name != ".page.png.download-Ab12Cd") temp = name;
    if (name.rfind(".tarnvue-temp-", 0) == 0) record = name;
  }
  ASSERT_EQ(temp.size(), std::string(".page.png.download-Ab12Cd").size()) << temp;
  ASSERT_FALSE(record.empty());
  EXPECT_EQ(FakeServer::readFile(shots + "/" + temp).substr(1, 3), "PNG");
  auto before = treeContents(shots);

  RunOutput r = run({"screenshot", "p1", "-o", out});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, out + "\n");
  EXPECT_EQ(r.err, "导出任务已提交: t1\n导出任务已完成，正在下载...\nremoved " + shots + "/" + temp +
                       ", left by a tarnvue run that was stopped\n已保存到 " + out + " (12 字节)\n");
  before.erase(temp);
  for (auto it = before.begin(); it != before.end();) {
    it = it->first.rfind(record, 0) == 0 ? before.erase(it) : std::next(it);
  }
  before["page.png"] = FakeServer::readFile(out);
  EXPECT_EQ(FakeServer::readFile(out).substr(1, 3), "PNG");
  EXPECT_EQ(treeContents(shots), before);
}

}  // namespace
}  // namespace tv::e2e
