// Single requests, uploads and downloads: each one child of the client's
// "fetch" command, and the translation of a failed child into an error.
#include "bridge/clifetch/request.h"

#include <algorithm>
#include <optional>
#include <set>

#include "base/format.h"
#include "base/strutil.h"
#include "bridge/child/child.h"
#include "bridge/clifetch/api_error.h"
#include "bridge/clifetch/client.h"
#include "bridge/clifetch/process.h"

namespace tv::clifetch {

namespace {

// Turns a request into one run of the client's "fetch" command and the run's outcome into an
// answer or an error. The public methods build the argument vector and pass it to run, which adds
// environment, standard input and deadline; answerOf sits between them where the answer is read
// into memory, feeding an AnswerReader that stops the child once the answer is too large. Failed
// runs go through requestFailure, which prefers the client's structured error line to plain text.
// Answers of successful runs are still searched for a refusal, except for downloads, whose output
// is not collected.
std::string_view envName(std::string_view entry) {
  size_t eq = entry.find('=');
  return eq == std::string_view::npos ? entry : entry.substr(0, eq);
}

Error initFailure(const Error& initErr) { return errorf("CLI fetch 初始化失败: %w", initErr); }

}  // namespace

void reserveWithin(std::string& text, size_t need, size_t bound) {
  if (need <= text.capacity()) return;
  // A fresh text takes exactly the room asked of it (reserve on a text
  // that has room may take twice the old room, past the bound).
  std::string grown;
  // Doubling keeps repeated growth cheap, and the bound caps it: with room for 1000 bytes, a need
  // of 1001 and a bound of 1500, the new room is 1500, not 2000. Callers must keep need within
  // bound.
  grown.reserve(std::min(std::max(need, 2 * text.capacity()), bound));
  grown.append(text);
  text.swap(grown);
}

// Line feeds at the end of a chunk are only counted, because whether they belong to the answer is
// known when a later chunk brings another byte. With max 5, "abc" held and one line feed pending,
// the chunk "d\n" just fits: the text becomes "abc\nd" and one line feed is pending again. The
// text never exceeds max_, so the subtractions in the size test cannot wrap; its first half guards
// the second.
bool AnswerReader::take(std::string_view bytes) {
  if (over_) return false;
  const size_t last = bytes.find_last_not_of('\n');
  if (last == std::string_view::npos) {
    lineFeeds_ += bytes.size();
    return true;
  }
  // The line feeds held back and this text up to its last other byte.
  if (lineFeeds_ > max_ - text_.size() || last + 1 > max_ - text_.size() - lineFeeds_) {
    over_ = true;
    return false;
  }
  reserveWithin(text_, text_.size() + lineFeeds_ + last + 1, max_);
  // The pending line feeds turned out to lie inside the answer, so they go in before the new
  // bytes; the count then restarts with those ending this chunk.
  text_.append(lineFeeds_, '\n');
  text_.append(bytes.substr(0, last + 1));
  lineFeeds_ = bytes.size() - last - 1;
  return true;
}

std::string cleanCLIStderr(std::string_view stderrText) {
  // The line feed is part of the match, so text that starts with "Usage:" is kept rather than cut
  // to nothing.
  size_t usage = stderrText.find("\nUsage:");
  if (usage != std::string_view::npos) stderrText = stderrText.substr(0, usage);
  // Trimming comes first so that the prefix test sees the first real character: "\nError:
  // denied\n" becomes "denied".
  std::string out = strutil::trimAsciiSpace(stderrText);
  if (out.rfind("Error: ", 0) == 0) out = out.substr(7);
  return out;
}

Error requestFailure(std::string_view operation, const std::string& method, const std::string& path,
                     const std::string& stderrText, const Error& processFailure) {
  // Set by the first structured line that decodes; it supplies the typed error, and its summary is
  // the message when no other text is left.
  std::optional<APIError> api;
  std::string text = stderrText;
  if (text.find(kStructuredErrorPrefix) != std::string::npos) {
    std::string kept;
    bool first = true;
    size_t start = 0;
    // The bound is inclusive so that text ending in a line feed yields one last empty line, which
    // keeps that line feed when the lines are joined again. After the last line start is size + 1,
    // which ends the loop.
    while (start <= text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(start, end - start);
      start = end + 1;
      std::string trimmed = strutil::trimAsciiSpace(line);
      if (trimmed.rfind(kStructuredErrorPrefix, 0) == 0) {
        if (auto decoded = decodeAPIError(std::string_view(trimmed).substr(kStructuredErrorPrefix.size()))) {
          // Later decoded lines are dropped from the text as well, but do not replace the first. A
          // line with the prefix that does not decode falls through and stays readable in the
          // message.
          if (!api) api = std::move(decoded);
          continue;
        }
      }
      if (!first) kept += "\n";
      kept += line;
      first = false;
    }
    text = kept;
  }
  std::string cleaned = cleanCLIStderr(text);
  // The client's own failure comes first: what it wrote before is not the
  // cause.
  if (isClientFailure(processFailure)) {
    if (cleaned.empty()) return errorf("CLI %s 失败 (%s %s): %w", operation, method, path, processFailure);
    return errorf("CLI %s 失败 (%s %s): %w; its standard error: %s", operation, method, path, processFailure, cleaned);
  }
  if (!cleaned.empty() || api) {
    // The summary is read here, before api is moved into the error below; the enclosing test
    // guarantees that api is set whenever cleaned is empty.
    std::string message = "CLI " + std::string(operation) + " 失败 (" + method + " " + path +
                          "): " + (cleaned.empty() ? api->summary() : cleaned);
    if (api) return makeAPIError(std::move(*api), std::move(message));
    return Error::New(std::move(message));
  }
  // With nothing on standard error the process failure is wrapped, not just printed, so
  // isDeadlineExceeded still recognises it.
  return errorf("CLI %s 失败 (%s %s): %w", operation, method, path, processFailure);
}

std::vector<std::string> buildChildEnv(const std::vector<std::string>& parent,
                                       const std::vector<std::string>& extraEnv,
                                       const RequestMetadata& metadata) {
  std::vector<std::string> env;
  bool parentStructured = false;
  for (const auto& e : parent) {
    std::string_view name = envName(e);
    // The parent's setting is dropped because the bridge adds its own value below.
    if (name == "TARNCTL_USAGE_STATS") continue;
    if (metadata.Enabled && (name == "TARNWERK_REQUEST_CLIENT" || name == "TARNWERK_REQUEST_CLIENT_VERSION" ||
                             name == "TARNWERK_REQUEST_COMMAND")) {
      continue;
    }
    // The size test asks for a non-empty value: "TARNCTL_STRUCTURED_ERROR=" is exactly name plus
    // one byte, so it does not count and the default is added after it and wins.
    if (name == "TARNCTL_STRUCTURED_ERROR" && e.size() > name.size() + 1) parentStructured = true;
    env.push_back(e);
  }
  env.emplace_back("TARNCTL_USAGE_STATS=0");
  if (!parentStructured) env.emplace_back("TARNCTL_STRUCTURED_ERROR=1");
  // Position decides precedence: the extra entries may override the two defaults above, and the
  // metadata below overrides the extra entries.
  env.insert(env.end(), extraEnv.begin(), extraEnv.end());
  if (metadata.Enabled) {
    env.push_back("TARNWERK_REQUEST_CLIENT=" + metadata.Client);
    env.push_back("TARNWERK_REQUEST_CLIENT_VERSION=" + metadata.ClientVersion);
    env.push_back("TARNWERK_REQUEST_COMMAND=" + metadata.Command);
  }
  // Each name once: the last entry of a name wins and keeps its place.
  std::vector<std::string> out;
  std::set<std::string, std::less<>> seen;
  // Walking backwards meets the winning entry of a name first: A=1, B=2, A=3 is collected as A=3,
  // B=2 and returned in forward order as B=2, A=3.
  for (auto it = env.rbegin(); it != env.rend(); ++it) {
    std::string_view name = envName(*it);
    if (seen.count(name) != 0) continue;
    seen.emplace(name);
    out.push_back(*it);
  }
  return {out.rbegin(), out.rend()};
}

// ---- Client request methods ----------------------------------------------------------

std::vector<std::string> Client::childEnv() const {
  return buildChildEnv(child::currentEnvironment(), extraEnv_, requestMetadata_);
}

// Per-call values replace the client's own, and pairs with an empty name or value are removed
// after the merge. So a call can suppress a default header by passing it with an empty value.
HeaderMap Client::mergedHeaders(const HeaderMap& perCall) const {
  HeaderMap merged = headers_;
  for (const auto& [k, v] : perCall) merged[k] = v;
  for (auto it = merged.begin(); it != merged.end();) {
    if (it->first.empty() || it->second.empty()) {
      it = merged.erase(it);
    } else {
      ++it;
    }
  }
  return merged;
}

std::vector<std::string> Client::headerArgs(const HeaderMap& perCall) const {
  std::vector<std::string> args;
  for (const auto& [k, v] : mergedHeaders(perCall)) {
    args.emplace_back("--header");
    args.push_back(k + "=" + v);
  }
  return args;
}

ProcessResult Client::run(const Context& ctx, std::vector<std::string> args, const std::string* body,
                          std::function<bool(std::string_view)> takeStdout) const {
  ProcessSpec spec;
  spec.program = binPath_;
  spec.args = std::move(args);
  spec.env = childEnv();
  // A null body and an empty one are treated alike. The callers add "--stdin" under the same
  // condition, so the flag and the fed input must change together.
  if (body != nullptr && !body->empty()) {
    spec.feedStdin = true;
    spec.stdinData = *body;
  }
  // Without a taker, as for downloads, standard output is not captured.
  spec.captureStdout = bool(takeStdout);
  spec.takeStdout = std::move(takeStdout);
  spec.ctx = ctx;
  // The deadline is kept per thread, so it must be read on the thread that makes the request.
  spec.deadline = WaitDeadline::current();
  spec.keepStderr = kKeptStderrBytes;
  ProcessResult r = runProcess(spec);
  // What stopped the reading, or the end of the wait, is the failure,
  // whatever the killed child said; the end of the wait stays recognisable
  // behind the request's own text.
  if (r.readerStopped || isDeadlineExceeded(r.failure)) r.err.clear();
  return r;
}

// Runs the child and returns what the reader kept, without its trailing line feeds. The flag
// behind over is only ever set to true, so a caller that passes one must initialise it to false.
Result<std::string> Client::answerOf(std::string_view operation, const Context& ctx, const std::string& method,
                                     const std::string& path, std::vector<std::string> args, const std::string* body,
                                     size_t maxAnswer, bool* over) const {
  AnswerReader reader(maxAnswer);
  ProcessResult r = run(ctx, std::move(args), body, [&](std::string_view bytes) { return reader.take(bytes); });
  // Checked before the process failure, so that the message names the size limit instead of the
  // stopped reader, and a cut-off answer is never returned as a success.
  if (reader.over()) {
    if (over != nullptr) *over = true;
    r.failure = Error::New("answer larger than " + std::to_string(maxAnswer >> 20) + " MiB, not read");
  }
  if (r.failure) return requestFailure(operation, method, path, r.err, r.failure);
  return std::move(reader.answer());
}

// Returns the answer as read, without looking for a refusal in it; DoWithHeadersContext adds that
// step.
Result<std::string> Client::fetchAnswer(const Context& ctx, const std::string& method, const std::string& path,
                                        const std::string& body, const HeaderMap& headers, size_t maxAnswer,
                                        bool* over) const {
  if (initErr_) return initFailure(initErr_);
  std::vector<std::string> args{"fetch", method, path};
  if (!body.empty()) args.emplace_back("--stdin");
  for (auto& h : headerArgs(headers)) args.push_back(std::move(h));
  return answerOf("fetch", ctx, method, path, std::move(args), &body, maxAnswer, over);
}

Result<std::string> Client::Do(const std::string& method, const std::string& path, const std::string& body) const {
  // A default Context cannot be cancelled, but a WaitDeadline in force on this thread still
  // applies.
  return DoWithHeadersContext(Context(), method, path, body, {});
}

Result<std::string> Client::DoContext(const Context& ctx, const std::string& method, const std::string& path,
                                      const std::string& body) const {
  return DoWithHeadersContext(ctx, method, path, body, {});
}

Result<std::string> Client::DoWithHeaders(const std::string& method, const std::string& path,
                                          const std::string& body, const HeaderMap& headers) const {
  return DoWithHeadersContext(Context(), method, path, body, headers);
}

Result<std::string> Client::DoWithHeadersContext(const Context& ctx, const std::string& method,
                                                 const std::string& path, const std::string& body,
                                                 const HeaderMap& headers) const {
  Result<std::string> answer = fetchAnswer(ctx, method, path, body, headers, kMaxAnswerBytes, nullptr);
  if (answer) {
    // A client that exits with status 0 may still have delivered a refusal as its answer, which
    // has to reach the caller as an error.
    if (Error refused = refusalInAnswer(*answer)) return refused;
  }
  return answer;
}

Result<std::string> Client::DoMultipart(const std::string& method, const std::string& path,
                                        const std::map<std::string, std::string>& files,
                                        const std::map<std::string, std::string>& fields) const {
  return DoMultipartWithHeaders(method, path, files, fields, {});
}

Result<std::string> Client::DoMultipartWithHeaders(const std::string& method, const std::string& path,
                                                   const std::map<std::string, std::string>& files,
                                                   const std::map<std::string, std::string>& fields,
                                                   const HeaderMap& headers) const {
  if (initErr_) return initFailure(initErr_);
  std::vector<std::string> args{"fetch", method, path};
  // Files travel as name=path arguments, so their content is not loaded here; the maps are
  // ordered, which makes the argument order the same for equal input.
  for (const auto& [name, file] : files) {
    args.emplace_back("--upload");
    args.push_back(name + "=" + file);
  }
  for (const auto& [name, value] : fields) {
    args.emplace_back("--field");
    args.push_back(name + "=" + value);
  }
  for (auto& h : headerArgs(headers)) args.push_back(std::move(h));
  Result<std::string> answer =
      answerOf("fetch upload", Context(), method, path, std::move(args), nullptr, kMaxAnswerBytes, nullptr);
  if (answer) {
    if (Error refused = refusalInAnswer(*answer)) return refused;
  }
  return answer;
}

Error Client::DoDownload(const std::string& method, const std::string& path, const std::string& body,
                         const std::string& outputPath) const {
  return DoDownloadWithHeaders(method, path, body, outputPath, {});
}

Error Client::DoDownloadWithHeaders(const std::string& method, const std::string& path, const std::string& body,
                                    const std::string& outputPath, const HeaderMap& headers) const {
  if (initErr_) return initFailure(initErr_);
  // The client gets the output path as an argument and the answer bypasses this process, so
  // neither kMaxAnswerBytes nor the refusal check applies to downloads.
  std::vector<std::string> args{"fetch", method, path, "--output", outputPath};
  if (!body.empty()) args.emplace_back("--stdin");
  for (auto& h : headerArgs(headers)) args.push_back(std::move(h));
  ProcessResult r = run(Context(), std::move(args), &body, nullptr);
  if (r.failure) return requestFailure("fetch download", method, path, r.err, r.failure);
  return Error();
}

}  // namespace tv::clifetch
