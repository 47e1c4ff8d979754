// Temporary files and directories that must not outlive the command: a
// RemoveOnExit removes its path (a file, or a directory with everything in
// it) when it goes out of scope, and also when an interrupting signal
// (SIGINT, SIGTERM, SIGHUP: Ctrl-C, kill, a closed terminal) ends the
// process while it lives. For as long as at least one is alive the process
// has a handler for those signals that removes every registered path with
// system calls only and then lets the signal end the process as it would
// have (a signal the process was started to ignore stays ignored). The
// sibling client's runner passes these signals on to its child first and
// raises them again once the child is gone, which lands here.
//
// The removal before the process ends runs once, whoever starts it (a
// signal on any thread, or the watchdog of the script time limit): the
// first to come removes the paths, and any other waits until that is done
// before it goes on to end the process. A removal never leaves the folder
// it was given: it walks from that folder's descriptor, never follows a
// symbolic link and never goes up by name.
#pragma once

#include <signal.h>

#include <array>
#include <string>

namespace tv::files {

// The signals that interrupt a command: its temporary paths are removed and
// its swaps are finished before they end it.
inline constexpr std::array<int, 3> kInterruptSignals = {SIGINT, SIGTERM, SIGHUP};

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

  // Removes every registered path for a process about to end without
  // unwinding (_exit), from any thread; returns once they are gone. The
  // first call (or interrupting signal) of the process does the removal;
  // one that comes while it runs waits for it. Nothing is registered
  // afterwards (later paths are still removed at the end of their scope).
  static void removeAllBeforeExit();

  static constexpr int kMaxPaths = 8;
  static constexpr size_t kMaxPathBytes = 1024;

 private:
  std::string path_;
  int slot_ = -1;
  bool counted_ = false;  // counted among the live ones (not when the process was ending)
};

// The interrupting signals held back for a short step that must not stop
// half way (the swap of a checkout into its directory): a signal that
// arrives meanwhile is delivered when this goes out of scope. A thread that
// must never run their handler (the watchdog's) holds them for its life.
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
