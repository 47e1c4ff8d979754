// Batch requests: the wire encoding, the response stream reader, the batch
// child, the set of batch-less binaries and the one-child-per-request
// fallback.
#include "bridge/clifetch/batch.h"

#include <atomic>
#include <memory>
#include <optional>
#include <set>

#include "base/format.h"
#include "base/json/json.h"
#include "base/json/json_helpers.h"
#include "base/strutil.h"
#include "bridge/clifetch/api_error.h"
#include "bridge/clifetch/request.h"

namespace tv::clifetch {

namespace {

using BinarySet = std::set<std::string>;

std::atomic<std::shared_ptr<const BinarySet>>& batchlessBinaries() {
  static std::atomic<std::shared_ptr<const BinarySet>> set{std::make_shared<const BinarySet>()};
  return set;
}

// Cuts one JSON value from a stream of values separated by white space.
class ValueStream {
 public:
  enum class Next { End, Value, Broken };
  explicit ValueStream(std::string_view data) : data_(data) {}

  // The next value's text in `out`; Broken with `err` set when the stream
  // ends inside a value.
  Next next(std::string_view& out, std::string& err) {
    while (pos_ < data_.size() && json::isSpace(data_[pos_])) ++pos_;
    if (pos_ >= data_.size()) return Next::End;
    size_t start = pos_;
    char c = data_[pos_];
    if (c == '{' || c == '[') {
      int depth = 0;
      bool inString = false;
      for (; pos_ < data_.size(); ++pos_) {
        char ch = data_[pos_];
        if (inString) {
          if (ch == '\\') {
            ++pos_;
          } else if (ch == '"') {
            inString = false;
          }
          continue;
        }
        if (ch == '"') {
          inString = true;
        } else if (ch == '{' || ch == '[') {
          ++depth;
        } else if (ch == '}' || ch == ']') {
          if (--depth == 0) {
            ++pos_;
            out = data_.substr(start, pos_ - start);
            return Next::Value;
          }
        }
      }
      err = "unexpected EOF";
      return Next::Broken;
    }
    if (c == '"') {
      for (++pos_; pos_ < data_.size(); ++pos_) {
        if (data_[pos_] == '\\') {
          ++pos_;
        } else if (data_[pos_] == '"') {
          ++pos_;
          out = data_.substr(start, pos_ - start);
          return Next::Value;
        }
      }
      err = "unexpected EOF";
      return Next::Broken;
    }
    while (pos_ < data_.size() && !json::isSpace(data_[pos_]) && std::string_view("{}[],:\"").find(data_[pos_]) == std::string_view::npos) {
      ++pos_;
    }
    if (pos_ == start) ++pos_;
    out = data_.substr(start, pos_ - start);
    return Next::Value;
  }

 private:
  std::string_view data_;
  size_t pos_ = 0;
};

struct WireResponse {
  std::string id;
  bool ok = false;
  std::string body;
  std::string error;
  bool skipped = false;
  std::optional<APIError> apiError;
};

Error typeError(const json::Value& v, std::string_view field, std::string_view want) {
  return json::kindMismatchError(v, "field " + quote(field) + " of type " + std::string(want));
}

Result<WireResponse> decodeWireResponse(std::string_view text) {
  Result<json::Value> parsed = json::parse(text);
  if (!parsed) return parsed.error();
  const json::Value& v = *parsed;
  WireResponse r;
  if (v.isNull()) return r;
  if (!v.isObject()) return json::kindMismatchError(v, "a batch response");
  auto str = [&](std::string_view key, std::string& out) -> Error {
    const json::Value* m = v.get(key);
    if (m == nullptr || m->isNull()) return Error();
    if (!m->isString()) return typeError(*m, key, "string");
    out = m->asString();
    return Error();
  };
  auto boolean = [&](std::string_view key, bool& out) -> Error {
    const json::Value* m = v.get(key);
    if (m == nullptr || m->isNull()) return Error();
    if (!m->isBool()) return typeError(*m, key, "bool");
    out = m->asBool();
    return Error();
  };
  if (Error e = str("id", r.id)) return e;
  if (Error e = boolean("ok", r.ok)) return e;
  if (Error e = str("body", r.body)) return e;
  if (Error e = str("error", r.error)) return e;
  if (Error e = boolean("skipped", r.skipped)) return e;
  if (const json::Value* a = v.get("apiError"); a != nullptr && !a->isNull()) {
    r.apiError = decodeAPIError(*a);
    if (!r.apiError) return typeError(*a, "apiError", "structured error object");
  }
  return r;
}

BatchResult wireToResult(WireResponse&& w, const BatchRequest& req) {
  BatchResult res;
  if (w.ok) {
    res.Err = refusalInAnswer(w.body);
    if (!res.Err) res.Body = std::move(w.body);
    return res;
  }
  res.Skipped = w.skipped;
  std::string text = "CLI fetch 失败 (" + strutil::upper(req.Method) + " " + req.Path +
                     "): " + (w.error.empty() ? std::string("unknown batch error") : w.error);
  res.Err = w.apiError ? makeAPIError(*w.apiError, std::move(text)) : Error::New(std::move(text));
  return res;
}

}  // namespace

bool isBatchlessBinary(const std::string& binPath) {
  std::shared_ptr<const BinarySet> set = batchlessBinaries().load();
  return set->count(binPath) != 0;
}

void rememberBatchlessBinary(const std::string& binPath) {
  auto& slot = batchlessBinaries();
  std::shared_ptr<const BinarySet> current = slot.load();
  for (;;) {
    if (current->count(binPath) != 0) return;
    auto grown = std::make_shared<BinarySet>(*current);
    grown->insert(binPath);
    std::shared_ptr<const BinarySet> next = std::move(grown);
    if (slot.compare_exchange_weak(current, next)) return;
  }
}

bool lacksBatchMode(std::string_view cleanedStderr) {
  std::string text = strutil::lower(cleanedStderr);
  return text.find("unknown flag: --batch") != std::string::npos ||
         text.find("unknown shorthand flag") != std::string::npos ||
         text.find("accepts between 2 and 3 arg") != std::string::npos;
}

Result<std::string> encodeBatchRequests(const std::vector<BatchRequest>& requests, const HeaderMap& clientHeaders) {
  std::string out;
  for (size_t i = 0; i < requests.size(); ++i) {
    const BatchRequest& req = requests[i];
    json::Value line = json::Value::record();
    json::Object& o = line.asObject();
    o.set("id", std::to_string(i + 1));
    o.set("method", req.Method);
    o.set("path", req.Path);
    if (!req.Body.empty()) o.set("body", req.Body);
    HeaderMap merged = clientHeaders;
    for (const auto& [k, v] : req.Headers) merged[k] = v;
    json::Object headers;
    for (const auto& [k, v] : merged) {
      if (!k.empty() && !v.empty()) headers.set(k, v);
    }
    if (!headers.empty()) o.set("headers", json::Value(std::move(headers)));
    if (!req.OutputPath.empty()) o.set("output", req.OutputPath);
    json::writeTo(out, line, json::WriteOptions{0, true});
    out += '\n';
  }
  return out;
}

Error tooMuchHeld(size_t maxHeld) {
  return errorf("CLI fetch --batch: the answers would take more than %d MiB held together (with the reply they "
                "came in); not read",
                maxHeld >> 20);
}

Result<std::vector<BatchResult>> decodeBatchResponses(std::string_view stream, const std::vector<BatchRequest>& requests,
                                                      size_t maxHeld) {
  ValueStream values(stream);
  // The reply and the answers read out of it so far; an answer being read
  // is held twice (as read, and as taken out).
  size_t held = stream.size();
  std::vector<BatchResult> results;
  results.reserve(requests.size());
  const int n = static_cast<int>(requests.size());
  for (int k = 1; k <= n; ++k) {
    std::string_view text;
    std::string broken;
    switch (values.next(text, broken)) {
      case ValueStream::Next::End:
        return errorf("CLI fetch --batch 协议错误: 期望 %d 个响应，只收到 %d 个", n, k - 1);
      case ValueStream::Next::Broken:
        return errorf("CLI fetch --batch 协议错误: 解析第 %d 个响应失败: %w", k, Error::New(broken));
      case ValueStream::Next::Value:
        break;
    }
    if (held + 2 * text.size() > maxHeld) return tooMuchHeld(maxHeld);
    Result<WireResponse> wire = decodeWireResponse(text);
    if (!wire) return errorf("CLI fetch --batch 协议错误: 解析第 %d 个响应失败: %w", k, wire.error());
    std::string want = std::to_string(k);
    if (wire->id != want) {
      return errorf("CLI fetch --batch 协议错误: 第 %d 个响应 id=%q，期望 %q", k, wire->id, want);
    }
    results.push_back(wireToResult(std::move(*wire), requests[static_cast<size_t>(k - 1)]));
    held += results.back().Body.size();
  }
  return results;
}

Result<std::vector<BatchResult>> Client::DoBatch(const std::vector<BatchRequest>& requests, bool stopOnError) const {
  if (requests.empty()) return std::vector<BatchResult>{};
  if (initErr_) return errorf("CLI fetch 初始化失败: %w", initErr_);

  bool fallback = isBatchlessBinary(binPath_);
  if (!fallback) {
    Result<std::string> encoded = encodeBatchRequests(requests, headers_);
    if (!encoded) return encoded.error();
    std::vector<std::string> args{"fetch", "--batch"};
    if (stopOnError) args.emplace_back("--stop-on-error");
    ProcessResult r = run(Context(), std::move(args), &*encoded, true);
    if (!r.failure) return decodeBatchResponses(r.out, requests);
    std::string cleaned = cleanCLIStderr(r.err);
    if (!lacksBatchMode(cleaned)) {
      if (!cleaned.empty()) return errorf("CLI fetch --batch 失败: %s", cleaned);
      return errorf("CLI fetch --batch 失败: %w", r.failure);
    }
    rememberBatchlessBinary(binPath_);
  }

  // One child per request. The answers held and the next one, which may be
  // as large as any answer, stay within what a batch may hold.
  std::vector<BatchResult> results(requests.size());
  size_t failedAt = 0;  // 1-based position of the first failure; 0 for none
  size_t held = 0;
  for (size_t i = 0; i < requests.size(); ++i) {
    const BatchRequest& req = requests[i];
    BatchResult& res = results[i];
    if (stopOnError && failedAt != 0) {
      res.Skipped = true;
      res.Err = Error::New("CLI fetch 失败 (" + strutil::upper(req.Method) + " " + req.Path +
                           "): skipped: aborted after request " + std::to_string(failedAt) +
                           " failed (--stop-on-error)");
      continue;
    }
    if (!req.OutputPath.empty()) {
      res.Err = DoDownloadWithHeaders(req.Method, req.Path, req.Body, req.OutputPath, req.Headers);
    } else {
      if (held + kMaxAnswerBytes > kMaxBatchHeldBytes) return tooMuchHeld(kMaxBatchHeldBytes);
      Result<std::string> body = DoWithHeadersContext(Context(), req.Method, req.Path, req.Body, req.Headers);
      if (body) {
        res.Body = std::move(*body);
        held += res.Body.size();
      } else {
        res.Err = body.error();
      }
    }
    if (res.Err && failedAt == 0) failedAt = i + 1;
  }
  return results;
}

}  // namespace tv::clifetch
