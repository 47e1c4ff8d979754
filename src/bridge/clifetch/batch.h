// Batches: many requests through one "fetch --batch" child, the wire format
// of its requests and responses, and the sequential fallback for client
// binaries without the batch mode (remembered for the rest of the process).
// DoBatch itself is a member of Client (client.h).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "bridge/clifetch/client.h"

namespace tv::clifetch {

// One wire request line per request (ids "1".."n"), each compact JSON with
// "<", ">" and "&" escaped, followed by a line feed. `clientHeaders` are
// merged under each request's own headers.
Result<std::string> encodeBatchRequests(const std::vector<BatchRequest>& requests, const HeaderMap& clientHeaders);

// The most the answers of one batch may take held together, on either
// road (one "fetch --batch" child, or one child per request for a client
// without the batch mode): so that a command holding them, what it makes
// of each (checkout keeps a copy of every card's answer) and the tree of
// one (json::kMaxReadBytes) stays within the 512 MB bound; at 192 MiB a
// checkout of four cards of 48 MiB held 474 MiB itself. The batch child's
// reply is never held whole: each answer is taken out of it as it comes.
// Past the bound the batch fails with "CLI fetch --batch: the answers would
// take more than 128 MiB held together; not read" (one child per request:
// "CLI fetch, one child per request (the client has no --batch): ...").
inline constexpr size_t kMaxBatchHeldBytes = size_t(128) << 20;

// The most the members of one response besides its answer ("body") may
// take: past it the reply is refused as broken.
inline constexpr size_t kMaxResponseRestBytes = size_t(1) << 20;

// The roads of a batch.
enum class BatchRoad { BatchChild, OneChildPerRequest };

// The failure of a batch whose answers would take more than `maxHeld`
// bytes held together, naming its road.
Error batchHoldsTooMuch(BatchRoad road, size_t maxHeld);

// Reads the batch child's standard output as it comes: exactly
// requests.size() wire responses, each converted into its result once it
// has come, its answer decoded as it comes (nothing of the reply is held
// but the response being read). A short stream, an undecodable response or
// an id out of place is a protocol error; anything after the n-th response
// is not read.
class BatchReplyReader {
 public:
  BatchReplyReader(const std::vector<BatchRequest>& requests, size_t maxHeld = kMaxBatchHeldBytes);

  // Takes the next bytes of the reply. False once the answers would take
  // more than `maxHeld` bytes held together: then nothing more is wanted.
  bool take(std::string_view bytes);
  // The results once the reply has ended, or its failure: the protocol
  // error, or batchHoldsTooMuch.
  Result<std::vector<BatchResult>> finish();

 private:
  enum class Where { Between, Scalar, TopString, Container };
  void takeByte(unsigned char c);
  void takeBodyByte(unsigned char c);
  void bodyEscapeDone(int unit);
  void flushBody(size_t upTo);
  void startValue(unsigned char c);
  void endValue();
  void fail(Error e);
  void failAt(Error cause);

  const std::vector<BatchRequest>& requests_;
  size_t maxHeld_;
  size_t held_ = 0;  // the answers taken so far
  std::vector<BatchResult> results_;
  Error error_;      // the first protocol error
  bool over_ = false;
  bool done_ = false;  // every response read, or the reply broken: the rest is not read

  // The response being read: its text without the answer's characters
  // ("body":"" where the answer stood), and where the reading is in it.
  std::string text_;
  Where where_ = Where::Between;
  int depth_ = 0;
  bool object_ = false;    // the response is an object: its members are followed
  bool inString_ = false;  // in a text of a container (not the answer)
  bool escaped_ = false;   // the last byte of that text was a backslash
  bool keyNext_ = false;   // the next text at the first level is a member's name
  bool inKey_ = false;
  std::string key_;        // the name being read, raw (only its first bytes)
  bool bodyKey_ = false;   // the last name read is "body"
  bool valueNext_ = false; // a member's value starts with the next byte at the first level

  // The answer ("body"), decoded from the raw text a slice at a time: a
  // slice is cut only where decoding it alone gives what decoding the whole
  // would (never inside an escape, a UTF-8 sequence or a surrogate pair).
  bool inBody_ = false;
  bool bodyTaken_ = false;  // the response's last "body" is a text, held in body_
  std::string body_;
  std::string slice_;       // raw text not decoded yet
  size_t cut_ = 0;          // the last place in slice_ where it may be cut (0: none)
  int escape_ = 0;          // 0 none, 1 after the backslash, 2..5 reading \u's digits
  size_t escapeAt_ = 0;     // where the escape starts in slice_
  int unit_ = 0;            // the code unit of a \u escape (-1: not one)
  bool afterHigh_ = false;  // the last thing read is the escape of a high surrogate
  int continuations_ = 0;   // bytes that may still continue a UTF-8 sequence
};

// The whole stream given at once to a BatchReplyReader.
Result<std::vector<BatchResult>> decodeBatchResponses(std::string_view stream, const std::vector<BatchRequest>& requests,
                                                      size_t maxHeld = kMaxBatchHeldBytes);

// True when the child's cleaned standard error says it has no batch mode.
bool lacksBatchMode(std::string_view cleanedStderr);

// The process-wide set of binaries known to lack the batch mode.
bool isBatchlessBinary(const std::string& binPath);
void rememberBatchlessBinary(const std::string& binPath);

}  // namespace tv::clifetch
