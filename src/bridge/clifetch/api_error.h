// Server failures as error values: APIError (decoded from the client's
// structured error line "TARNCTL_API_ERROR_V1:" or a batch response), its
// summary text, and the status tests HasHTTPStatus and HasBusinessStatus
// that also understand plain failure texts.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json/json.h"

namespace tv::clifetch {

inline constexpr std::string_view kStructuredErrorPrefix = "TARNCTL_API_ERROR_V1:";

struct APIError : ErrorPayload {
  int64_t StatusCode = 0;
  std::string Status;
  int64_t BusinessStatus = 0;
  std::string Message;
  std::string Method;
  std::string Path;
  std::string Details;  // raw JSON text; empty when absent
  std::string Source;
  std::string text;     // the error text when set, else the summary

  // "API 404 Not Found (GET /api/card/x): message=missing card".
  std::string summary() const;
  // The error text: the stored text, else the summary.
  std::string Error() const { return text.empty() ? summary() : text; }
};

// Decodes a structured error payload (the JSON after the prefix, or the
// "apiError" object of a batch response). Empty when it does not decode.
std::optional<APIError> decodeAPIError(const json::Value& v);
std::optional<APIError> decodeAPIError(std::string_view jsonText);

// An error value carrying the APIError with its text set to `text`.
::tv::Error makeAPIError(APIError payload, std::string text);

// Whether the error carries one of the HTTP status codes: the APIError's
// code when it has one, else the error text ("api 404", "http 404",
// "404 not found", "status": 404, status=404, "status code 404").
bool HasHTTPStatus(const ::tv::Error& err, std::initializer_list<int> codes);
// Whether the error carries one of the server's business status codes.
bool HasBusinessStatus(const ::tv::Error& err, std::initializer_list<int> codes);

// A request the server refused inside an answer that came back as a
// success: the answer is a JSON object whose "result" is a text other than
// "ok" or "success" (in any letter case; an empty one says nothing), as in
// {"result":"fail","message":"权限不足"}.
struct ServerRefusal : ErrorPayload {
  std::string Result;   // "result" as given
  std::string Message;  // "message", else "error"."message", trimmed; may be empty
  std::string Answer;   // the answer itself, for a command that shows it raw
};
// The one check every answer of the sibling client passes (single requests,
// uploads and each answer of a batch), so that no reader takes a refusal
// for data: the error "服务端返回失败: <message>" ("服务端返回失败:
// result=<result>" without a message), carrying a ServerRefusal; no error
// for any other answer, one that is not JSON included (its reader says
// what is wrong with it).
::tv::Error refusalInAnswer(std::string_view answer);

// The failure of a request for a caller that words a refusal itself:
// `what` and ": " then the server's message, or "result=<result>" without
// one ("fetch icon groups: 权限不足"), the refusal still found behind it;
// any other failure as "<what>: <its text>", wrapping it.
::tv::Error requestFailedAs(std::string_view what, const ::tv::Error& err);

// The registry's reason phrase of an HTTP status code ("Not Found"), empty
// for codes without one.
std::string_view httpStatusText(int code);

}  // namespace tv::clifetch
