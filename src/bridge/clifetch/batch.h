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

// The most a batch holds at once: its reply and the answers read out of it
// (one child per request: the answers and the next one, as large as any
// answer may be), so that what a command then makes of the answers has
// room within the 512 MB bound. Past it the batch fails with "CLI fetch
// --batch: the answers would take more than 384 MiB held together (with
// the reply they came in); not read".
inline constexpr size_t kMaxBatchHeldBytes = size_t(384) << 20;

// Reads exactly requests.size() wire responses from the child's standard
// output and converts them into results; a short stream, an undecodable
// response or an id out of place is a protocol error.
// Past `maxHeld` (the reply, the answers taken out of it and the next one
// twice) it fails as kMaxBatchHeldBytes says.
Result<std::vector<BatchResult>> decodeBatchResponses(std::string_view stream, const std::vector<BatchRequest>& requests,
                                                      size_t maxHeld = kMaxBatchHeldBytes);

// True when the child's cleaned standard error says it has no batch mode.
bool lacksBatchMode(std::string_view cleanedStderr);

// The process-wide set of binaries known to lack the batch mode.
bool isBatchlessBinary(const std::string& binPath);
void rememberBatchlessBinary(const std::string& binPath);

}  // namespace tv::clifetch
