// End-to-end tests of screenshot through the real binary against the stand-in
// sibling client: a finished export downloaded to the output, and a failed
// export that leaves an existing output file as it was.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace tv::e2e
