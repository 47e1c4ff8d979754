// The sibling client's child processes, run on the tool's one road for a
// child (bridge/child): one program started from an argument vector (never
// through a shell) with an explicit environment, standard input fed from
// memory, standard output and error collected together without deadlock,
// the exit status, and a bounded wait for the output streams once the child
// has gone; an interruption of the tool is passed on to it, and the tool's
// death ends it (SIGTERM). Also the cancellation token that requests take
// and the end of the wait that requests made during it must keep.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace tv::clifetch {

// A cancellation token shared by a caller and the requests it starts.
// The default context is never cancelled.
class Context {
 public:
  Context() = default;
  // A context that cancel() can end.
  static Context withCancel();
  // Cancels this context and every copy of it; no-op for the default context.
  void cancel() const;
  bool cancelled() const;

 private:
  std::shared_ptr<std::atomic<bool>> flag_;
};

// The end of the wait a request belongs to. While a WaitDeadline is alive,
// every child the bridge starts on this thread, or on the workers of a
// stage (base/parallel.h) this thread starts, is stopped with its process
// group (the client and whatever it started) when that time comes, and its
// request fails with an error that isDeadlineExceeded() recognises. The
// polling helper holds one around each check, so a request that hangs cannot
// outlast the wait's time-out; requests outside a wait have no end of their
// own. Scopes nest, the earlier end winning.
class WaitDeadline {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  explicit WaitDeadline(TimePoint end);
  ~WaitDeadline();
  WaitDeadline(const WaitDeadline&) = delete;
  WaitDeadline& operator=(const WaitDeadline&) = delete;
  // The end in force on this thread, if any.
  static std::optional<TimePoint> current();

 private:
  std::optional<TimePoint> previous_;
};

// The failure of a child stopped at the end of its wait ("context deadline
// exceeded"), found through any wrapping.
bool isDeadlineExceeded(const Error& err);

struct ProcessSpec {
  std::string program;             // path of the binary; run as is, never looked up
  std::vector<std::string> args;   // arguments after the program name
  std::vector<std::string> env;    // the complete environment, "NAME=value" entries
  bool feedStdin = false;          // false: standard input is empty (/dev/null)
  std::string stdinData;           // written to the child when feedStdin
  bool captureStdout = true;       // false: standard output is discarded
  Context ctx;                     // cancelling it kills the child
  // When set, the child and its process group are killed at this time and
  // the failure is the deadline error (isDeadlineExceeded).
  std::optional<std::chrono::steady_clock::time_point> deadline;
  // How long to wait for the output streams to close after the child exited
  // (or was killed); a grandchild holding them open cannot stall the caller.
  std::chrono::milliseconds streamGrace{2000};
  // When set (with captureStdout), standard output goes to it as it comes
  // instead of into the result; once it returns false nothing more is
  // wanted: the child is killed with its process group and the result says
  // readerStopped.
  std::function<bool(std::string_view)> takeStdout;
  // Of standard error only the last this many bytes are kept, from the
  // start of a line, after a line saying that earlier output was cut.
  size_t keepStderr = SIZE_MAX;
};

struct ProcessResult {
  std::string out;  // collected standard output (empty when discarded or taken)
  std::string err;  // collected standard error
  // The failure: "exit status N", "signal: killed", a start failure
  // ("fork/exec PATH: no such file or directory"), a cancellation or the
  // deadline. No error when the child exited with status 0.
  Error failure;
  bool started = false;
  int exitCode = -1;  // exit status when the child exited normally
  bool readerStopped = false;  // takeStdout wanted no more (failure says so)
};

ProcessResult runProcess(const ProcessSpec& spec);

}  // namespace tv::clifetch
