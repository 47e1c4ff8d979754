// Runs /usr/bin/python3 (a test dependency, with openpyxl) on an inline
// script, for tests that write or read workbooks with another library.
#pragma once

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace tv::testsupport {

// What runPython gives when python3 could not be started.
inline constexpr int kPythonNotStarted = -1;

// The exit status of `/usr/bin/python3 -c script args...`;
// kPythonNotStarted when it could not start, -2 when it did not exit.
inline int runPython(const std::string& script, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"/usr/bin/python3", "-c", script};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> raw;
  for (auto& a : argv) raw.push_back(a.data());
  raw.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, raw[0], nullptr, nullptr, raw.data(), environ) != 0) return kPythonNotStarted;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
}

}  // namespace tv::testsupport
