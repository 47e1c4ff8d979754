// Tests of the polling helper, driven by a fake clock whose sleeps advance it.
#include "bridge/pollutil/poll.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "base/parallel.h"
#include "bridge/clifetch/process.h"

namespace tv::pollutil {
namespace {

using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::seconds;

// A clock that only moves when Poll sleeps.
struct FakeTime {
  TimePoint t{};
  std::vector<Duration> sleeps;
  void attach(Options& o) {
    o.now = [this] { return t; };
    o.sleep = [this](Duration d) {
      sleeps.push_back(d);
      t += d;
    };
  }
};

TEST(Poll, DoneOnFirstCheckReturnsWithoutSleeping) {
  FakeTime ft;
  Options o;
  ft.attach(o);
  int calls = 0;
  Error err = Poll(o, [&] {
    ++calls;
    return CheckResult{true, Error()};
  });
  EXPECT_FALSE(err);
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(ft.sleeps.empty());
}

TEST(Poll, IntervalGrowsByHalfUpToTheMaximum) {
  struct Case {
    Duration first, max;
    std::vector<Duration> want;
  };
  const std::vector<Case> cases = {
      {seconds(2), seconds(8),
       {seconds(2), seconds(3), milliseconds(4500), milliseconds(6750), seconds(8), seconds(8)}},
      // Defaults: 1s growing to 5s.
      {Duration::zero(), Duration::zero(),
       {seconds(1), milliseconds(1500), milliseconds(2250), milliseconds(3375), seconds(5), seconds(5)}},
  };
  for (const auto& c : cases) {
    FakeTime ft;
    Options o;
    o.interval = c.first;
    o.maxInterval = c.max;
    ft.attach(o);
    size_t calls = 0;
    Error err = Poll(o, [&] {
      ++calls;
      return CheckResult{calls > c.want.size(), Error()};
    });
    EXPECT_FALSE(err);
    EXPECT_EQ(ft.sleeps, c.want);
  }
}

TEST(Poll, ConsecutiveFailureLimit) {
  FakeTime ft;
  Options o;
  o.maxConsecutiveErrors = 4;
  ft.attach(o);
  int calls = 0;
  Error err = Poll(o, [&] {
    ++calls;
    return CheckResult{false, errorf("boom %d", calls)};
  });
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(), "4 consecutive polling errors, last: boom 4");
  EXPECT_EQ(calls, 4);
  EXPECT_FALSE(err.is(ErrPollingTimedOut()));
}

TEST(Poll, SuccessfulCheckResetsTheFailureCount) {
  FakeTime ft;
  Options o;
  o.maxConsecutiveErrors = 2;
  ft.attach(o);
  // fail, ok, fail, ok, fail, fail -> the limit is reached only at call 6.
  const std::vector<bool> fails = {true, false, true, false, true, true};
  size_t calls = 0;
  Error err = Poll(o, [&] {
    bool fail = fails[calls++];
    return CheckResult{false, fail ? errorf("e%d", static_cast<int>(calls)) : Error()};
  });
  ASSERT_TRUE(err);
  EXPECT_EQ(calls, 6u);
  EXPECT_EQ(err.message(), "2 consecutive polling errors, last: e6");
}

TEST(Poll, TimeoutNamesTheEarlierFailure) {
  FakeTime ft;
  Options o;
  o.timeout = seconds(10);
  o.interval = seconds(1);
  o.maxInterval = seconds(1);
  ft.attach(o);
  int calls = 0;
  Error early = Error::New("early failure");
  Error err = Poll(o, [&] {
    ++calls;
    return CheckResult{false, calls == 1 ? early : Error()};
  });
  ASSERT_TRUE(err);
  EXPECT_TRUE(err.is(ErrPollingTimedOut()));
  EXPECT_EQ(err.message(), "polling timed out after 10s (last error: early failure)");
  // Checks at 0..10s inclusive; none starts after the deadline.
  EXPECT_EQ(calls, 11);
}

TEST(Poll, TimeoutWithoutFailureAndDefaultBudget) {
  FakeTime ft;
  Options o;  // timeout 0 means five minutes
  ft.attach(o);
  TimePoint start = ft.t;
  TimePoint lastCheck{};
  Error err = Poll(o, [&] {
    lastCheck = ft.t;
    return CheckResult{false, Error()};
  });
  ASSERT_TRUE(err);
  EXPECT_TRUE(err.is(ErrPollingTimedOut()));
  EXPECT_EQ(err.message(), "polling timed out after 5m0s");
  EXPECT_LE(lastCheck - start, minutes(5));
  EXPECT_GT(ft.t - start, minutes(5));
  // The shared value keeps its own text and identity.
  EXPECT_EQ(ErrPollingTimedOut().message(), "polling timed out");
  EXPECT_FALSE(Error::New("polling timed out").is(ErrPollingTimedOut()));
}

TEST(Poll, NegativeLimitOnlyEndsByTimeout) {
  FakeTime ft;
  Options o;
  o.timeout = minutes(1);
  o.maxConsecutiveErrors = -1;
  ft.attach(o);
  int calls = 0;
  Error err = Poll(o, [&] {
    ++calls;
    return CheckResult{false, Error::New("still failing")};
  });
  ASSERT_TRUE(err);
  EXPECT_GT(calls, 5);
  EXPECT_EQ(err.message(), "polling timed out after 1m0s (last error: still failing)");
}

TEST(Poll, FatalErrorsStopAtOnce) {
  FakeTime ft;
  Options o;
  ft.attach(o);
  Error cause = Error::New("export failed: bad page");
  int calls = 0;
  Error err = Poll(o, [&] {
    ++calls;
    return CheckResult{false, fatalError(cause)};
  });
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(err == cause);  // the cause itself, not the marker
  EXPECT_FALSE(isFatalError(err));
  EXPECT_EQ(err.message(), "export failed: bad page");

  // A marker found deeper in the chain also counts.
  Error wrapped = errorf("context: %w", fatalError(cause));
  EXPECT_TRUE(isFatalError(wrapped));
  err = Poll(o, [&] { return CheckResult{false, wrapped}; });
  EXPECT_TRUE(err == cause);

  // The marker reads like its cause.
  EXPECT_EQ(fatalError(cause).message(), cause.message());
  EXPECT_TRUE(fatalError(cause).is(cause));
}

TEST(Poll, FatalTestEndsTheWaitWithTheCheckError) {
  FakeTime ft;
  Options o;
  o.isFatal = [](const Error& e) { return e.message().find("401") != std::string::npos; };
  ft.attach(o);
  int calls = 0;
  Error err = Poll(o, [&] {
    ++calls;
    return CheckResult{false, calls == 1 ? Error::New("flaky") : Error::New("HTTP 401")};
  });
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(err.message(), "HTTP 401");
}

TEST(Poll, RealClockWithShortIntervals) {
  Options o;
  o.interval = milliseconds(1);
  o.maxInterval = milliseconds(2);
  o.timeout = milliseconds(20);
  auto start = std::chrono::steady_clock::now();
  Error err = Poll(o, [] { return CheckResult{false, Error()}; });
  EXPECT_TRUE(err.is(ErrPollingTimedOut()));
  EXPECT_EQ(err.message(), "polling timed out after 20ms");
  EXPECT_LT(std::chrono::steady_clock::now() - start, seconds(2));
}

// The time-out bounds the whole wait, requests included: on the system
// clock each check runs with the wait's end in force, a request still
// running then is stopped, and the wait ends with its time-out at once,
// naming the last failed check before it.
TEST(Poll, TheTimeOutBoundsTheRequestsOfAChecks) {
  Options o;
  o.timeout = seconds(2);
  o.interval = milliseconds(10);
  int calls = 0;
  std::vector<Error> stopped;
  std::optional<clifetch::WaitDeadline::TimePoint> end;
  const auto started = std::chrono::steady_clock::now();
  Error err = Poll(o, [&]() -> CheckResult {
    if (++calls == 1) return {false, Error::New("HTTP 500")};
    end = clifetch::WaitDeadline::current();
    clifetch::ProcessSpec hang;
    hang.program = "/bin/sh";
    hang.args = {"-c", "exec sleep 30"};
    hang.deadline = end;
    clifetch::ProcessResult r = clifetch::runProcess(hang);
    stopped.push_back(r.failure);
    return {false, errorf("CLI fetch 失败 (GET /api/task/t1): %w", r.failure)};
  });
  const auto finished = std::chrono::steady_clock::now();
  EXPECT_EQ(err.message(), "polling timed out after 2s (last error: HTTP 500)");
  EXPECT_TRUE(err.is(ErrPollingTimedOut()));
  EXPECT_LT(finished - started, seconds(20));
  // A machine too busy to reach the second check before the end makes
  // none; one that does has it stopped at the wait's end.
  EXPECT_LE(stopped.size(), 1u);
  for (const Error& e : stopped) EXPECT_TRUE(clifetch::isDeadlineExceeded(e)) << e.message();
  if (end) {
    EXPECT_GE(*end, started + seconds(2));
    EXPECT_LE(*end, finished);
  }
  // Requests after the wait have no end of their own.
  EXPECT_FALSE(clifetch::WaitDeadline::current().has_value());
}

// On an injected clock the wait's end is on that clock, which stands still
// while a check runs: the check's requests have no end from the wait, so a
// slow check on a busy machine changes nothing of what the wait does.
TEST(Poll, AnInjectedClockLeavesTheChecksUnbounded) {
  FakeTime ft;
  Options o;
  o.timeout = seconds(3);
  ft.attach(o);
  std::vector<bool> bounded;
  Error err = Poll(o, [&]() -> CheckResult {
    bounded.push_back(clifetch::WaitDeadline::current().has_value());
    return {false, Error()};
  });
  EXPECT_TRUE(err.is(ErrPollingTimedOut()));
  EXPECT_EQ(bounded, (std::vector<bool>{false, false, false}));  // at 0 s, 1 s and 2.5 s
  EXPECT_EQ(ft.sleeps, (std::vector<Duration>{seconds(1), milliseconds(1500), milliseconds(2250)}));
}

// The end of the wait holds on every thread the check's work runs on: the
// workers of a stage the check starts see the same end as the check itself
// (so a request sent from one is stopped at it), and a hanging child that
// an item starts on a worker is stopped when the wait's time is up. Once
// the wait is over, no worker keeps it.
TEST(Poll, TheEndHoldsOnTheWorkersACheckStarts) {
  if (parallel::workerCount() < 2) GTEST_SKIP() << "one worker: every item runs on the check's own thread";
  Options o;
  o.timeout = seconds(2);
  o.interval = milliseconds(10);
  const size_t n = 4 * parallel::kMinItems;
  std::vector<std::optional<clifetch::WaitDeadline::TimePoint>> seen(n);
  std::vector<std::thread::id> threads(n);
  std::vector<Error> failures(n);
  std::optional<clifetch::WaitDeadline::TimePoint> checkEnd;
  int calls = 0;
  const auto started = std::chrono::steady_clock::now();
  Error err = Poll(o, [&]() -> CheckResult {
    ++calls;
    checkEnd = clifetch::WaitDeadline::current();
    parallel::forEachIndex(n, [&](size_t i) {
      seen[i] = clifetch::WaitDeadline::current();
      threads[i] = std::this_thread::get_id();
      std::this_thread::sleep_for(milliseconds(2));
      if (i != n - 1) return;
      clifetch::ProcessSpec hang;
      hang.program = "/bin/sh";
      hang.args = {"-c", "exec sleep 30"};
      hang.deadline = clifetch::WaitDeadline::current();
      failures[i] = clifetch::runProcess(hang).failure;
    });
    return {false, failures[n - 1]};
  });
  EXPECT_EQ(err.message(), "polling timed out after 2s");
  EXPECT_EQ(calls, 1);
  EXPECT_LT(std::chrono::steady_clock::now() - started, seconds(20));
  ASSERT_TRUE(checkEnd.has_value());
  for (size_t i = 0; i < n; ++i) EXPECT_EQ(seen[i], checkEnd) << "item " << i;
  EXPECT_TRUE(clifetch::isDeadlineExceeded(failures[n - 1])) << failures[n - 1].message();
  EXPECT_GT(std::set<std::thread::id>(threads.begin(), threads.end()).size(), 1u);

  std::vector<std::optional<clifetch::WaitDeadline::TimePoint>> after(n);
  parallel::forEachIndex(n, [&](size_t i) {
    after[i] = clifetch::WaitDeadline::current();
    std::this_thread::sleep_for(milliseconds(1));
  });
  for (size_t i = 0; i < n; ++i) EXPECT_FALSE(after[i].has_value()) << "item " << i;
}

// A time-out too long for the clock to reach is no end at all, not an end
// in the past that stops the wait before its first check.
TEST(Poll, ATimeOutOfCenturiesStillPolls) {
  FakeTime ft;
  ft.t = TimePoint(std::chrono::hours(1));
  Options o;
  o.timeout = Duration::max();
  ft.attach(o);
  int calls = 0;
  Error err = Poll(o, [&] {
    ++calls;
    return CheckResult{calls == 2, Error()};
  });
  EXPECT_FALSE(err) << err.message();
  EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace tv::pollutil
