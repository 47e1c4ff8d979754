// The sibling client's child on the one road for a child: the request's
// cancellation and the end of its wait become the road's stop and deadline,
// and its outcome the failure texts of a request.
#include "bridge/clifetch/process.h"

#include <signal.h>
#include <sys/wait.h>

#include <cstring>
#include <functional>

#include "base/parallel.h"
#include "bridge/child/child.h"

namespace tv::clifetch {

Context Context::withCancel() {
  Context c;
  c.flag_ = std::make_shared<std::atomic<bool>>(false);
  return c;
}

void Context::cancel() const {
  if (flag_) flag_->store(true);
}

bool Context::cancelled() const { return flag_ && flag_->load(); }

namespace {

thread_local std::optional<WaitDeadline::TimePoint> tWaitDeadline;

// The end in force goes with the stages a thread starts to their workers,
// so that a request an item of such a stage sends keeps it.
[[maybe_unused]] const bool gDeadlineCarried = [] {
  parallel::carryIntoStages([]() -> parallel::Install {
    const std::optional<WaitDeadline::TimePoint> end = tWaitDeadline;
    if (!end) return {};
    return [end]() -> std::function<void()> {
      const std::optional<WaitDeadline::TimePoint> previous = tWaitDeadline;
      if (!tWaitDeadline || *end < *tWaitDeadline) tWaitDeadline = end;
      return [previous] { tWaitDeadline = previous; };
    };
  });
  return true;
}();

struct DeadlineExceeded : ErrorPayload {};

Error deadlineFailure() { return Error::Typed("context deadline exceeded", std::make_shared<DeadlineExceeded>()); }

}  // namespace

WaitDeadline::WaitDeadline(TimePoint end) : previous_(tWaitDeadline) {
  if (!tWaitDeadline || end < *tWaitDeadline) tWaitDeadline = end;
}

WaitDeadline::~WaitDeadline() { tWaitDeadline = previous_; }

std::optional<WaitDeadline::TimePoint> WaitDeadline::current() { return tWaitDeadline; }

bool isDeadlineExceeded(const Error& err) { return err.as<DeadlineExceeded>() != nullptr; }

namespace {

struct ClientFailure : ErrorPayload {};

Error clientFailure(std::string text) { return Error::Typed(std::move(text), std::make_shared<ClientFailure>()); }

// "SIGKILL (signal 9)"; a signal without a name by its number alone.
std::string signalName(int sig) {
  const char* abbrev = sigabbrev_np(sig);
  const std::string number = "signal " + std::to_string(sig);
  return abbrev != nullptr ? "SIG" + std::string(abbrev) + " (" + number + ")" : number;
}

std::string secondsText(std::chrono::milliseconds ms) {
  if (ms.count() % 1000 == 0) return std::to_string(ms.count() / 1000) + " s";
  return std::to_string(ms.count()) + " ms";
}

}  // namespace

bool isClientFailure(const Error& err) { return err.as<ClientFailure>() != nullptr; }

ProcessResult runProcess(const ProcessSpec& spec) {
  child::Spec c = spec;
  c.stop = [ctx = spec.ctx](pid_t) { return ctx.cancelled(); };
  // The client is a program of its own: it ends in its own way when the
  // tool goes, as when an interruption of the tool is passed on to it.
  c.deathSignal = SIGTERM;
  c.onInterrupt = child::OnInterrupt::Forward;
  child::Outcome o = child::run(c);

  ProcessResult res;
  res.out = std::move(o.out);
  res.err = std::move(o.err);
  res.started = o.started;
  if (!o.started) {
    res.failure = o.deadlineHit ? deadlineFailure() : o.startFailure;
    return res;
  }
  const int status = o.status;
  const std::string& program = spec.held ? spec.held->path() : spec.program;
  if (o.readerStopped) {
    res.readerStopped = true;
    res.failure = Error::New("stopped: its reader wanted no more of its standard output");
  } else if (o.deadlineHit) {
    res.failure = deadlineFailure();
  } else if (o.stopped) {
    res.failure = Error::New("context canceled");
  } else if (WIFEXITED(status)) {
    res.exitCode = WEXITSTATUS(status);
    if (res.exitCode != 0) {
      res.failure = Error::New("exit status " + std::to_string(res.exitCode));
    } else if (o.graceExpired) {
      // What it answered may not be whole.
      res.failure = clientFailure("the client " + program + " ended while a process it started kept its output open (waited " +
                                  secondsText(spec.streamGrace) + " for it)");
    }
  } else if (WIFSIGNALED(status)) {
    res.failure = clientFailure("the client " + program + " was killed by " + signalName(WTERMSIG(status)));
  } else {
    res.failure = Error::New("wait: unknown child status");
  }
  return res;
}

}  // namespace tv::clifetch
