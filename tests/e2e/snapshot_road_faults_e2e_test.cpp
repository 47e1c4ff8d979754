// End-to-end tests of the snapshot writers' measured road under faults, as
// a user meets them: a snapshot already in the project that fails is the
// one named, with its line; standard streams closed at the start change
// nothing; what stopped the build (a signal from outside, an address-space
// limit) is named as what it is; the program run through the dynamic loader
// measures with itself; and no process of the client's group outlives the
// command, however the command ends.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bridge/child/child.h"
#include "e2e/checkout_example.h"
#include "e2e/project_files.h"
#include "e2e/run_binary.h"
#include "support/fake_server.h"

namespace tv::e2e {
namespace {

namespace stdfs = std::filesystem;
using testsupport::FakeServer;

const char* const kParameters = R"([
  {"dpId":"dpTargetYear000000000002","name":"target_year","valueType":"STRING","defaultValue":"2024",
   "description":"","optionValue":["2024","2025"],"customize":false,"multiple":false,"freeze":false}])";

class SnapshotRoadFaultsE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_.routeCheckoutFixtures();
    fake_.writeCheckoutFixture("datasets", "ds_sales", kSalesDataset);
    fake_.routeMetrics();
    fake_.writeData("metrics", R"({"m1":{"id":"m1","name":"Revenue","applicableDims":[{"fdId":"fd_region"}]}})");
    fake_.writeData("dynamic_parameters", kParameters);
    dir_ = fake_.workDir() + "/p";
  }
  RunOutput run(const std::vector<std::string>& args, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> env = fake_.env();
    env.insert(env.end(), extra.begin(), extra.end());
    return runTarnvue(args, env);
  }
  // The project with schema.js, metrics.js and dynamic-parameters.js.
  void makeProject() {
    for (const std::vector<std::string>& args : {std::vector<std::string>{"init", "ds_sales", "-d", dir_},
                                                  {"metric-init", "m1", "-d", dir_},
                                                  {"parameter", "sync", "dpTargetYear000000000002", "-d", dir_}}) {
      RunOutput r = run(args);
      ASSERT_EQ(r.exitCode, 0) << r.err;
    }
  }
  // The number of lines of the project's file `name`.
  size_t lines(const std::string& name) const {
    const std::string text = FakeServer::readFile(dir_ + "/" + name);
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
  }

  FakeServer fake_;
  std::string dir_;
};

// The measured build's failure names the script that failed and its line;
// a snapshot already in the project that fails before the new one runs, or
// whose own text does not compile, is said to fail on its own. The project
// is left as it was.
TEST_F(SnapshotRoadFaultsE2E, TheFileThatFailedIsNamed) {
  makeProject();
  const std::string metricsLine = std::to_string(lines("metrics.js") + 1);
  const std::string parametersLine = std::to_string(lines("dynamic-parameters.js") + 1);
  struct Case {
    const char* edited;
    const char* added;
    std::vector<std::string> writer;
    std::string err;
  };
  const std::vector<Case> cases = {
      // metrics.js runs before the new dynamic-parameters.js.
      {"metrics.js", "undefinedFn();\n", {"parameter", "sync", "dpTargetYear000000000002", "-d", dir_},
       "Error: dynamic-parameters.js would define 1 global parameter(s) whose build with the project's schema.js and "
       "metrics.js, with the cards that use them, fails: the project's metrics.js fails on its own (the new "
       "dynamic-parameters.js is not the cause): run scripts: execute script metrics.js: ReferenceError: identifier "
       "'undefinedFn' undefined (line " + metricsLine + "); nothing was written\n"},
      // A text that does not compile fails whatever runs before it.
      {"dynamic-parameters.js", "var x = ;\n", {"metric-init", "m1", "-d", dir_, "--force"},
       "Fetched metric m1: Revenue\nError: metrics.js would define metrics (m1: 1 applicable dimensions) whose build "
       "with the project's schema.js and dynamic-parameters.js, with the cards that use them, fails: the project's "
       "dynamic-parameters.js fails on its own (the new metrics.js is not the cause): run scripts: execute script "
       "dynamic-parameters.js: SyntaxError: empty expression not allowed (line " + parametersLine +
       "); nothing was written\n"},
      // One that runs after the new snapshot may fail for it: named, not
      // said to fail on its own.
      {"dynamic-parameters.js", "throw new Error('stale parameter');\n", {"init", "ds_sales", "-d", dir_, "--force"},
       "Fetched 销售明细: 2 fields\nError: schema.js would define datasets (ds_sales: 2 columns) whose build with the "
       "project's metrics.js and dynamic-parameters.js, with the cards that use them, fails: run scripts: execute "
       "script dynamic-parameters.js: Error: stale parameter (line " + parametersLine + "); nothing was written\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.edited);
    const std::string path = dir_ + "/" + c.edited;
    const std::string before = FakeServer::readFile(path);
    FakeServer::writeFile(path, before + c.added);
    const auto tree = treeContents(dir_);
    RunOutput r = run(c.writer);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(treeContents(dir_), tree);
    FakeServer::writeFile(path, before);
  }
}

// Started with standard input or output closed (as cron and service
// managers may), the writers measure and write as ever: the running program
// is not held where the child's standard streams go.
TEST_F(SnapshotRoadFaultsE2E, ClosedStandardStreamsChangeNothing) {
  struct Case {
    const char* closing;
    int exitCode;
    std::string err;
  };
  // With no standard output, only the command's own report fails, once the
  // snapshot is written.
  for (const Case& c : {Case{"exec \"$@\" 0<&-", 0, ""},
                        Case{"exec \"$@\" 1>&-", 1, "Error: write standard output: bad file descriptor\n"}}) {
    SCOPED_TRACE(c.closing);
    removeTree(dir_);
    RunOutput r = runProgram("/bin/sh", {"-c", c.closing, "sh", TARNVUE_BIN, "parameter", "sync",
                                         "dpTargetYear000000000002", "-d", dir_},
                             fake_.env());
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(r.err, c.err);
    EXPECT_NE(FakeServer::readFile(dir_ + "/dynamic-parameters.js").find("dpTargetYear000000000002"),
              std::string::npos);
  }
}

// Run through the dynamic loader, the process runs the loader: the build is
// still this program, which measures and writes.
TEST_F(SnapshotRoadFaultsE2E, RunThroughTheLoaderTheProgramItselfBuilds) {
  const std::string loader = "/lib64/ld-linux-x86-64.so.2";
  if (!stdfs::exists(loader)) GTEST_SKIP() << "no dynamic loader at " << loader;
  RunOutput r = runProgram(loader, {TARNVUE_BIN, "parameter", "sync", "dpTargetYear000000000002", "-d", dir_},
                           fake_.env());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(stdfs::exists(dir_ + "/dynamic-parameters.js"));
}

// The pids a client wrote to `path`, one a line, once it has written `count`.
std::vector<pid_t> pidsIn(const std::string& path, size_t count) {
  std::vector<pid_t> pids;
  waitFor([&] {
    pids.clear();
    std::istringstream in(FakeServer::readFile(path));
    pid_t p = 0;
    while (in >> p) pids.push_back(p);
    return pids.size() >= count;
  });
  return pids;
}

// A client that leaves a process in its group: the process goes with the
// command, whether the command waits for the streams it holds and fails,
// or is killed with SIGKILL while the client runs.
TEST_F(SnapshotRoadFaultsE2E, NoProcessOfTheClientsGroupOutlivesTheCommand) {
  const std::string pids = fake_.workDir() + "/pids";
  // The client starts a sleep in its group, notes both, and goes on as the
  // stand-in after WAIT seconds.
  std::vector<std::string> env = envWithClient(
      fake_, fake_.workDir() + "/leaving-tarnctl",
      "import subprocess, time\n"
      "if sys.argv[1:4] == ['fetch', 'GET', '/api/data-source/ds_sales']:\n"
      "    left = subprocess.Popen(['sleep', '600'])\n"
      "    with open(os.environ['PIDS'], 'a') as f:\n"
      "        f.write('%d %d\\n' % (os.getpid(), left.pid))\n"
      "    time.sleep(float(os.environ['WAIT']))\n",
      {"PIDS=" + pids});
  {
    SCOPED_TRACE("the streams held past the wait");
    std::vector<std::string> e = env;
    e.push_back("WAIT=0");
    RunOutput r = runTarnvue({"init", "ds_sales", "-d", dir_}, e);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(" ended while a process it started kept its output open (waited 2 s for it)\n"),
              std::string::npos)
        << r.err;
    const std::vector<pid_t> left = pidsIn(pids, 2);
    ASSERT_EQ(left.size(), 2u);
    EXPECT_TRUE(waitFor([&] { return processGone(left[1]); })) << left[1];
    if (!processGone(left[1])) ::kill(left[1], SIGKILL);
  }
  {
    SCOPED_TRACE("the command killed");
    ::unlink(pids.c_str());
    std::vector<std::string> e = env;
    e.push_back("WAIT=600");
    const pid_t tool = startTarnvue({"init", "ds_sales", "-d", dir_}, e, "/dev/null", "/dev/null", "/dev/null");
    ASSERT_GT(tool, 0);
    const std::vector<pid_t> started = pidsIn(pids, 2);
    ASSERT_EQ(started.size(), 2u);
    ASSERT_EQ(::kill(tool, SIGKILL), 0);
    ASSERT_EQ(::waitpid(tool, nullptr, 0), tool);
    for (pid_t p : started) {
      EXPECT_TRUE(waitFor([&] { return processGone(p); })) << p;
      if (!processGone(p)) ::kill(p, SIGKILL);
    }
  }
}

// What stopped the build is named as what it is: a SIGALRM sent from
// outside is a signal, not the build's time limit; the address-space limit
// the command runs under is named with its value.
TEST_F(SnapshotRoadFaultsE2E, WhatStoppedTheBuildIsNamedTruly) {
  const std::string answer = fake_.workDir() + "/answer.json";
  {
    SCOPED_TRACE("an outside SIGALRM");
    writeBigColumns(answer, 60000);
    const std::string errPath = fake_.workDir() + "/err";
    const pid_t tool = startTarnvue({"init", "dsBig", "-d", dir_},
                                    catAnswerEnv(fake_, "/api/data-source/dsBig", answer), "/dev/null", "/dev/null",
                                    errPath);
    ASSERT_GT(tool, 0);
    pid_t build = 0;
    ASSERT_TRUE(waitFor([&] {
      for (pid_t p : child::descendants(tool)) {
        if (FakeServer::readFile("/proc/" + std::to_string(p) + "/cmdline").find(std::string("\0pack\0", 6)) !=
            std::string::npos) {
          build = p;
        }
      }
      return build != 0;
    }));
    ASSERT_EQ(::kill(build, SIGALRM), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(tool, &status, 0), tool);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_EQ(FakeServer::readFile(errPath),
              "Fetched big: 60000 fields\nError: measure the build: the build was ended by signal 14 (Alarm clock); "
              "nothing was written\n");
    EXPECT_FALSE(stdfs::exists(dir_ + "/schema.js"));
  }
  if (!sanitizersOfBuild().empty()) GTEST_SKIP() << "a sanitizer's own memory does not fit an address-space limit";
  {
    SCOPED_TRACE("ulimit -v");
    writeBigColumns(answer, 120000);
    RunOutput r = runProgram("/bin/sh", {"-c", "ulimit -v 300000 && exec \"$@\"", "sh", TARNVUE_BIN, "init", "dsBig",
                                         "-d", dir_},
                             catAnswerEnv(fake_, "/api/data-source/dsBig", answer));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err,
              "Fetched big: 120000 fields\nError: schema.js would define datasets (dsBig: 120000 columns) whose build, "
              "with the cards that use them, could not run within the 300000 KiB of address space the command runs "
              "under (ulimit -v 300000): out of memory; nothing was written\n");
    EXPECT_FALSE(stdfs::exists(dir_ + "/schema.js"));
  }
}

}  // namespace
}  // namespace tv::e2e
