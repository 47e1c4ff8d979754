// Batch requests: the wire encoding, the response stream reader, the batch
// child, the set of batch-less binaries and the one-child-per-request
// fallback.
#include "bridge/clifetch/batch.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <set>

#include "base/format.h"
#include "base/json/json.h"
#include "base/json/json_helpers.h"
#include "base/strutil.h"
#include "bridge/clifetch/api_error.h"
#include "bridge/clifetch/process.h"
#include "bridge/clifetch/request.h"

namespace tv::clifetch {

namespace {

using BinarySet = std::set<std::string>;

// Shared by the whole process. The set behind the pointer is never changed once stored: a reader
// loads a snapshot and looks in it without a lock, and a writer swaps in a grown copy.
std::atomic<std::shared_ptr<const BinarySet>>& batchlessBinaries() {
  static std::atomic<std::shared_ptr<const BinarySet>> set{std::make_shared<const BinarySet>()};
  return set;
}

// One response as the client sends it. The defaults stand for members that are absent or null.
// When BatchReplyReader decodes one, body comes out empty and is filled in afterwards by endValue.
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

// Members are checked one by one, and the first of the wrong kind fails the response. Unknown
// members are ignored.
Result<WireResponse> decodeWireResponse(std::string_view text) {
  Result<json::Value> parsed = json::parse(text);
  if (!parsed) return parsed.error();
  const json::Value& v = *parsed;
  WireResponse r;
  // A null response decodes to the defaults; its empty id then fails the id check in endValue.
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
    // decodeAPIError gives no reason when it fails, so the error names the field and the kind
    // wanted.
    if (!r.apiError) return typeError(*a, "apiError", "structured error object");
  }
  return r;
}

// A response marked ok can still carry a refusal in its body. Body is set only when there is no
// error, so a caller must look at Err first.
BatchResult wireToResult(WireResponse&& w, const BatchRequest& req) {
  BatchResult res;
  if (w.ok) {
    res.Err = refusalInAnswer(w.body);
    if (!res.Err) res.Body = std::move(w.body);
    return res;
  }
  res.Skipped = w.skipped;
  // With the server's answer at hand, its status and message are what a
  // single request says (the client's text of a failure in a batch may be
  // a bare "request failed").
  std::string said = w.apiError ? w.apiError->summary() : w.error.empty() ? std::string("unknown batch error") : w.error;
  std::string text = "CLI fetch 失败 (" + strutil::upper(req.Method) + " " + req.Path + "): " + said;
  // With an apiError the result stays a typed error, so HasHTTPStatus and HasBusinessStatus read
  // its codes instead of searching the text.
  res.Err = w.apiError ? makeAPIError(*w.apiError, std::move(text)) : Error::New(std::move(text));
  return res;
}

}  // namespace

bool isBatchlessBinary(const std::string& binPath) {
  std::shared_ptr<const BinarySet> set = batchlessBinaries().load();
  return set->count(binPath) != 0;
}

// Copies the current set, adds the path and swaps the copy in, provided no other thread swapped
// first.
void rememberBatchlessBinary(const std::string& binPath) {
  auto& slot = batchlessBinaries();
  std::shared_ptr<const BinarySet> current = slot.load();
  for (;;) {
    if (current->count(binPath) != 0) return;
    auto grown = std::make_shared<BinarySet>(*current);
    grown->insert(binPath);
    std::shared_ptr<const BinarySet> next = std::move(grown);
    // A failed exchange loads the set now stored into current. The loop then looks again, as the
    // other thread may have added this very path, and copies the newer set so that nothing is
    // lost.
    if (slot.compare_exchange_weak(current, next)) return;
  }
}

// Tells a client that does not know the batch flag from one that failed for another reason; only
// the first leads DoBatchWithin to the fallback.
bool lacksBatchMode(std::string_view cleanedStderr) {
  std::string text = strutil::lower(cleanedStderr);
  return text.find("unknown flag: --batch") != std::string::npos ||
         text.find("unknown shorthand flag") != std::string::npos ||
         text.find("accepts between 2 and 3 arg") != std::string::npos;
}

// Writes one JSON object per line. The ids are the positions "1", "2" and so on, and
// BatchReplyReader expects the responses to carry them in that same order.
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
    // A request's header replaces the client's under the same key. Empty values are dropped only
    // after the merge, so a request can suppress a client header by giving it an empty value.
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

namespace {

// A bound as its message gives it: in MiB when it is whole ones.
std::string boundText(size_t bytes) {
  // 67108864 bytes read as "64 MiB", 1500 as "1500 bytes".
  constexpr size_t kMiB = size_t(1) << 20;
  return bytes % kMiB == 0 ? std::to_string(bytes / kMiB) + " MiB" : std::to_string(bytes) + " bytes";
}

bool isContainerEnd(unsigned char c) { return c == '}' || c == ']'; }

// Bytes that end a value that is neither a container nor a text.
bool endsScalar(unsigned char c) {
  return json::isSpace(static_cast<char>(c)) || std::string_view("{}[],:\"").find(static_cast<char>(c)) != std::string_view::npos;
}

// The length of the UTF-8 sequence a lead byte starts (1 for any other byte).
int sequenceLength(unsigned char c) {
  // Tested from the highest range down: 0xE4 is below 0xF0 but not below 0xE0, so it starts 3
  // bytes.
  if (c >= 0xF0) return 4;
  if (c >= 0xE0) return 3;
  if (c >= 0xC0) return 2;
  return 1;
}

// Raw bytes of an answer gathered before they are decoded. Decoding by slices keeps a second full
// copy of a large answer from being held.
constexpr size_t kBodySlice = size_t(64) << 10;

}  // namespace

// Both ways of running a batch report the same bound through this, each under its own name.
Error batchHoldsTooMuch(BatchRoad road, size_t maxHeld) {
  const char* name =
      road == BatchRoad::BatchChild ? "CLI fetch --batch" : "CLI fetch, one child per request (the client has no --batch)";
  return errorf("%s: the answers would take more than %s held together; not read", name, boundText(maxHeld));
}

BatchReplyReader::BatchReplyReader(const std::vector<BatchRequest>& requests, size_t maxHeld)
    : requests_(requests), maxHeld_(maxHeld) {
  results_.reserve(requests.size());
  // With no requests there is nothing to wait for: take() skips whatever comes and finish()
  // returns an empty list.
  done_ = requests.empty();
}

// The first error is the one kept. Setting done_ stops take(), and assigning fresh strings gives
// the buffers' memory back.
void BatchReplyReader::fail(Error e) {
  if (!error_) error_ = std::move(e);
  done_ = true;
  text_ = std::string();
  body_ = std::string();
  slice_ = std::string();
}

// The response being read is the one after those finished: with two results stored, the message
// names number 3.
void BatchReplyReader::failAt(Error cause) {
  fail(errorf("CLI fetch --batch 协议错误: 解析第 %d 个响应失败: %w", results_.size() + 1, cause));
}

// Takes the stream in pieces of any size, as all state between bytes is in the members. False
// means only that the bound was passed; after an error or the last response it returns true and
// ignores the rest.
bool BatchReplyReader::take(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t n = bytes.size();
  for (size_t i = 0; i < n && !done_ && !over_;) {
    // Not in the middle of an escape, whose bytes takeBodyByte has to count one by one.
    if (inBody_ && escape_ == 0) {
      // A run of plain ASCII bytes of the answer goes in at once; the place
      // before each of them is one where the slice may be cut.
      size_t j = i;
      while (j < n && p[j] < 0x80 && p[j] != '"' && p[j] != '\\') ++j;
      if (j > i) {
        slice_.append(bytes.substr(i, j - i));
        // j > i, so the slice holds at least one byte and this cannot wrap. A flush here leaves
        // the run's last byte in the slice.
        cut_ = slice_.size() - 1;
        afterHigh_ = false;
        continuations_ = 0;
        if (slice_.size() >= kBodySlice) flushBody(cut_);
        i = j;
        continue;
      }
    }
    takeByte(p[i++]);
  }
  return !over_;
}

// Picks the state from the first byte and clears what the last value left behind. The byte itself
// is not stored; takeByte does that in the new state.
void BatchReplyReader::startValue(unsigned char c) {
  text_.clear();
  depth_ = 0;
  object_ = false;
  inString_ = escaped_ = keyNext_ = inKey_ = bodyKey_ = valueNext_ = false;
  bodyTaken_ = false;
  if (c == '{' || c == '[') {
    where_ = Where::Container;
    object_ = c == '{';
  } else if (c == '"') {
    where_ = Where::TopString;
  } else {
    where_ = Where::Scalar;
  }
}

// A small state machine that only finds where each value ends and where its "body" text lies.
// Whether the value is valid JSON is left to the parser in endValue. Bytes of the body go to the
// slice, all others to text_.
void BatchReplyReader::takeByte(unsigned char c) {
  switch (where_) {
    case Where::Between:
      if (json::isSpace(static_cast<char>(c))) return;
      startValue(c);
      // Passed on to the Scalar state, this byte would end the value before anything was stored,
      // and the error would be about an empty text instead of the byte.
      if (where_ == Where::Scalar && endsScalar(c)) {
        // A lone closing bracket, comma or colon is a value of its own.
        text_.push_back(static_cast<char>(c));
        endValue();
        return;
      }
      return takeByte(c);
    case Where::Scalar:
      if (endsScalar(c)) {
        endValue();
        // The byte that ended the scalar belongs to what follows, so it is read again in the
        // Between state, unless endValue failed or took the last response.
        if (!done_) takeByte(c);
        return;
      }
      break;
    case Where::TopString:
      if (escaped_) {
        escaped_ = false;
      } else if (c == '\\') {
        // An empty text_ means this is the opening quote, which is stored below; only a later
        // unescaped quote closes the text.
        escaped_ = true;
      } else if (c == '"' && !text_.empty()) {
        text_.push_back('"');
        endValue();
        return;
      }
      break;
    case Where::Container:
      if (inBody_) {
        takeBodyByte(c);
        return;
      }
      if (inString_) {
        // Worked out before escaped_ changes, since it asks whether this quote was escaped by the
        // byte before it.
        const bool closing = !escaped_ && c == '"';
        if (inKey_ && !closing && key_.size() <= 24) key_.push_back(static_cast<char>(c));
        if (escaped_) {
          escaped_ = false;
        } else if (c == '\\') {
          escaped_ = true;
        } else if (closing) {
          inString_ = false;
          if (inKey_) {
            inKey_ = false;
            // A name of more than 24 bytes is not "body", escaped as it may be.
            bodyKey_ = key_ == "body";
            if (!bodyKey_ && key_.size() <= 24 && key_.find('\\') != std::string::npos) {
              Result<json::Value> name = json::parse("\"" + key_ + "\"");
              bodyKey_ = name && name->isString() && name->asString() == "body";
            }
          }
        }
        break;
      }
      // Only direct members of the outermost object count; a "body" inside a nested object stays
      // in text_ like any other member.
      if (depth_ == 1 && object_) {
        if (valueNext_ && !json::isSpace(static_cast<char>(c))) {
          valueNext_ = false;
          if (bodyKey_) {
            // A body that is null or of another kind stays in text_ for decodeWireResponse to
            // judge. If the name comes twice, the later value decides.
            bodyTaken_ = c == '"';
            if (bodyTaken_) {
              // The answer: decoded out of the text, which keeps "".
              text_.push_back('"');
              inBody_ = true;
              body_.clear();
              slice_.clear();
              cut_ = 0;
              escape_ = 0;
              afterHigh_ = false;
              continuations_ = 0;
              return;
            }
          }
        }
        // keyNext_ is set after the opening brace and after each comma, which tells a member's
        // name from a text that is a value.
        if (c == '"' && keyNext_) {
          keyNext_ = false;
          inKey_ = true;
          key_.clear();
        } else if (c == ',') {
          keyNext_ = true;
        } else if (c == ':') {
          valueNext_ = true;
        }
      }
      if (c == '"') {
        inString_ = true;
      } else if (c == '{' || c == '[') {
        if (++depth_ == 1 && object_) keyNext_ = true;
      } else if (isContainerEnd(c) && --depth_ == 0) {
        text_.push_back(static_cast<char>(c));
        endValue();
        return;
      }
      break;
  }
  text_.push_back(static_cast<char>(c));
  // The body never enters text_, so this bounds everything else in a response, however large its
  // answer is.
  if (text_.size() > kMaxResponseRestBytes) {
    failAt(errorf("its members besides \"body\" take more than %s", boundText(kMaxResponseRestBytes)));
  }
}

void BatchReplyReader::takeBodyByte(unsigned char c) {
  if (escape_ == 1) {
    slice_.push_back(static_cast<char>(c));
    if (c == 'u') {
      escape_ = 2;
      unit_ = 0;
    } else {
      bodyEscapeDone(-1);
    }
    return;
  }
  if (escape_ >= 2) {
    const int digit = strutil::hexDigitValue(static_cast<char>(c));
    if (digit >= 0) {
      slice_.push_back(static_cast<char>(c));
      unit_ = unit_ * 16 + digit;
      if (++escape_ == 6) bodyEscapeDone(unit_);
      return;
    }
    // Not an escape: decoding the slice says so. The byte is read as the
    // stream's cut reads it, after a backslash's one byte.
    bodyEscapeDone(-1);
  }
  if (c == '"') {
    // At the closing quote no sequence can go on, so the whole slice is decoded, not just the part
    // up to cut_.
    flushBody(slice_.size());
    if (done_ || over_) return;
    inBody_ = false;
    text_.push_back('"');
    return;
  }
  if (c == '\\') {
    escape_ = 1;
    // Remembered so that a cut can fall before the whole escape and never inside it.
    escapeAt_ = slice_.size();
    slice_.push_back('\\');
    return;
  }
  // Not inside a sequence that began before it, the place before a byte is
  // one where the slice may be cut: before a lead or ASCII byte always,
  // before a continuation byte when no lead byte still wants it.
  if (c < 0x80 || c >= 0xC0 || continuations_ == 0) cut_ = slice_.size();
  // For the bytes E4 B8 AD, cut_ stays before E4 while the two continuation bytes arrive; the next
  // byte moves it behind them.
  if (c >= 0xC0) {
    continuations_ = sequenceLength(c) - 1;
  } else if (c >= 0x80 && continuations_ > 0) {
    --continuations_;
  } else {
    continuations_ = 0;
  }
  afterHigh_ = false;
  slice_.push_back(static_cast<char>(c));
  // With cut_ at 0 there is nothing that may be flushed yet, so the slice grows past its size
  // until a cut is known.
  if (slice_.size() >= kBodySlice && cut_ > 0) flushBody(cut_);
}

void BatchReplyReader::bodyEscapeDone(int unit) {
  escape_ = 0;
  const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
  // Before an escape the slice may be cut, unless it is the low half of a
  // pair whose high half is just before it.
  if (!(afterHigh_ && low)) cut_ = escapeAt_;
  afterHigh_ = unit >= 0xD800 && unit <= 0xDBFF;
  continuations_ = 0;
  if (slice_.size() >= kBodySlice && cut_ > 0) flushBody(cut_);
}

// Decodes the first upTo bytes of the slice onto body_ and keeps the rest for the next round. It
// can end the reading through failAt or over_, which callers that go on must check.
void BatchReplyReader::flushBody(size_t upTo) {
  if (upTo == 0) return;
  const std::string_view raw(slice_.data(), upTo);
  // Printable ASCII without escapes reads as itself; anything else as the
  // reader of JSON reads it.
  const bool plain = std::all_of(raw.begin(), raw.end(), [](char c) {
    return static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x80 && c != '\\' && c != '"';
  });
  Result<json::Value> decoded = json::Value();
  if (!plain) {
    std::string literal;
    literal.reserve(upTo + 2);
    literal.push_back('"');
    literal.append(raw);
    literal.push_back('"');
    decoded = json::parse(literal);
    if (!decoded || !decoded->isString()) {
      failAt(decoded ? Error::New("the answer does not read as a text") : decoded.error());
      return;
    }
  }
  const std::string_view part = plain ? raw : std::string_view(decoded->asString());
  // held_ plus body_ never exceeds maxHeld_, so the subtraction cannot wrap, where a sum might.
  // With a bound of 100, 60 held and 30 in body_, a part of 10 still fits and one of 11 sets
  // over_.
  if (part.size() > maxHeld_ - held_ - body_.size()) {
    over_ = true;
    body_ = std::string();
    slice_ = std::string();
    return;
  }
  reserveWithin(body_, body_.size() + part.size(), maxHeld_ - held_);
  body_.append(part);
  // Only after the append: a plain part is a view into this very slice.
  slice_.erase(0, upTo);
  // The place moves with the erased bytes, and stops at 0 when the escape lay before the cut.
  escapeAt_ -= std::min(escapeAt_, upTo);
  cut_ = 0;
}

// Decodes the finished value, puts the body back into it, checks its place in the order and stores
// the result. where_ is reset first, so the next byte starts a new value.
void BatchReplyReader::endValue() {
  where_ = Where::Between;
  const int k = static_cast<int>(results_.size()) + 1;
  Result<WireResponse> wire = decodeWireResponse(text_);
  if (!wire) return failAt(wire.error());
  if (bodyTaken_) wire->body = std::move(body_);
  body_ = std::string();
  text_.clear();
  std::string want = std::to_string(k);
  // Responses must come in request order, as results are matched by position.
  if (wire->id != want) return fail(errorf("CLI fetch --batch 协议错误: 第 %d 个响应 id=%q，期望 %q", k, wire->id, want));
  // An answer read counts, whether it is the result's or a refusal's.
  if (wire->ok) held_ += wire->body.size();
  // k - 1 is within requests_, because done_ stops the reading once there is a result for every
  // request.
  results_.push_back(wireToResult(std::move(*wire), requests_[static_cast<size_t>(k - 1)]));
  if (results_.size() == requests_.size()) done_ = true;
}

// Called once, after the last byte, as it moves the results out. The bound is reported before any
// other error.
Result<std::vector<BatchResult>> BatchReplyReader::finish() {
  if (over_) return batchHoldsTooMuch(BatchRoad::BatchChild, maxHeld_);
  if (!done_) {
    switch (where_) {
      case Where::Between:
        break;
      case Where::Scalar:
        // A number or word has no closing byte of its own, so the end of the stream ends it.
        endValue();
        break;
      case Where::TopString:
      case Where::Container:
        failAt(Error::New("unexpected EOF"));
        break;
    }
  }
  if (error_) return error_;
  if (results_.size() < requests_.size()) {
    return errorf("CLI fetch --batch 协议错误: 期望 %d 个响应，只收到 %d 个", requests_.size(), results_.size());
  }
  return std::move(results_);
}

Result<std::vector<BatchResult>> decodeBatchResponses(std::string_view stream, const std::vector<BatchRequest>& requests,
                                                      size_t maxHeld) {
  BatchReplyReader reader(requests, maxHeld);
  // The returned flag can be ignored, as finish() reports the passed bound itself.
  reader.take(stream);
  return reader.finish();
}

Result<std::vector<BatchResult>> Client::DoBatch(const std::vector<BatchRequest>& requests, bool stopOnError) const {
  return DoBatchWithin(requests, stopOnError, kMaxBatchHeldBytes);
}

// Tries one batch child first and falls back to a child per request when the client has no batch
// mode. An error returned here is about the batch as a whole; the failure of one request is in its
// BatchResult.
Result<std::vector<BatchResult>> Client::DoBatchWithin(const std::vector<BatchRequest>& requests, bool stopOnError,
                                                       size_t maxHeld) const {
  // A batch never holds more than one answer may take, so that bound is
  // never the one a batch meets.
  static_assert(kMaxBatchHeldBytes <= kMaxAnswerBytes);
  maxHeld = std::min(maxHeld, kMaxAnswerBytes);
  // Comes before the check of initErr_, so an empty batch succeeds even on a client that failed to
  // initialize.
  if (requests.empty()) return std::vector<BatchResult>{};
  if (initErr_) return errorf("CLI fetch 初始化失败: %w", initErr_);

  bool fallback = isBatchlessBinary(binPath_);
  if (!fallback) {
    Result<std::string> encoded = encodeBatchRequests(requests, headers_);
    if (!encoded) return encoded.error();
    std::vector<std::string> args{"fetch", "--batch"};
    if (stopOnError) args.emplace_back("--stop-on-error");
    BatchReplyReader reader(requests, maxHeld);
    ProcessResult r =
        run(Context(), std::move(args), &*encoded, [&](std::string_view bytes) { return reader.take(bytes); });
    // When the reader stopped the run, the failure only follows from that, and finish() gives the
    // real reason.
    if (!r.failure || r.readerStopped) return reader.finish();
    std::string cleaned = cleanCLIStderr(r.err);
    if (isClientFailure(r.failure) || !lacksBatchMode(cleaned)) {
      if (!cleaned.empty() && !isClientFailure(r.failure)) return errorf("CLI fetch --batch 失败: %s", cleaned);
      return errorf("CLI fetch --batch 失败: %w", r.failure);
    }
    // Later batches with this binary go straight to the fallback without a wasted start.
    rememberBatchlessBinary(binPath_);
  }

  // One child per request; each answer is read up to what is left of the
  // bound.
  std::vector<BatchResult> results(requests.size());
  size_t failedAt = 0;  // 1-based position of the first failure; 0 for none
  size_t held = 0;
  for (size_t i = 0; i < requests.size(); ++i) {
    const BatchRequest& req = requests[i];
    BatchResult& res = results[i];
    // If request 2 of 4 fails, 3 and 4 are never started, and both say they were skipped after
    // request 2.
    if (stopOnError && failedAt != 0) {
      res.Skipped = true;
      res.Err = Error::New("CLI fetch 失败 (" + strutil::upper(req.Method) + " " + req.Path +
                           "): skipped: aborted after request " + std::to_string(failedAt) +
                           " failed (--stop-on-error)");
      continue;
    }
    // A download goes to its output path and adds nothing to held.
    if (!req.OutputPath.empty()) {
      res.Err = DoDownloadWithHeaders(req.Method, req.Path, req.Body, req.OutputPath, req.Headers);
    } else {
      bool over = false;
      Result<std::string> answer =
          fetchAnswer(Context(), req.Method, req.Path, req.Body, req.Headers, maxHeld - held, &over);
      // Passing the bound fails the whole batch and drops the answers already read, as it does in
      // the batch child's reader.
      if (over) return batchHoldsTooMuch(BatchRoad::OneChildPerRequest, maxHeld);
      if (answer) {
        // Counted before the refusal check, so a refused answer uses up the bound as well.
        held += answer->size();
        res.Err = refusalInAnswer(*answer);
        if (!res.Err) res.Body = std::move(*answer);
      } else {
        res.Err = answer.error();
      }
    }
    // A refusal inside a successful answer is a failure here too, and so stops the rest under
    // stopOnError.
    if (res.Err && failedAt == 0) failedAt = i + 1;
  }
  return results;
}

}  // namespace tv::clifetch
