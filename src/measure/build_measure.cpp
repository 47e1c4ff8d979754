// A build of a snapshot, run as a child of this very program on the one
// road for a child: the build holds its own bound and time limit and dies
// with the command, while the command reads every few milliseconds what it
// and the build hold together and stops the build once that passes the
// bound. How the build ended tells the project's failures apart from the
// others: its own status says when it passed its bound or could not read or
// write a file, a signal is named as such.
#include "measure/build_measure.h"

#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/files/fsutil.h"
#include "base/files/kill_point.h"
#include "base/files/run_folder.h"
#include "base/files/scope_guards.h"
#include "base/format.h"
#include "base/strutil.h"
#include "bridge/child/child.h"
#include "runtime/runner.h"

namespace tv::measure {

namespace {

// What the command may grow by while the build runs (reading the build's
// memory, its error output), kept out of the build's share of the bound.
constexpr size_t kCommandSlackBytes = size_t(8) << 20;
// How often the command reads what it and the build hold.
constexpr std::chrono::milliseconds kSampleEvery{10};
// Built with AddressSanitizer or ThreadSanitizer, every process of the tool
// holds the sanitizer's shadow memory and quarantine besides its own (an
// idle run takes over 130 MiB), so its resident memory says nothing of
// what the build needs: such a build of the tool holds the build to its
// time limit alone, and reads the memory without bounding it.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kMemoryBounded = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kMemoryBounded = false;
#else
constexpr bool kMemoryBounded = true;
#endif
#else
constexpr bool kMemoryBounded = true;
#endif
// Of the build's error output, the last this many bytes are kept.
constexpr size_t kKeptErrorBytes = 64 * 1024;

// The child's environment: this one's, without a test's kill point (it is
// meant for this run) and without usage statistics (the build is the
// command's own step, not a command of the user's).
std::vector<std::string> childEnvironment() {
  std::vector<std::string> env;
  for (std::string& entry : child::currentEnvironment()) {
    if (entry.starts_with(std::string(files::kKillAtEnv) + "=") || entry.starts_with("TARNCTL_USAGE_STATS=")) continue;
    env.push_back(std::move(entry));
  }
  env.emplace_back("TARNCTL_USAGE_STATS=0");
  return env;
}

// Where the last line of `text` that starts with "Error: " starts (a
// script's "ReferenceError: " inside a line is no such start); npos when
// there is none.
size_t lastErrorLine(const std::string& text) {
  for (size_t at = text.rfind("Error: "); at != std::string::npos; at = at == 0 ? std::string::npos : text.rfind("Error: ", at - 1)) {
    if (at == 0 || text[at - 1] == '\n') return at;
  }
  return std::string::npos;
}

// The error the build printed: from its last "Error: " line on, cut after
// 2,000 bytes; the first line of what it printed when there is none.
std::string buildError(const std::string& text) {
  size_t at = lastErrorLine(text);
  std::string message = at == std::string::npos ? text.substr(0, text.find('\n')) : text.substr(at + 7);
  message = strutil::trimAsciiSpace(message);
  // A build refused for what its scripts reported names them, as the build
  // road's own error does: "validation failed with 1 error(s): <error>".
  const size_t listed = text.rfind("Validation errors:\n", at);
  if (at != std::string::npos && listed != std::string::npos && message.rfind("validation failed with ", 0) == 0) {
    std::vector<std::string> errors;
    for (const std::string& line : strutil::splitAll(text.substr(listed, at - listed), '\n')) {
      if (line.rfind("  \u2717 ", 0) == 0) errors.push_back(line.substr(std::string("  \u2717 ").size()));
    }
    if (!errors.empty()) message += ": " + strutil::join(errors, "; ");
  }
  if (message.size() > 2000) {
    message.resize(2000);
    message.resize(2000 - strutil::unfinishedUtf8Tail(message));
    message += " ...";
  }
  return strutil::escapeControls(message, true);
}

// "ended by signal 6 (Aborted)".
std::string signalEnd(int sig) {
  const char* name = strsignal(sig);
  return sprintf("ended by signal %d (%s)", sig, name != nullptr ? name : "unknown");
}

// The address space this process and its children may take (ulimit -v),
// in bytes; 0 when it is not limited.
size_t addressLimit() {
  struct rlimit lim {};
  if (::getrlimit(RLIMIT_AS, &lim) != 0 || lim.rlim_cur == RLIM_INFINITY) return 0;
  return static_cast<size_t>(lim.rlim_cur);
}

// Whether a build under an address-space limit ended for want of memory:
// an allocation refused (its error says so; the interpreter's own heap
// bound is a setting of its own and says that) or the abort or fault that
// a refused allocation ends a program with.
bool outOfAddressSpace(int status, const std::string& err) {
  if (WIFSIGNALED(status)) {
    const int sig = WTERMSIG(status);
    return sig == SIGABRT || sig == SIGSEGV || sig == SIGBUS;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) == 0) return false;
  if (err.find(runtime::kScriptHeapEnv) != std::string::npos) return false;
  for (const char* said : {"out of memory", "alloc failed", "bad_alloc", "cannot allocate memory",
                           "Cannot allocate memory"}) {
    if (err.find(said) != std::string::npos) return true;
  }
  return false;
}

// A failure of the temporary folder the build works in.
Error temporaryFolderError(const Error& e) {
  return errorf("measure the build in the temporary folder %s (TMPDIR): %w", files::tempDir(), e);
}

}  // namespace

Result<std::unique_ptr<MeasuredProject>> MeasuredProject::make(ToolProgram tool) {
  // The settings the build reads, refused here in their own words rather
  // than as the build's failure.
  Result<runtime::ScriptTimeLimit> scriptLimit = runtime::scriptTimeLimitFromEnv();
  if (!scriptLimit) return scriptLimit.error();
  Result<size_t> heap = runtime::scriptHeapMiBFromEnv();
  if (!heap) return heap.error();
  if (!tool) {
    const std::string& why = child::runningProgramFailure();
    if (why.empty()) return errorf("measure the build: this program's own file was not held open at its start");
    return errorf("measure the build: this program's own file was not held open at its start: %s", why);
  }
  Result<std::unique_ptr<files::RunFolder>> folder = files::makeTempRunFolder("tarnvue-snapshot-build-");
  if (!folder) return temporaryFolderError(folder.error());
  std::unique_ptr<MeasuredProject> project(new MeasuredProject());
  project->tool_ = std::move(tool);
  project->dir_ = files::joinPath((*folder)->path(), "project");
  project->folder_ = std::move(*folder);
  // The scripts may take their limit, and the rest of the build as long
  // again.
  project->timeLimit_ = scriptLimit->limit * 2;
  if (Error e = files::makeDirAll(project->dir_, 0700)) return temporaryFolderError(e);
  return project;
}

MeasuredProject::~MeasuredProject() = default;

Error MeasuredProject::write(const std::string& name, std::string_view text) {
  if (Error e = files::writeFile(files::joinPath(dir_, name), text)) return temporaryFolderError(e);
  return Error();
}

Error MeasuredProject::write(const std::string& name, const PieceWriter& writer) {
  // The folder is the measure's own: nothing there needs replacing whole.
  Error own;
  Error e = files::writeFile(files::joinPath(dir_, name), [&](const PieceSink& sink) { return own = writer(sink); });
  if (own) return own;
  if (e) return temporaryFolderError(e);
  return Error();
}

Error MeasuredProject::read(const std::string& name, const PieceSink& sink) const {
  const std::string path = files::joinPath(dir_, name);
  files::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return temporaryFolderError(files::pathError("open", path, errno));
  std::string buf(size_t(1) << 20, '\0');
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return temporaryFolderError(files::pathError("read", path, errno));
    if (n == 0) return Error();
    sink(std::string_view(buf.data(), static_cast<size_t>(n)));
  }
}

Result<BuildMeasure> MeasuredProject::build(size_t capBytes) const {
  // What the command has let go of goes back to the system, so that the
  // build may have it.
  ::malloc_trim(0);
  BuildMeasure measure;
  measure.timeLimit = timeLimit_;
  measure.commandBytes = child::residentOf(0).now;
  const size_t held = measure.commandBytes + kCommandSlackBytes;
  measure.boundBytes = std::min(capBytes, kMemoryBoundBytes > held ? kMemoryBoundBytes - held : 0);
  measure.capBytes = capBytes;
  if (!kMemoryBounded) measure.boundBytes = capBytes;
  if (measure.boundBytes == 0) {
    measure.end = BuildMeasure::End::PastSharedBound;
    measure.togetherBytes = measure.commandBytes;
    return measure;
  }

  // pack: the build a preview runs and the package besides, which holds each
  // card's payload (its dataset's columns again) until it is written.
  child::Spec spec;
  spec.held = tool_;
  spec.args = {"pack", dir_, "-o", files::joinPath(folder_->path(), "measure.zip")};
  spec.env = childEnvironment();
  spec.captureStdout = false;
  spec.keepStderr = kKeptErrorBytes;
  spec.limits.residentBytes = kMemoryBounded ? measure.boundBytes : 0;
  spec.limits.time = timeLimit_;
  spec.deathSignal = SIGKILL;
  spec.onInterrupt = child::OnInterrupt::End;
  spec.tick = kSampleEvery;
  bool pastShared = false;
  spec.stop = [&](pid_t pid) {
    measure.peakBytes = std::max(measure.peakBytes, child::residentOf(pid).peak);
    const size_t together = child::residentOf(0).now + child::treeResidentBytes(pid);
    measure.togetherBytes = std::max(measure.togetherBytes, together);
    pastShared = kMemoryBounded && together > kMemoryBoundBytes;
    return pastShared;
  };
  const auto startedAt = std::chrono::steady_clock::now();
  child::Outcome ran = child::run(spec);
  const auto took = std::chrono::steady_clock::now() - startedAt;
  measure.addressLimitBytes = addressLimit();
  if (!ran.started) {
    if (measure.addressLimitBytes > 0 && ran.startFailure.message().ends_with(files::systemMessage(ENOMEM))) {
      measure.end = BuildMeasure::End::PastAddressLimit;
      measure.failure = ran.startFailure.message();
      return measure;
    }
    return errorf("measure the build: %w", ran.startFailure);
  }
  if (ran.stopped && pastShared) {
    measure.end = BuildMeasure::End::PastSharedBound;
    return measure;
  }
  const int status = ran.status;
  if (measure.addressLimitBytes > 0 && outOfAddressSpace(status, ran.err)) {
    measure.end = BuildMeasure::End::PastAddressLimit;
    measure.failure = WIFSIGNALED(status) ? signalEnd(WTERMSIG(status)) : buildError(ran.err);
    return measure;
  }
  if (WIFSIGNALED(status)) {
    // The build's own alarm comes once its time is up; one sent from
    // outside before then is a signal as any other.
    if (WTERMSIG(status) == SIGALRM && took >= timeLimit_) {
      measure.end = BuildMeasure::End::PastTimeLimit;
      return measure;
    }
    return errorf("measure the build: the build was %s; nothing was written", signalEnd(WTERMSIG(status)));
  }
  if (!ran.waited || !WIFEXITED(status)) return errorf("measure the build: the build's end could not be told");
  switch (WEXITSTATUS(status)) {
    case 0:
      return measure;
    case child::kPastBoundStatus:
      measure.end = BuildMeasure::End::PastOwnBound;
      measure.peakBytes = std::max(measure.peakBytes, measure.boundBytes + 1);
      return measure;
    case child::kFilesFailedStatus:
      return temporaryFolderError(Error::New(buildError(ran.err)));
    case 1:
      measure.end = BuildMeasure::End::Failed;
      measure.failure = buildError(ran.err);
      if (measure.failure.empty()) measure.failure = "the build ended with status 1 and said nothing";
      return measure;
    default:
      return errorf("measure the build: the build ended with status %d: %s", WEXITSTATUS(status), buildError(ran.err));
  }
}

Error snapshotBuildRefusal(const std::string& subject, const BuildMeasure& measure) {
  switch (measure.end) {
    case BuildMeasure::End::PastOwnBound:
      if (measure.boundBytes < measure.capBytes) {
        return errorf("%s took more than the %d MiB a build may take for them beside the %d MiB the command holds, "
                      "within the 512 MB bound; nothing was written",
                      subject, measure.boundBytes >> 20, measure.commandBytes >> 20);
      }
      return errorf("%s took more than the %d MiB a build may take for them within the 512 MB bound; nothing was "
                    "written",
                    subject, measure.boundBytes >> 20);
    case BuildMeasure::End::PastSharedBound:
      return errorf("%s took more than the 512 MB bound together with the %d MiB the command holds; nothing was "
                    "written",
                    subject, measure.commandBytes >> 20);
    case BuildMeasure::End::PastTimeLimit:
      return errorf("%s ran past the %d seconds a build may take for them; nothing was written", subject,
                    measure.timeLimit.count());
    case BuildMeasure::End::PastAddressLimit:
      return errorf("%s could not run within the %d KiB of address space the command runs under (ulimit -v %d): "
                    "%s; nothing was written",
                    subject, measure.addressLimitBytes >> 10, measure.addressLimitBytes >> 10, measure.failure);
    case BuildMeasure::End::Failed:
      return errorf("%s fails: %s; nothing was written", subject, measure.failure);
    case BuildMeasure::End::Built:
      break;
  }
  return Error();
}

}  // namespace tv::measure
