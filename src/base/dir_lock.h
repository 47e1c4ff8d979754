// An exclusive lock on a project directory, for the commands that change a
// checkout (checkout --overwrite and --refresh-base, the template-version
// bump of publish): flock(2) on the directory itself, held for as long as
// the DirLock lives and given back by the system when the process ends,
// however it ends. Nothing is written into the directory for it.
#pragma once

#include <string>

#include "base/error.h"

namespace tv::files {

class DirLock {
 public:
  DirLock() = default;
  ~DirLock();
  DirLock(DirLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  DirLock& operator=(DirLock&& other) noexcept;
  DirLock(const DirLock&) = delete;
  DirLock& operator=(const DirLock&) = delete;

  bool held() const { return fd_ >= 0; }

 private:
  friend Result<DirLock> lockDir(const std::string& dir, bool wait);
  int fd_ = -1;
};

// Takes the lock on the directory `dir`. Without `wait`, a lock another
// process holds fails at once with "another tarnvue run is changing <dir>
// (checkout --overwrite, checkout --refresh-base or the template-version
// bump of publish); wait for it to finish and run this again" (isDirLockBusy);
// with `wait` the call blocks until the lock is free. Other failures as from
// open or flock.
Result<DirLock> lockDir(const std::string& dir, bool wait);
bool isDirLockBusy(const Error& e);

}  // namespace tv::files
