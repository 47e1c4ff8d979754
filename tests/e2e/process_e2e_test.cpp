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
    pid_t pid = startTarnvue(args, fake.env(), "/dev/null", "/dev/full", errPath);
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << args[0];
    EXPECT_EQ(WEXITSTATUS(status), 1) << args[0];
    EXPECT_EQ(FakeServer::readFile(errPath), "Error: write standard output: no space left on device\n") << args[0];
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

TEST(ProcessE2E, InterruptionReachesTheClientAndItsChildren) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(sig);
    TempDir tmp;
    const std::string client = tmp.path() + "/tarnctl";
    FakeServer::writeFile(client, kSlowClient);
    ASSERT_EQ(::chmod(client.c_str(), 0755), 0);
    const std::string pids = tmp.path() + "/pids";
    std::vector<std::string> env = {"TARNCTL_PATH=" + client, "SLOW_CLIENT_PIDS=" + pids,
                                    "TARNCTL_CONFIG_DIR=" + tmp.path() + "/config", "HOME=" + tmp.path(),
                                    "PATH=" + FakeServer::searchPath()};
    pid_t tool =
        startTarnvue({"init", "ds1", "-d", tmp.path() + "/proj"}, env, "/dev/null", "/dev/null", tmp.path() + "/err");
    ASSERT_GT(tool, 0);
    ASSERT_TRUE(waitFor([&] { return !FakeServer::readFile(pids).empty(); }))
        << FakeServer::readFile(tmp.path() + "/err");
    pid_t clientPid = 0, grandchild = 0;
    std::istringstream(FakeServer::readFile(pids)) >> clientPid >> grandchild;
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
