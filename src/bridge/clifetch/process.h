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
#include "bridge/child/child.h"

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

// The failure of the client itself rather than an answer of the server:
// killed by a signal ("the client PATH was killed by SIGKILL (signal 9)"),
// or ended while a process it started kept its output open ("the client
// PATH ended while a process it started kept its output open (waited 2 s
// for it)"), found through any wrapping.
bool isClientFailure(const Error& err);

// A child of the client: the program, its arguments, its environment, its
// streams and its deadline as child::Spec holds them (a deadline reached
// fails with the deadline error, isDeadlineExceeded), and the cancellation
// token of the request, whose cancelling kills it. Its death signal, what
// an interruption of the tool does to it and its stop are this road's own.
struct ProcessSpec : child::Spec {
  Context ctx;
};

struct ProcessResult {
  std::string out;  // collected standard output (empty when discarded or taken)
  std::string err;  // collected standard error
  // The failure: "exit status N", a failure of the client itself
  // (isClientFailure), a start failure ("fork/exec PATH: no such file or
  // directory"), a cancellation or the deadline. No error when the child
  // exited with status 0 and its output was closed.
  Error failure;
  bool started = false;
  int exitCode = -1;  // exit status when the child exited normally
  bool readerStopped = false;  // takeStdout wanted no more (failure says so)
};

ProcessResult runProcess(const ProcessSpec& spec);

}  // namespace tv::clifetch
