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
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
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
// streams, so the child's dup2 always makes a fresh descriptor. On a
// failure `fds` is left as it was and nothing stays open.
bool makePipe(int fds[2]) {
  int raw[2];
  if (::pipe2(raw, O_CLOEXEC) != 0) return false;
  int made[2] = {-1, -1};
  for (int i = 0; i < 2; ++i) {
    made[i] = raw[i];
    if (raw[i] > 2) continue;
    made[i] = fcntl(raw[i], F_DUPFD_CLOEXEC, 3);
    const int code = errno;
    ::close(raw[i]);
    if (made[i] < 0) {
      if (i == 1) ::close(made[0]);
      else ::close(raw[1]);
      errno = code;
      return false;
    }
  }
  fds[0] = made[0];
  fds[1] = made[1];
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

// A system call made by the holder of a group (below): its result, or the
// negated error number. It writes no errno: the holder shares this
// process's memory and runs on the thread storage of the thread that
// started it, whose errno (and sanitizer state) a call through the C
// library would write.
__attribute__((always_inline, no_sanitize("address", "thread", "undefined"))) inline long holderCall(
    long number, long a = 0, long b = 0, long c = 0, long d = 0) {
#if defined(__x86_64__)
  long ret;
  register long r10 __asm__("r10") = d;
  __asm__ volatile("syscall" : "=a"(ret) : "a"(number), "D"(a), "S"(b), "d"(c), "r"(r10) : "rcx", "r11", "memory");
  return ret;
#elif defined(__aarch64__)
  register long x8 __asm__("x8") = number;
  register long x0 __asm__("x0") = a;
  register long x1 __asm__("x1") = b;
  register long x2 __asm__("x2") = c;
  register long x3 __asm__("x3") = d;
  __asm__ volatile("svc 0" : "+r"(x0) : "r"(x8), "r"(x1), "r"(x2), "r"(x3) : "memory");
  return x0;
#else
#error "the holder of a child's group makes its system calls itself: add this processor's way of making one"
#endif
}

// The holder's copy of every descriptor this process had goes, so that it
// keeps no pipe of any child open: at once where the kernel closes a range
// (close_range, Linux 5.9); where that is refused (an older kernel, or a
// filter of a container or sandbox), each descriptor the kernel lists for
// it in /proc; without /proc, every number below the limit of descriptors.
constexpr int kMostDescriptorsTried = 1 << 20;

__attribute__((no_sanitize("address", "thread", "undefined"))) void holderClosesDescriptors() {
  if (holderCall(SYS_close_range, 0, ~0U, 0) == 0) return;
  const long dir = holderCall(SYS_openat, AT_FDCWD, reinterpret_cast<long>("/proc/self/fd"),
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    // The kernel lists the descriptors by number, so that closing those
    // listed already changes nothing of what is listed next.
    struct Entry {
      uint64_t ino;
      int64_t off;
      unsigned short reclen;
      unsigned char type;
      char name[1];
    };
    alignas(8) char buf[2048];
    long got = 0;
    while ((got = holderCall(SYS_getdents64, dir, reinterpret_cast<long>(buf), sizeof buf)) > 0) {
      for (long at = 0; at < got;) {
        const Entry* e = reinterpret_cast<const Entry*>(buf + at);
        if (e->reclen == 0) break;
        at += e->reclen;
        long fd = 0;
        const char* c = reinterpret_cast<const char*>(e) + offsetof(Entry, name);
        if (*c < '0' || *c > '9') continue;
        while (*c >= '0' && *c <= '9' && fd < kMostDescriptorsTried) fd = fd * 10 + (*c++ - '0');
        if (fd != dir) holderCall(SYS_close, fd);
      }
    }
    holderCall(SYS_close, dir);
    if (got == 0) return;
  }
  struct {
    uint64_t cur;
    uint64_t max;
  } limit{1024, 1024};
  holderCall(SYS_prlimit64, 0, RLIMIT_NOFILE, 0, reinterpret_cast<long>(&limit));
  const long end = static_cast<long>(std::min<uint64_t>(limit.cur, kMostDescriptorsTried));
  for (long fd = 0; fd < end; ++fd) holderCall(SYS_close, fd);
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
// its system calls itself (holderCall). Of them only the closing of the
// descriptors may be refused, and it has other ways.
constexpr int kHolderWakeSignal = SIGUSR1;
constexpr size_t kHolderStackBytes = 64 * 1024;

__attribute__((no_sanitize("address", "thread", "undefined"))) int holderSteps(void* parentArg) {
  const long parent = reinterpret_cast<intptr_t>(parentArg);
  holderCall(SYS_setpgid, 0, 0);
  holderCall(SYS_prctl, PR_SET_PDEATHSIG, kHolderWakeSignal);
  holderClosesDescriptors();
  unsigned long wake = 1UL << (kHolderWakeSignal - 1);
  for (;;) {
    if (holderCall(SYS_getppid) != parent) {
      holderCall(SYS_kill, 0, SIGKILL);
      holderCall(SYS_exit, 0);
    }
    holderCall(SYS_rt_sigtimedwait, reinterpret_cast<long>(&wake), 0, 0, sizeof wake);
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

// How a wait for a process of ours came out.
enum class Waited { Running, Ended, Lost };

// The one wait for a process of ours: blocking (`block`) or a look whether
// it has ended. Once it has, `beforeReaping` is called while its number is
// still its own (a process not yet reaped keeps it, and its group's), then
// it is reaped and its wait status put in `status`. Lost: it cannot be
// waited for (it is not, or no longer, a child of this process).
template <class BeforeReaping>
Waited waitFor(pid_t pid, bool block, int* status, BeforeReaping&& beforeReaping) {
  for (;;) {
    siginfo_t info{};
    const int options = WEXITED | WNOWAIT | (block ? 0 : WNOHANG);
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, options) != 0) {
      if (errno == EINTR) continue;
      beforeReaping();
      return Waited::Lost;
    }
    if (info.si_pid != pid) return Waited::Running;
    beforeReaping();
    int reaped = 0;
    while (::waitpid(pid, &reaped, 0) < 0 && errno == EINTR) {
    }
    if (status != nullptr) *status = reaped;
    return Waited::Ended;
  }
}

void waitFor(pid_t pid) {
  waitFor(pid, true, nullptr, [] {});
}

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
  if (pid > 0 && error != 0) waitFor(pid);
  const pid_t started = pid > 0 && error == 0 ? pid : -1;
  if (started > 0) {
    registered(started, holder);
  } else {
    ::kill(holder, SIGKILL);
    waitFor(holder);
    holder = -1;
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return started;
}

// A started child and what goes with it, owned: however run() is left (a
// callback that throws included), the child's group is killed, the child
// and the holder of its group are waited for, and the descriptors are
// closed. Each process is taken off the signal handler's lists before it
// is reaped, while its number (and the group's) cannot be another's.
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

  bool gone() const { return exited || lost || pid <= 0; }
  // Kills the group: the child and all it started in it, and the holder.
  void endGroup() const {
    if (holder > 0) ::kill(-holder, SIGKILL);
  }
  // Waits for the child (`block`) or looks whether it has exited; true once
  // there is nothing more to wait for (`exited` says whether its status
  // was had).
  bool reap(bool block) {
    if (gone()) return true;
    const Waited w = waitFor(pid, block, &status, [&] {
      if (endedFirst) endedFirst->reaped(pid);
    });
    exited = w == Waited::Ended;
    lost = w == Waited::Lost;
    return gone();
  }
  // The group ended and every process of it that is this one's waited for:
  // no signal is passed on to the group, nor is it ended by the handler,
  // once its holder may be reaped.
  void finish() {
    endGroup();
    reap(true);
    if (holder > 0) {
      waitFor(holder, true, nullptr, [&] {
        if (forwarding) forwarding->gone();
        if (endedFirst) endedFirst->reaped(holder);
      });
      holder = -1;
    }
  }
  ~Running() {
    finish();
    for (int& fd : fds) closeFd(fd);
  }
};

// What the child is handed (the ends of its pipes, the file of its limits),
// closed on this side however run() is left, or once the child has them.
struct ChildEnds {
  int in = -1;
  int out = -1;
  int err = -1;
  int limits = -1;
  void close() {
    for (int* fd : {&in, &out, &err, &limits}) closeFd(*fd);
  }
  ~ChildEnds() { close(); }
};

// The pipes of the standard streams: the child's ends in `ends`, this
// side's in `child`.
Error makePipes(const Spec& spec, ChildEnds& ends, Running& child) {
  int in[2] = {-1, -1};
  int out[2] = {-1, -1};
  int err[2] = {-1, -1};
  const bool made = (!spec.feedStdin || makePipe(in)) && (!spec.captureStdout || makePipe(out)) && makePipe(err);
  const int code = errno;
  ends.in = in[0];
  ends.out = out[1];
  ends.err = err[1];
  child.fds[0] = in[1];
  child.fds[1] = out[0];
  child.fds[2] = err[0];
  if (!made) return Error::New("pipe: " + files::systemMessage(code));
  return Error();
}

// The program, its argument vector and environment, and the plan of the
// steps between vfork and the program, all made before the start.
struct Launch {
  std::string program;
  std::vector<std::string> env;
  std::vector<char*> argv;
  std::vector<char*> envp;
  StartPlan plan;
};

// Makes the launch of `spec` with the child's ends; the file of its limits
// is made here (a failure to make it is a failure to start).
Error prepareLaunch(const Spec& spec, ChildEnds& ends, Launch& launch) {
  launch.program = spec.held ? spec.held->path() : spec.program;
  for (const std::string& e : spec.env) {
    if (e.rfind(std::string(kLimitsEnv) + "=", 0) != 0) launch.env.push_back(e);
  }
  if (spec.limits.residentBytes > 0 || (spec.held && spec.limits.time.count() > 0)) {
    ends.limits = makeLimitsFile(spec.limits.residentBytes);
    if (ends.limits < 0) return Error::New("fork/exec " + launch.program + ": " + files::systemMessage(errno));
    launch.env.push_back(std::string(kLimitsEnv) + "=" + std::to_string(ends.limits));
  }
  launch.argv.push_back(const_cast<char*>(launch.program.c_str()));
  for (const auto& a : spec.args) launch.argv.push_back(const_cast<char*>(a.c_str()));
  launch.argv.push_back(nullptr);
  for (const auto& e : launch.env) launch.envp.push_back(const_cast<char*>(e.c_str()));
  launch.envp.push_back(nullptr);

  StartPlan& plan = launch.plan;
  plan.path = launch.program.c_str();
  plan.programFd = spec.held ? spec.held->fd() : -1;
  plan.argv = launch.argv.data();
  plan.envp = launch.envp.data();
  plan.streams[0] = ends.in;
  plan.streams[1] = ends.out;
  plan.streams[2] = ends.err;
  plan.deathSignal = spec.deathSignal;
  plan.alarmSeconds = static_cast<unsigned>(std::clamp<long long>(spec.limits.time.count(), 0, 1 << 30));
  plan.limitsFd = ends.limits;
  return Error();
}

// Starts the child in its group, registered for the interrupting signals
// as `spec` asks; its ends of the pipes are closed here once it has them.
Error startInGroup(const Spec& spec, Launch& launch, ChildEnds& ends, Running& child) {
  if (spec.onInterrupt == OnInterrupt::Forward) child.forwarding.emplace();
  int startErr = 0;
  const pid_t pid = startChild(launch.plan, child.stack, startErr, child.holder, [&](pid_t started, pid_t holder) {
    child.pid = started;
    if (spec.onInterrupt == OnInterrupt::End) child.endedFirst.emplace(holder, started, holder);
  });
  if (pid < 0) return Error::New("fork/exec " + launch.program + ": " + files::systemMessage(startErr));
  if (child.forwarding) child.forwarding->started(child.holder);
  ends.close();
  return Error();
}

// The watch over a running child: its group is killed at the deadline
// (even once the child has gone, while what it started holds the streams),
// when `stop` asks for it while the child runs (asked at most once a
// tick), or when the reader of its output wants no more.
class Watch {
 public:
  Watch(const Spec& spec, Running& child, Outcome& res) : spec_(spec), child_(child), res_(res) {}

  bool killed() const { return killed_; }
  void look() {
    if (killed_) return;
    if (spec_.deadline && Clock::now() >= *spec_.deadline) {
      kill();
      res_.deadlineHit = true;
    } else if (!child_.gone() && stopAsked()) {
      kill();
      res_.stopped = true;
    }
  }
  void readerStopped() {
    if (killed_) return;
    kill();
    res_.readerStopped = true;
  }
  // How long to wait before the next look: a tick, and no later than the
  // deadline.
  int nextLookMs() const {
    long long ms = std::max<long long>(spec_.tick.count(), 1);
    if (spec_.deadline && !killed_) {
      const long long untilEnd =
          std::chrono::duration_cast<std::chrono::milliseconds>(*spec_.deadline - Clock::now()).count() + 1;
      ms = std::clamp<long long>(untilEnd, 0, ms);
    }
    return static_cast<int>(ms);
  }

 private:
  void kill() {
    child_.endGroup();
    killed_ = true;
  }
  bool stopAsked() {
    if (!spec_.stop || Clock::now() < nextStop_) return false;
    nextStop_ = Clock::now() + spec_.tick;
    return spec_.stop(child_.pid);
  }

  const Spec& spec_;
  Running& child_;
  Outcome& res_;
  bool killed_ = false;
  Clock::time_point nextStop_ = Clock::now();
};

// The streams of a running child, this side: standard input fed from the
// spec, standard output handed to its reader (or kept in the outcome),
// standard error's tail kept.
class Exchange {
 public:
  Exchange(const Spec& spec, Running& child, Outcome& res)
      : spec_(spec), in_(child.fds[0]), out_(child.fds[1]), err_(child.fds[2]), res_(res), errTail_(spec.keepStderr) {
    for (int fd : {in_, out_, err_}) {
      if (fd >= 0) setNonBlocking(fd);
    }
    if (in_ >= 0 && spec.stdinData.empty()) closeFd(in_);
  }

  // Both output streams closed (standard input may still be open: a child
  // gone does not read it).
  bool outputClosed() const { return out_ < 0 && err_ < 0; }
  // Waits up to `timeoutMs` for any stream to be ready and serves those
  // that are; false when the reader of standard output wants no more.
  bool serve(int timeoutMs) {
    pollfd pfds[3];
    int n = 0;
    int inIdx = -1, outIdx = -1, errIdx = -1;
    if (in_ >= 0) {
      inIdx = n;
      pfds[n++] = pollfd{in_, POLLOUT, 0};
    }
    if (out_ >= 0) {
      outIdx = n;
      pfds[n++] = pollfd{out_, POLLIN, 0};
    }
    if (err_ >= 0) {
      errIdx = n;
      pfds[n++] = pollfd{err_, POLLIN, 0};
    }
    const int ready = ::poll(pfds, static_cast<nfds_t>(n), timeoutMs);
    if (ready < 0 && errno != EINTR) {
      // Streams that cannot be waited for are given up.
      for (int* fd : {&in_, &out_, &err_}) closeFd(*fd);
    }
    if (ready <= 0) return true;
    if (inIdx >= 0 && pfds[inIdx].revents != 0) feed(pfds[inIdx].revents);
    bool wanted = true;
    if (outIdx >= 0 && pfds[outIdx].revents != 0 && !drain(out_, [&](std::string_view b) { return takeOut(b, wanted); })) {
      closeFd(out_);
    }
    if (errIdx >= 0 && pfds[errIdx].revents != 0 && !drain(err_, [&](std::string_view b) {
          errTail_.append(b);
          return true;
        })) {
      closeFd(err_);
    }
    return wanted;
  }
  // Standard error as kept; every stream closed.
  void end() {
    res_.err = errTail_.text();
    for (int* fd : {&in_, &out_, &err_}) closeFd(*fd);
  }

 private:
  void feed(short revents) {
    if (revents & (POLLERR | POLLHUP | POLLNVAL)) {
      closeFd(in_);  // the child closed its end; the rest is not wanted
      return;
    }
    const std::string& data = spec_.stdinData;
    while (written_ < data.size()) {
      const ssize_t w = ::write(in_, data.data() + written_, data.size() - written_);
      if (w > 0) {
        written_ += static_cast<size_t>(w);
        continue;
      }
      if (w < 0 && errno == EINTR) continue;
      if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      closeFd(in_);  // EPIPE and the like: the child does not read
      return;
    }
    closeFd(in_);
  }
  // Standard output goes to its reader as it comes, else into the outcome.
  bool takeOut(std::string_view bytes, bool& wanted) {
    if (!spec_.takeStdout) {
      res_.out.append(bytes);
      return true;
    }
    wanted = spec_.takeStdout(bytes);
    return wanted;
  }

  const Spec& spec_;
  int& in_;
  int& out_;
  int& err_;
  Outcome& res_;
  StreamTail errTail_;
  size_t written_ = 0;
};

// Serves the child's streams and watches it until it has exited and its
// output streams are closed, or the grace for them after its exit is over
// (graceExpired), or, once they are closed, it has gone after its group
// was killed.
void serveUntilGone(const Spec& spec, Running& child, Outcome& res) {
  Watch watch(spec, child, res);
  Exchange streams(spec, child, res);
  Clock::time_point graceEnd{};
  for (;;) {
    const bool wasRunning = !child.gone();
    // Once the output is closed, a killed child is waited for; else looked at.
    const bool ended = child.reap(streams.outputClosed() && watch.killed());
    if (wasRunning && ended) graceEnd = Clock::now() + spec.streamGrace;
    if (ended && streams.outputClosed()) break;
    watch.look();
    int timeoutMs = watch.nextLookMs();
    if (ended) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(graceEnd - Clock::now()).count();
      if (left <= 0) {
        res.graceExpired = true;
        break;
      }
      timeoutMs = static_cast<int>(std::min<long long>(left, timeoutMs));
    } else if (streams.outputClosed()) {
      // Nothing to read: the child's exit is looked for often.
      timeoutMs = std::min(timeoutMs, 10);
    }
    if (!streams.serve(timeoutMs)) watch.readerStopped();
  }
  streams.end();
}

}  // namespace

Outcome run(const Spec& spec) {
  ignoreSigpipeOnce();
  Outcome res;
  if (spec.deadline && Clock::now() >= *spec.deadline) {
    res.deadlineHit = true;
    return res;
  }
  Running child;
  ChildEnds ends;
  Launch launch;
  if (Error e = makePipes(spec, ends, child)) {
    res.startFailure = e;
    return res;
  }
  if (Error e = prepareLaunch(spec, ends, launch)) {
    res.startFailure = e;
    return res;
  }
  if (Error e = startInGroup(spec, launch, ends, child)) {
    res.startFailure = e;
    return res;
  }
  res.started = true;
  serveUntilGone(spec, child, res);
  // Whatever the child left in its group goes with it.
  child.finish();
  res.waited = child.exited;
  res.status = child.status;
  return res;
}

}  // namespace tv::child
