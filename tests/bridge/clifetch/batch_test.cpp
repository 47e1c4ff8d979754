// Tests of batches: the wire encoding, batches against the stand-in (results,
// stop-on-error, protocol errors, whole-batch failure) and the fallback for
// clients without the batch mode.
#include "bridge/clifetch/batch.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>

#include "base/json/json.h"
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

// A wire response whose answer is `body`, escaped as the client writes it
// (a JSON text's quotes as \", "<" as \u003c).
std::string okLine(int id, const std::string& body) {
  json::Value line = json::Value::record();
  line.asObject().set("id", std::to_string(id));
  line.asObject().set("ok", true);
  line.asObject().set("body", body);
  return json::write(line) + "\n";
}

// The reader fed the stream whole and in pieces of `piece` bytes.
Result<std::vector<BatchResult>> readInPieces(std::string_view stream, const std::vector<BatchRequest>& reqs,
                                              size_t piece, size_t maxHeld = kMaxBatchHeldBytes) {
  BatchReplyReader reader(reqs, maxHeld);
  for (size_t at = 0; at < stream.size(); at += piece) {
    if (!reader.take(stream.substr(at, piece))) break;
  }
  return reader.finish();
}

// The answers a batch holds together are what it is held to, counted as
// they read (an escape by what it stands for): at the bound it is read, one
// byte less and it is refused, whichever answer passes it, however the reply
// arrives. A failure's text is not an answer; a refusal in an answer is.
// A failed request of a batch says what a single request says: with the
// server's answer at hand its status and message, whatever the client's
// own text of it (a bare "request failed"); else the client's text.
TEST(BatchWire, AFailedRequestKeepsTheServersStatusAndMessage) {
  const std::string api =
      R"("apiError":{"statusCode":404,"status":"404 Not Found","message":"no metric bad","method":"GET",)"
      R"("path":"/api/metric-platform/metrics/bad","source":"server"})";
  struct Case {
    const char* what;
    std::string line;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"a bare text beside the server's answer", R"({"id":"1","ok":false,"error":"request failed",)" + api + "}",
       "CLI fetch 失败 (GET /api/metric-platform/metrics/bad): API 404 Not Found (GET "
       "/api/metric-platform/metrics/bad): message=no metric bad"},
      {"no text beside it", R"({"id":"1","ok":false,)" + api + "}",
       "CLI fetch 失败 (GET /api/metric-platform/metrics/bad): API 404 Not Found (GET "
       "/api/metric-platform/metrics/bad): message=no metric bad"},
      {"the client's text alone", R"({"id":"1","ok":false,"error":"dial tcp: refused"})",
       "CLI fetch 失败 (GET /api/metric-platform/metrics/bad): dial tcp: refused"},
      {"nothing said", R"({"id":"1","ok":false})", "CLI fetch 失败 (GET /api/metric-platform/metrics/bad): unknown batch error"},
  };
  const std::vector<BatchRequest> reqs(1, BatchRequest{"get", "/api/metric-platform/metrics/bad", "", {}, ""});
  for (const Case& c : cases) {
    Result<std::vector<BatchResult>> read = decodeBatchResponses(c.line, reqs);
    ASSERT_TRUE(read) << c.what << ": " << read.error().message();
    EXPECT_EQ((*read)[0].Err.message(), c.error) << c.what;
    EXPECT_EQ(HasHTTPStatus((*read)[0].Err, {404}), c.line.find("apiError") != std::string::npos) << c.what;
  }
}

TEST(BatchWire, TheAnswersHeldTogetherAreTheBound) {
  const std::string json = R"({"name":"<é>","rows":[1,2,3]})";  // quotes and < escaped on the wire
  std::string large;
  while (large.size() < 200000) large += json;
  const std::string refusal = R"({"result":"fail","message":"stop"})";
  struct Case {
    const char* what;
    std::string stream;
    size_t held;  // the answers' bytes
  };
  const std::vector<Case> cases = {
      {"one answer", okLine(1, json), json.size()},
      {"a long answer, then a short one", okLine(1, large) + okLine(2, json), large.size() + json.size()},
      {"a short answer, then a long one", okLine(1, json) + okLine(2, large), json.size() + large.size()},
      {"a failure, then an answer",
       R"({"id":"1","ok":false,"error":"gone","apiError":{"statusCode":404}})" "\n" + okLine(2, large),
       large.size()},
      {"a refusal and an answer", okLine(1, refusal) + okLine(2, json), refusal.size() + json.size()},
  };
  for (const Case& c : cases) {
    const std::vector<BatchRequest> reqs(static_cast<size_t>(std::count(c.stream.begin(), c.stream.end(), '\n')),
                                         BatchRequest{"GET", "/x", "", {}, ""});
    for (size_t piece : {c.stream.size(), size_t(1), size_t(4093)}) {
      Result<std::vector<BatchResult>> read = readInPieces(c.stream, reqs, piece, c.held);
      ASSERT_TRUE(read) << c.what << ": " << read.error().message();
      Result<std::vector<BatchResult>> refused = readInPieces(c.stream, reqs, piece, c.held - 1);
      ASSERT_FALSE(refused) << c.what << ", pieces of " << piece;
      EXPECT_EQ(refused.error().message(),
                "CLI fetch --batch: the answers would take more than " + std::to_string(c.held - 1) +
                    " bytes held together; not read")
          << c.what;
    }
  }
  EXPECT_EQ(batchHoldsTooMuch(BatchRoad::BatchChild, kMaxBatchHeldBytes).message(),
            "CLI fetch --batch: the answers would take more than 128 MiB held together; not read");
  EXPECT_EQ(batchHoldsTooMuch(BatchRoad::OneChildPerRequest, kMaxBatchHeldBytes).message(),
            "CLI fetch, one child per request (the client has no --batch): the answers would take more than 128 MiB "
            "held together; not read");
}

// Each answer is decoded as it comes, a slice at a time: whatever the
// pieces the reply arrives in, and wherever a slice ends (escapes, pairs of
// surrogates, UTF-8 sequences, bytes that are not UTF-8), the results are
// what reading each response whole gives.
TEST(BatchWire, AnswersReadAsTheyComeAreTheWholeResponses) {
  auto repeat = [](const std::string& unit, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i) out += unit;
    return out;
  };
  const std::string slice(65536, 'x');
  const std::vector<std::string> bodies = {
      // wire texts of "body", between its quotes
      R"(plain)",
      repeat(R"(\ud83d\ude00)", 70000),                    // pairs of surrogates
      repeat(R"(\ud800)", 70000),                          // lone high surrogates
      repeat(R"(\udc00\ud800)", 30000) + R"(\ude00)",     // lone ones, then a pair at the end
      slice.substr(1) + R"(\ud83d\ude00)",                 // a pair across the first slice's end
      slice.substr(2) + "\xC3\xA9\xE2\x82\xAC",            // sequences across it
      repeat("\x80", 100000) + "\xC3" + repeat("\xA9", 3),  // bytes that are not UTF-8
      repeat("\xE4\xB8\xAD", 40000),                       // CJK, no ASCII at all
      repeat(R"(\"\\\/\b\f\n\r\t\u00e9\u20ac)", 20000),    // every escape
      repeat("a\xF0\x9F\x98\x80", 30000) + "\xF0\x9F",      // astral, then half of one at the end
  };
  for (size_t b = 0; b < bodies.size(); ++b) {
    const std::string line = R"({"id":"1","ok":true,"body":")" + bodies[b] + "\"}";
    Result<json::Value> whole = json::parse(line);
    ASSERT_TRUE(whole) << b;
    const std::vector<BatchRequest> reqs(1, BatchRequest{"GET", "/x", "", {}, ""});
    for (size_t piece : {line.size(), size_t(1), size_t(5), size_t(65537)}) {
      Result<std::vector<BatchResult>> read = readInPieces(line, reqs, piece);
      ASSERT_TRUE(read) << "body " << b << ", pieces of " << piece << ": " << read.error().message();
      EXPECT_TRUE((*read)[0].Body == whole->get("body")->asString()) << "body " << b << ", pieces of " << piece;
    }
  }

  // Where "body" stands among the members.
  struct Case {
    const char* what;
    std::string line;
    std::string body;  // empty with `error` set: the protocol error's start
    std::string error;
  };
  const std::vector<Case> cases = {
      {"an escaped name", R"({"id":"1","ok":true,"bo\u0064y":"b"})", "b", ""},
      {"the last of two", R"({"id":"1","body":"first","ok":true,"body":"last"})", "last", ""},
      {"a text, then null", R"({"id":"1","ok":true,"body":"first","body":null})", "", ""},
      {"deeper down", R"({"id":"1","ok":true,"x":{"body":"no"},"body":"yes"})", "yes", ""},
      {"a name holding a quote", R"({"id":"1","ok":true,"bo\"dy":"no","body":"yes"})", "yes", ""},
      {"a number", R"({"id":"1","ok":true,"body":5})", "",
       "CLI fetch --batch 协议错误: 解析第 1 个响应失败: "},
      {"a control character", "{\"id\":\"1\",\"ok\":true,\"body\":\"a\x01\"}", "",
       "CLI fetch --batch 协议错误: 解析第 1 个响应失败: "},
      {"an escape cut short", R"({"id":"1","ok":true,"body":"\u12"})", "",
       "CLI fetch --batch 协议错误: 解析第 1 个响应失败: "},
      {"a name without its value", R"({"id":"1","ok":true,"body" "x"})", "",
       "CLI fetch --batch 协议错误: 解析第 1 个响应失败: "},
      {"members besides the answer past their bound",
       R"({"id":"1","ok":false,"error":")" + std::string(kMaxResponseRestBytes, 'e') + "\"}", "",
       "CLI fetch --batch 协议错误: 解析第 1 个响应失败: its members besides \"body\" take more than 1 MiB"},
  };
  for (const Case& c : cases) {
    const std::vector<BatchRequest> reqs(1, BatchRequest{"GET", "/x", "", {}, ""});
    for (size_t piece : {c.line.size(), size_t(1)}) {
      Result<std::vector<BatchResult>> read = readInPieces(c.line, reqs, piece);
      if (!c.error.empty()) {
        ASSERT_FALSE(read) << c.what;
        EXPECT_EQ(read.error().message().substr(0, c.error.size()), c.error) << read.error().message();
        continue;
      }
      ASSERT_TRUE(read) << c.what << ": " << read.error().message();
      EXPECT_EQ((*read)[0].Body, c.body) << c.what;
    }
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

// On both roads a batch is held to the answers it holds together, each
// counted as the answer it is (a single request's without the line feed
// that ends it): at the bound the batch is read, one byte less it is
// refused, naming its road.
TEST_F(BatchTest, TheAnswersHeldTogetherAreTheBoundOnBothRoads) {
  const std::string one = R"({"name":"<é>","n":[1,2,3]})";
  std::string two;
  while (two.size() < 5000) two += one;
  auto textReply = [](const std::string& text) {
    json::Value reply = json::Value::record();
    reply.asObject().set("text", text);
    return json::write(reply);
  };
  fake_.route("GET", "/api/one", textReply(one));
  fake_.route("GET", "/api/two", textReply(two));
  const std::vector<BatchRequest> reqs = {BatchRequest{"GET", "/api/one", "", {}, ""},
                                          BatchRequest{"GET", "/api/two", "", {}, ""},
                                          BatchRequest{"GET", "/api/one", "", {}, ""}};
  const size_t held = 2 * one.size() + two.size();
  struct Road {
    bool oldClient;
    std::string refused;
  };
  for (const Road& road : {Road{false, "CLI fetch --batch"},
                           Road{true, "CLI fetch, one child per request (the client has no --batch)"}}) {
    if (road.oldClient) fake_.setOptions(R"({"oldClient":true})");
    fake_.clearLog();
    Client c = client();
    Result<std::vector<BatchResult>> read = c.DoBatchWithin(reqs, true, held);
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_EQ((*read)[0].Body, one);
    EXPECT_EQ((*read)[1].Body, two);
    EXPECT_EQ((*read)[2].Body, one);
    EXPECT_EQ(countMode(fake_, "single"), road.oldClient ? 3 : 0);
    Result<std::vector<BatchResult>> refused = c.DoBatchWithin(reqs, true, held - 1);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), road.refused + ": the answers would take more than " +
                                             std::to_string(held - 1) + " bytes held together; not read");
  }
}

TEST_F(BatchTest, EmptyBatchStartsNothing) {
  auto r = client().DoBatch({}, true);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->empty());
  EXPECT_TRUE(fake_.log().empty());
}

}  // namespace
}  // namespace tv::clifetch
