// The project lock of the runs that change a project.
#include "base/files/dir_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <set>
#include <utility>

#include "base/format.h"
#include "base/files/fsutil.h"

namespace tv::files {

namespace {

// Takes flock on a directory and records its device and inode in a process-wide registry, because
// a second open of the same directory would conflict with the process's own flock. lockDir and
// lockOpenedDir fstat their descriptor and ask the registry first; only then does take() call
// flock and add the entry. The DirLock that took the flock is the one that removes the entry on
// release.
struct busyPayload : ErrorPayload {};

// The directories (device, inode) whose lock this process holds.
struct heldLocks {
  std::mutex mu;
  std::set<std::pair<dev_t, ino_t>> ids;
};

heldLocks& heldRegistry() {
  static heldLocks* h = new heldLocks;  // never destroyed: locks may be given back at exit
  return *h;
}

}  // namespace

void DirLock::release() {
  if (owner_) {
    heldLocks& h = heldRegistry();
    std::lock_guard<std::mutex> hold(h.mu);
    // The entry goes before the descriptor is closed. Once it is closed, another thread could take
    // the flock and record it, and a late erase would drop that new entry.
    h.ids.erase({dev_, ino_});
  }
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  owner_ = false;
}

DirLock::~DirLock() { release(); }

DirLock& DirLock::operator=(DirLock&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = other.fd_;
    owner_ = other.owner_;
    dev_ = other.dev_;
    ino_ = other.ino_;
    other.fd_ = -1;
    // The source gives up the registry entry with the descriptor, so its destructor touches
    // neither.
    other.owner_ = false;
  }
  return *this;
}

namespace {

Error busyError(const std::string& dir) {
  return Error::Typed(sprintf("another tarnvue run is changing %s (a checkout, the template-version bump of publish "
                              "or a command writing snapshot files into it); wait for it to finish and run this "
                              "again",
                              dir),
                      std::make_shared<const busyPayload>());
}

// Whether this process holds the lock of the directory.
bool heldHere(const struct stat& st) {
  heldLocks& h = heldRegistry();
  std::lock_guard<std::mutex> hold(h.mu);
  return h.ids.count({st.st_dev, st.st_ino}) != 0;
}

}  // namespace

Error DirLock::take(dev_t dev, ino_t ino, const std::string& dir, bool wait) {
  int rc;
  do {
    rc = ::flock(fd_, LOCK_EX | (wait ? 0 : LOCK_NB));
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) {
    heldLocks& h = heldRegistry();
    std::lock_guard<std::mutex> hold(h.mu);
    h.ids.emplace(dev, ino);
    owner_ = true;
    return Error();
  }
  if (errno == EWOULDBLOCK) return busyError(dir);
  return pathError("flock", dir, errno);
}

Result<DirLock> lockDir(const std::string& dir, bool wait) {
  DirLock lock;
  lock.fd_ = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (lock.fd_ < 0) return pathError("open", dir, errno);
  struct stat st {};
  if (::fstat(lock.fd_, &st) != 0) return pathError("stat", dir, errno);
  lock.dev_ = st.st_dev;
  lock.ino_ = st.st_ino;
  // A nested lock keeps its own descriptor, so held() is true, but owner_ stays false. Closing it
  // leaves the outer flock alone, as that belongs to another open of the directory.
  if (heldHere(st)) return lock;
  if (Error e = lock.take(st.st_dev, st.st_ino, dir, wait)) return e;
  return lock;
}

Result<DirLock> lockOpenedDir(int fd, const std::string& dir) {
  DirLock lock;
  // Owned from here, so a failure return closes fd through the destructor.
  lock.fd_ = fd;
  struct stat st {};
  if (::fstat(lock.fd_, &st) != 0) return pathError("stat", dir, errno);
  lock.dev_ = st.st_dev;
  lock.ino_ = st.st_ino;
  if (heldHere(st)) return busyError(dir);
  if (Error e = lock.take(st.st_dev, st.st_ino, dir, false)) return e;
  return lock;
}

bool isDirLockBusy(const Error& e) { return e.as<busyPayload>() != nullptr; }

}  // namespace tv::files
