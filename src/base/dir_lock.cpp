// The project lock of the commands that change a checkout.
#include "base/dir_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "base/format.h"
#include "base/fsutil.h"

namespace tv::files {

namespace {

// Locks a directory through flock on a descriptor opened for it, which a move-only DirLock owns
// until its destructor or a move assignment closes it. The payload type declared here marks the
// busy failure, so isDirLockBusy finds it by type even behind a wrapping error.
struct busyPayload : ErrorPayload {};

}  // namespace

DirLock::~DirLock() {
  if (fd_ >= 0) ::close(fd_);
}

DirLock& DirLock::operator=(DirLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

Result<DirLock> lockDir(const std::string& dir, bool wait) {
  DirLock lock;
  lock.fd_ = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (lock.fd_ < 0) return pathError("open", dir, errno);
  int rc;
  do {
    // LOCK_NB turns a held lock into EWOULDBLOCK; without it flock sleeps until the lock is free.
    // EINTR only starts the call again.
    rc = ::flock(lock.fd_, LOCK_EX | (wait ? 0 : LOCK_NB));
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) return lock;
  if (errno == EWOULDBLOCK) {
    return Error::Typed(sprintf("another tarnvue run is changing %s (checkout --overwrite, checkout --refresh-base or "
                                "the template-version bump of publish); wait for it to finish and run this again",
                                dir),
                        std::make_shared<const busyPayload>());
  }
  return pathError("flock", dir, errno);
}

bool isDirLockBusy(const Error& e) { return e.as<busyPayload>() != nullptr; }

}  // namespace tv::files
