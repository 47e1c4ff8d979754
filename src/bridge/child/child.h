// The one road by which the tool runs a child process: one program started
// from an argument vector (never through a shell) with the environment
// given, in a process group of its own, with its death tied to this
// process, the limits it holds by itself, standard input fed from memory,
// standard output and error collected together without deadlock, and a
// bounded wait for the streams once the child has gone. The sibling
// client's requests (bridge/clifetch) and the measuring build of a snapshot
// (measure/build_measure) both run their children here.
//
// Before the child runs anything of its program: every signal this process
// catches is back to its default (SIGPIPE, SIGXFSZ and SIGALRM too, even
// when ignored), the signal mask is empty, it joins a new process group,
// the death of the thread that started it (the one waiting for it) sends
// it `deathSignal`, and a parent already gone by then makes it end at once
// (its parent is checked against the process that started it).
//
// The group is led by a holder of ours, started first: when the thread
// that started it dies (the command killed, even with SIGKILL), the holder
// kills the whole group, so that what the child started in its group goes
// too, whatever program the child runs. When the child has gone and its
// streams are closed or their wait is over, run() kills the group, waits
// for the child and the holder and closes every descriptor, however it is
// left: no process of the group outlives the run.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "bridge/child/program.h"

namespace tv::child {

// The limits a child holds by itself, whether or not this process is still
// there to watch it.
struct Limits {
  // The time it may run from its start (0: no limit): an alarm set before
  // its program runs ends it with SIGALRM when the time is up.
  std::chrono::seconds time{0};
  // The most resident memory it may reach (0: no bound). Held by a child
  // of this program only: it is told the bound at its start in a way no
  // setting from outside can make (holdGivenLimits, below; a held program
  // with a time limit is told its limits, a bound of 0 included) and ends
  // itself with kPastBoundStatus once past it.
  size_t residentBytes = 0;
};

// What an interrupting signal of this process (files::kInterruptSignals)
// does to a running child.
enum class OnInterrupt {
  // Passed on to the child's group (files::InterruptsForwarded; several
  // such children may run at once); the child is waited for, then the
  // signal ends this process as it would have without a child.
  Forward,
  // The child's group is killed with SIGKILL before this process's
  // temporary paths go (files::ChildEndedFirst), then the signal ends
  // this process.
  End,
};

struct Spec {
  std::string program;                    // the path run as is, never looked up, when `held` is null
  std::shared_ptr<const Program> held;    // else this program, as it was opened
  std::vector<std::string> args;          // the arguments after the program's name
  std::vector<std::string> env;           // the complete environment, "NAME=value" entries
  bool feedStdin = false;                 // false: standard input is empty (/dev/null)
  std::string stdinData;                  // written to the child when feedStdin
  bool captureStdout = true;              // false: standard output is discarded
  // When set (with captureStdout), standard output goes to it as it comes
  // instead of into the outcome; once it returns false nothing more is
  // wanted: the child is killed with its group and the outcome says
  // readerStopped.
  std::function<bool(std::string_view)> takeStdout;
  // Of standard error only the last this many bytes are kept, from the
  // start of a line, after a line saying that earlier output was cut.
  size_t keepStderr = SIZE_MAX;
  // How long to wait for the output streams to close after the child exited
  // (or was killed); a grandchild holding them open cannot stall the caller.
  std::chrono::milliseconds streamGrace{2000};
  // When set, the child and its group are killed at this time (even once
  // the child has gone, while what it started holds the streams).
  std::optional<std::chrono::steady_clock::time_point> deadline;
  // When set, asked every `tick` while the child runs (given its process
  // ID): true kills it with its group.
  std::function<bool(pid_t)> stop;
  std::chrono::milliseconds tick{50};
  Limits limits;
  int deathSignal = SIGKILL;
  OnInterrupt onInterrupt = OnInterrupt::Forward;
};

struct Outcome {
  std::string out;  // collected standard output (empty when discarded or taken)
  std::string err;  // collected standard error, its tail as keepStderr says
  bool started = false;
  // Why it was not started: "pipe: <reason>" or "fork/exec <program>:
  // <reason>" (none when it was, or when the deadline had passed already).
  Error startFailure;
  bool waited = false;  // its status below was reaped
  int status = 0;       // the wait status
  bool stopped = false;          // killed because `stop` said so
  bool deadlineHit = false;      // killed at the deadline
  bool readerStopped = false;    // killed once takeStdout wanted no more
  bool graceExpired = false;     // its streams were still open when the grace ran out
};

Outcome run(const Spec& spec);

// The end of a stream kept within a bound, as standard error is: all of it
// when it fits in `max` bytes; otherwise at most its last `max` bytes, from
// the start of a line among them (a UTF-8 character when they hold no line
// break that starts one), after a line "(earlier output cut)". The result
// is the same however the bytes arrive (one burst or many small writes);
// at most about twice the bound is held while reading.
class StreamTail {
 public:
  explicit StreamTail(size_t max) : max_(max) {}
  void append(std::string_view bytes);
  // Whether more than the bound came.
  bool cut() const { return cut_; }
  // The text kept, as described above.
  std::string text() const;

 private:
  std::string buf_;
  size_t max_;
  bool cut_ = false;
};

// The current process environment, in its order.
std::vector<std::string> currentEnvironment();

// The resident memory of a process (this one when `pid` is 0), in bytes:
// now and at its highest; 0 and 0 when it cannot be read (it has gone).
struct Resident {
  size_t now = 0;
  size_t peak = 0;
};
Resident residentOf(pid_t pid);
// The processes a process started that are still there, and theirs.
std::vector<pid_t> descendants(pid_t pid);
// The resident memory a process and every process it started hold now,
// each address space counted once (a process that shares another's memory,
// as a child does between its start and its program, adds nothing).
size_t treeResidentBytes(pid_t pid);

// ---- the side of a child of this program given limits ----

// The variable that tells a child of this program where its limits are:
// the number of a descriptor of a sealed memory file, made by the parent,
// that names the parent and the bound. Taken only when all of that holds,
// so that the variable set from outside does nothing.
inline constexpr const char* kLimitsEnv = "TARNVUE_CHILD_LIMITS";

// The statuses besides 0 and 1 that a child of this program given limits
// ends with: it passed its resident bound (and stopped itself), or it
// failed reading or writing a file (its temporary folder full or not
// writable, say) rather than on what it was given to do.
inline constexpr int kPastBoundStatus = 3;
inline constexpr int kFilesFailedStatus = 4;

// Takes the limits the parent gave, when it gave any, and from then on
// holds the resident bound: the entry calls it first. The variable is
// removed from the environment either way.
void holdGivenLimits();
// The exit status of a run that ended with `failure` (none: it went well):
// 0 or 1; under given limits kPastBoundStatus when the run's peak passed
// the bound, and kFilesFailedStatus when it failed on a file it could not
// read or write (files::PathError).
int endStatus(const Error& failure);

}  // namespace tv::child
