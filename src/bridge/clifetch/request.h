// Single requests through the client's "fetch" command: the child's argument
// vector, standard input and environment, and how a failed child becomes an
// error (structured error line, "Error: " and "Usage:" cleaning). The
// request methods themselves are members of Client (client.h).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace tv::clifetch {

// What is read of a child: its answer (standard output) up to the size of
// the largest reply, and the end of its standard error. Past the bound a
// request fails with "answer larger than 256 MiB, not read".
inline constexpr size_t kMaxAnswerBytes = size_t(256) << 20;
inline constexpr size_t kKeptStderrBytes = size_t(64) << 10;

// Makes room in `text` for `need` bytes, `text` never holding more than
// `bound`: the room doubles, up to the bound. So each byte is copied about
// once as the text grows, and what the text holds at once is its size and,
// while it moves, the part it moves from (the room past the text is never
// written, so it takes no memory).
void reserveWithin(std::string& text, size_t need, size_t bound);

// The answer of a request as its child writes it: standard output with its
// trailing line feeds left out, held to `max` bytes. Past that no more is
// wanted (take says false): the line feeds that end the output do not
// count, so an answer of exactly `max` bytes followed by a line feed is
// read.
class AnswerReader {
 public:
  explicit AnswerReader(size_t max) : max_(max) {}
  bool take(std::string_view bytes);
  bool over() const { return over_; }
  // The answer read (once over, what was held of it).
  std::string& answer() { return text_; }

 private:
  std::string text_;
  size_t max_;
  size_t lineFeeds_ = 0;  // line feeds read after the text, not yet part of it
  bool over_ = false;
};

// Standard error of a failed child cleaned for a message: cut at the first
// line feed followed by "Usage:", trimmed, one leading "Error: " removed.
std::string cleanCLIStderr(std::string_view stderrText);

// The error of a failed request ("fetch", "fetch upload" or "fetch
// download" as the operation label): the structured error line becomes an
// APIError, other standard error text the message, else the process failure.
Error requestFailure(std::string_view operation, const std::string& method, const std::string& path,
                     const std::string& stderrText, const Error& processFailure);

// The child's environment: `parent` without the bridge's own names, then
// TARNCTL_USAGE_STATS=0, TARNCTL_STRUCTURED_ERROR=1 (unless the parent sets
// it), the extra entries and, when enabled, the request metadata; each name
// once, the later entry winning.
struct RequestMetadata;
std::vector<std::string> buildChildEnv(const std::vector<std::string>& parent,
                                       const std::vector<std::string>& extraEnv,
                                       const RequestMetadata& metadata);

// The dotted path of a command below the root ("page.save-as"; empty for
// the root itself). Works on any command node with name() and parent().
template <class CommandT>
std::string CommandPath(const CommandT& cmd) {
  std::vector<std::string> names;
  for (const CommandT* c = &cmd; c != nullptr && c->parent() != nullptr; c = c->parent()) {
    names.push_back(c->name());
  }
  std::string out;
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    if (!out.empty()) out += ".";
    out += *it;
  }
  return out;
}

}  // namespace tv::clifetch
