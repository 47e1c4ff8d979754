// Runs the built tarnvue binary (or another program) as a child process with
// an argument vector and an isolated environment, capturing standard output,
// standard error and the exit status. In a sanitizer build a report in the
// child ends it with a status of its own, which fails the test.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "bridge/child/child.h"
#include "support/temp_dir.h"

namespace tv::e2e {

// The exit status of a child that a sanitizer reported on: never one of the
// tool's own (0 and 1) nor a shell's or a signal's, so a report cannot pass
// for an expected failure.
inline constexpr int kSanitizerExitCode = 86;

// The sanitizer options every child starts with: those of this process,
// kept, with the status of a report set to kSanitizerExitCode (the last
// setting of an option wins) and a report ending the run. Children run in a
// clean environment, where a report would otherwise end with status 1.
inline std::vector<std::string> sanitizerEnv() {
  std::vector<std::string> out;
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"}) {
    const char* own = std::getenv(name);
    std::string value = own != nullptr && *own != '\0' ? std::string(own) + ":" : "";
    value += "exitcode=" + std::to_string(kSanitizerExitCode) + ":halt_on_error=1";
    out.push_back(std::string(name) + "=" + value);
  }
  return out;
}

// The sanitizers this test binary was built with (the -fsanitize= list of
// the build), empty in a build without them.
inline std::string_view sanitizersOfBuild() {
#ifdef TARNVUE_SANITIZED
  return TARNVUE_SANITIZED;
#else
  return "";
#endif
}

// True in a build with AddressSanitizer or ThreadSanitizer: they reserve
// terabytes of address space at start and add their own memory to every
// process, so limits and peaks of a child's memory say nothing there.
inline bool sanitizersHoldMemory() {
  const std::string_view s = sanitizersOfBuild();
  return s.find("address") != std::string_view::npos || s.find("thread") != std::string_view::npos;
}

struct RunOutput {
  int exitCode = -1;
  std::string out;
  std::string err;
};

using testsupport::TempDir;

// The texts as the null-terminated pointer list that exec-style calls take
// (the pointers stay valid while `texts` lives unchanged).
inline std::vector<char*> cStrings(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (auto& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

// Runs `program` with `args` (without the program name). The environment holds
// PATH, usage statistics off, an isolated sibling-client configuration folder
// and home, plus `extraEnv` entries ("NAME=value").
inline RunOutput runProgram(const std::string& program, const std::vector<std::string>& args,
                            const std::vector<std::string>& extraEnv = {}, const std::string& stdinText = "") {
  static TempDir isolated;
  std::vector<std::string> env = {
      "TARNCTL_USAGE_STATS=0",
      "TARNCTL_CONFIG_DIR=" + isolated.path() + "/tarnctl",
      "HOME=" + isolated.path(),
      "LANG=C.UTF-8",
  };
  if (const char* path = std::getenv("PATH")) env.push_back(std::string("PATH=") + path);
  for (std::string& e : sanitizerEnv()) env.push_back(std::move(e));
  env.insert(env.end(), extraEnv.begin(), extraEnv.end());

  std::vector<std::string> argvText = {program};
  argvText.insert(argvText.end(), args.begin(), args.end());
  std::vector<char*> argv = cStrings(argvText);
  std::vector<char*> envp = cStrings(env);

  RunOutput result;
  int outPipe[2], errPipe[2], inPipe[2];
  if (pipe(outPipe) != 0 || pipe(errPipe) != 0 || pipe(inPipe) != 0) return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
  for (int fd : {inPipe[0], inPipe[1], outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) {
    posix_spawn_file_actions_addclose(&actions, fd);
  }
  pid_t pid = 0;
  int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(inPipe[0]);
  close(outPipe[1]);
  close(errPipe[1]);
  if (rc != 0) {
    close(inPipe[1]);
    close(outPipe[0]);
    close(errPipe[0]);
    result.err = "spawn failed";
    return result;
  }
  if (!stdinText.empty()) {
    std::signal(SIGPIPE, SIG_IGN);  // a child that exits early must not end the test
    size_t off = 0;
    while (off < stdinText.size()) {
      ssize_t n = write(inPipe[1], stdinText.data() + off, stdinText.size() - off);
      if (n <= 0) break;
      off += size_t(n);
    }
  }
  close(inPipe[1]);

  struct pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open = 2;
  char buf[65536];
  while (open > 0) {
    if (poll(fds, 2, -1) < 0) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, size_t(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (result.exitCode == kSanitizerExitCode) {
    ADD_FAILURE() << "a sanitizer reported on " << program << " (exit status " << kSanitizerExitCode << "):\n"
                  << result.err;
  }
  return result;
}

#ifdef TARNVUE_BIN
// Runs the built tarnvue with `args`.
// The environment that makes a run repeatable: a fixed clock and a fixed
// seed for generated IDs, in the given time zone.
inline std::vector<std::string> fixedRunEnv(const std::string& tz = "UTC") {
  return {"TZ=" + tz, "TARNVUE_TEST_FIXED_CLOCK=1767225600.3", "TARNVUE_TEST_FIXED_SEED=e2e"};
}

inline RunOutput runTarnvue(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv = {},
                            const std::string& stdinText = "") {
  return runProgram(TARNVUE_BIN, args, extraEnv, stdinText);
}

// Runs the built tarnvue with its standard output as a shell's redirection
// leaves it ("1>&-" closed, ">/dev/full" full, ...).
inline RunOutput runTarnvueWithOutput(const std::string& redirection, const std::vector<std::string>& args,
                                      const std::vector<std::string>& extraEnv = {}) {
  std::vector<std::string> line = {"-c", "exec \"$@\" " + redirection, "sh", TARNVUE_BIN};
  line.insert(line.end(), args.begin(), args.end());
  return runProgram("/bin/sh", line, extraEnv);
}

// The redirections of standard output that fail its writes, each with the
// cause the run names.
inline const std::vector<std::pair<std::string, std::string>>& unwritableOutputs() {
  static const std::vector<std::pair<std::string, std::string>> cases = {
      {"1>&-", "bad file descriptor"}, {">/dev/full", "no space left on device"}};
  return cases;
}

// Runs the built tarnvue with output thrown away and returns its exit
// status and peak resident memory in bytes, from the kernel's accounting of
// the child (the largest of it and the clients it ran), and the most it and
// every process it started held at once, each address space once, read
// every few milliseconds while it runs (a rise between two reads may be
// missed). The environment is
// `env` plus usage statistics off, a UTF-8 locale and the sanitizer options.
// The child is forked (not spawned sharing this process's memory, whose own
// peak would be charged to it at exec) and execs at once.
struct PeakRun {
  int exitCode = -1;
  long long peakBytes = 0;
  long long treePeakBytes = 0;
};
inline PeakRun runMeasured(const std::vector<std::string>& args, std::vector<std::string> env = {}) {
  std::vector<std::string> argvText = {TARNVUE_BIN};
  argvText.insert(argvText.end(), args.begin(), args.end());
  std::vector<char*> argv = cStrings(argvText);
  env.push_back("TARNCTL_USAGE_STATS=0");
  env.push_back("LANG=C.UTF-8");
  for (std::string& e : sanitizerEnv()) env.push_back(std::move(e));
  std::vector<char*> envp = cStrings(env);
  PeakRun out;
  const pid_t pid = fork();
  if (pid < 0) return out;
  if (pid == 0) {
    const int devNull = open("/dev/null", O_WRONLY);
    if (devNull >= 0) {
      dup2(devNull, 1);
      dup2(devNull, 2);
    }
    execve(TARNVUE_BIN, argv.data(), envp.data());
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  for (;;) {
    const pid_t done = wait4(pid, &status, WNOHANG, &usage);
    if (done == pid) break;
    if (done < 0) return out;
    out.treePeakBytes = std::max(out.treePeakBytes, static_cast<long long>(child::treeResidentBytes(pid)));
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
  }
  out.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  out.peakBytes = static_cast<long long>(usage.ru_maxrss) * 1024;  // ru_maxrss is in KiB on Linux
  return out;
}

// Runs the command with its peak measured: it ends with `exitCode` within
// 512 MB, each process and all of them together.
inline void expectWithinBound(const std::vector<std::string>& args, const std::vector<std::string>& env,
                              int exitCode = 0) {
  PeakRun peak = runMeasured(args, env);
  EXPECT_EQ(peak.exitCode, exitCode) << args[0];
  EXPECT_LT(peak.peakBytes, 512LL * 1000 * 1000) << args[0] << " peaked at " << (peak.peakBytes >> 20) << " MiB";
  EXPECT_LT(peak.treePeakBytes, 512LL * 1000 * 1000)
      << args[0] << " and its children held " << (peak.treePeakBytes >> 20) << " MiB at once";
}

// Starts `program` with `env` (plus usage statistics off, a UTF-8 locale
// and the sanitizer options), standard input read from `inPath`, standard
// output written to `outPath` and standard error into the file `errPath`;
// its process ID, or -1. The caller waits for it and checks its status.
inline pid_t startProgram(const std::string& program, const std::vector<std::string>& args, std::vector<std::string> env,
                          const std::string& inPath, const std::string& outPath, const std::string& errPath) {
  env.push_back("TARNCTL_USAGE_STATS=0");
  env.push_back("LANG=C.UTF-8");
  for (std::string& e : sanitizerEnv()) env.push_back(std::move(e));
  std::vector<std::string> argvText = {program};
  argvText.insert(argvText.end(), args.begin(), args.end());
  std::vector<char*> argv = cStrings(argvText);
  std::vector<char*> envp = cStrings(env);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, inPath.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, outPath.c_str(), O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  return rc == 0 ? pid : -1;
}

// startProgram with the built tarnvue.
inline pid_t startTarnvue(const std::vector<std::string>& args, std::vector<std::string> env, const std::string& inPath,
                          const std::string& outPath, const std::string& errPath) {
  return startProgram(TARNVUE_BIN, args, std::move(env), inPath, outPath, errPath);
}
#endif

// Gone: no such process, or one that has ended and waits to be reaped.
inline bool processGone(pid_t pid) {
  if (::kill(pid, 0) != 0) return errno == ESRCH;
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

// True once `pred` holds, asked every 20 ms for at most a minute.
template <class Pred>
bool waitFor(Pred pred) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

}  // namespace tv::e2e
