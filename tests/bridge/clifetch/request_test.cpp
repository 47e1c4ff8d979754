// Tests of single requests, uploads and downloads against the stand-in
// sibling client: the child's arguments, standard input and environment as
// the stand-in logged them, output trimming and failure translation.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "bridge/clifetch/api_error.h"
#include "bridge/clifetch/client.h"
#include "bridge/clifetch/process.h"
#include "bridge/clifetch/request.h"
#include "support/fake_server.h"

namespace tv::clifetch {
namespace {

using testsupport::FakeServer;

// Routes replies into a FakeServer, sends requests through a real Client, then compares the
// returned text or error, and the argv, stdin and env entries in the fake's log, with what the
// call should have produced. SetUp exports the fake's environment before client() builds a client,
// and a route has to be registered before the call it answers. AnswerReader and requestFailure are
// tested without the fake, on literal bytes and on a shell that kills itself. strings() turns a
// logged JSON list into a vector that can be compared as a whole.
std::vector<std::string> strings(const json::Value& list) {
  std::vector<std::string> out;
  for (const auto& v : list.asArray()) out.push_back(v.asString());
  return out;
}

class RequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_.exportEnv();
    // Values inherited from the shell that runs the tests would otherwise blur what the client
    // itself puts into the child's environment.
    unsetenv("TARNCTL_STRUCTURED_ERROR");
    unsetenv("TARNWERK_REQUEST_COMMAND");
  }
  // The command given here comes back as TARNWERK_REQUEST_COMMAND in the child's environment.
  Client client(std::string command = "page.rename") {
    Result<Client> c = New({WithRequestMetadata("tarnvue", command)});
    EXPECT_TRUE(c) << c.error().message();
    return *c;
  }
  FakeServer fake_;
};

// An answer is standard output without its trailing line feeds, held to its
// bound: the line feeds that end it do not count, those inside it do; the
// same however the bytes arrive.
TEST(AnswerReaderTest, TheBoundIsTheAnswersWithoutItsTrailingLineFeeds) {
  struct Case {
    const char* what;
    std::string stream;
    size_t max;
    std::string answer;  // when read
    bool over;
  };
  // The bound is compared with the length after trimming: "answer\n" has 7 bytes but an answer of
  // 6, so it fits 6 and fails 5. In "an\n\nswer\n" the two inner line feeds count, which makes 8.
  const std::vector<Case> cases = {
      {"at the bound, then a line feed", "answer\n", 6, "answer", false},
      {"at the bound, then line feeds", "answer\n\n\n", 6, "answer", false},
      {"one byte past", "answer\n", 5, "", true},
      {"line feeds inside count", "an\n\nswer\n", 8, "an\n\nswer", false},
      {"line feeds inside, one byte past", "an\n\nswer\n", 7, "", true},
      {"only line feeds", "\n\n\n", 0, "", false},
      {"a carriage return stays", "a\r\n", 2, "a\r", false},
      {"nothing", "", 0, "", false},
  };
  for (const Case& c : cases) {
    // The first size delivers the stream in one piece, and its + 1 keeps the step above zero for
    // the empty stream. Pieces of 3 split "answer\n\n\n" into "ans", "wer" and "\n\n\n", so a
    // reader already at its bound is handed nothing but line feeds and must still accept them.
    for (size_t piece : {c.stream.size() + 1, size_t(1), size_t(3)}) {
      AnswerReader reader(c.max);
      bool wanted = true;
      // Feeding ends once take() returns false, the same signal by which a reader of runProcess
      // gets the child killed.
      for (size_t at = 0; at < c.stream.size() && wanted; at += piece) {
        wanted = reader.take(std::string_view(c.stream).substr(at, piece));
      }
      EXPECT_EQ(reader.over(), c.over) << c.what << ", pieces of " << piece;
      EXPECT_EQ(wanted, !c.over) << c.what;
      if (!c.over) {
        EXPECT_EQ(reader.answer(), c.answer) << c.what << ", pieces of " << piece;
      }
    }
  }
  // The room of a long answer at most doubles as it grows, and one past its
  // bound never takes more than the bound.
  const std::string chunk(65536, 'x');
  // 300 chunks of 64 KiB are 19,660,800 bytes, far below the bound of 256 MiB, so the capacity
  // check shows that room follows the data and isn't reserved from the bound.
  AnswerReader large(size_t(256) << 20);
  for (int i = 0; i < 300; ++i) ASSERT_TRUE(large.take(chunk));
  EXPECT_EQ(large.answer().size(), 300 * chunk.size());
  EXPECT_LE(large.answer().capacity(), 2 * 300 * chunk.size());
  // 16 chunks fill the bound of 1 MiB exactly and the 17th goes past it; the limit of 40 only ends
  // the loop if the reader never refuses.
  AnswerReader past(size_t(1) << 20);
  bool wanted = true;
  for (int i = 0; i < 40 && wanted; ++i) wanted = past.take(chunk);
  EXPECT_TRUE(past.over());
  EXPECT_LE(past.answer().capacity(), size_t(1) << 20);
}

TEST_F(RequestTest, GetWithoutBodyHasThreeArgumentsAndNoInput) {
  // In a raw literal \r stays as two characters, and decoding the JSON route turns it into a
  // carriage return.
  fake_.route("GET", "/api/x", R"({"text":"line\r"})");
  Result<std::string> out = client().Do("GET", "/api/x", "");
  ASSERT_TRUE(out) << out.error().message();
  EXPECT_EQ(*out, "line\r");  // trailing line feeds go, a carriage return stays
  auto log = fake_.log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(strings(*log[0].get("argv")), (std::vector<std::string>{"fetch", "GET", "/api/x"}));
  EXPECT_EQ(log[0].get("stdin")->asString(), "");
}

TEST_F(RequestTest, BodyAndHeaders) {
  fake_.route("POST", "/api/y", R"({"text":"ok\n\n"})");
  // A body of one space is still a body: it adds --stdin and arrives unchanged. Headers are given
  // as b, a and passed as a, b, so the argument order doesn't depend on the caller, and the one
  // with an empty value is left out.
  Result<std::string> out =
      client().DoWithHeaders("POST", "/api/y", " ", {{"b", "2"}, {"a", "1"}, {"dropped", ""}});
  ASSERT_TRUE(out) << out.error().message();
  EXPECT_EQ(*out, "ok");
  auto log = fake_.log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(strings(*log[0].get("argv")),
            (std::vector<std::string>{"fetch", "POST", "/api/y", "--stdin", "--header", "a=1", "--header", "b=2"}));
  EXPECT_EQ(log[0].get("stdin")->asString(), " ");
}

TEST_F(RequestTest, ChildEnvironmentCarriesRequestMetadata) {
  // Both variables hold conflicting values in the parent, so the checks below fail if the child
  // merely inherits them.
  setenv("TARNCTL_USAGE_STATS", "1", 1);
  setenv("TARNWERK_REQUEST_COMMAND", "stale", 1);
  fake_.route("GET", "/api/x", R"({"body":{}})");
  ASSERT_TRUE(client().Do("GET", "/api/x", ""));
  std::vector<json::Value> log = fake_.log();
  ASSERT_EQ(log.size(), 1u);
  const json::Value& env = *log[0].get("env");
  EXPECT_EQ(env.get("TARNCTL_USAGE_STATS")->asString(), "0");
  EXPECT_EQ(env.get("TARNCTL_STRUCTURED_ERROR")->asString(), "1");
  EXPECT_EQ(env.get("TARNWERK_REQUEST_CLIENT")->asString(), "tarnvue");
  // The client was built without a version, yet the variable is present and empty: get() has to
  // find it.
  EXPECT_EQ(env.get("TARNWERK_REQUEST_CLIENT_VERSION")->asString(), "");
  EXPECT_EQ(env.get("TARNWERK_REQUEST_COMMAND")->asString(), "page.rename");
  std::vector<std::string> order = strings(*log[0].get("envOrder"));
  // The client's own variables come last and in a fixed order, after what is taken from the
  // parent.
  std::vector<std::string> tail(order.end() - 5, order.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"TARNCTL_USAGE_STATS", "TARNCTL_STRUCTURED_ERROR", "TARNWERK_REQUEST_CLIENT",
                                            "TARNWERK_REQUEST_CLIENT_VERSION", "TARNWERK_REQUEST_COMMAND"}));
}

TEST_F(RequestTest, StructuredFailureBecomesAPIError) {
  fake_.route("GET", "/api/card/c1", R"({"status":404,"message":"missing card"})");
  Result<std::string> out = client().Do("GET", "/api/card/c1", "");
  ASSERT_FALSE(out);
  // The text has two layers: the outer one names the operation and the request, the inner one
  // comes from the APIError. HasHTTPStatus and as<APIError>() must still reach the payload through
  // the wrapping.
  EXPECT_EQ(out.error().message(),
            "CLI fetch 失败 (GET /api/card/c1): API 404 Not Found (GET /api/card/c1): message=missing card");
  EXPECT_TRUE(HasHTTPStatus(out.error(), {404}));
  ASSERT_NE(out.error().as<APIError>(), nullptr);
  EXPECT_EQ(out.error().as<APIError>()->Source, "server");
}

TEST_F(RequestTest, PlainFailureWithUsageTail) {
  // Of the standard error only the cause is left: the "Error: " prefix and the usage text are both
  // cut. No structured payload was sent, so as<APIError>() finds none.
  fake_.route("GET", "/api/z", R"({"exit":1,"stderr":"Error: bad flag value","usage":true})");
  Result<std::string> out = client().Do("GET", "/api/z", "");
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().message(), "CLI fetch 失败 (GET /api/z): bad flag value");
  EXPECT_EQ(out.error().as<APIError>(), nullptr);

  // With nothing on standard error, the message falls back to the exit status reported for the
  // process.
  fake_.route("GET", "/api/silent", R"({"exit":3})");
  out = client().Do("GET", "/api/silent", "");
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().message(), "CLI fetch 失败 (GET /api/silent): exit status 3");
}

// The client's own failure (a signal, its output held open) is the cause,
// whatever it wrote on standard error before.
TEST(RequestFailureTest, TheClientsOwnFailureComesFirst) {
  ProcessSpec spec;
  spec.program = "/bin/sh";
  // The shell writes its line before it kills itself, so the result carries both a text and a
  // signal, and requestFailure has to choose which one leads.
  spec.args = {"-c", "echo 'Error: half a line' >&2; kill -9 $$"};
  ProcessResult killed = runProcess(spec);
  ASSERT_TRUE(isClientFailure(killed.failure)) << killed.failure.message();
  EXPECT_EQ(requestFailure("fetch", "GET", "/api/x", killed.err, killed.failure).message(),
            "CLI fetch 失败 (GET /api/x): the client /bin/sh was killed by SIGKILL (signal 9); its standard error: "
            "half a line");
  // Without any standard error the clause that quotes it is dropped, and the operation's name
  // replaces "fetch" in the prefix.
  EXPECT_EQ(requestFailure("fetch download", "GET", "/api/x", "", killed.failure).message(),
            "CLI fetch download 失败 (GET /api/x): the client /bin/sh was killed by SIGKILL (signal 9)");
  EXPECT_TRUE(isClientFailure(requestFailure("fetch", "GET", "/api/x", "", killed.failure)));
}

TEST_F(RequestTest, UploadSendsFilesAndFields) {
  std::string file = fake_.workDir() + "/pkg.zip";
  // The literal is P, K, two control bytes and "zip", 7 bytes in all, which is the size the log
  // must report below.
  FakeServer::writeFile(file, std::string("PK\x03\x04zip", 7));
  fake_.route("POST", "/api/manual/template/transfer", R"({"body":{"result":"ok"}})");
  Result<std::string> out =
      client().DoMultipart("POST", "/api/manual/template/transfer", {{"new-file", file}}, {{"k", "v=w"}});
  ASSERT_TRUE(out) << out.error().message();
  EXPECT_EQ(*out, R"({"result":"ok"})");
  json::Value entry = fake_.log().at(0);
  EXPECT_EQ(strings(*entry.get("argv")),
            (std::vector<std::string>{"fetch", "POST", "/api/manual/template/transfer", "--upload", "new-file=" + file,
                                      "--field", "k=v=w"}));
  EXPECT_EQ(entry.get("uploads")->get("new-file")->get("size")->asDouble(), 7);

  fake_.route("POST", "/api/up-fail", R"({"status":500})");
  out = client().DoMultipart("POST", "/api/up-fail", {{"f", file}}, {});
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().message(), "CLI fetch upload 失败 (POST /api/up-fail): API 500 Internal Server Error (POST /api/up-fail)");
}

TEST_F(RequestTest, DownloadWritesTheFile) {
  fake_.route("GET", "/api/shot.png", R"({"fileBase64":"iVBORw0KGgo="})");
  std::string target = fake_.workDir() + "/shot.png";
  // DoDownload returns an Error, which is false on success, hence the ASSERT_FALSE.
  ASSERT_FALSE(client().DoDownload("GET", "/api/shot.png", "", target));
  // The PNG signature ends in a line feed. Do would trim that byte from an answer, so the
  // comparison also shows that a download is written unchanged.
  EXPECT_EQ(FakeServer::readFile(target), std::string("\x89PNG\r\n\x1a\n"));
  EXPECT_EQ(strings(*fake_.log().at(0).get("argv")),
            (std::vector<std::string>{"fetch", "GET", "/api/shot.png", "--output", target}));

  // Nothing is routed for this path. Only the start of the message is pinned, since rfind with
  // position 0 matches at the beginning or not at all.
  Error e = client().DoDownload("GET", "/api/none", "{}", target);
  ASSERT_TRUE(e);
  EXPECT_EQ(e.message().rfind("CLI fetch download 失败 (GET /api/none): ", 0), 0u) << e.message();
}

TEST_F(RequestTest, DeferredErrorStartsNoChild) {
  // New succeeds even with an init error; the error is kept and returned by the first call that
  // would need a child.
  Result<Client> c = New({WithInitError(Error::New("broken"))});
  ASSERT_TRUE(c);
  Result<std::string> out = c->Do("GET", "/api/x", "");
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().message(), "CLI fetch 初始化失败: broken");
  EXPECT_TRUE(c->DoDownload("GET", "/x", "", "/tmp/none"));
  auto batch = c->DoBatch({BatchRequest{"GET", "/x", "", {}, ""}}, true);
  ASSERT_FALSE(batch);
  EXPECT_EQ(batch.error().message(), "CLI fetch 初始化失败: broken");
  // An empty log covers the three calls above together: none of them reached the fake.
  EXPECT_TRUE(fake_.log().empty());
}

TEST_F(RequestTest, SequenceOfReplies) {
  fake_.routeSequence("GET", "/api/task/t1",
                      {R"({"body":{"status":"RUNNING"}})", R"({"body":{"status":"RUNNING"}})",
                       R"({"body":{"status":"FINISHED"}})"});
  Client c = client();
  std::vector<std::string> got;
  // Four calls meet three replies, so the last reply is repeated once the sequence has run out.
  for (int i = 0; i < 4; ++i) got.push_back(*c.Do("GET", "/api/task/t1", ""));
  EXPECT_EQ(got, (std::vector<std::string>{R"({"status":"RUNNING"})", R"({"status":"RUNNING"})",
                                           R"({"status":"FINISHED"})", R"({"status":"FINISHED"})"}));
}

}  // namespace
}  // namespace tv::clifetch
