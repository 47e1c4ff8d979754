// Child process runner over posix_spawn: pipes for the three standard
// streams, one poll loop that feeds standard input and drains standard output
// and error together, the exit status and the bounded wait for the streams.
#include "bridge/clifetch/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>

#include "base/format.h"
#include "base/files/fsutil.h"
#include "base/parallel.h"
#include "base/files/remove_on_exit.h"

extern char** environ;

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

std::vector<std::string> processEnviron() {
  std::vector<std::string> out;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) out.emplace_back(*e);
  return out;
}

namespace {

using Clock = std::chrono::steady_clock;

std::string signalText(int sig) {
  const char* name = strsignal(sig);
  std::string s = name != nullptr ? name : "signal " + std::to_string(sig);
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// A write to a child that stopped reading must come back as EPIPE instead
// of ending this process.
void ignoreSigpipeOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction old {};
    if (sigaction(SIGPIPE, nullptr, &old) == 0 && old.sa_handler == SIG_DFL) {
      struct sigaction sa {};
      sa.sa_handler = SIG_IGN;
      sigemptyset(&sa.sa_mask);
      sigaction(SIGPIPE, &sa, nullptr);
    }
  });
}

// Interrupting the tool while a child runs: the interrupting signals
// (files::kInterruptSignals) are passed on to the child's process group (the
// sibling client and whatever it started), the child is waited for, and then
// the signal ends this process as it would have without a child. Only one
// child runs at a time.
volatile sig_atomic_t gChildGroup = 0;     // process group of the running child, 0 when none
volatile sig_atomic_t gPendingSignal = 0;  // the signal received while it ran

void forwardSignal(int sig) {
  gPendingSignal = sig;
  pid_t group = gChildGroup;
  if (group > 0) ::kill(-group, sig);
}

class SignalForwarding {
 public:
  SignalForwarding() {
    gPendingSignal = 0;
    gChildGroup = 0;
    for (size_t i = 0; i < kSignals.size(); ++i) {
      installed_[i] = false;
      struct sigaction old {};
      // A signal the tool was started to ignore stays ignored.
      if (sigaction(kSignals[i], nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
      struct sigaction sa {};
      sa.sa_handler = forwardSignal;
      sigemptyset(&sa.sa_mask);
      sa.sa_flags = SA_RESTART;
      if (sigaction(kSignals[i], &sa, &old_[i]) == 0) installed_[i] = true;
    }
  }
  SignalForwarding(const SignalForwarding&) = delete;
  SignalForwarding& operator=(const SignalForwarding&) = delete;

  // The child's group is known: a signal that came before is passed on now.
  void started(pid_t group) {
    gChildGroup = group;
    int sig = gPendingSignal;
    if (sig != 0) ::kill(-group, sig);
  }

  // The child is gone: the old handlers come back, and a signal received
  // meanwhile ends this process with the same signal.
  ~SignalForwarding() {
    gChildGroup = 0;
    for (size_t i = 0; i < kSignals.size(); ++i) {
      if (installed_[i]) sigaction(kSignals[i], &old_[i], nullptr);
    }
    int sig = gPendingSignal;
    gPendingSignal = 0;
    if (sig == 0) return;
    std::fflush(nullptr);
    ::raise(sig);
  }

 private:
  static constexpr auto& kSignals = files::kInterruptSignals;
  std::array<struct sigaction, kSignals.size()> old_{};
  std::array<bool, kSignals.size()> installed_{};
};

void closeFd(int& fd) {
  if (fd >= 0) {
    ::close(fd);
    fd = -1;
  }
}

// A pipe whose both ends are close-on-exec and above the standard streams,
// so the spawn's dup2 always makes a fresh descriptor.
bool makePipe(int fds[2]) {
  int raw[2];
  if (::pipe(raw) != 0) return false;
  for (int i = 0; i < 2; ++i) {
    int fd = fcntl(raw[i], F_DUPFD_CLOEXEC, 3);
    ::close(raw[i]);
    if (fd < 0) {
      if (i == 1) ::close(fds[0]);
      else ::close(raw[1]);
      return false;
    }
    fds[i] = fd;
  }
  return true;
}

void setNonBlocking(int fd) {
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// Reads what is available and hands it to `take`, which says whether more
// is wanted; false at end of stream, on a hard error, or when no more is.
template <class Take>
bool drain(int fd, Take&& take) {
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      if (!take(std::string_view(buf, static_cast<size_t>(n)))) return false;
      continue;
    }
    if (n == 0) return false;
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK;
  }
}

}  // namespace

void StreamTail::append(std::string_view bytes) {
  buf_.append(bytes);
  if (buf_.size() <= max_) return;
  cut_ = true;
  // Past twice the bound, the bytes that can no longer be kept go, but one
  // more than the bound stays: it tells whether the kept part starts a line.
  if (buf_.size() - max_ > max_) buf_.erase(0, buf_.size() - max_ - 1);
}

std::string StreamTail::text() const {
  if (!cut_) return buf_;
  // Once cut, more than the bound is held, so `from` is at least 1.
  size_t from = buf_.size() - max_;
  size_t nl = buf_.find('\n', from - 1);
  if (nl != std::string::npos && nl + 1 < buf_.size()) {
    from = nl + 1;
  } else {
    while (from < buf_.size() && (static_cast<unsigned char>(buf_[from]) & 0xC0) == 0x80) ++from;
  }
  return "(earlier output cut)\n" + buf_.substr(from);
}

ProcessResult runProcess(const ProcessSpec& spec) {
  ignoreSigpipeOnce();
  ProcessResult res;
  if (spec.deadline && Clock::now() >= *spec.deadline) {
    res.failure = deadlineFailure();
    return res;
  }

  int inPipe[2] = {-1, -1};
  int outPipe[2] = {-1, -1};
  int errPipe[2] = {-1, -1};
  auto closeAll = [&] {
    for (int* p : {inPipe, outPipe, errPipe}) {
      closeFd(p[0]);
      closeFd(p[1]);
    }
  };
  bool feed = spec.feedStdin;
  if ((feed && !makePipe(inPipe)) || (spec.captureStdout && !makePipe(outPipe)) || !makePipe(errPipe)) {
    int e = errno;
    closeAll();
    res.failure = Error::New("pipe: " + files::systemMessage(e));
    return res;
  }

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (feed) {
    posix_spawn_file_actions_adddup2(&fa, inPipe[0], 0);
  } else {
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  }
  if (spec.captureStdout) {
    posix_spawn_file_actions_adddup2(&fa, outPipe[1], 1);
  } else {
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_adddup2(&fa, errPipe[1], 2);

  // The child starts with default signal handling and an empty mask, whatever
  // this process ignores or blocks.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGXFSZ);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  sigset_t empty;
  sigemptyset(&empty);
  posix_spawnattr_setsigmask(&attr, &empty);
  // Its own process group, so that an interruption reaches it and its
  // children together (and only through this process).
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(spec.program.c_str()));
  for (const auto& a : spec.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& e : spec.env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  SignalForwarding forwarding;
  pid_t pid = -1;
  int rc = posix_spawn(&pid, spec.program.c_str(), &fa, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    closeAll();
    res.failure = Error::New("fork/exec " + spec.program + ": " + files::systemMessage(rc));
    return res;
  }
  res.started = true;
  forwarding.started(pid);
  closeFd(inPipe[0]);
  closeFd(outPipe[1]);
  closeFd(errPipe[1]);

  int inFd = inPipe[1];
  int outFd = outPipe[0];
  int errFd = errPipe[0];
  for (int fd : {inFd, outFd, errFd}) {
    if (fd >= 0) setNonBlocking(fd);
  }
  if (inFd >= 0 && spec.stdinData.empty()) closeFd(inFd);
  size_t written = 0;

  bool exited = false;
  int status = 0;
  bool killed = false;
  bool deadlineHit = false;
  // Standard output goes to its reader as it comes, else into the result.
  bool outStopped = false;
  auto takeOut = [&](std::string_view bytes) {
    if (!spec.takeStdout) {
      res.out.append(bytes);
      return true;
    }
    outStopped = !spec.takeStdout(bytes);
    return !outStopped;
  };
  StreamTail errTail(spec.keepStderr);
  auto takeErr = [&](std::string_view bytes) {
    errTail.append(bytes);
    return true;
  };
  bool graceExpired = false;
  Clock::time_point graceDeadline{};

  for (;;) {
    if (!exited) {
      pid_t r = waitpid(pid, &status, WNOHANG);
      if (r == pid) {
        exited = true;
        graceDeadline = Clock::now() + spec.streamGrace;
      }
    }
    if (outFd < 0 && errFd < 0) break;
    // At the end of its wait the child's whole group goes, even when the
    // child itself has gone and only what it started holds the streams.
    bool late = spec.deadline && Clock::now() >= *spec.deadline;
    if (!killed && (late || (!exited && spec.ctx.cancelled()))) {
      ::kill(-pid, SIGKILL);
      killed = true;
      deadlineHit = late;
    }
    int timeoutMs = 50;
    if (spec.deadline && !killed) {
      auto untilEnd =
          std::chrono::duration_cast<std::chrono::milliseconds>(*spec.deadline - Clock::now()).count() + 1;
      timeoutMs = static_cast<int>(std::clamp<long long>(untilEnd, 0, timeoutMs));
    }
    if (exited) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(graceDeadline - Clock::now()).count();
      if (left <= 0) {
        graceExpired = true;
        break;
      }
      timeoutMs = static_cast<int>(std::min<long long>(left, timeoutMs));
    }

    pollfd pfds[3];
    int n = 0;
    int inIdx = -1, outIdx = -1, errIdx = -1;
    if (inFd >= 0) {
      inIdx = n;
      pfds[n++] = pollfd{inFd, POLLOUT, 0};
    }
    if (outFd >= 0) {
      outIdx = n;
      pfds[n++] = pollfd{outFd, POLLIN, 0};
    }
    if (errFd >= 0) {
      errIdx = n;
      pfds[n++] = pollfd{errFd, POLLIN, 0};
    }
    int pr = ::poll(pfds, static_cast<nfds_t>(n), timeoutMs);
    if (pr < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (inIdx >= 0 && pfds[inIdx].revents != 0) {
      if (pfds[inIdx].revents & (POLLERR | POLLHUP | POLLNVAL)) {
        closeFd(inFd);  // the child closed its end; the rest is not wanted
      } else {
        while (written < spec.stdinData.size()) {
          ssize_t w = ::write(inFd, spec.stdinData.data() + written, spec.stdinData.size() - written);
          if (w > 0) {
            written += static_cast<size_t>(w);
            continue;
          }
          if (w < 0 && errno == EINTR) continue;
          if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
          closeFd(inFd);  // EPIPE and the like: the child does not read
          break;
        }
        if (inFd >= 0 && written >= spec.stdinData.size()) closeFd(inFd);
      }
    }
    if (outIdx >= 0 && pfds[outIdx].revents != 0) {
      if (!drain(outFd, takeOut)) closeFd(outFd);
      if (outStopped && !killed) {
        // Nothing more of the output is wanted.
        ::kill(-pid, SIGKILL);
        killed = true;
        res.readerStopped = true;
      }
    }
    if (errIdx >= 0 && pfds[errIdx].revents != 0) {
      if (!drain(errFd, takeErr)) closeFd(errFd);
    }
  }
  res.err = errTail.text();
  closeFd(inFd);
  closeFd(outFd);
  closeFd(errFd);

  while (!exited) {
    bool late = spec.deadline && Clock::now() >= *spec.deadline;
    if (!killed && (late || spec.ctx.cancelled())) {
      ::kill(-pid, SIGKILL);
      killed = true;
      deadlineHit = late;
    }
    pid_t r = waitpid(pid, &status, killed ? 0 : WNOHANG);
    if (r == pid) {
      exited = true;
    } else if (r < 0 && errno != EINTR) {
      break;
    } else if (r == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  if (res.readerStopped) {
    res.failure = Error::New("stopped: its reader wanted no more of its standard output");
  } else if (deadlineHit) {
    res.failure = deadlineFailure();
  } else if (killed) {
    res.failure = Error::New("context canceled");
  } else if (WIFEXITED(status)) {
    res.exitCode = WEXITSTATUS(status);
    if (res.exitCode != 0) {
      res.failure = Error::New("exit status " + std::to_string(res.exitCode));
    } else if (graceExpired) {
      res.failure = Error::New("exec: WaitDelay expired before I/O complete");
    }
  } else if (WIFSIGNALED(status)) {
    res.failure = Error::New("signal: " + signalText(WTERMSIG(status)));
  } else {
    res.failure = Error::New("wait: unknown child status");
  }
  return res;
}

}  // namespace tv::clifetch
