// Removal of temporary paths at the end of a scope and on SIGINT/SIGTERM.
#include "base/remove_on_exit.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "base/fsutil.h"

namespace tv::files {

namespace {

// Keeps registered paths in fixed slots, so that the signal handler can reach them without
// allocating memory or taking the mutex. Constructors, `release` and destructors change the slots
// and the live count under the mutex with both signals blocked on their thread. The first live
// object installs the handlers and the last one puts the old ones back. On a signal the used slots
// are removed, the old dispositions restored and the signal raised again.
struct Slot {
  volatile sig_atomic_t used = 0;
  char path[RemoveOnExit::kMaxPathBytes] = {};
};

constexpr std::array<int, 2> kSignals = {SIGINT, SIGTERM};

Slot gSlots[RemoveOnExit::kMaxPaths];
std::mutex gMutex;
int gLive = 0;  // RemoveOnExit objects alive
struct sigaction gOld[kSignals.size()];
bool gInstalled[kSignals.size()] = {};

#ifdef __linux__
struct LinuxDirent64 {
  uint64_t ino;
  int64_t off;
  unsigned short reclen;
  unsigned char type;
  char name[1];
};
#endif

// Removes a file or a directory tree with system calls only (this runs in
// a signal handler): the tree is walked depth first by path, one open
// directory at a time, so its depth costs no stack. Symbolic links are
// removed, never followed. Entries that cannot be removed are left.
void removeTreeSignalSafe(const char* root) {
  // A plain file or a symbolic link is gone after this one call; a directory makes it fail with
  // another error and is walked below.
  if (::unlink(root) == 0 || errno == ENOENT) return;
#ifdef __linux__
  static char path[8192];
  const size_t rootLen = std::strlen(root);
  if (rootLen >= sizeof path) return;
  std::memcpy(path, root, rootLen + 1);
  size_t len = rootLen;
  // Static, like `path`, to keep these kilobytes off the handler's stack; aligned because the
  // records read from it begin with 64-bit fields.
  alignas(8) static char buf[4096];
  // Each step opens one directory and ends either one level down or, after trying to remove it,
  // one level up. The bound ends the walk when a directory that cannot be removed is entered again
  // and again.
  for (long steps = 0; steps < 1000000; ++steps) {
    int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    bool descended = false;
    if (fd >= 0) {
      for (;;) {
        long n = ::syscall(SYS_getdents64, fd, buf, sizeof buf);
        if (n <= 0) break;
        for (long off = 0; off < n && !descended;) {
          const auto* d = reinterpret_cast<const LinuxDirent64*>(buf + off);
          // Advanced before any `continue`, so that a skipped entry is not read twice.
          off += d->reclen;
          const char* name = d->name;
          if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
          bool dir = d->type == DT_DIR;
          // Some file systems give no type in the entry, so it is asked for without following a
          // link.
          if (d->type == DT_UNKNOWN) {
            struct stat st {};
            dir = ::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
          }
          if (!dir) {
            ::unlinkat(fd, name, 0);
            continue;
          }
          // An empty directory goes here; only one that still has entries is descended into.
          if (::unlinkat(fd, name, AT_REMOVEDIR) == 0) continue;
          const size_t nameLen = std::strlen(name);
          if (len + 1 + nameLen >= sizeof path) continue;
          path[len] = '/';
          std::memcpy(path + len + 1, name, nameLen + 1);
          len += 1 + nameLen;
          descended = true;
        }
        if (descended) break;
      }
      ::close(fd);
    }
    // `path` now names the child. The parent is read from its start again once the child has been
    // dealt with.
    if (descended) continue;
    ::rmdir(path);
    if (len <= rootLen) return;
    while (len > rootLen && path[len - 1] != '/') --len;
    // Drops the slash too: with root "/t/a", the path "/t/a/b" (6 bytes) becomes "/t/a" (4) again.
    --len;
    path[len] = '\0';
  }
#endif
}

void onSignal(int sig) {
  const int savedErrno = errno;
  for (Slot& s : gSlots) {
    if (s.used) removeTreeSignalSafe(s.path);
  }
  for (size_t i = 0; i < kSignals.size(); ++i) {
    if (gInstalled[i]) ::sigaction(kSignals[i], &gOld[i], nullptr);
  }
  // Delivered once this handler returns, under the disposition restored.
  ::raise(sig);
  errno = savedErrno;
}

void install() {
  for (size_t i = 0; i < kSignals.size(); ++i) {
    gInstalled[i] = false;
    struct sigaction old {};
    if (::sigaction(kSignals[i], nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    // Both signals are blocked while the handler runs, so a second one cannot enter the walk and
    // overwrite its static buffers.
    for (int s : kSignals) sigaddset(&sa.sa_mask, s);
    sa.sa_flags = SA_RESTART;
    if (::sigaction(kSignals[i], &sa, &gOld[i]) == 0) gInstalled[i] = true;
  }
}

void uninstall() {
  for (size_t i = 0; i < kSignals.size(); ++i) {
    if (gInstalled[i]) ::sigaction(kSignals[i], &gOld[i], nullptr);
    gInstalled[i] = false;
  }
}

}  // namespace

// Also what keeps the two signals away while the registry changes.
InterruptsDeferred::InterruptsDeferred() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : kSignals) sigaddset(&set, s);
  pthread_sigmask(SIG_BLOCK, &set, &old_);
}

InterruptsDeferred::~InterruptsDeferred() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

RemoveOnExit::RemoveOnExit(std::string path) : path_(std::move(path)) {
  std::lock_guard<std::mutex> lock(gMutex);
  InterruptsDeferred blocked;
  // Counted even when the path gets no slot, because the destructor lowers the count in every
  // case.
  if (gLive++ == 0) install();
  if (path_.empty() || path_.size() >= kMaxPathBytes) return;
  for (int i = 0; i < kMaxPaths; ++i) {
    if (gSlots[i].used) continue;
    std::memcpy(gSlots[i].path, path_.c_str(), path_.size() + 1);
    // Marked used only after the path is complete, since the handler reads any slot so marked.
    gSlots[i].used = 1;
    slot_ = i;
    break;
  }
}

void RemoveOnExit::release() {
  std::lock_guard<std::mutex> lock(gMutex);
  InterruptsDeferred blocked;
  if (slot_ >= 0) gSlots[slot_].used = 0;
  slot_ = -1;
  path_.clear();
}

void ignoreFileSizeSignal() { ::signal(SIGXFSZ, SIG_IGN); }

void RemoveOnExit::removeAllNow() {
  for (Slot& s : gSlots) {
    if (s.used) removeTreeSignalSafe(s.path);
  }
}

RemoveOnExit::~RemoveOnExit() {
  // Done while the slot is still registered, so a signal during the removal still finds the path.
  if (!path_.empty()) (void)removeAll(path_);
  std::lock_guard<std::mutex> lock(gMutex);
  InterruptsDeferred blocked;
  if (slot_ >= 0) gSlots[slot_].used = 0;
  if (--gLive == 0) uninstall();
}

}  // namespace tv::files
