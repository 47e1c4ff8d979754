// End-to-end tests of how the process ends: standard output that cannot be
// written fails every command with exit status 1, and an interruption while
// the sibling client runs reaches the client and everything it started
// before the tool ends.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "e2e/run_binary.h"
#include "support/fake_server.h"

namespace tv::e2e {
namespace {

using testsupport::FakeServer;

// Starts tarnvue with standard output going to `stdoutPath` and standard
// error into a file; returns its process ID (or -1).
pid_t startTarnvue(const std::vector<std::string>& args, std::vector<std::string> env, const std::string& stdoutPath,
                   const std::string& stderrPath) {
  env.push_back("TARNCTL_USAGE_STATS=0");
  env.push_back("LANG=C.UTF-8");
  std::vector<std::string> argvText = {TARNVUE_BIN};
  argvText.insert(argvText.end(), args.begin(), args.end());
  std::vector<char*> argv = cStrings(argvText);
  std::vector<char*> envp = cStrings(env);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, stdoutPath.c_str(), O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, TARNVUE_BIN, &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  return rc == 0 ? pid : -1;
}

std::string readAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(ProcessE2E, UnwritableStandardOutputFailsEveryCommand) {
  FakeServer fake;
  fake.route("GET", "/api/icon-group/list", R"({"body":{"result":"OK","response":[{"iconGroupId":"g","name":"G"}]}})");
  const std::string errPath = fake.workDir() + "/stderr.txt";
  for (std::vector<std::string> args : {std::vector<std::string>{"genid", "5"},
                                        {"gen-alpha-id", "3"},
                                        {"gen-layout-id", "tab", "2"},
                                        {"version"},
                                        {"--version"},
                                        {"--help"},
                                        {"theme"},
                                        {"icon", "list"}}) {
    pid_t pid = startTarnvue(args, fake.env(), "/dev/full", errPath);
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << args[0];
    EXPECT_EQ(WEXITSTATUS(status), 1) << args[0];
    EXPECT_EQ(readAll(errPath), "Error: write standard output: no space left on device\n") << args[0];
  }
}

// A stand-in client that starts a grandchild, notes both process IDs and
// waits far longer than any test.
const char* const kSlowClient =
    "#!/usr/bin/env python3\n"
    "import os, subprocess, time\n"
    "child = subprocess.Popen(['sleep', '300'])\n"
    "tmp = os.environ['SLOW_CLIENT_PIDS'] + '.tmp'\n"
    "with open(tmp, 'w') as f:\n"
    "    f.write('%d %d' % (os.getpid(), child.pid))\n"
    "os.rename(tmp, os.environ['SLOW_CLIENT_PIDS'])\n"
    "time.sleep(300)\n";

// Gone: no such process, or one that has ended and waits to be reaped.
bool processGone(pid_t pid) {
  if (::kill(pid, 0) != 0) return errno == ESRCH;
  std::string stat = readAll("/proc/" + std::to_string(pid) + "/stat");
  size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

template <class Pred>
bool waitFor(Pred pred) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

TEST(ProcessE2E, InterruptionReachesTheClientAndItsChildren) {
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig);
    TempDir tmp;
    const std::string client = tmp.path() + "/tarnctl";
    FakeServer::writeFile(client, kSlowClient);
    ASSERT_EQ(::chmod(client.c_str(), 0755), 0);
    const std::string pids = tmp.path() + "/pids";
    std::vector<std::string> env = {"TARNCTL_PATH=" + client, "SLOW_CLIENT_PIDS=" + pids,
                                    "TARNCTL_CONFIG_DIR=" + tmp.path() + "/config", "HOME=" + tmp.path(),
                                    "PATH=" + FakeServer::searchPath()};
    pid_t tool = startTarnvue({"init", "ds1", "-d", tmp.path() + "/proj"}, env, "/dev/null", tmp.path() + "/err");
    ASSERT_GT(tool, 0);
    ASSERT_TRUE(waitFor([&] { return !readAll(pids).empty(); })) << readAll(tmp.path() + "/err");
    pid_t clientPid = 0, grandchild = 0;
    std::istringstream(readAll(pids)) >> clientPid >> grandchild;
    ASSERT_GT(clientPid, 0);
    ASSERT_GT(grandchild, 0);

    ASSERT_EQ(::kill(tool, sig), 0);
    int status = 0;
    ASSERT_EQ(waitpid(tool, &status, 0), tool);
    // The tool waited for its client and then ended by the same signal.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    EXPECT_TRUE(processGone(clientPid));
    EXPECT_TRUE(waitFor([&] { return processGone(grandchild); }));
    if (!processGone(grandchild)) ::kill(grandchild, SIGKILL);
    if (!processGone(clientPid)) ::kill(clientPid, SIGKILL);
  }
}

}  // namespace
}  // namespace tv::e2e
