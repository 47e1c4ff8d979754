// Tests of failed-request translation: the structured error line, standard
// error cleaning, the APIError summary and the HTTP / business status tests.
#include "bridge/clifetch/api_error.h"

#include <gtest/gtest.h>

#include "base/format.h"
#include "bridge/clifetch/request.h"

namespace tv::clifetch {
namespace {

// Checks how a failed CLI request becomes an Error and how that Error is classified later.
// requestFailure takes the structured line out of standard error and decodes it into an APIError,
// while the message prefers whatever other text remains. HasHTTPStatus and HasBusinessStatus go by
// a nonzero code in the APIError and otherwise search the message text. refusalInAnswer covers
// another route, an answer body that itself reports failure.
const Error kExit1 = Error::New("exit status 1");

// With no other text on standard error, the message is the request prefix followed by the summary,
// so method and path appear twice: once from the arguments and once from the JSON.
TEST(RequestFailure, StructuredLineAloneGivesAPIErrorWithSummaryText) {
  std::string err =
      "TARNCTL_API_ERROR_V1:{\"statusCode\":401,\"status\":\"401 Unauthorized\",\"message\":\"token expired\","
      "\"method\":\"GET\",\"path\":\"/api/card/x\",\"details\":{\"b\":[1, 2]},\"source\":\"server\"}\n";
  Error e = requestFailure("fetch", "GET", "/api/card/x", err, kExit1);
  ASSERT_TRUE(e);
  EXPECT_EQ(e.message(), "CLI fetch 失败 (GET /api/card/x): API 401 Unauthorized (GET /api/card/x): message=token expired");
  const APIError* api = e.as<APIError>();
  ASSERT_NE(api, nullptr);
  EXPECT_EQ(api->StatusCode, 401);
  EXPECT_EQ(api->Status, "401 Unauthorized");
  EXPECT_EQ(api->Message, "token expired");
  EXPECT_EQ(api->Source, "server");
  // Details are kept as JSON text with the blanks between tokens removed: [1, 2] becomes [1,2].
  EXPECT_EQ(api->Details, "{\"b\":[1,2]}");
  EXPECT_EQ(api->Error(), e.message());
  EXPECT_TRUE(HasHTTPStatus(e, {401}));
  EXPECT_FALSE(HasHTTPStatus(e, {403, 404}));
  // Found through wrapping too.
  Error wrapped = errorf("fetch icon groups: %w", e);
  EXPECT_TRUE(HasHTTPStatus(wrapped, {401}));
}

// Both structured lines leave the text, the indented one and the second one too, though only the
// first fills the APIError. "Error:" stays here because the remaining text does not begin with it.
TEST(RequestFailure, OtherLinesStayAndWinOverTheSummary) {
  std::string err =
      "warning: slow\n"
      "  TARNCTL_API_ERROR_V1:{\"statusCode\":500,\"businessStatus\":1001,\"message\":\"a\"}\n"
      "TARNCTL_API_ERROR_V1:{\"statusCode\":404}\n"
      "Error: boom\n";
  Error e = requestFailure("fetch upload", "POST", "/p", err, kExit1);
  EXPECT_EQ(e.message(), "CLI fetch upload 失败 (POST /p): warning: slow\nError: boom");
  const APIError* api = e.as<APIError>();
  ASSERT_NE(api, nullptr);
  EXPECT_EQ(api->StatusCode, 500);  // the first structured line wins
  EXPECT_EQ(api->BusinessStatus, 1001);
  EXPECT_TRUE(HasBusinessStatus(e, {1001}));
}

TEST(RequestFailure, UndecodableStructuredLineStaysAsText) {
  // Broken JSON, a code given as a string, an array and a fractional code all fail to decode. The
  // whole line then stays in the message, so what the CLI said is not lost.
  for (std::string payload : {"{not json", "{\"statusCode\":\"401\"}", "[1]", "{\"statusCode\":4.5}"}) {
    Error e = requestFailure("fetch", "GET", "/x", "TARNCTL_API_ERROR_V1:" + payload + "\n", kExit1);
    EXPECT_EQ(e.as<APIError>(), nullptr) << payload;
    EXPECT_EQ(e.message(), "CLI fetch 失败 (GET /x): TARNCTL_API_ERROR_V1:" + payload) << payload;
  }
}

TEST(RequestFailure, UsageTailAndErrorPrefixAreCleaned) {
  Error e = requestFailure("fetch", "GET", "/x", "Error: missing card\nUsage:\n  tarnctl fetch ...\n", kExit1);
  EXPECT_EQ(e.message(), "CLI fetch 失败 (GET /x): missing card");
  // Outer blanks and one "Error:" prefix go; a second prefix is kept as part of the message.
  EXPECT_EQ(cleanCLIStderr("  Error: Error: twice  "), "Error: twice");
  EXPECT_EQ(cleanCLIStderr("Usage: at start"), "Usage: at start");  // only after a line feed
}

TEST(RequestFailure, EmptyStandardErrorWrapsTheProcessFailure) {
  // Standard error holding only white space counts as empty. The process failure then supplies the
  // text and stays reachable through is(), so a caller can still test for the cause.
  Error e = requestFailure("fetch download", "GET", "/x", " \n", kExit1);
  EXPECT_EQ(e.message(), "CLI fetch download 失败 (GET /x): exit status 1");
  EXPECT_TRUE(e.is(kExit1));
}

TEST(APIErrorSummary, Parts) {
  struct Case {
    APIError e;
    std::string want;
  };
  auto make = [](int64_t code, std::string status, int64_t biz, std::string msg, std::string method, std::string path) {
    APIError e;
    e.StatusCode = code;
    e.Status = std::move(status);
    e.BusinessStatus = biz;
    e.Message = std::move(msg);
    e.Method = std::move(method);
    e.Path = std::move(path);
    return e;
  };
  // Empty and zero parts are left out, except the status code, which shows as 0. A status text
  // that already starts with the code does not repeat it, while "  oops " is trimmed and put after
  // 500. A method without a path gives no parentheses.
  std::vector<Case> cases = {
      {make(404, "404 Not Found", 0, "missing card", "GET", "/api/card/x"),
       "API 404 Not Found (GET /api/card/x): message=missing card"},
      {make(401, "", 0, "", "", ""), "API 401"},
      {make(0, "", 1001, "bad", "POST", ""), "API 0: businessStatus=1001, message=bad"},
      {make(500, "  oops ", 0, "", "GET", "/x"), "API 500 oops (GET /x)"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.e.summary(), c.want);
}

TEST(HasHTTPStatus, PlainTexts) {
  struct Case {
    std::string text;
    int code;
    bool want;
  };
  // A rejected hit must not end the search: in "got 1404 not found and 404 not found" the first
  // 404 follows a digit and is passed over, and the second one matches.
  std::vector<Case> cases = {
      {"CLI fetch 失败 (GET /x): HTTP 404", 404, true},
      {"request failed: http 4040", 404, true},  // nothing checked after the digits
      {"API 409 Conflict", 409, true},
      {"got 404 Not Found from server", 404, true},
      {"got 1404 not found", 404, false},  // phrase rule needs no digit before
      {"got 1404 not found and 404 not found", 404, true},
      {"{\"status\": 403}", 403, true},
      {"businessStatus=401", 401, true},
      {"status code 502 returned", 502, true},
      {"status code 502 returned", 503, false},
      {"nothing here", 404, false},
  };
  for (const auto& c : cases) EXPECT_EQ(HasHTTPStatus(Error::New(c.text), {c.code}), c.want) << c.text;
  EXPECT_FALSE(HasHTTPStatus(Error(), {404}));
  EXPECT_FALSE(HasHTTPStatus(Error::New("http 404"), {}));
}

TEST(HasHTTPStatus, APIErrorCodeDecidesAlone) {
  APIError api;
  api.StatusCode = 500;
  // The message names 404 but the code is 500: a nonzero code settles the question and the text is
  // not consulted.
  Error e = makeAPIError(api, "CLI fetch 失败 (GET /x): http 404");
  EXPECT_FALSE(HasHTTPStatus(e, {404}));
  EXPECT_TRUE(HasHTTPStatus(e, {500}));
  APIError none;  // status code 0: the text decides
  EXPECT_TRUE(HasHTTPStatus(makeAPIError(none, "http 404"), {404}));
}

TEST(HasBusinessStatus, APIErrorThenText) {
  APIError zero;
  zero.StatusCode = 400;
  // An HTTP code of 400 does not settle the business status. That field is 0, so the number in the
  // message text is used.
  Error e = makeAPIError(zero, "CLI fetch 失败 (POST /x): BI API 错误 (30012)");
  EXPECT_TRUE(HasBusinessStatus(e, {30012}));
  APIError biz;
  biz.BusinessStatus = 7;
  // Here the field is 7, so "status=8" in the text does not count.
  EXPECT_FALSE(HasBusinessStatus(makeAPIError(biz, "status=8"), {8}));
  EXPECT_TRUE(HasBusinessStatus(Error::New("{\"status\" : 12}"), {12}));
  // The wording "status code" counts as an HTTP status only; HasHTTPStatus accepts it above.
  EXPECT_FALSE(HasBusinessStatus(Error::New("status code 12"), {12}));
}

// A refusal is an object whose "result" text is neither "ok" nor "success";
// everything else is data for its reader.
TEST(RefusalInAnswer, OnlyAResultOtherThanOkIsARefusal) {
  struct Case {
    std::string answer;
    std::string error;  // empty: no refusal
  };
  // The refusal text is the trimmed "message", else the "message" inside "error", else "result="
  // with the value as written. An empty or non-string message is passed over: with "message":1 the
  // inner text is used. The result is compared without regard to case, and an empty or non-string
  // one is no refusal.
  const std::vector<Case> cases = {
      {R"({"result":"fail","message":"  权限不足: no access "})", "服务端返回失败: 权限不足: no access"},
      {R"( {"result":"FAIL","response":null})", "服务端返回失败: result=FAIL"},
      {R"({"result":"fail","message":"","error":{"status":400,"message":"资源包无法解析"}})",
       "服务端返回失败: 资源包无法解析"},
      {R"({"message":"late","result":"denied"})", "服务端返回失败: late"},
      {R"({"result":"ok","response":{}})", ""},
      {R"({"result":"OK"})", ""},
      {R"({"result":"success","response":{"taskId":"t1"}})", ""},
      {R"({"result":"","message":"x"})", ""},
      {R"({"result":false})", ""},
      {R"({"response":{"result":"fail"}})", ""},
      {R"([{"result":"fail"}])", ""},
      {R"({"result":"fail")", ""},  // not JSON: its reader says so
      {"", ""},
      {"\xEF\xBB\xBF{\"result\":\"fail\"}", ""},
      // Only "result", "message" and "error" are read; a repeated one is
      // taken as a read takes it, the last.
      {R"({"result":"ok","result":"fail","message":1,"error":{"message":"其次"}})", "服务端返回失败: 其次"},
      {R"({"result":"fail","result":"ok"})", ""},
      {R"({"response":{"rows":[[1,2],[3,"<x>"]],"deep":{"a":{"b":[]}}},"result":"busy"})", "服务端返回失败: result=busy"},
      {R"({"result":"fail"} trailing)", ""},
      {R"({"result":"fail","message":"坏的)", ""},
  };
  for (const Case& c : cases) {
    const Error e = refusalInAnswer(c.answer);
    EXPECT_EQ(e ? e.message() : std::string(), c.error) << c.answer;
    // The ServerRefusal type must be present exactly when an error is returned, so callers can
    // tell a refusal by type and not by its text.
    EXPECT_EQ(e.as<ServerRefusal>() != nullptr, bool(e)) << c.answer;
  }
}

}  // namespace
}  // namespace tv::clifetch
