// Removal of temporary paths at the end of a scope, on an interrupting
// signal and before the watchdog ends the process.
#include "base/files/remove_on_exit.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <memory>

#include "base/files/fsutil.h"
#include "base/files/kill_point.h"

namespace tv::files {

namespace {

constexpr size_t kSignalCount = kInterruptSignals.size();

// The registry: its slots, the count of live RemoveOnExit objects and the
// handlers in place. Only the thread that holds it (takeRegistry()) reads or
// changes any of it, the signal handler included.
struct Slot {
  bool used = false;
  char path[RemoveOnExit::kMaxPathBytes] = {};
  char last[RemoveOnExit::kMaxLastBytes] = {};  // "" for none
};
Slot gSlots[RemoveOnExit::kMaxPaths];
// The children ended first: the process group each runs in (0: a free
// slot) and the processes of it that are waited for (0: none, or reaped).
struct ChildSlot {
  pid_t group = 0;
  pid_t pid = 0;
  pid_t holder = 0;
};
ChildSlot gChildren[ChildEndedFirst::kMaxChildren] = {};
// The process groups of the children an interrupting signal is passed on
// to (0: a free slot), how many forward (a group not yet known counts),
// and the first signal received meanwhile.
pid_t gForwardedGroups[InterruptsForwarded::kMaxChildren] = {};
int gForwarding = 0;
volatile sig_atomic_t gPendingSignal = 0;
// The live RemoveOnExit, ChildEndedFirst and InterruptsForwarded objects:
// the handlers are in place while there is one.
int gLive = 0;
struct sigaction gOld[kSignalCount];
bool gInstalled[kSignalCount] = {};

// Who holds the registry: 0 nobody, a thread's ID, or kEnded once the
// removal before exit is done (it is then never let go). An atomic of this
// kind is lock-free, so a signal handler may use it.
constexpr int kEnded = -1;
std::atomic<int> gHolder{0};
static_assert(std::atomic<int>::is_always_lock_free);

int threadId() { return static_cast<int>(::syscall(SYS_gettid)); }

enum class RegistryTake { NowHeld, HeldByThisThread, RemovalDone };

// Takes the registry for this thread, waiting while another thread holds
// it. NowHeld: this call took it (give it back); HeldByThisThread: this
// thread holds it already (a signal handler that came in on top of it);
// RemovalDone: the removal before exit is done.
RegistryTake takeRegistry() {
  const int self = threadId();
  for (;;) {
    int seen = 0;
    if (gHolder.compare_exchange_strong(seen, self, std::memory_order_acquire)) return RegistryTake::NowHeld;
    if (seen == self) return RegistryTake::HeldByThisThread;
    if (seen == kEnded) return RegistryTake::RemovalDone;
    struct timespec pause = {0, 1000000};
    ::nanosleep(&pause, nullptr);
  }
}

void giveBack() { gHolder.store(0, std::memory_order_release); }

#ifdef __linux__
struct LinuxDirent64 {
  uint64_t ino;
  int64_t off;
  unsigned short reclen;
  unsigned char type;
  char name[1];
};
#endif

// The walk of one tree: the registry's holder walks the one below, a
// removal at the end of a scope one of its own. `rel` is the directory
// being emptied, below the root, as names each ended by a NUL; `stuck`
// holds the directories that could not be removed once emptied, so that
// they are not entered again; `last`, when set, is the entry of the root
// that is left for the end.
struct Walk {
  int root = -1;
  const char* last = nullptr;
  char rel[16384];
  size_t relLen = 0;
  struct Id {
    dev_t dev;
    ino_t ino;
  };
  Id stuck[256];
  size_t stuckCount = 0;
  alignas(8) char entries[8192];

  // The directory at rel[0, len), opened name by name from the root
  // without following a link; -1 when one is gone or is no directory.
  int openBelow(size_t len) const {
    int fd = ::openat(root, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (size_t at = 0; fd >= 0 && at < len; at += std::strlen(rel + at) + 1) {
      const int next = ::openat(fd, rel + at, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      ::close(fd);
      fd = next;
    }
    return fd;
  }

  bool isStuck(dev_t dev, ino_t ino) const {
    for (size_t i = 0; i < stuckCount; ++i) {
      if (stuck[i].dev == dev && stuck[i].ino == ino) return true;
    }
    return false;
  }

  void markStuck(int parent, const char* name) {
    struct stat st {};
    if (stuckCount == sizeof stuck / sizeof stuck[0]) return;
    if (::fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) == 0) stuck[stuckCount++] = Id{st.st_dev, st.st_ino};
  }

  // Removes what the directory `fd` holds; at the first directory in it
  // that is not empty, adds its name to `rel` and says so.
  bool emptyOrDescend(int fd) {
#ifdef __linux__
    struct stat self {};
    if (::fstat(fd, &self) != 0) return false;
    for (;;) {
      const long n = ::syscall(SYS_getdents64, fd, entries, sizeof entries);
      if (n <= 0) return false;
      for (long off = 0; off < n;) {
        const auto* d = reinterpret_cast<const LinuxDirent64*>(entries + off);
        off += d->reclen;
        const char* name = d->name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        if (relLen == 0 && last != nullptr && std::strcmp(name, last) == 0) continue;
        bool dir = d->type == DT_DIR;
        if (d->type == DT_UNKNOWN) {
          struct stat st {};
          dir = ::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
        }
        if (!dir) {
          ::unlinkat(fd, name, 0);
          continue;
        }
        if (isStuck(self.st_dev, d->ino) || ::unlinkat(fd, name, AT_REMOVEDIR) == 0) continue;
        const size_t nameLen = std::strlen(name);
        if (relLen + nameLen + 1 > sizeof rel) {
          markStuck(fd, name);
          continue;
        }
        std::memcpy(rel + relLen, name, nameLen + 1);
        relLen += nameLen + 1;
        return true;
      }
    }
#else
    (void)fd;
    return false;
#endif
  }

  // Empties the directory `root` depth first, one open directory at a
  // time (so its depth costs neither stack nor descriptors).
  void run() {
    relLen = 0;
    stuckCount = 0;
    for (long steps = 0; steps < 4000000; ++steps) {
      const int fd = openBelow(relLen);
      bool descended = false;
      if (fd >= 0) {
        descended = emptyOrDescend(fd);
        ::close(fd);
      }
      if (descended) continue;
      if (relLen == 0) return;
      // Back up one level, by name from the root, and remove the directory
      // just emptied.
      size_t at = relLen - 1;
      while (at > 0 && rel[at - 1] != '\0') --at;
      relLen = at;
      const int parent = openBelow(relLen);
      if (parent < 0) continue;
      if (::unlinkat(parent, rel + at, AT_REMOVEDIR) != 0 && errno != ENOENT) markStuck(parent, rel + at);
      ::close(parent);
    }
  }
};

Walk gWalk;

// Removes a file or a directory tree with system calls only (this runs in
// a signal handler), the entry `last` of a folder ("" for none) once
// everything else in it is gone. Symbolic links are removed, never
// followed; entries that cannot be removed are left. Outside a signal
// handler (`killPoints`) the steps of a folder's end pass kill points.
void removeTree(Walk& walk, const char* path, const char* last, bool killPoints) {
  if (::unlink(path) == 0 || errno == ENOENT) return;
  walk.root = ::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (walk.root < 0) return;
  walk.last = *last != '\0' ? last : nullptr;
  walk.run();
  if (walk.last != nullptr) {
    if (killPoints) namedKillPoint("removal left the last entry");
    ::unlinkat(walk.root, last, 0);
    if (killPoints) namedKillPoint("removal took the last entry");
  }
  ::close(walk.root);
  walk.root = -1;
  walk.last = nullptr;
  ::rmdir(path);
}

void reap(pid_t pid) {
  if (pid <= 0) return;
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

// Kills the children ended first, with their groups, and waits for them.
void endChildren() {
  for (ChildSlot& child : gChildren) {
    if (child.group <= 0) continue;
    ::kill(-child.group, SIGKILL);
    reap(child.pid);
    reap(child.holder);
    child = ChildSlot{};
  }
}

// The removal before exit, by the registry's holder; the registry is never
// let go again.
void removeRegisteredAndEnd() {
  endChildren();
  for (Slot& s : gSlots) {
    if (s.used) removeTree(gWalk, s.path, s.last, false);
  }
  gHolder.store(kEnded, std::memory_order_release);
}

void onSignal(int sig) {
  const int savedErrno = errno;
  switch (takeRegistry()) {
    case RegistryTake::NowHeld:
      // A child in the foreground gets the signal; this process goes on
      // until it has gone.
      if (gForwarding > 0) {
        if (gPendingSignal == 0) gPendingSignal = sig;
        for (pid_t group : gForwardedGroups) {
          if (group > 0) ::kill(-group, sig);
        }
        giveBack();
        errno = savedErrno;
        return;
      }
      removeRegisteredAndEnd();
      break;
    case RegistryTake::HeldByThisThread:
      // Came in on top of this thread's own work on the registry (which
      // holds these signals off, so this is not expected): that work goes
      // on, and whoever ends the process removes the paths first.
      errno = savedErrno;
      return;
    case RegistryTake::RemovalDone:
      break;
  }
  for (size_t i = 0; i < kSignalCount; ++i) {
    if (gInstalled[i]) ::sigaction(kInterruptSignals[i], &gOld[i], nullptr);
  }
  // Delivered once this handler returns, under the disposition restored.
  ::raise(sig);
  errno = savedErrno;
}

void install() {
  for (size_t i = 0; i < kSignalCount; ++i) {
    gInstalled[i] = false;
    struct sigaction old {};
    if (::sigaction(kInterruptSignals[i], nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    for (int s : kInterruptSignals) sigaddset(&sa.sa_mask, s);
    sa.sa_flags = SA_RESTART;
    if (::sigaction(kInterruptSignals[i], &sa, &gOld[i]) == 0) gInstalled[i] = true;
  }
}

void uninstall() {
  for (size_t i = 0; i < kSignalCount; ++i) {
    if (gInstalled[i]) ::sigaction(kInterruptSignals[i], &gOld[i], nullptr);
    gInstalled[i] = false;
  }
}

}  // namespace

// Also what keeps the signals away from a thread while it holds the
// registry.
InterruptsDeferred::InterruptsDeferred() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : kInterruptSignals) sigaddset(&set, s);
  pthread_sigmask(SIG_BLOCK, &set, &old_);
}

InterruptsDeferred::~InterruptsDeferred() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

RemoveOnExit::RemoveOnExit(std::string path, std::string_view last) : path_(std::move(path)) {
  if (last.size() < kMaxLastBytes && last.find('/') == std::string_view::npos && last.find('\0') == std::string_view::npos) {
    last_ = last;
  }
  InterruptsDeferred blocked;
  // Once the process is ending nothing more is registered.
  if (takeRegistry() != RegistryTake::NowHeld) return;
  counted_ = true;
  if (gLive++ == 0) install();
  if (!path_.empty() && path_.size() < kMaxPathBytes) {
    for (int i = 0; i < kMaxPaths; ++i) {
      if (gSlots[i].used) continue;
      std::memcpy(gSlots[i].path, path_.c_str(), path_.size() + 1);
      std::memcpy(gSlots[i].last, last_.c_str(), last_.size() + 1);
      gSlots[i].used = true;
      slot_ = i;
      break;
    }
  }
  giveBack();
}

void RemoveOnExit::release() {
  if (slot_ >= 0) {
    InterruptsDeferred blocked;
    if (takeRegistry() == RegistryTake::NowHeld) {
      gSlots[slot_].used = false;
      giveBack();
    }
  }
  slot_ = -1;
  path_.clear();
}

void ignoreFileSizeSignal() { ::signal(SIGXFSZ, SIG_IGN); }

void RemoveOnExit::removeAllBeforeExit() {
  if (takeRegistry() == RegistryTake::NowHeld) removeRegisteredAndEnd();
}

void RemoveOnExit::removeNow() {
  if (path_.empty()) return;
  if (last_.empty()) {
    (void)removeAll(path_);
  } else {
    auto walk = std::make_unique<Walk>();
    removeTree(*walk, path_.c_str(), last_.c_str(), true);
  }
}

RemoveOnExit::~RemoveOnExit() {
  removeNow();
  if (!counted_) return;
  InterruptsDeferred blocked;
  if (takeRegistry() != RegistryTake::NowHeld) return;
  if (slot_ >= 0) gSlots[slot_].used = false;
  if (--gLive == 0) uninstall();
  giveBack();
}

ChildEndedFirst::ChildEndedFirst(pid_t group, pid_t pid, pid_t holder) {
  InterruptsDeferred blocked;
  if (takeRegistry() != RegistryTake::NowHeld) return;
  counted_ = true;
  if (gLive++ == 0) install();
  for (int i = 0; i < kMaxChildren; ++i) {
    if (gChildren[i].group != 0) continue;
    gChildren[i] = ChildSlot{group, pid, holder};
    slot_ = i;
    break;
  }
  giveBack();
}

void ChildEndedFirst::reaped(pid_t pid) {
  if (slot_ < 0) return;
  InterruptsDeferred blocked;
  if (takeRegistry() != RegistryTake::NowHeld) return;
  ChildSlot& child = gChildren[slot_];
  if (child.pid == pid) child.pid = 0;
  if (child.holder == pid) child.holder = 0;
  // Once all of it has been waited for, the group is no longer there to
  // end, and its number may be another's.
  if (child.pid == 0 && child.holder == 0) {
    child = ChildSlot{};
    slot_ = -1;
  }
  giveBack();
}

ChildEndedFirst::~ChildEndedFirst() {
  if (!counted_) return;
  InterruptsDeferred blocked;
  if (takeRegistry() != RegistryTake::NowHeld) return;
  if (slot_ >= 0) gChildren[slot_] = ChildSlot{};
  if (--gLive == 0) uninstall();
  giveBack();
}

InterruptsForwarded::InterruptsForwarded() {
  InterruptsDeferred blocked;
  if (takeRegistry() != RegistryTake::NowHeld) return;
  counted_ = true;
  if (gLive++ == 0) install();
  if (gForwarding++ == 0) gPendingSignal = 0;
  giveBack();
}

void InterruptsForwarded::started(pid_t group) {
  if (!counted_) return;
  InterruptsDeferred blocked;
  if (takeRegistry() != RegistryTake::NowHeld) return;
  for (int i = 0; i < kMaxChildren; ++i) {
    if (gForwardedGroups[i] != 0) continue;
    gForwardedGroups[i] = group;
    slot_ = i;
    break;
  }
  // A signal that came before the group was known is passed on now.
  if (gPendingSignal != 0) ::kill(-group, gPendingSignal);
  giveBack();
}

void InterruptsForwarded::gone() {
  if (slot_ < 0) return;
  InterruptsDeferred blocked;
  if (takeRegistry() != RegistryTake::NowHeld) return;
  gForwardedGroups[slot_] = 0;
  slot_ = -1;
  giveBack();
}

InterruptsForwarded::~InterruptsForwarded() {
  if (!counted_) return;
  int sig = 0;
  {
    InterruptsDeferred blocked;
    if (takeRegistry() != RegistryTake::NowHeld) return;
    if (slot_ >= 0) gForwardedGroups[slot_] = 0;
    // The last child in the foreground gone, a signal received meanwhile
    // ends this process as it would have without a child.
    if (--gForwarding == 0) {
      sig = gPendingSignal;
      gPendingSignal = 0;
    }
    if (--gLive == 0) uninstall();
    giveBack();
  }
  if (sig == 0) return;
  std::fflush(nullptr);
  ::raise(sig);
}

}  // namespace tv::files
