// APIError decoding and summary, and the HTTP / business status tests.
#include "bridge/clifetch/api_error.h"

#include <re2/re2.h>

#include <charconv>
#include <memory>
#include <vector>

#include "base/format.h"
#include "base/json/json_helpers.h"
#include "base/json/json_decode.h"
#include "base/json/json_skip.h"
#include "base/strutil.h"

namespace tv::clifetch {

namespace {

// Compiled once, at the first call, and shared after that. The pattern wants a quote right before
// status, so in lowered text "status": 404 gives 404 while "businessstatus": 7 gives nothing; a
// number in quotes is not captured either.
const RE2& statusJSONPattern() {
  static const RE2 re(R"re("status"\s*:\s*(\d+))re");
  return re;
}
const RE2& statusEqPattern() {
  static const RE2 re(R"re(status=(\d+))re");
  return re;
}
const RE2& statusCodePattern() {
  static const RE2 re(R"re(status code (\d+))re");
  return re;
}
// Written in lower case because the one caller, HasBusinessStatus, lowers the text before it
// searches.
const RE2& biAPIErrorPattern() {
  static const RE2 re(R"re(bi api 错误 \((\d+)\))re");
  return re;
}

// Every number captured by the pattern in the text, in order; numbers too
// large for an int are skipped.
std::vector<int64_t> captures(const std::string& text, const RE2& re) {
  std::vector<int64_t> out;
  re2::StringPiece input(text);
  std::string digits;
  // Each match is cut off the front of input, so the next search starts behind it and the loop
  // ends when no match is left.
  while (RE2::FindAndConsume(&input, re, &digits)) {
    int64_t n = 0;
    auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    // from_chars reports a number beyond int64_t as out of range. That one is left out and the
    // search goes on with the rest of the text.
    if (ec == std::errc() && p == digits.data() + digits.size()) out.push_back(n);
  }
  return out;
}

// One hit is enough, whichever pattern finds it. With codes {404}, a text holding status=500 and
// later status=404 is true: 500 equals no code, then 404 does. No codes or no captured number
// gives false.
bool anyCaptured(const std::string& text, std::initializer_list<const RE2*> patterns,
                 std::initializer_list<int> codes) {
  for (const RE2* re : patterns) {
    for (int64_t n : captures(text, *re)) {
      for (int c : codes) {
        if (n == c) return true;
      }
    }
  }
  return false;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// "404 not found" somewhere in the text, not directly after another digit.
bool hasPhrase(const std::string& text, const std::string& needle) {
  size_t pos = text.find(needle);
  while (pos != std::string::npos) {
    if (pos == 0 || !isDigit(text[pos - 1])) return true;
    // A rejected place does not settle it. In "1404 not found, 404 not found" the first hit
    // follows the digit 1, so the search resumes one byte on and accepts the second.
    pos = text.find(needle, pos + 1);
  }
  return false;
}

}  // namespace

// Builds the text from whichever members are set, leaving no gaps for empty ones. It reads only
// the members and never the stored text, since Error() falls back to it when that text is empty.
std::string APIError::summary() const {
  std::string out = "API " + std::to_string(StatusCode);
  std::string statusText = Status;
  std::string code = std::to_string(StatusCode);
  // A status line may repeat the code: "404 Not Found" with StatusCode 404 loses its first three
  // characters, is trimmed and gives "API 404 Not Found", not "API 404 404 Not Found". A status of
  // just "404" leaves nothing to add.
  if (statusText.rfind(code, 0) == 0) statusText = statusText.substr(code.size());
  statusText = strutil::trimAsciiSpace(statusText);
  if (!statusText.empty()) out += " " + statusText;
  // The request is named only when both halves are known.
  if (!Method.empty() && !Path.empty()) out += " (" + Method + " " + Path + ")";
  std::vector<std::string> parts;
  // Zero stands for no business status, here as in HasBusinessStatus.
  if (BusinessStatus != 0) parts.push_back("businessStatus=" + std::to_string(BusinessStatus));
  if (!Message.empty()) parts.push_back("message=" + Message);
  if (!parts.empty()) out += ": " + strutil::join(parts, ", ");
  return out;
}

// All or nothing: a single member that does not decode makes the whole result empty, so a caller
// never gets a half-filled error.
std::optional<APIError> decodeAPIError(const json::Value& v) {
  if (!v.isObject()) return std::nullopt;
  APIError e;
  // Absent or null members stay empty; a member of another kind, or a number
  // with a fraction or exponent, does not decode.
  json::FieldReader r(v.asObject(), "APIError");
  r.integer("statusCode", e.StatusCode)
      .str("status", e.Status)
      .integer("businessStatus", e.BusinessStatus)
      .str("message", e.Message)
      .str("method", e.Method)
      .str("path", e.Path)
      .str("source", e.Source);
  if (r.error()) return std::nullopt;
  // Details may be of any JSON kind, so it bypasses the field reader and is kept as written-out
  // JSON text.
  if (const json::Value* d = v.get("details"); d != nullptr) {
    e.Details = json::write(*d, json::WriteOptions{0, false});
  }
  return e;
}

// Text that is not JSON and JSON of the wrong shape both come back empty; the parse error is
// dropped.
std::optional<APIError> decodeAPIError(std::string_view jsonText) {
  Result<json::Value> v = json::parse(jsonText);
  if (!v) return std::nullopt;
  return decodeAPIError(*v);
}

::tv::Error makeAPIError(APIError payload, std::string text) {
  // The text must be in place before Error() is asked for the message. With an empty text the
  // message is the summary. The message is taken out before the payload is moved into the shared
  // pointer.
  payload.text = std::move(text);
  std::string message = payload.Error();
  return ::tv::Error::Typed(std::move(message), std::make_shared<const APIError>(std::move(payload)));
}

// A structured code settles the question alone; the message is searched only when there is no
// APIError or its code is 0. No error, or an empty list of codes, is false.
bool HasHTTPStatus(const ::tv::Error& err, std::initializer_list<int> codes) {
  if (!err || codes.size() == 0) return false;
  if (const APIError* api = err.as<APIError>(); api != nullptr && api->StatusCode != 0) {
    for (int c : codes) {
      if (api->StatusCode == c) return true;
    }
    // No fall through to the text: a 500 whose message happens to quote "404 not found" must not
    // count as a 404.
    return false;
  }
  // The needles and patterns below are all lower case, so the message has to be lowered first.
  std::string text = strutil::lower(err.message());
  for (int c : codes) {
    std::string digits = std::to_string(c);
    if (text.find("api " + digits) != std::string::npos || text.find("http " + digits) != std::string::npos) {
      return true;
    }
    // A code without a reason phrase skips this test, as the needle would be only the digits and a
    // space.
    std::string_view phrase = httpStatusText(c);
    if (!phrase.empty() && hasPhrase(text, digits + " " + strutil::lower(phrase))) return true;
  }
  return anyCaptured(text, {&statusJSONPattern(), &statusEqPattern(), &statusCodePattern()}, codes);
}

// Works as HasHTTPStatus does, but on BusinessStatus: a nonzero one decides alone, otherwise the
// text is searched. An APIError with only an HTTP code therefore still has its text searched.
bool HasBusinessStatus(const ::tv::Error& err, std::initializer_list<int> codes) {
  if (!err || codes.size() == 0) return false;
  if (const APIError* api = err.as<APIError>(); api != nullptr && api->BusinessStatus != 0) {
    for (int c : codes) {
      if (api->BusinessStatus == c) return true;
    }
    return false;
  }
  std::string text = strutil::lower(err.message());
  // The status= pattern also finds the number in "businessstatus=7", the lowered form of what
  // summary() writes.
  return anyCaptured(text, {&statusJSONPattern(), &statusEqPattern(), &biAPIErrorPattern()}, codes);
}

// The views point at string literals, so they stay valid for the life of the process.
std::string_view httpStatusText(int code) {
  switch (code) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 103: return "Early Hints";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Request Entity Too Large";
    case 414: return "Request URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Requested Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 425: return "Too Early";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    // HasHTTPStatus relies on the empty answer to leave out its phrase test.
    default: return "";
  }
}

::tv::Error refusalInAnswer(std::string_view answer) {
  // Only an object naming a result is looked at, and of it only the members
  // that say so are read: the rest, however large, is walked, not read.
  const size_t first = answer.find_first_not_of(" \t\r\n");
  // A cheap look before the members are walked: an answer that is blank, starts with another byte
  // than "{" or nowhere holds "result" in quotes ends here without being parsed.
  if (first == std::string_view::npos || answer[first] != '{' || answer.find("\"result\"") == std::string_view::npos) {
    return ::tv::Error();
  }
  std::optional<std::vector<std::pair<std::string, std::string_view>>> members = json::objectMemberTexts(answer);
  if (!members) return ::tv::Error();
  json::Object obj;  // the members read, each as the last of its key
  for (const auto& [key, text] : *members) {
    if (key != "result" && key != "message" && key != "error") continue;
    Result<json::Value> value = json::parse(text);
    // If one of the three members does not parse, the answer is not judged at all, and the caller
    // gets it as it came.
    if (!value) return ::tv::Error();
    obj.set(key, std::move(*value));
  }
  const json::Value* result = obj.find("result");
  if (result == nullptr || !result->isString()) return ::tv::Error();
  const std::string said = strutil::lower(strutil::trimAsciiSpace(result->asString()));
  // A result that is missing, not a text, blank, or "OK" in any case with spaces around it is no
  // refusal.
  if (said.empty() || said == "ok" || said == "success") return ::tv::Error();
  ServerRefusal refusal;
  refusal.Result = result->asString();
  refusal.Message = strutil::trimAsciiSpace(json::stringMember(obj, "message"));
  if (refusal.Message.empty()) {
    if (const json::Object* inner = json::objectMember(obj, "error")) {
      refusal.Message = strutil::trimAsciiSpace(json::stringMember(*inner, "message"));
    }
  }
  refusal.Answer = strutil::trimAsciiSpace(answer);
  // {"result":"fail"} has no message in either place, so its text ends in "result=fail". The text
  // is built before the refusal is moved into the error.
  std::string text = "服务端返回失败: " + (refusal.Message.empty() ? "result=" + refusal.Result : refusal.Message);
  return ::tv::Error::Typed(std::move(text), std::make_shared<const ServerRefusal>(std::move(refusal)));
}

::tv::Error requestFailedAs(std::string_view what, const ::tv::Error& err) {
  std::string prefix = std::string(what) + ": ";
  // The payload's message is used rather than err.message(), which already starts with the
  // refusal's own wording and would put a second introduction behind the prefix.
  if (const ServerRefusal* refused = err.as<ServerRefusal>()) {
    return ::tv::Error::Wrap(prefix + (refused->Message.empty() ? "result=" + refused->Result : refused->Message), err);
  }
  return ::tv::Error::Wrap(prefix + err.message(), err);
}

}  // namespace tv::clifetch
