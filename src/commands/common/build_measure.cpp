// A build of a snapshot, run as a child of this binary and measured by the
// kernel: while it runs its high-water mark of resident memory is read
// every few milliseconds and the child is stopped once past the bound, so
// that a measure never takes much more than the bound itself.
#include "commands/common/build_measure.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <thread>

#include "base/files/fsutil.h"
#include "base/files/kill_point.h"
#include "base/files/run_folder.h"
#include "base/files/scope_guards.h"
#include "base/format.h"
#include "base/strutil.h"

extern char** environ;

namespace tv::commands {

namespace {

// Set in the environment of a measuring build, so that nothing it runs
// starts another one.
constexpr const char* kMeasureChildEnv = "TARNVUE_MEASURE_CHILD";

// The tool binary the measure starts: the one running now, or, where a
// command's run function runs inside another program (a test program of the
// build folder), the tarnvue beside it. Anything else would run that program
// again with a command's arguments.
std::string toolBinary() {
  char buf[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return std::string();
  const std::string self(buf, static_cast<size_t>(n));
  const size_t slash = self.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string(".") : self.substr(0, slash);
  const std::string name = slash == std::string::npos ? self : self.substr(slash + 1);
  if (name == "tarnvue") return self;
  const std::string beside = dir + "/tarnvue";
  return ::access(beside.c_str(), X_OK) == 0 ? beside : std::string();
}

// The child's environment: this one's, without a test's kill point (it is
// meant for this run) and without usage statistics (the build is the
// command's own step, not a command of the user's).
std::vector<std::string> childEnvironment() {
  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const std::string_view entry(*e);
    if (entry.starts_with(std::string(files::kKillAtEnv) + "=") || entry.starts_with("TARNCTL_USAGE_STATS=")) continue;
    env.emplace_back(entry);
  }
  env.emplace_back("TARNCTL_USAGE_STATS=0");
  env.emplace_back(std::string(kMeasureChildEnv) + "=1");
  return env;
}

// The high-water mark of the child's resident memory (VmHWM), in bytes; 0
// when it cannot be read (the child has just gone).
size_t residentPeak(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return size_t(std::strtoull(line.c_str() + 6, nullptr, 10)) << 10;
  }
  return 0;
}

// The error the build printed: from its "Error: " line on, cut after 2,000
// bytes; the first line of what it printed when there is none.
std::string buildError(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string text(64 * 1024, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<size_t>(in.gcount()));
  size_t at = text.rfind("Error: ");
  std::string message = at == std::string::npos ? text.substr(0, text.find('\n')) : text.substr(at + 7);
  message = strutil::trimAsciiSpace(message);
  if (message.size() > 2000) {
    message.resize(2000);
    message.resize(2000 - strutil::unfinishedUtf8Tail(message));
    message += " ...";
  }
  return strutil::escapeControls(message, true);
}

}  // namespace

Result<std::unique_ptr<MeasuredProject>> MeasuredProject::make() {
  Result<std::unique_ptr<files::RunFolder>> folder = files::makeTempRunFolder("tarnvue-snapshot-build-");
  if (!folder) return errorf("measure the build: %w", folder.error());
  std::unique_ptr<MeasuredProject> project(new MeasuredProject());
  project->dir_ = files::joinPath((*folder)->path(), "project");
  project->folder_ = std::move(*folder);
  if (Error e = files::makeDirAll(project->dir_, 0700)) return errorf("measure the build: %w", e);
  return project;
}

MeasuredProject::~MeasuredProject() = default;

Error MeasuredProject::write(const std::string& name, std::string_view text) {
  if (Error e = files::writeFile(files::joinPath(dir_, name), text)) return errorf("measure the build: %w", e);
  return Error();
}

Error MeasuredProject::write(const std::string& name, const PieceWriter& writer) {
  files::AtomicFileWriter file(files::joinPath(dir_, name));
  if (Error e = writer([&](std::string_view piece) { file.write(piece); })) return e;
  if (Error e = file.commit()) return errorf("measure the build: %w", e);
  return Error();
}

Error MeasuredProject::read(const std::string& name, const PieceSink& sink) const {
  const std::string path = files::joinPath(dir_, name);
  files::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return files::pathError("open", path, errno);
  std::string buf(size_t(1) << 20, '\0');
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return files::pathError("read", path, errno);
    if (n == 0) return Error();
    sink(std::string_view(buf.data(), static_cast<size_t>(n)));
  }
}

Result<BuildMeasure> MeasuredProject::build(size_t boundBytes) const {
  if (std::getenv(kMeasureChildEnv) != nullptr) return errorf("measure the build: a measuring build starts no other");
  const std::string binary = toolBinary();
  if (binary.empty()) return errorf("measure the build: the tarnvue binary cannot be found");
  const std::string errPath = files::joinPath(folder_->path(), "build.err");
  const std::string& project = dir_;

  // pack: the build a preview runs and the package besides, which holds each
  // card's payload (its dataset's columns again) until it is written.
  const std::string zipPath = files::joinPath(folder_->path(), "measure.zip");
  std::vector<std::string> args = {binary, "pack", project, "-o", zipPath};
  std::vector<std::string> env = childEnvironment();
  std::vector<char*> argv, envp;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  struct rusage own{};
  ::getrusage(RUSAGE_SELF, &own);
  const size_t parentPeak = size_t(own.ru_maxrss) << 10;
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return errorf("measure the build: start %s: %s", binary, std::strerror(spawned));

  BuildMeasure measure;
  int status = 0;
  struct rusage usage{};
  size_t seen = 0;  // the child's own high-water mark, as last read
  for (;;) {
    const pid_t done = ::wait4(pid, &status, WNOHANG, &usage);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) return errorf("measure the build: wait: %s", std::strerror(errno));
    seen = std::max(seen, residentPeak(pid));
    if (seen > boundBytes) {
      ::kill(pid, SIGKILL);
      while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
      }
      measure.pastBound = true;
      measure.peakBytes = seen;
      return measure;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The kernel's peak of the child is exact, unless it is this process's
  // own: a child started sharing this process's memory is charged this
  // process's peak at its exec. Then the child's own is the one read last.
  const size_t charged = size_t(usage.ru_maxrss) << 10;
  measure.peakBytes = charged > parentPeak ? charged : seen;
  if (measure.peakBytes > boundBytes) {
    measure.pastBound = true;
  } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    measure.failure = buildError(errPath);
    if (measure.failure.empty()) {
      measure.failure = WIFSIGNALED(status) ? sprintf("the build ended on signal %d", WTERMSIG(status))
                                            : sprintf("the build ended with status %d", WEXITSTATUS(status));
    }
  }
  return measure;
}

Error snapshotBuildRefusal(const std::string& subject, const BuildMeasure& measure, size_t boundBytes) {
  if (measure.pastBound) {
    return errorf("%s took more than the %d MiB a build may take for them within the 512 MB bound; nothing was "
                  "written",
                  subject, boundBytes >> 20);
  }
  return errorf("%s fails: %s; nothing was written", subject, measure.failure);
}

}  // namespace tv::commands
