// Tests of batches: the wire encoding, batches against the stand-in (results,
// stop-on-error, protocol errors, whole-batch failure) and the fallback for
// clients without the batch mode.
#include "bridge/clifetch/batch.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "bridge/clifetch/api_error.h"
#include "support/fake_server.h"

namespace tv::clifetch {
namespace {

using testsupport::FakeServer;

int countMode(const FakeServer& fake, const std::string& mode) {
  int n = 0;
  for (const auto& e : fake.log()) {
    if (e.get("mode")->asString() == mode) ++n;
  }
  return n;
}

class BatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bin_ = fake_.linkedBinary();  // a path of this test's own
    fake_.exportEnv(bin_);
    fake_.route("GET", "/api/a", R"({"body":{"n":1}})");
    fake_.route("GET", "/api/fail", R"({"status":404,"message":"gone"})");
    fake_.route("GET", "/api/c", R"({"text":"plain"})");
  }
  Client client() {
    Result<Client> c = New({WithRequestMetadata("tarnvue", "checkout")});
    EXPECT_TRUE(c) << c.error().message();
    return *c;
  }
  static std::vector<BatchRequest> three(const std::string& middle) {
    return {BatchRequest{"GET", "/api/a", "", {}, ""}, BatchRequest{"get", middle, "", {}, ""},
            BatchRequest{"GET", "/api/c", "", {}, ""}};
  }
  FakeServer fake_;
  std::string bin_;
};

TEST(BatchWire, EncodingEscapesAndOrdersKeys) {
  Result<std::string> text = encodeBatchRequests(
      {BatchRequest{"POST", "/api/x", "{\"a\":\"<b>&\"}", {{"z", "1"}, {"a", "2"}, {"empty", ""}}, ""},
       BatchRequest{"GET", "/api/f", "", {}, "/tmp/out.png"}},
      {{"a", "client"}, {"c", "3"}});
  ASSERT_TRUE(text);
  EXPECT_EQ(*text,
            "{\"id\":\"1\",\"method\":\"POST\",\"path\":\"/api/x\",\"body\":\"{\\\"a\\\":\\\"\\u003cb\\u003e\\u0026\\\"}\","
            "\"headers\":{\"a\":\"2\",\"c\":\"3\",\"z\":\"1\"}}\n"
            "{\"id\":\"2\",\"method\":\"GET\",\"path\":\"/api/f\",\"headers\":{\"a\":\"client\",\"c\":\"3\"},"
            "\"output\":\"/tmp/out.png\"}\n");
}

TEST(BatchWire, ProtocolErrors) {
  std::vector<BatchRequest> reqs(3, BatchRequest{"GET", "/x", "", {}, ""});
  struct Case {
    std::string stream;
    std::string want;
  };
  for (const Case& c : std::vector<Case>{
           {"{\"id\":\"1\",\"ok\":true}\n{\"id\":\"2\",\"ok\":true}\n",
            "CLI fetch --batch 协议错误: 期望 3 个响应，只收到 2 个"},
           {"{\"id\":\"1\",\"ok\":true}{\"id\":\"3\",\"ok\":true}",
            "CLI fetch --batch 协议错误: 第 2 个响应 id=\"3\"，期望 \"2\""},
           {"{\"id\":1,\"ok\":true}", "CLI fetch --batch 协议错误: 解析第 1 个响应失败: "},
           {"{\"id\":\"1\",\"ok\":true}\n{\"id\":\"2\",", "CLI fetch --batch 协议错误: 解析第 2 个响应失败: unexpected EOF"},
           {"{\"id\":\"1\",\"ok\":true} garbage", "CLI fetch --batch 协议错误: 解析第 2 个响应失败: "},
           {"", "CLI fetch --batch 协议错误: 期望 3 个响应，只收到 0 个"},
       }) {
    auto r = decodeBatchResponses(c.stream, reqs);
    ASSERT_FALSE(r) << c.stream;
    EXPECT_EQ(r.error().message().substr(0, c.want.size()), c.want) << r.error().message();
  }
  // Anything after the n-th response is not read.
  auto ok = decodeBatchResponses(
      "{\"id\":\"1\",\"ok\":true,\"x\":1}\n{\"id\":\"2\",\"ok\":false}\n{\"id\":\"3\",\"ok\":true,\"body\":\"b\"} junk",
      reqs);
  ASSERT_TRUE(ok) << ok.error().message();
  EXPECT_EQ((*ok)[1].Err.message(), "CLI fetch 失败 (GET /x): unknown batch error");
  EXPECT_EQ((*ok)[2].Body, "b");
}

// What a batch holds is its reply, the answers taken out of it and the
// line being read, twice: at the most it may hold the batch is read, one
// byte less and it is refused, whichever answer passes the mark.
TEST(BatchWire, AnswersPastWhatABatchMayHoldAreRefused) {
  auto line = [](int id, size_t bytes) {
    return "{\"id\":\"" + std::to_string(id) + "\",\"ok\":true,\"body\":\"" + std::string(bytes, 'a') + "\"}\n";
  };
  const size_t overhead = line(1, 0).size() - 1;  // a line without its body and line feed
  struct Case {
    const char* what;
    std::vector<size_t> bodies;
    size_t most;  // in terms of the reply's size S and the lines' sizes
  };
  const size_t S2 = line(1, 3000).size() + line(2, 100).size();
  const std::vector<Case> cases = {
      {"one answer", {3000}, line(1, 3000).size() + 2 * (overhead + 3000)},
      // The first answer stays held while the second is read.
      {"a long answer, then a short one", {3000, 100}, std::max(S2 + 2 * (overhead + 3000), S2 + 3000 + 2 * (overhead + 100))},
      {"a short answer, then a long one", {100, 3000}, S2 + 100 + 2 * (overhead + 3000)},
  };
  for (const Case& c : cases) {
    std::string stream;
    for (size_t i = 0; i < c.bodies.size(); ++i) stream += line(static_cast<int>(i + 1), c.bodies[i]);
    const std::vector<BatchRequest> reqs(c.bodies.size(), BatchRequest{"GET", "/x", "", {}, ""});
    Result<std::vector<BatchResult>> read = decodeBatchResponses(stream, reqs, c.most);
    ASSERT_TRUE(read) << c.what << ": " << read.error().message();
    EXPECT_EQ(read->back().Body, std::string(c.bodies.back(), 'a')) << c.what;
    Result<std::vector<BatchResult>> refused = decodeBatchResponses(stream, reqs, c.most - 1);
    ASSERT_FALSE(refused) << c.what;
    EXPECT_EQ(refused.error().message(),
              "CLI fetch --batch: the answers would take more than 0 MiB held together (with the reply they came in); "
              "not read")
        << c.what;
  }
}

TEST_F(BatchTest, ThreeRequestsInOneChild) {
  auto r = client().DoBatch(three("/api/a"), false);
  ASSERT_TRUE(r) << r.error().message();
  ASSERT_EQ(r->size(), 3u);
  EXPECT_EQ((*r)[0].Body, "{\"n\":1}");
  EXPECT_EQ((*r)[1].Body, "{\"n\":1}");
  EXPECT_EQ((*r)[2].Body, "plain");
  auto log = fake_.log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].get("mode")->asString(), "batch");
  EXPECT_EQ(json::writeCompact(*log[0].get("argv")), "[\"fetch\",\"--batch\"]");
  EXPECT_EQ(log[0].get("env")->get("TARNWERK_REQUEST_COMMAND")->asString(), "checkout");
}

TEST_F(BatchTest, FailingMiddleWithStopOnError) {
  auto r = client().DoBatch(three("/api/fail"), true);
  ASSERT_TRUE(r) << r.error().message();
  ASSERT_EQ(r->size(), 3u);
  EXPECT_EQ((*r)[0].Body, "{\"n\":1}");
  EXPECT_FALSE((*r)[0].Err);
  EXPECT_FALSE((*r)[1].Skipped);
  EXPECT_EQ((*r)[1].Err.message(), "CLI fetch 失败 (GET /api/fail): API 404 Not Found (GET /api/fail): message=gone");
  EXPECT_TRUE(HasHTTPStatus((*r)[1].Err, {404}));
  ASSERT_NE((*r)[1].Err.as<APIError>(), nullptr);
  EXPECT_EQ((*r)[1].Err.as<APIError>()->Message, "gone");
  EXPECT_TRUE((*r)[2].Skipped);
  EXPECT_EQ((*r)[2].Err.message(), "CLI fetch 失败 (GET /api/c): skipped: an earlier request failed");
  EXPECT_EQ(json::writeCompact(*fake_.log().at(0).get("argv")), "[\"fetch\",\"--batch\",\"--stop-on-error\"]");
}

TEST_F(BatchTest, ProtocolErrorsFromTheChild) {
  struct Case {
    const char* fault;
    std::string want;
  };
  for (const Case& c : std::vector<Case>{
           {"short", "CLI fetch --batch 协议错误: 期望 3 个响应，只收到 2 个"},
           {"wrong-id", "CLI fetch --batch 协议错误: 第 2 个响应 id=\"3\"，期望 \"2\""},
           {"numeric-id", "CLI fetch --batch 协议错误: 解析第 1 个响应失败: "},
           {"garbage", "CLI fetch --batch 协议错误: 解析第 2 个响应失败: "},
           {"fail", "CLI fetch --batch 失败: batch transport broke"},
       }) {
    fake_.setOptions(std::string("{\"batchFault\":\"") + c.fault + "\"}");
    auto r = client().DoBatch(three("/api/a"), true);
    ASSERT_FALSE(r) << c.fault;
    EXPECT_EQ(r.error().message().substr(0, c.want.size()), c.want) << r.error().message();
  }
  EXPECT_FALSE(isBatchlessBinary(bin_));
}

TEST_F(BatchTest, OldClientFallsBackAndIsRemembered) {
  fake_.setOptions(R"({"oldClient":true})");
  Client c = client();
  auto r = c.DoBatch(three("/api/fail"), true);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_TRUE(isBatchlessBinary(bin_));
  EXPECT_EQ((*r)[0].Body, "{\"n\":1}");
  EXPECT_EQ((*r)[1].Err.message(), "CLI fetch 失败 (get /api/fail): API 404 Not Found (GET /api/fail): message=gone");
  EXPECT_TRUE((*r)[2].Skipped);
  EXPECT_EQ((*r)[2].Err.message(),
            "CLI fetch 失败 (GET /api/c): skipped: aborted after request 2 failed (--stop-on-error)");
  EXPECT_EQ(countMode(fake_, "rejected"), 1);
  EXPECT_EQ(fake_.requests(), (std::vector<std::string>{"GET /api/a", "get /api/fail"}));

  // The second batch of the process starts no batch child at all.
  fake_.clearLog();
  auto again = client().DoBatch(three("/api/a"), false);
  ASSERT_TRUE(again);
  EXPECT_EQ(countMode(fake_, "rejected"), 0);
  EXPECT_EQ(countMode(fake_, "single"), 3);
  EXPECT_EQ((*again)[2].Body, "plain");
}

TEST_F(BatchTest, FallbackRunsEveryRequestWithoutStopOnError) {
  fake_.setOptions(R"({"oldClient":true})");
  std::vector<BatchRequest> five;
  for (const char* p : {"/api/a", "/api/fail", "/api/c", "/api/fail", "/api/a"}) {
    five.push_back(BatchRequest{"GET", p, "", {}, ""});
  }
  auto r = client().DoBatch(five, false);
  ASSERT_TRUE(r);
  EXPECT_EQ(countMode(fake_, "single"), 5);
  EXPECT_TRUE((*r)[3].Err);
  EXPECT_FALSE((*r)[3].Skipped);
  EXPECT_EQ((*r)[4].Body, "{\"n\":1}");

  fake_.clearLog();
  r = client().DoBatch(five, true);
  ASSERT_TRUE(r);
  EXPECT_EQ(countMode(fake_, "single"), 2);
  for (int i = 2; i < 5; ++i) {
    EXPECT_TRUE((*r)[i].Skipped);
    EXPECT_NE((*r)[i].Err.message().find("aborted after request 2 failed"), std::string::npos);
  }
}

TEST_F(BatchTest, DownloadsInABatchAndInTheFallback) {
  fake_.route("GET", "/api/file", R"({"file":"bytes"})");
  std::string out1 = fake_.workDir() + "/one.bin";
  auto r = client().DoBatch({BatchRequest{"GET", "/api/file", "", {}, out1}}, true);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_FALSE((*r)[0].Err);
  EXPECT_EQ(FakeServer::readFile(out1), "bytes");

  fake_.setOptions(R"({"oldClient":true})");
  std::string out2 = fake_.workDir() + "/two.bin";
  r = client().DoBatch({BatchRequest{"GET", "/api/file", "", {}, out2}}, true);
  ASSERT_TRUE(r);
  EXPECT_EQ(FakeServer::readFile(out2), "bytes");
  EXPECT_EQ(countMode(fake_, "download"), 1);
}

TEST_F(BatchTest, EmptyBatchStartsNothing) {
  auto r = client().DoBatch({}, true);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->empty());
  EXPECT_TRUE(fake_.log().empty());
}

}  // namespace
}  // namespace tv::clifetch
