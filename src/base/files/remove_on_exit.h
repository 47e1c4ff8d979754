// Temporary files and directories that must not outlive the command: a
// RemoveOnExit removes its path (a file, or a directory with everything in
// it) when it goes out of scope, and also when an interrupting signal
// (SIGINT, SIGTERM, SIGHUP: Ctrl-C, kill, a closed terminal) ends the
// process while it lives. For as long as at least one is alive the process
// has a handler for those signals that removes every registered path with
// system calls only and then lets the signal end the process as it would
// have (a signal the process was started to ignore stays ignored). This
// handler is the process's only one for those signals: while a child runs
// in the foreground (InterruptsForwarded) it passes them on to the child
// instead, and they end the process once the child is gone.
//
// The removal before the process ends runs once, whoever starts it (a
// signal on any thread, or the watchdog of the script time limit): the
// first to come removes the paths, and any other waits until that is done
// before it goes on to end the process. A removal never leaves the folder
// it was given: it walks from that folder's descriptor, never follows a
// symbolic link and never goes up by name. A child that works in such a
// folder (ChildEndedFirst) is ended before anything is removed.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <array>
#include <string>
#include <string_view>

namespace tv::files {

// The signals that interrupt a command: its temporary paths are removed and
// its swaps are finished before they end it.
inline constexpr std::array<int, 3> kInterruptSignals = {SIGINT, SIGTERM, SIGHUP};

class RemoveOnExit {
 public:
  // Registers the path; at most kMaxPaths paths of up to kMaxPathBytes
  // bytes are removed on a signal (more still go at the end of the scope).
  // Of a folder, the entry `last` directly in it (a name of up to
  // kMaxLastBytes bytes) goes only once everything else in it has gone, so
  // that a removal cut short leaves it with the folder.
  explicit RemoveOnExit(std::string path, std::string_view last = {});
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
  static constexpr size_t kMaxLastBytes = 64;

 protected:
  // Removes the path now, as the end of the scope would (a holder that must
  // see it gone before its own members go calls this first).
  void removeNow();

 private:
  std::string path_;
  std::string last_;
  int slot_ = -1;
  bool counted_ = false;  // counted among the live ones (not when the process was ending)
};

// A child process that must not outlive this one's temporary paths: while
// this lives, an interrupting signal, or the removal before exit, kills the
// child's process group with SIGKILL and waits for the child (`pid`) and
// the holder of its group (`holder`, 0 for none) before any registered path
// is removed, and then the signal ends this process as it would have. At
// most kMaxChildren at once (more are not ended first).
class ChildEndedFirst {
 public:
  ChildEndedFirst(pid_t group, pid_t pid, pid_t holder);
  ~ChildEndedFirst();
  ChildEndedFirst(const ChildEndedFirst&) = delete;
  ChildEndedFirst& operator=(const ChildEndedFirst&) = delete;

  // `pid` (the child or the holder) has ended and its owner reaps it next,
  // while its number is still its own; once both have, the group is no
  // longer ended here (once reaped, its number may be another's).
  void reaped(pid_t pid);

  static constexpr int kMaxChildren = 4;

 private:
  int slot_ = -1;
  bool counted_ = false;
};

// A child process in the foreground of the command, made before it starts:
// while this lives, an interrupting signal does not end this process but
// is passed on to the child's process group (once started() has named it;
// a signal that came before is passed on then), and when the last such
// object goes, a signal received meanwhile ends this process as it would
// have without a child (its temporary paths go first). Several may run at
// once: a signal goes to each of them (to at most kMaxChildren groups).
class InterruptsForwarded {
 public:
  InterruptsForwarded();
  ~InterruptsForwarded();
  InterruptsForwarded(const InterruptsForwarded&) = delete;
  InterruptsForwarded& operator=(const InterruptsForwarded&) = delete;

  void started(pid_t group);
  // The group is gone: nothing more is passed on to it.
  void gone();

  static constexpr int kMaxChildren = 16;

 private:
  int slot_ = -1;
  bool counted_ = false;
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
