// The structured error line "TARNCTL_API_ERROR_V1:" and the failed-request
// translation around it, on any standard error text of the sibling client.
//
// Properties:
// - a failed request always gives an error whose text starts with
//   "CLI fetch 失败 (GET /api/x): ";
// - it carries an APIError exactly when a line, trimmed, starts with the
//   prefix and the rest decodes; then the first such line's fields;
// - a decoded APIError written back as JSON decodes to the same fields, its
//   summary starts with "API <code>", and the status tests find its codes;
// - the cleaned standard error is a piece of the text that ends without
//   blanks and holds no "\nUsage:" tail;
// - as an answer, a refusal is found only in JSON, named as the server's.
#include <cstdint>
#include <limits>
#include <string>

#include "base/json/json.h"
#include "base/strutil.h"
#include "bridge/clifetch/api_error.h"
#include "bridge/clifetch/request.h"
#include "fuzz_check.h"

namespace {

using namespace tv;
using clifetch::APIError;

bool sameFields(const APIError& a, const APIError& b) {
  return a.StatusCode == b.StatusCode && a.Status == b.Status && a.BusinessStatus == b.BusinessStatus &&
         a.Message == b.Message && a.Method == b.Method && a.Path == b.Path && a.Details == b.Details &&
         a.Source == b.Source;
}

std::string fieldsText(const APIError& a) {
  return std::to_string(a.StatusCode) + "|" + a.Status + "|" + std::to_string(a.BusinessStatus) + "|" + a.Message +
         "|" + a.Method + "|" + a.Path + "|" + a.Details + "|" + a.Source;
}

// The first line whose trimmed text is the prefix and a payload that decodes.
std::optional<APIError> firstStructuredLine(const std::string& text) {
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string trimmed = strutil::trimAsciiSpace(std::string_view(text).substr(start, end - start));
    start = end + 1;
    if (trimmed.rfind(clifetch::kStructuredErrorPrefix, 0) != 0) continue;
    if (auto api = clifetch::decodeAPIError(std::string_view(trimmed).substr(clifetch::kStructuredErrorPrefix.size()))) {
      return api;
    }
  }
  return std::nullopt;
}

void checkDecoded(const APIError& api) {
  // Written back as JSON, it decodes to the same fields.
  json::Value v = json::Value::object();
  json::Object& o = v.asObject();
  o.set("statusCode", api.StatusCode);
  o.set("status", api.Status);
  o.set("businessStatus", api.BusinessStatus);
  o.set("message", api.Message);
  o.set("method", api.Method);
  o.set("path", api.Path);
  o.set("source", api.Source);
  if (!api.Details.empty()) {
    Result<json::Value> details = json::parse(api.Details);
    FUZZ_CHECK(details.ok(), "details text does not read: " + fuzz::shown(api.Details));
    o.set("details", *details);
  }
  std::string text = json::write(v);
  auto again = clifetch::decodeAPIError(std::string_view(text));
  FUZZ_CHECK(again.has_value(), "re-encoded APIError does not decode: " + fuzz::shown(text));
  FUZZ_CHECK(sameFields(*again, api), "round trip: " + fieldsText(api) + " became " + fieldsText(*again));

  const std::string summary = api.summary();
  FUZZ_CHECK(summary.rfind("API " + std::to_string(api.StatusCode), 0) == 0, "summary: " + fuzz::shown(summary));

  const Error err = clifetch::makeAPIError(api, "");
  FUZZ_CHECK(err.message() == summary, "an APIError without text says " + fuzz::shown(err.message()));
  constexpr int64_t kIntMin = std::numeric_limits<int>::min(), kIntMax = std::numeric_limits<int>::max();
  if (api.StatusCode != 0 && api.StatusCode >= kIntMin && api.StatusCode <= kIntMax) {
    FUZZ_CHECK(clifetch::HasHTTPStatus(err, {int(api.StatusCode)}), "HasHTTPStatus misses " + fieldsText(api));
  }
  if (api.BusinessStatus != 0 && api.BusinessStatus >= kIntMin && api.BusinessStatus <= kIntMax) {
    FUZZ_CHECK(clifetch::HasBusinessStatus(err, {int(api.BusinessStatus)}),
               "HasBusinessStatus misses " + fieldsText(api));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  // The whole input as a structured payload.
  if (auto api = clifetch::decodeAPIError(std::string_view(text))) checkDecoded(*api);

  // The whole input as the standard error of a failed child.
  const Error failure = clifetch::requestFailure("fetch", "GET", "/api/x", text, Error::New("exit status 1"));
  FUZZ_CHECK(bool(failure), "a failed request gave no error");
  const std::string head = "CLI fetch 失败 (GET /api/x): ";
  FUZZ_CHECK(failure.message().rfind(head, 0) == 0, "message: " + fuzz::shown(failure.message()));
  const std::optional<APIError> want = firstStructuredLine(text);
  const APIError* got = failure.as<APIError>();
  FUZZ_CHECK((got != nullptr) == want.has_value(), "APIError presence differs for " + fuzz::shown(text));
  if (got != nullptr) {
    FUZZ_CHECK(sameFields(*got, *want), "carried APIError: " + fieldsText(*got) + " want " + fieldsText(*want));
    FUZZ_CHECK(got->Error() == failure.message(), "the APIError's text is not the error's");
    checkDecoded(*got);
  }

  // Cleaning.
  const std::string cleaned = clifetch::cleanCLIStderr(text);
  const std::string trimmed = strutil::trimAsciiSpace(cleaned);
  FUZZ_CHECK(cleaned.size() >= trimmed.size() &&
                 cleaned.compare(cleaned.size() - trimmed.size(), trimmed.size(), trimmed) == 0,
             "cleaned text ends in blanks: " + fuzz::shown(cleaned));
  FUZZ_CHECK(cleaned.find("\nUsage:") == std::string::npos, "cleaned text keeps the usage: " + fuzz::shown(cleaned));
  FUZZ_CHECK(text.find(cleaned) != std::string::npos, "cleaned text is not a piece of the input");

  // The whole input as an answer: a refusal is named as the server's and
  // found only in an answer the JSON reader takes.
  if (const Error refused = clifetch::refusalInAnswer(text)) {
    FUZZ_CHECK(refused.as<clifetch::ServerRefusal>() != nullptr, "a refusal without its payload");
    FUZZ_CHECK(refused.message().rfind("服务端返回失败: ", 0) == 0, "refusal: " + fuzz::shown(refused.message()));
    FUZZ_CHECK(json::parse(text).ok(), "a refusal found in an answer that is not JSON: " + fuzz::shown(text));
  }

  // The status tests on plain texts never fail whatever the text.
  const Error plain = Error::New(text);
  (void)clifetch::HasHTTPStatus(plain, {404, 500});
  (void)clifetch::HasBusinessStatus(plain, {1001});
  return 0;
}
