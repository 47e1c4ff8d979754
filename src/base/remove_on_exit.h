// Temporary files and directories that must not outlive the command: a
// RemoveOnExit removes its path (a file, or a directory with everything in
// it) when it goes out of scope, and also when SIGINT or SIGTERM ends the
// process while it lives. For as long as at least one is alive the process
// has a handler for those two signals that removes every registered path
// with system calls only and then lets the signal end the process as it
// would have (a signal the process was started to ignore stays ignored).
// The sibling client's runner passes these signals on to its child first
// and raises them again once the child is gone, which lands here.
#pragma once

#include <signal.h>

#include <string>

namespace tv::files {

class RemoveOnExit {
 public:
  // Registers the path; at most kMaxPaths paths of up to kMaxPathBytes
  // bytes are removed on a signal (more still go at the end of the scope).
  explicit RemoveOnExit(std::string path);
  ~RemoveOnExit();
  RemoveOnExit(const RemoveOnExit&) = delete;
  RemoveOnExit& operator=(const RemoveOnExit&) = delete;

  const std::string& path() const { return path_; }
  // Forgets the path: it is no longer removed, neither on a signal nor at
  // the end of the scope (it was moved into place).
  void release();

  // Removes every registered path now, with system calls only: for a
  // process about to end without unwinding (_exit), from any thread.
  static void removeAllNow();

  static constexpr int kMaxPaths = 8;
  static constexpr size_t kMaxPathBytes = 1024;

 private:
  std::string path_;
  int slot_ = -1;
};

// SIGINT and SIGTERM held back for a short step that must not stop half
// way (the swap of a checkout into its directory): a signal that arrives
// meanwhile is delivered when this goes out of scope.
class InterruptsDeferred {
 public:
  InterruptsDeferred();
  ~InterruptsDeferred();
  InterruptsDeferred(const InterruptsDeferred&) = delete;
  InterruptsDeferred& operator=(const InterruptsDeferred&) = delete;

 private:
  sigset_t old_;
};

// Makes a write past the file-size limit (ulimit -f) fail as an error of
// its own (EFBIG) instead of ending the process with SIGXFSZ, so that the
// command reports it and removes its temporary file.
void ignoreFileSizeSignal();

}  // namespace tv::files
