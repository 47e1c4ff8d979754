// Child processes: the start (the steps between vfork and the program), one
// poll loop that feeds standard input and drains standard output and error
// together, the exit status and the bounded wait for the streams.
#include "bridge/child/child.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/kcmp.h>
#include <poll.h>
#include <signal.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "base/files/fsutil.h"
#include "base/files/remove_on_exit.h"
#include "bridge/child/limits_file.h"

extern char** environ;

namespace tv::child {

std::vector<std::string> currentEnvironment() {
  std::vector<std::string> out;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) out.emplace_back(*e);
  return out;
}

Resident residentOf(pid_t pid) {
  std::ifstream status(pid == 0 ? std::string("/proc/self/status") : "/proc/" + std::to_string(pid) + "/status");
  Resident r;
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) r.now = size_t(std::strtoull(line.c_str() + 6, nullptr, 10)) << 10;
    if (line.rfind("VmHWM:", 0) == 0) r.peak = size_t(std::strtoull(line.c_str() + 6, nullptr, 10)) << 10;
  }
  return r;
}

std::vector<pid_t> descendants(pid_t pid) {
  std::vector<pid_t> out;
  std::vector<pid_t> todo = {pid};
  // A child is listed under the thread that started it.
  while (!todo.empty() && out.size() < 4096) {
    const pid_t p = todo.back();
    todo.pop_back();
    const std::string tasks = "/proc/" + std::to_string(p) + "/task";
    DIR* d = ::opendir(tasks.c_str());
    if (d == nullptr) continue;
    while (const dirent* e = ::readdir(d)) {
      if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
      std::ifstream children(tasks + "/" + e->d_name + "/children");
      long c = 0;
      while (children >> c) {
        out.push_back(static_cast<pid_t>(c));
        todo.push_back(static_cast<pid_t>(c));
      }
    }
    ::closedir(d);
  }
  return out;
}

size_t treeResidentBytes(pid_t pid) {
  std::vector<pid_t> tree = descendants(pid);
  tree.insert(tree.begin(), pid);
  std::vector<pid_t> counted;
  size_t sum = 0;
  for (pid_t p : tree) {
    bool shared = false;
    for (pid_t c : counted) {
      if (::syscall(SYS_kcmp, p, c, KCMP_VM, 0, 0) == 0) {
        shared = true;
        break;
      }
    }
    if (shared) continue;
    counted.push_back(p);
    sum += residentOf(p).now;
  }
  return sum;
}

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

namespace {

using Clock = std::chrono::steady_clock;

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

void closeFd(int& fd) {
  if (fd >= 0) {
    ::close(fd);
    fd = -1;
  }
}

// A pipe whose both ends are close-on-exec from their making (a fork on
// another thread meanwhile inherits neither) and above the standard
// streams, so the child's dup2 always makes a fresh descriptor.
bool makePipe(int fds[2]) {
  int raw[2];
  if (::pipe2(raw, O_CLOEXEC) != 0) return false;
  for (int i = 0; i < 2; ++i) {
    fds[i] = raw[i];
    if (raw[i] > 2) continue;
    fds[i] = fcntl(raw[i], F_DUPFD_CLOEXEC, 3);
    const int code = errno;
    ::close(raw[i]);
    if (fds[i] < 0) {
      if (i == 1) ::close(fds[0]);
      else ::close(raw[1]);
      errno = code;
      return false;
    }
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

// What the child does between vfork and its program, all prepared here:
// it shares this process's memory until then, so it makes no allocation
// and calls nothing but the system.
struct StartPlan {
  const char* path = nullptr;  // run by path when programFd < 0
  int programFd = -1;
  char* const* argv = nullptr;
  char* const* envp = nullptr;
  int streams[3] = {-1, -1, -1};  // the descriptor each standard stream becomes; -1: /dev/null
  pid_t parent = 0;
  pid_t group = 0;  // the process group it joins, its holder's
  int deathSignal = 0;
  unsigned alarmSeconds = 0;
  int limitsFd = -1;  // kept open across the program's start
  volatile int error = 0;  // errno of the step that failed, written by the child
};

[[noreturn]] void startFailed(StartPlan* plan) {
  plan->error = errno != 0 ? errno : EIO;
  ::_exit(127);
}

[[noreturn]] void childSteps(StartPlan* plan) {
  // No handler of this process may run in the child (all signals are held
  // back until the end): each goes back to its default, and the three that
  // the tool ignores for its own reasons do too.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig == SIGKILL || sig == SIGSTOP) continue;
    struct sigaction old {};
    if (::sigaction(sig, nullptr, &old) != 0) continue;
    const bool reset = sig == SIGPIPE || sig == SIGXFSZ || sig == SIGALRM || old.sa_handler != SIG_IGN;
    if (reset && old.sa_handler != SIG_DFL) ::sigaction(sig, &dfl, nullptr);
  }
  if (::setpgid(0, plan->group) != 0) startFailed(plan);
  if (plan->deathSignal != 0) {
    if (::prctl(PR_SET_PDEATHSIG, plan->deathSignal) != 0) startFailed(plan);
    // The parent went before the death signal was set: nothing runs.
    if (::getppid() != plan->parent) ::_exit(127);
  }
  if (plan->alarmSeconds != 0) ::alarm(plan->alarmSeconds);
  if (plan->limitsFd >= 0 && ::fcntl(plan->limitsFd, F_SETFD, 0) != 0) startFailed(plan);
  for (int i = 0; i < 3; ++i) {
    int from = plan->streams[i];
    if (from >= 0) {
      if (::dup2(from, i) < 0) startFailed(plan);
      continue;
    }
    from = ::open("/dev/null", i == 0 ? O_RDONLY : O_WRONLY);
    if (from < 0) startFailed(plan);
    if (from != i) {
      if (::dup2(from, i) < 0) startFailed(plan);
      ::close(from);
    }
  }
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  if (plan->programFd >= 0) {
    ::fexecve(plan->programFd, plan->argv, plan->envp);
  } else {
    ::execve(plan->path, plan->argv, plan->envp);
  }
  startFailed(plan);
}

// The holder of a child's process group: a process of ours that leads the
// group the child joins and waits for the death of the thread that started
// it. Then it kills the whole group, itself included: what the child
// started in its group goes even when this process is killed with SIGKILL
// and the child is a program that does not end its own. While it lives,
// the group's number cannot be another's, so that a group ended after its
// child was reaped is still the child's. Its owner ends it by killing the
// group.
//
// It shares this process's memory (so it adds nothing to what the command
// holds) on a small stack of its own, holds no descriptor, runs no handler
// (every signal but SIGKILL is held back from before its start), and makes
// only system calls that cannot fail as it makes them.
constexpr int kHolderWakeSignal = SIGUSR1;
constexpr size_t kHolderStackBytes = 64 * 1024;

__attribute__((no_sanitize("address", "thread", "undefined"))) int holderSteps(void* parentArg) {
  const long parent = reinterpret_cast<intptr_t>(parentArg);
  ::syscall(SYS_setpgid, 0, 0);
  ::syscall(SYS_prctl, PR_SET_PDEATHSIG, kHolderWakeSignal, 0, 0, 0);
  ::syscall(SYS_close_range, 0U, ~0U, 0U);
  unsigned long wake = 1UL << (kHolderWakeSignal - 1);
  for (;;) {
    if (::syscall(SYS_getppid) != parent) {
      ::syscall(SYS_kill, 0, SIGKILL);
      ::syscall(SYS_exit, 0);
    }
    ::syscall(SYS_rt_sigtimedwait, &wake, nullptr, nullptr, sizeof wake);
  }
}

// A stack for a holder, freed once it has been waited for.
struct HolderStack {
  void* base = MAP_FAILED;
  HolderStack() {
    base = ::mmap(nullptr, kHolderStackBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  }
  ~HolderStack() {
    if (base != MAP_FAILED) ::munmap(base, kHolderStackBytes);
  }
  HolderStack(const HolderStack&) = delete;
  HolderStack& operator=(const HolderStack&) = delete;
  void* top() const { return static_cast<char*>(base) + kHolderStackBytes; }
};

// Starts the holder of the group, then the child in it; the child's process
// ID and the holder's, or -1 with `error` set (and no process left). With
// all signals held back meanwhile, `registered` is called with both before
// any handler of this process can run again.
template <class Registered>
pid_t startChild(StartPlan& plan, const HolderStack& stack, int& error, pid_t& holder, Registered&& registered) {
  if (stack.base == MAP_FAILED) {
    error = errno;
    return -1;
  }
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  plan.parent = ::getpid();
  plan.error = 0;
  holder = ::clone(holderSteps, stack.top(), CLONE_VM | SIGCHLD, reinterpret_cast<void*>(intptr_t{plan.parent}));
  if (holder < 0) {
    error = errno;
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return -1;
  }
  // Either side may make the group first; the child joins it after both.
  ::setpgid(holder, holder);
  plan.group = holder;
  const pid_t pid = ::vfork();
  if (pid == 0) childSteps(&plan);
  error = pid < 0 ? errno : plan.error;
  if (pid > 0 && error != 0) {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  const pid_t started = pid > 0 && error == 0 ? pid : -1;
  if (started > 0) {
    registered(started, holder);
  } else {
    ::kill(holder, SIGKILL);
    while (::waitpid(holder, nullptr, 0) < 0 && errno == EINTR) {
    }
    holder = -1;
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return started;
}

// A started child and what goes with it, owned: however run() is left (a
// callback that throws included), the child's group is killed, the child
// and the holder of its group are waited for, and the descriptors are
// closed. The registrations for the interrupting signals go last, once
// nothing of the group is left.
struct Running {
  HolderStack stack;
  std::optional<files::InterruptsForwarded> forwarding;
  std::optional<files::ChildEndedFirst> endedFirst;
  pid_t pid = -1;
  pid_t holder = -1;
  bool exited = false;
  bool lost = false;  // it could not be waited for
  int status = 0;
  int fds[3] = {-1, -1, -1};  // standard input, output and error, this side

  Running() = default;
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;

  // Kills the group: the child and all it started in it, and the holder.
  void endGroup() const {
    if (holder > 0) ::kill(-holder, SIGKILL);
  }
  // Waits for the child (`block`) or looks whether it has exited; true once
  // there is nothing more to wait for (`exited` says whether its status
  // was had).
  bool reap(bool block) {
    if (exited || lost || pid <= 0) return true;
    for (;;) {
      const pid_t r = ::waitpid(pid, &status, block ? 0 : WNOHANG);
      if (r < 0 && errno == EINTR) continue;
      if (r == pid) exited = true;
      if (r < 0) lost = true;
      if ((exited || lost) && endedFirst) endedFirst->reaped(pid);
      return exited || lost;
    }
  }
  // The group ended and every process of it that is this one's waited for.
  void finish() {
    endGroup();
    reap(true);
    if (holder > 0) {
      while (::waitpid(holder, nullptr, 0) < 0 && errno == EINTR) {
      }
      if (endedFirst) endedFirst->reaped(holder);
      if (forwarding) forwarding->gone();
      holder = -1;
    }
  }
  ~Running() {
    finish();
    for (int& fd : fds) closeFd(fd);
  }
};

}  // namespace

Outcome run(const Spec& spec) {
  ignoreSigpipeOnce();
  Outcome res;
  if (spec.deadline && Clock::now() >= *spec.deadline) {
    res.deadlineHit = true;
    return res;
  }

  // The descriptors the child gets (closed here once it has them) and the
  // ones this side keeps (owned by `child` from the start).
  Running child;
  int inPipe[2] = {-1, -1};
  int outPipe[2] = {-1, -1};
  int errPipe[2] = {-1, -1};
  int limitsFd = -1;
  struct ChildEnds {
    int* fds[4];
    ~ChildEnds() {
      for (int* fd : fds) closeFd(*fd);
    }
  } childEnds{{&inPipe[0], &outPipe[1], &errPipe[1], &limitsFd}};
  auto keep = [&] {
    child.fds[0] = std::exchange(inPipe[1], -1);
    child.fds[1] = std::exchange(outPipe[0], -1);
    child.fds[2] = std::exchange(errPipe[0], -1);
  };
  const bool feed = spec.feedStdin;
  if ((feed && !makePipe(inPipe)) || (spec.captureStdout && !makePipe(outPipe)) || !makePipe(errPipe)) {
    const int e = errno;
    keep();
    res.startFailure = Error::New("pipe: " + files::systemMessage(e));
    return res;
  }
  keep();

  const std::string program = spec.held ? spec.held->path() : spec.program;
  std::vector<std::string> env;
  for (const std::string& e : spec.env) {
    if (e.rfind(std::string(kLimitsEnv) + "=", 0) != 0) env.push_back(e);
  }
  if (spec.limits.residentBytes > 0 || (spec.held && spec.limits.time.count() > 0)) {
    limitsFd = makeLimitsFile(spec.limits.residentBytes);
    if (limitsFd < 0) {
      res.startFailure = Error::New("fork/exec " + program + ": " + files::systemMessage(errno));
      return res;
    }
    env.push_back(std::string(kLimitsEnv) + "=" + std::to_string(limitsFd));
  }

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : spec.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  StartPlan plan;
  plan.path = program.c_str();
  plan.programFd = spec.held ? spec.held->fd() : -1;
  plan.argv = argv.data();
  plan.envp = envp.data();
  plan.streams[0] = feed ? inPipe[0] : -1;
  plan.streams[1] = spec.captureStdout ? outPipe[1] : -1;
  plan.streams[2] = errPipe[1];
  plan.deathSignal = spec.deathSignal;
  plan.alarmSeconds = static_cast<unsigned>(std::clamp<long long>(spec.limits.time.count(), 0, 1 << 30));
  plan.limitsFd = limitsFd;

  if (spec.onInterrupt == OnInterrupt::Forward) child.forwarding.emplace();
  int startErr = 0;
  const pid_t pid = startChild(plan, child.stack, startErr, child.holder, [&](pid_t started, pid_t holder) {
    child.pid = started;
    if (spec.onInterrupt == OnInterrupt::End) child.endedFirst.emplace(holder, started, holder);
  });
  if (pid < 0) {
    res.startFailure = Error::New("fork/exec " + program + ": " + files::systemMessage(startErr));
    return res;
  }
  res.started = true;
  if (child.forwarding) child.forwarding->started(child.holder);
  for (int* fd : childEnds.fds) closeFd(*fd);

  int& inFd = child.fds[0];
  int& outFd = child.fds[1];
  int& errFd = child.fds[2];
  for (int fd : {inFd, outFd, errFd}) {
    if (fd >= 0) setNonBlocking(fd);
  }
  if (inFd >= 0 && spec.stdinData.empty()) closeFd(inFd);
  size_t written = 0;

  bool killed = false;
  auto killGroup = [&] {
    child.endGroup();
    killed = true;
  };
  // `stop` is asked at most once a tick.
  Clock::time_point nextStop = Clock::now();
  auto stopAsked = [&] {
    if (!spec.stop || Clock::now() < nextStop) return false;
    nextStop = Clock::now() + spec.tick;
    return spec.stop(pid);
  };
  // Standard output goes to its reader as it comes, else into the outcome.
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
  Clock::time_point graceDeadline{};
  const int tickMs = static_cast<int>(std::max<long long>(spec.tick.count(), 1));

  for (;;) {
    if (!child.exited && !child.lost && child.reap(false)) graceDeadline = Clock::now() + spec.streamGrace;
    if (outFd < 0 && errFd < 0) break;
    // At the deadline the child's whole group goes, even when the child
    // itself has gone and only what it started holds the streams.
    bool late = spec.deadline && Clock::now() >= *spec.deadline;
    if (!killed && late) {
      killGroup();
      res.deadlineHit = true;
    } else if (!killed && !child.exited && !child.lost && stopAsked()) {
      killGroup();
      res.stopped = true;
    }
    int timeoutMs = tickMs;
    if (spec.deadline && !killed) {
      auto untilEnd =
          std::chrono::duration_cast<std::chrono::milliseconds>(*spec.deadline - Clock::now()).count() + 1;
      timeoutMs = static_cast<int>(std::clamp<long long>(untilEnd, 0, timeoutMs));
    }
    if (child.exited || child.lost) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(graceDeadline - Clock::now()).count();
      if (left <= 0) {
        res.graceExpired = true;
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
        killGroup();
        res.readerStopped = true;
      }
    }
    if (errIdx >= 0 && pfds[errIdx].revents != 0) {
      if (!drain(errFd, takeErr)) closeFd(errFd);
    }
  }
  res.err = errTail.text();
  for (int& fd : child.fds) closeFd(fd);

  while (!child.exited && !child.lost) {
    bool late = spec.deadline && Clock::now() >= *spec.deadline;
    if (!killed && late) {
      killGroup();
      res.deadlineHit = true;
    } else if (!killed && stopAsked()) {
      killGroup();
      res.stopped = true;
    }
    if (child.reap(killed)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(tickMs, 10)));
  }
  // Whatever the child left in its group goes with it.
  child.finish();
  res.waited = child.exited;
  res.status = child.status;
  return res;
}

}  // namespace tv::child
