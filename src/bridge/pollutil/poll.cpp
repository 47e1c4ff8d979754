// Waiting for server tasks with a growing interval, a failure allowance and a
// total time budget.
#include "bridge/pollutil/poll.h"

#include <memory>
#include <optional>
#include <thread>

#include "bridge/clifetch/api_error.h"
#include "bridge/clifetch/process.h"

namespace tv::pollutil {

namespace {

struct FatalMarker : ErrorPayload {
  explicit FatalMarker(Error c) : cause(std::move(c)) {}
  Error cause;
};

constexpr Duration kDefaultTimeout = std::chrono::minutes(5);
constexpr Duration kDefaultInterval = std::chrono::seconds(1);
constexpr Duration kDefaultMaxInterval = std::chrono::seconds(5);
constexpr int kDefaultMaxConsecutiveErrors = 5;

// t + d, or the latest time there is when that is past it (a time-out of
// centuries means no end, not one in the past).
TimePoint later(TimePoint t, Duration d) { return t > TimePoint::max() - d ? TimePoint::max() : t + d; }

}  // namespace

const Error& ErrPollingTimedOut() {
  static const Error err = Error::New("polling timed out");
  return err;
}

Error fatalError(Error cause) {
  std::string text = cause.message();
  return Error::Typed(std::move(text), std::make_shared<FatalMarker>(cause), cause);
}

bool isFatalError(const Error& err) { return err.as<FatalMarker>() != nullptr; }

Error Poll(Options opts, const Check& check) {
  if (opts.timeout <= Duration::zero()) opts.timeout = kDefaultTimeout;
  if (opts.maxInterval <= Duration::zero()) opts.maxInterval = kDefaultMaxInterval;
  if (opts.interval <= Duration::zero()) opts.interval = kDefaultInterval;
  if (opts.maxConsecutiveErrors == 0) opts.maxConsecutiveErrors = kDefaultMaxConsecutiveErrors;
  if (!opts.sleep) opts.sleep = [](Duration d) { std::this_thread::sleep_for(d); };
  // The end of the wait stops a check's requests only on the system clock:
  // an injected clock does not move while a check runs, so on it the
  // check's real run never reaches the end, however long it takes.
  const bool systemClock = !opts.now;
  if (systemClock) opts.now = [] { return std::chrono::steady_clock::now(); };

  const TimePoint deadline = later(opts.now(), opts.timeout);
  Duration interval = opts.interval;
  int consecutive = 0;
  Error lastErr;

  for (TimePoint now = opts.now(); now <= deadline; now = opts.now()) {
    CheckResult r;
    {
      // The time-out bounds the whole wait: a request of the check that is
      // still running when it passes is stopped.
      std::optional<clifetch::WaitDeadline> requestsEnd;
      if (systemClock) requestsEnd.emplace(deadline);
      r = check();
    }
    if (clifetch::isDeadlineExceeded(r.err)) break;
    if (r.err) {
      if (const FatalMarker* fatal = r.err.as<FatalMarker>()) return fatal->cause;
      if (opts.isFatal && opts.isFatal(r.err)) return r.err;
      // The server refused the request: asking again gets the same answer.
      if (r.err.as<clifetch::ServerRefusal>() != nullptr) return r.err;
      ++consecutive;
      if (opts.maxConsecutiveErrors >= 0 && consecutive >= opts.maxConsecutiveErrors) {
        return errorf("%d consecutive polling errors, last: %w", consecutive, r.err);
      }
      lastErr = r.err;
    } else {
      if (r.done) return Error();
      consecutive = 0;
    }
    opts.sleep(interval);
    if (interval < opts.maxInterval) {
      Duration grown(interval.count() * 3 / 2);
      interval = grown < opts.maxInterval ? grown : opts.maxInterval;
    }
  }

  if (lastErr) {
    return errorf("%w after %v (last error: %v)", ErrPollingTimedOut(), opts.timeout, lastErr);
  }
  return errorf("%w after %v", ErrPollingTimedOut(), opts.timeout);
}

}  // namespace tv::pollutil
