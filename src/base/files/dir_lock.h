// An exclusive lock on a project directory, for every run that changes the
// project (checkout into an existing folder, the template-version bump of
// publish, the commands that write snapshot files into a project): flock(2)
// on the directory itself, held for as long as the DirLock lives and given
// back by the system when the process ends, however it ends. Nothing is
// written into the directory for it.
#pragma once

#include <sys/types.h>

#include <string>

#include "base/error.h"

namespace tv::files {

class DirLock {
 public:
  DirLock() = default;
  ~DirLock();
  DirLock(DirLock&& other) noexcept
      : fd_(other.fd_), owner_(other.owner_), dev_(other.dev_), ino_(other.ino_) {
    other.fd_ = -1;
    other.owner_ = false;
  }
  DirLock& operator=(DirLock&& other) noexcept;
  DirLock(const DirLock&) = delete;
  DirLock& operator=(const DirLock&) = delete;

  bool held() const { return fd_ >= 0; }

 private:
  friend Result<DirLock> lockDir(const std::string& dir, bool wait);
  friend Result<DirLock> lockOpenedDir(int fd, const std::string& dir);
  void release();
  // The flock of fd_, recorded as this process's once taken.
  Error take(dev_t dev, ino_t ino, const std::string& dir, bool wait);
  int fd_ = -1;
  bool owner_ = false;  // this one took the flock (not a nested lockDir)
  dev_t dev_ = 0;
  ino_t ino_ = 0;
};

// Takes the lock on the directory `dir`. Without `wait`, a lock another
// process holds fails at once with "another tarnvue run is changing <dir>
// (a checkout, the template-version bump of publish or a command writing
// snapshot files into it); wait for it to finish and run this again"
// (isDirLockBusy); with `wait` the call blocks until the lock is free.
// A directory this process holds already is granted at once (the checks a
// run makes while it holds the lock take it too). Other failures as from
// open or flock.
Result<DirLock> lockDir(const std::string& dir, bool wait);
bool isDirLockBusy(const Error& e);
// Takes the lock of the directory open at `fd` (the DirLock owns the
// descriptor from then on, whatever the outcome) without waiting, for a run
// that means to remove what another run left: unlike lockDir it is never
// granted when this process holds the directory already, which is then as
// busy as when another process does (isDirLockBusy).
Result<DirLock> lockOpenedDir(int fd, const std::string& dir);

}  // namespace tv::files
