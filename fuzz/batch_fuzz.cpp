// The batch wire format of the sibling client: the reader of the child's
// response stream on any bytes, and the request encoding read back.
//
// Input: one byte (the number of requests, 1 to 6, and the size of the
// pieces the stream is also read in), then the response stream. The same
// bytes also serve as the texts of requests to encode.
//
// Properties:
// - the reader either fails with a protocol error or gives one result per
//   request, the same read whole and in pieces; then the first n values of
//   the stream, read one after another by the JSON prefix reader, are the
//   responses it took: objects with ids "1".."n", whose ok, body, error and
//   skipped members are what each result
//   says;
// - encoded requests are n lines of compact JSON, with no raw < > &, that
//   read back as the requests (ids "1".."n", texts as the writer keeps
//   them, the headers merged and the empty ones left out);
// - a stream of responses written for those lines reads back with the
//   bodies and structured errors it was given.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/json/json.h"
#include "base/strutil.h"
#include "bridge/clifetch/api_error.h"
#include "bridge/clifetch/batch.h"
#include "fuzz_check.h"

namespace {

using namespace tv;
using clifetch::BatchRequest;
using clifetch::BatchResult;

std::string member(const json::Value& v, std::string_view key) {
  const json::Value* m = v.get(key);
  return m != nullptr && m->isString() ? m->asString() : std::string();
}

bool flag(const json::Value& v, std::string_view key) {
  const json::Value* m = v.get(key);
  return m != nullptr && m->isBool() && m->asBool();
}

// The reader fed the stream in pieces of `piece` bytes gives what it gives
// fed the stream whole.
void checkReadInPieces(std::string_view stream, const std::vector<BatchRequest>& requests, size_t piece,
                       const Result<std::vector<BatchResult>>& whole) {
  clifetch::BatchReplyReader reader(requests);
  for (size_t at = 0; at < stream.size(); at += piece) reader.take(stream.substr(at, piece));
  auto pieces = reader.finish();
  FUZZ_CHECK(pieces.ok() == whole.ok(), "read in pieces of " + std::to_string(piece) + " differs: " +
                                           (pieces.ok() ? whole.error().message() : pieces.error().message()));
  if (!whole.ok()) {
    FUZZ_CHECK(pieces.error().message() == whole.error().message(),
               "error in pieces " + fuzz::shown(pieces.error().message()));
    return;
  }
  for (size_t k = 0; k < requests.size(); ++k) {
    const BatchResult& a = (*whole)[k];
    const BatchResult& b = (*pieces)[k];
    FUZZ_CHECK(a.Body == b.Body && a.Skipped == b.Skipped && a.Err.message() == b.Err.message(),
               "response " + std::to_string(k + 1) + " read in pieces differs");
  }
}

void checkDecodedStream(std::string_view stream, const std::vector<BatchRequest>& requests, size_t piece) {
  auto results = clifetch::decodeBatchResponses(stream, requests);
  checkReadInPieces(stream, requests, piece, results);
  if (!results.ok()) {
    FUZZ_CHECK(results.error().message().rfind("CLI fetch --batch 协议错误: ", 0) == 0,
               "error: " + fuzz::shown(results.error().message()));
    return;
  }
  FUZZ_CHECK(results->size() == requests.size(), "result count " + std::to_string(results->size()));
  size_t pos = 0;
  for (size_t k = 0; k < requests.size(); ++k) {
    while (pos < stream.size() && json::isSpace(stream[pos])) ++pos;
    size_t end = 0;
    Result<json::Value> v = json::parsePrefix(stream.substr(pos), &end);
    FUZZ_CHECK(v.ok(), "response " + std::to_string(k + 1) + " taken but does not read: " + fuzz::shown(stream));
    FUZZ_CHECK(v->isObject(), "response " + std::to_string(k + 1) + " is not an object");
    pos += end;
    FUZZ_CHECK(member(*v, "id") == std::to_string(k + 1), "response id " + fuzz::shown(member(*v, "id")));
    const BatchResult& r = (*results)[k];
    const BatchRequest& req = requests[k];
    if (flag(*v, "ok")) {
      FUZZ_CHECK(!r.Err && r.Body == member(*v, "body"), "ok response " + std::to_string(k + 1));
    } else {
      FUZZ_CHECK(bool(r.Err), "failed response without error");
      const std::string head = "CLI fetch 失败 (" + strutil::upper(req.Method) + " " + req.Path + "): ";
      FUZZ_CHECK(r.Err.message().rfind(head, 0) == 0, "error text " + fuzz::shown(r.Err.message()));
      // With the server's structured answer the text is its status and
      // message, as a single request says it; else the client's own text.
      const std::string error = member(*v, "error");
      const clifetch::APIError* api = r.Err.as<clifetch::APIError>();
      const std::string said = api != nullptr ? api->summary() : error.empty() ? "unknown batch error" : error;
      FUZZ_CHECK(r.Err.message() == head + said, "error text " + fuzz::shown(r.Err.message()));
      FUZZ_CHECK(r.Skipped == flag(*v, "skipped"), "skipped flag");
      const json::Value* given = v->get("apiError");
      FUZZ_CHECK((api != nullptr) == (given != nullptr && !given->isNull()),
                 "structured error presence");
    }
  }
}

std::vector<BatchRequest> requestsFrom(fuzz::Input& in, size_t n, clifetch::HeaderMap& clientHeaders) {
  std::vector<BatchRequest> out(n);
  for (BatchRequest& r : out) {
    r.Method = in.text(8);
    r.Path = in.text(32);
    r.Body = in.text(32);
    for (size_t h = in.below(4); h > 0; --h) r.Headers[in.text(8)] = in.text(8);
    if (in.flag()) r.OutputPath = in.text(16);
  }
  for (size_t h = in.below(3); h > 0; --h) clientHeaders[in.text(8)] = in.text(8);
  return out;
}

// The requests' texts all valid UTF-8: then the encoding keeps them as they are.
bool allUtf8(const std::vector<BatchRequest>& requests, const clifetch::HeaderMap& clientHeaders) {
  auto ok = [](const std::string& s) { return unicode::isValidUtf8(s); };
  for (const auto& [k, v] : clientHeaders) {
    if (!ok(k) || !ok(v)) return false;
  }
  for (const BatchRequest& r : requests) {
    if (!ok(r.Method) || !ok(r.Path) || !ok(r.Body) || !ok(r.OutputPath)) return false;
    for (const auto& [k, v] : r.Headers) {
      if (!ok(k) || !ok(v)) return false;
    }
  }
  return true;
}

void checkEncoding(fuzz::Input& in, size_t n) {
  clifetch::HeaderMap clientHeaders;
  std::vector<BatchRequest> requests = requestsFrom(in, n, clientHeaders);
  auto encoded = clifetch::encodeBatchRequests(requests, clientHeaders);
  FUZZ_CHECK(encoded.ok(), "encoding failed");
  const std::string& text = *encoded;
  FUZZ_CHECK(text.find_first_of("<>&") == std::string::npos, "raw HTML byte in " + fuzz::shown(text));
  FUZZ_CHECK(!text.empty() && text.back() == '\n', "encoding does not end in a line feed");
  std::vector<std::string> lines = strutil::splitAll(text.substr(0, text.size() - 1), '\n');
  FUZZ_CHECK(lines.size() == n, "encoded " + std::to_string(lines.size()) + " lines for " + std::to_string(n));
  const bool exact = allUtf8(requests, clientHeaders);

  std::string responses;
  for (size_t k = 0; k < n; ++k) {
    Result<json::Value> v = json::parse(lines[k]);
    FUZZ_CHECK(v.ok() && v->isObject(), "line does not read: " + fuzz::shown(lines[k]));
    const BatchRequest& req = requests[k];
    FUZZ_CHECK(member(*v, "id") == std::to_string(k + 1), "request id");
    FUZZ_CHECK(member(*v, "method") == fuzz::utf8Form(req.Method), "method");
    FUZZ_CHECK(member(*v, "path") == fuzz::utf8Form(req.Path), "path");
    FUZZ_CHECK((v->get("body") != nullptr) == !req.Body.empty(), "body presence");
    FUZZ_CHECK(member(*v, "body") == fuzz::utf8Form(req.Body), "body");
    FUZZ_CHECK((v->get("output") != nullptr) == !req.OutputPath.empty(), "output presence");
    FUZZ_CHECK(member(*v, "output") == fuzz::utf8Form(req.OutputPath), "output");
    if (exact) {
      clifetch::HeaderMap merged = clientHeaders;
      for (const auto& [hk, hv] : req.Headers) merged[hk] = hv;
      json::Object want;
      for (const auto& [hk, hv] : merged) {
        if (!hk.empty() && !hv.empty()) want.set(hk, hv);
      }
      const json::Value* headers = v->get("headers");
      if (want.empty()) {
        FUZZ_CHECK(headers == nullptr, "headers written though all are empty");
      } else {
        FUZZ_CHECK(headers != nullptr && *headers == json::Value(want), "headers of " + fuzz::shown(lines[k]));
      }
    }

    // The answer to this line: every second one fails with a structured error.
    json::Value answer = json::Value::record();
    answer.asObject().set("id", member(*v, "id"));
    if (k % 2 == 0) {
      answer.asObject().set("ok", true);
      answer.asObject().set("body", member(*v, "path"));
    } else {
      answer.asObject().set("ok", false);
      answer.asObject().set("error", member(*v, "body"));
      json::Value api = json::Value::object();
      api.asObject().set("statusCode", int64_t(400 + k));
      api.asObject().set("message", member(*v, "method"));
      answer.asObject().set("apiError", api);
    }
    responses += json::write(answer) + (k % 3 == 0 ? "\n" : " \t");
  }

  auto results = clifetch::decodeBatchResponses(responses, requests);
  FUZZ_CHECK(results.ok(), "written responses do not read: " + results.error().message());
  FUZZ_CHECK(results->size() == n, "result count");
  for (size_t k = 0; k < n; ++k) {
    const BatchResult& r = (*results)[k];
    if (k % 2 == 0) {
      FUZZ_CHECK(!r.Err && r.Body == fuzz::utf8Form(requests[k].Path), "body of response " + std::to_string(k + 1));
    } else {
      const auto* api = r.Err.as<clifetch::APIError>();
      FUZZ_CHECK(api != nullptr && api->StatusCode == int64_t(400 + k) &&
                     api->Message == fuzz::utf8Form(requests[k].Method),
                 "structured error of response " + std::to_string(k + 1));
      FUZZ_CHECK(clifetch::HasHTTPStatus(r.Err, {int(400 + k)}), "status of response " + std::to_string(k + 1));
    }
  }
  checkDecodedStream(responses, requests, 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t n = 1 + data[0] % 6;
  const std::string_view stream(reinterpret_cast<const char*>(data) + 1, size - 1);

  std::vector<BatchRequest> plain(n, BatchRequest{"get", "/api/x", "", {}, ""});
  checkDecodedStream(stream, plain, 1 + data[0] / 6);

  fuzz::Input in(data + 1, size - 1);
  checkEncoding(in, n);
  return 0;
}
