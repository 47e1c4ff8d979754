// Waiting for server tasks: Poll calls a check repeatedly with a growing
// interval until it reports completion, a fatal error occurs, too many checks
// fail in a row or the time budget runs out.
#pragma once

#include <chrono>
#include <functional>

#include "base/error.h"
#include "base/format.h"

namespace tv::pollutil {

using TimePoint = std::chrono::steady_clock::time_point;

// Time as a wait sees it: its sleep and its clock (absent: the system's),
// so tests run the same waits on a fake clock.
struct Clock {
  std::function<void(Duration)> sleep;
  std::function<TimePoint()> now;
};

// Settings of one wait. Fields left at zero (or absent) take the defaults:
// timeout 5m, interval 1s, maxInterval 5s, maxConsecutiveErrors 5 (negative:
// no limit), the system sleep and clock.
struct Options {
  Duration timeout{0};
  Duration interval{0};
  Duration maxInterval{0};
  int maxConsecutiveErrors = 0;
  std::function<bool(const Error&)> isFatal;  // check errors that end the wait at once
  std::function<void(Duration)> sleep;
  std::function<TimePoint()> now;
};

// The outcome of one check: done ends the wait successfully; an error counts
// as a failed check unless it is fatal or a refusal in the server's answer
// (clifetch::ServerRefusal), which ends the wait at once too.
struct CheckResult {
  bool done = false;
  Error err;
};

using Check = std::function<CheckResult()>;

// The shared time-out error; time-outs wrap it, so callers recognise them
// with err.is(ErrPollingTimedOut()).
const Error& ErrPollingTimedOut();

// Marks `cause` fatal: a check returning it stops Poll at once, and Poll
// returns `cause` itself. The marker's text is the cause's text.
Error fatalError(Error cause);
// True when a fatal marker is found along the chain of `err`.
bool isFatalError(const Error& err);

// Runs `check` until done. The time-out bounds the whole wait: on the
// system clock, a request that a check is still making when it passes is
// stopped with what it started (clifetch::WaitDeadline), and the wait ends
// with its time-out. An injected clock (a test's) stands still while a
// check runs, so there a check runs to its end however long it takes, and
// the wait's outcome does not hang on how busy the machine is.
// Returns no error on completion; otherwise the
// cause of a fatal error, a check error the fatal test accepted,
// "%d consecutive polling errors, last: %w", or a time-out error wrapping
// ErrPollingTimedOut().
Error Poll(Options opts, const Check& check);

}  // namespace tv::pollutil
