// End-to-end tests of the build that init and metric-init measure before
// they write a snapshot: it is the very program that runs (a renamed copy,
// one replaced on disk or removed mid-run), its failure is reported as the
// snapshot's and nothing else is (a bad setting, a temporary folder that
// cannot hold it, limits named from outside), it holds the limits it is
// given, it ends with the command however the command ends, and nothing of
// a killed run stays in the temporary folder once the next command has run,
// while a live run's folder stays.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bridge/child/child.h"
#include "e2e/project_files.h"
#include "e2e/run_binary.h"
#include "support/fake_server.h"

namespace tv::e2e {
namespace {

namespace stdfs = std::filesystem;
using testsupport::FakeServer;

const char* const kOrders = R"({"body":{"name":"订单","displayType":"MYSQL","columns":[)"
                            R"({"fdId":"f1","name":"金额","fdType":"DOUBLE"},{"fdId":"f2","name":"区域","fdType":"STRING"}]}})";

// What init of 40,000 columns says when its build may hold 8 MiB of
// scripts: the build's own failure, blamed on the snapshot.
const char* const kHeapRefusal =
    "Fetched big: 40000 fields\n"
    "Error: schema.js would define datasets (dsBig: 40000 columns) whose build, with the cards that use them, fails: run "
    "scripts: script schema.js needed more than the 8 MiB of memory the scripts of a run may use (set "
    "TARNVUE_SCRIPT_HEAP_MB to change it); nothing was written\n";

// The random part of a run folder's name, made the same in every message.
std::string masked(const std::string& text) {
  static const std::regex suffix("tarnvue-snapshot-build-[A-Za-z0-9]{6}");
  return std::regex_replace(text, suffix, "tarnvue-snapshot-build-XXXXXX");
}

// A program named tarnvue that is not this one: it says so and leaves a
// mark when it runs.
void writeStranger(const std::string& path, const std::string& mark) {
  FakeServer::writeFile(path, "#!/bin/sh\ntouch '" + mark + "'\necho 'Error: a stranger ran' >&2\nexit 1\n");
  ::chmod(path.c_str(), 0755);
}

// The measuring build the command `tool` runs now, 0 while there is none.
pid_t buildOf(pid_t tool) {
  for (pid_t p : child::descendants(tool)) {
    std::string cmdline = FakeServer::readFile("/proc/" + std::to_string(p) + "/cmdline");
    std::vector<std::string> argv;
    for (size_t at = 0; at < cmdline.size();) {
      const size_t end = cmdline.find('\0', at);
      argv.push_back(cmdline.substr(at, end - at));
      at = end == std::string::npos ? cmdline.size() : end + 1;
    }
    if (argv.size() > 1 && argv[1] == "pack") return p;
  }
  return 0;
}

class MeasuredBuildE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_.route("GET", "/api/data-source/ds1", kOrders);
    fake_.routeMetrics();
    fake_.writeData("metrics", R"({"m1": {"id": "m1", "name": "销售额", "applicableDims": [{"fdId": "f2"}]}})");
    dir_ = fake_.workDir() + "/proj";
    tmp_ = fake_.workDir() + "/tmp";
    stdfs::create_directories(tmp_);
    answer_ = fake_.workDir() + "/answer.json";
  }
  // The stand-in's environment with the temporary folder of the test.
  std::vector<std::string> env(std::vector<std::string> extra = {}) const {
    std::vector<std::string> e = fake_.env();
    e.push_back("TMPDIR=" + tmp_);
    e.insert(e.end(), extra.begin(), extra.end());
    return e;
  }
  // The same with dsBig answered from answer_.
  std::vector<std::string> bigEnv(std::vector<std::string> extra = {}) const {
    std::vector<std::string> e = catAnswerEnv(fake_, "/api/data-source/dsBig", answer_);
    e.push_back("TMPDIR=" + tmp_);
    e.insert(e.end(), extra.begin(), extra.end());
    return e;
  }
  std::string written() const { return "Fetched 订单: 2 fields\nGenerated " + dir_ + "/schema.js (1 dataset(s))\n"; }

  FakeServer fake_;
  std::string dir_, tmp_, answer_;
};

// The build runs, and its failure is the snapshot's, in the build's words;
// neither leaves anything in the temporary folder.
TEST_F(MeasuredBuildE2E, TheBuildRunsAndItsFailureIsTheSnapshots) {
  writeBigColumns(answer_, 40000);
  RunOutput r = runTarnvue({"init", "dsBig", "-d", dir_}, bigEnv({"TARNVUE_SCRIPT_HEAP_MB=8"}));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, kHeapRefusal);
  EXPECT_FALSE(stdfs::exists(dir_));
  EXPECT_EQ(listDir(tmp_), std::vector<std::string>{});

  r = runTarnvue({"init", "ds1", "-d", dir_}, env());
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, written());
  EXPECT_EQ(listDir(tmp_), std::vector<std::string>{});
}

// A copy renamed as downloads are, with a stranger called tarnvue beside
// it, measures with itself: the build it runs is the one that fails in its
// own words, and the stranger never runs.
TEST_F(MeasuredBuildE2E, TheBuildIsTheRunningProgramWhateverItsName) {
  const std::string bin = fake_.workDir() + "/bin";
  stdfs::create_directories(bin);
  const std::string mark = fake_.workDir() + "/stranger-ran";
  writeStranger(bin + "/tarnvue", mark);
  writeBigColumns(answer_, 40000);
  for (const char* name : {"tarnvue-linux-amd64", "tv"}) {
    SCOPED_TRACE(name);
    const std::string copy = bin + "/" + name;
    stdfs::copy_file(TARNVUE_BIN, copy);
    removeTree(dir_);
    RunOutput r = runProgram(copy, {"init", "ds1", "-d", dir_}, env());
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, written());
    removeTree(dir_);
    r = runProgram(copy, {"init", "dsBig", "-d", dir_}, bigEnv({"TARNVUE_SCRIPT_HEAP_MB=8"}));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, kHeapRefusal);
  }
  EXPECT_FALSE(stdfs::exists(mark));
  EXPECT_EQ(listDir(tmp_), std::vector<std::string>{});
}

// The file of the running program replaced by a stranger, or removed, while
// the command waits for the server: the build is still the program that
// runs.
TEST_F(MeasuredBuildE2E, AProgramReplacedOrRemovedMidRunIsStillTheBuild) {
  const std::string bin = fake_.workDir() + "/bin";
  stdfs::create_directories(bin);
  const std::string copy = bin + "/tv";
  const std::string mark = fake_.workDir() + "/stranger-ran";
  const std::string started = fake_.workDir() + "/started";
  const std::string go = fake_.workDir() + "/go";
  writeBigColumns(answer_, 40000);
  std::vector<std::string> waiting = envWithClient(
      fake_, fake_.workDir() + "/waiting-tarnctl",
      "if sys.argv[1:4] == ['fetch', 'GET', '/api/data-source/dsBig']:\n"
      "    import time\n"
      "    open(os.environ['STARTED'], 'w').close()\n"
      "    while not os.path.exists(os.environ['GO']):\n"
      "        time.sleep(0.02)\n"
      "    os.execv('/bin/cat', ['cat', os.environ['BIG_ANSWER']])\n",
      {"STARTED=" + started, "GO=" + go, "BIG_ANSWER=" + answer_, "TMPDIR=" + tmp_, "TARNVUE_SCRIPT_HEAP_MB=8"});
  for (bool replaced : {true, false}) {
    SCOPED_TRACE(replaced ? "replaced" : "removed");
    stdfs::remove(started);
    stdfs::remove(go);
    stdfs::remove(copy);
    stdfs::copy_file(TARNVUE_BIN, copy);
    removeTree(dir_);
    const std::string errPath = fake_.workDir() + "/err";
    const pid_t tool = startProgram(copy, {"init", "dsBig", "-d", dir_}, waiting, "/dev/null", "/dev/null", errPath);
    ASSERT_GT(tool, 0);
    ASSERT_TRUE(waitFor([&] { return stdfs::exists(started); })) << FakeServer::readFile(errPath);
    if (replaced) {
      writeStranger(bin + "/stranger", mark);
      ASSERT_EQ(std::rename((bin + "/stranger").c_str(), copy.c_str()), 0);
    } else {
      ASSERT_EQ(::unlink(copy.c_str()), 0);
    }
    FakeServer::writeFile(go, "");
    int status = 0;
    ASSERT_EQ(::waitpid(tool, &status, 0), tool);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_EQ(FakeServer::readFile(errPath), kHeapRefusal);
  }
  EXPECT_FALSE(stdfs::exists(mark));
  EXPECT_EQ(listDir(tmp_), std::vector<std::string>{});
}

// A setting the build reads that holds no value it can take is refused by
// the command in the setting's own words, before any build.
TEST_F(MeasuredBuildE2E, ABadSettingIsRefusedInItsOwnWords) {
  struct Case {
    std::string setting;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"TARNVUE_SCRIPT_TIMEOUT_SECONDS=abc",
       "TARNVUE_SCRIPT_TIMEOUT_SECONDS must be a positive whole number of seconds, got \"abc\""},
      {"TARNVUE_SCRIPT_TIMEOUT_SECONDS=0",
       "TARNVUE_SCRIPT_TIMEOUT_SECONDS must be a positive whole number of seconds, got \"0\""},
      {"TARNVUE_SCRIPT_HEAP_MB=-1", "TARNVUE_SCRIPT_HEAP_MB must be a positive whole number of mebibytes, got \"-1\""},
      {"TARNVUE_SCRIPT_HEAP_MB=64M", "TARNVUE_SCRIPT_HEAP_MB must be a positive whole number of mebibytes, got \"64M\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    RunOutput r = runTarnvue({"init", "ds1", "-d", dir_}, env({c.setting}));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "Fetched 订单: 2 fields\nError: " + c.message + "\n");
    r = runTarnvue({"metric-init", "m1", "-d", dir_}, env({c.setting}));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "Fetched metric m1: 销售额\nError: " + c.message + "\n");
    EXPECT_FALSE(stdfs::exists(dir_));
    EXPECT_EQ(listDir(tmp_), std::vector<std::string>{});
  }
}

// The variables that tell a child of the tool its limits, set from
// outside, change nothing: init measures and writes as without them, and a
// pack run so works as any pack.
TEST_F(MeasuredBuildE2E, LimitsNamedFromOutsideDoNothing) {
  for (const char* value : {"1", "0", "3", "abc"}) {
    SCOPED_TRACE(value);
    removeTree(dir_);
    const std::vector<std::string> outside = {std::string(child::kLimitsEnv) + "=" + value};
    RunOutput r = runTarnvue({"init", "ds1", "-d", dir_}, env(outside));
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, written());
    writeUnder(dir_, "card_0.js",
               "registerCard(createCard(ChartType.BASIC_BAR, 'S').setId('c00000000000000000000001').bindDataset('ds1')"
               ".addRow(f('区域')).addMetric(f('金额', {aggrType: AggrType.SUM})).build());\n");
    writeUnder(dir_, "page.js",
               "registerPage(createPage('S').setId('p00000000000000000000001').addFullWidthCard(0).build());\n");
    r = runTarnvue({"pack", dir_, "-o", fake_.workDir() + "/board.zip"}, env(outside));
    EXPECT_EQ(r.exitCode, 0) << r.err;
  }
  EXPECT_EQ(listDir(tmp_), std::vector<std::string>{});
}

// A child of the tool given limits holds them itself: past its resident
// bound it ends with the status that says so, and a file it cannot write
// is told apart from a failure of what it was given to do, a time limit
// alone (the measure of a sanitizer build) included; the same file
// without limits is an ordinary failure. Past its bound it says which.
TEST_F(MeasuredBuildE2E, TheBuildHoldsTheLimitsItIsGiven) {
  writeUnder(dir_, "schema.js", "defineDataset('ds1', [{fdId: 'f1', name: 'a', fdType: 'STRING'}]);\n");
  writeUnder(dir_, "card_0.js",
             "registerCard(createCard(ChartType.BASIC_BAR, 'S').setId('c00000000000000000000001').bindDataset('ds1')"
             ".addMetric(f('a', {aggrType: AggrType.COUNT})).build());\n");
  writeUnder(dir_, "page.js", "registerPage(createPage('S').setId('p00000000000000000000001').addFullWidthCard(0).build());\n");
  const std::string notAFolder = fake_.workDir() + "/file";
  FakeServer::writeFile(notAFolder, "");
  struct Case {
    const char* name;
    size_t residentBytes;
    std::chrono::seconds time;
    std::string output;
    int status;
  };
  const std::chrono::seconds noTime{0}, minute{60};
  const std::vector<Case> cases = {
      {"within its bound", size_t(400) << 20, noTime, fake_.workDir() + "/board.zip", 0},
      {"past its bound", size_t(1) << 20, noTime, fake_.workDir() + "/board.zip", child::kPastBoundStatus},
      {"its output not writable", size_t(400) << 20, noTime, notAFolder + "/board.zip", child::kFilesFailedStatus},
      {"its output not writable, a time limit alone", 0, minute, notAFolder + "/board.zip",
       child::kFilesFailedStatus},
      {"its output not writable, no limits", 0, noTime, notAFolder + "/board.zip", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (sanitizersHoldMemory() && c.residentBytes > (size_t(1) << 20)) continue;  // the sanitizer's memory counts
    child::Spec spec;
    spec.held = *child::Program::open(TARNVUE_BIN);
    spec.args = {"pack", dir_, "-o", c.output};
    spec.env = env();
    for (std::string& e : sanitizerEnv()) spec.env.push_back(std::move(e));
    spec.limits.residentBytes = c.residentBytes;
    spec.limits.time = c.time;
    child::Outcome o = child::run(spec);
    ASSERT_TRUE(o.waited) << o.startFailure.message();
    EXPECT_TRUE(WIFEXITED(o.status)) << o.status;
    EXPECT_EQ(WEXITSTATUS(o.status), c.status) << o.err;
    // Past its bound it says so, last.
    if (c.status == child::kPastBoundStatus) {
      EXPECT_TRUE(o.err.ends_with("Error: this run held more than the 1 MiB of resident memory the process that "
                                  "started it allows it; it stopped there\n"))
          << o.err;
    }
  }
}

// The temporary folder that cannot hold the build is named as what it is:
// not a folder (nor one that can be made), read-only, full before the
// project is written, or full once the build writes its package. Nothing
// is left in it. One not made yet is made, and the build runs there.
TEST_F(MeasuredBuildE2E, TheTemporaryFolderIsNamedWhenItCannotHoldTheBuild) {
  const std::string notAFolder = fake_.workDir() + "/not-a-folder";
  FakeServer::writeFile(notAFolder, "");
  for (const std::string& folder : {notAFolder, notAFolder + "/sub"}) {
    std::vector<std::string> e = fake_.env();
    e.push_back("TMPDIR=" + folder);
    RunOutput r = runTarnvue({"init", "ds1", "-d", dir_}, e);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(masked(r.err), "Fetched 订单: 2 fields\nError: measure the build in the temporary folder " + folder +
                                 " (TMPDIR): create temp dir " + folder + ": mkdir " + notAFolder +
                                 ": not a directory\n");
  }
  EXPECT_FALSE(stdfs::exists(dir_));
  const std::string missing = fake_.workDir() + "/missing/sub";
  std::vector<std::string> made = fake_.env();
  made.push_back("TMPDIR=" + missing);
  RunOutput r = runTarnvue({"init", "ds1", "-d", dir_}, made);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(listDir(missing).empty());
  removeTree(dir_);

  // A file system of its own, in a mount namespace of its own.
  if (runProgram("/usr/bin/unshare", {"-Urm", "true"}).exitCode != 0) {
    GTEST_SKIP() << "no mount namespace to be had for a small or read-only temporary folder";
  }
  writeBigColumns(answer_, 3000);
  ASSERT_EQ(runTarnvue({"init", "dsBig", "-d", dir_}, bigEnv()).exitCode, 0);
  const size_t schemaBytes = stdfs::file_size(dir_ + "/schema.js");
  removeTree(dir_);
  const std::string small = fake_.workDir() + "/small";
  stdfs::create_directories(small);
  // The build's package (some 30 KB, written beside the measured build's
  // output in its folder) does not fit beside the project.
  const std::string projectOnly = "size=" + std::to_string((schemaBytes + 24 * 1024 + 4095) / 4096 * 4);
  struct Case {
    std::string mount;
    std::string error;
  };
  const std::string prefix = "Error: measure the build in the temporary folder " + small + " (TMPDIR): ";
  const std::string folder = small + "/tarnvue-snapshot-build-XXXXXX";
  const std::vector<Case> cases = {
      {"ro", prefix + "mkdir " + folder + ": read-only file system\n"},
      {"size=8k", prefix + "write " + folder + "/project/schema.js: no space left on device\n"},
      {projectOnly + "k", prefix + "build package: write zip entry PK-<id>/descriptor.json: write archive in " +
                              folder + ": no space left on device\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mount);
    std::vector<std::string> e = bigEnv();
    e.push_back("SMALL=" + small);
    e.push_back("OPTIONS=" + c.mount);
    // The folder's entries once the command has ended go to standard output.
    RunOutput r = runProgram("/usr/bin/unshare",
                             {"-Urm", "sh", "-c",
                              "mount -t tmpfs -o \"$OPTIONS\" tmpfs \"$SMALL\" || exit 99; TMPDIR=\"$SMALL\" \"$@\" "
                              ">/dev/null; s=$?; ls -A \"$SMALL\"; exit $s",
                              "sh", TARNVUE_BIN, "init", "dsBig", "-d", dir_},
                             e);
    EXPECT_EQ(r.exitCode, 1);
    // The package's ID is drawn.
    std::string err = masked(r.err);
    if (size_t at = err.find("zip entry PK-"); at != std::string::npos) err.replace(at + 13, 24, "<id>");
    EXPECT_EQ(err, "Fetched big: 3000 fields\n" + c.error);
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(stdfs::exists(dir_));
  }
}

// A command killed while it removes its measuring folder, before the mark
// of the folder goes and after, leaves a folder that the next command
// removes: nothing of the killed run stays.
TEST_F(MeasuredBuildE2E, AKilledRemovalLeavesNothingOnceTheNextCommandRan) {
  struct Case {
    const char* point;
    std::vector<std::string> left;  // what the folder holds
  };
  for (const Case& c : {Case{"removal left the last entry", {".tarnvue-run-folder"}},
                        Case{"removal took the last entry", {}}}) {
    SCOPED_TRACE(c.point);
    RunOutput r = runTarnvue({"init", "ds1", "-d", dir_, "--force"},
                             env({std::string("TARNVUE_TEST_KILL_AT=") + c.point}));
    EXPECT_EQ(r.exitCode, 128 + SIGKILL);
    EXPECT_NE(r.err.find(std::string("killed at ") + c.point + "\n"), std::string::npos) << r.err;
    const std::vector<std::string> left = listDir(tmp_);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(masked(left[0]), "tarnvue-snapshot-build-XXXXXX");
    EXPECT_EQ(listDir(tmp_ + "/" + left[0]), c.left);
    EXPECT_NE(FakeServer::readFile(dir_ + "/schema.js").find("defineDataset(\"ds1\""), std::string::npos);
    r = runTarnvue({"init", "ds1", "-d", dir_, "--force"}, env());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(listDir(tmp_), std::vector<std::string>{});
  }
}

// The build ends when the command ends, however it ends, even a build that
// cannot run on (it is stopped): killed with SIGKILL, the command's death
// ends it; with SIGTERM, the command ends it and removes its folder before
// it goes. Meanwhile another command leaves the live run's folder alone,
// and after the kill the next command leaves nothing of it.
TEST_F(MeasuredBuildE2E, TheBuildEndsWithTheCommand) {
  writeBigColumns(answer_, 60000);
  for (int sig : {SIGKILL, SIGTERM}) {
    SCOPED_TRACE(sig);
    removeTree(dir_);
    const std::string errPath = fake_.workDir() + "/err";
    const pid_t tool = startTarnvue({"init", "dsBig", "-d", dir_}, bigEnv(), "/dev/null", "/dev/null", errPath);
    ASSERT_GT(tool, 0);
    pid_t build = 0;
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
         build == 0 && std::chrono::steady_clock::now() < end;) {
      build = buildOf(tool);
      if (build == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_GT(build, 0) << FakeServer::readFile(errPath);
    ASSERT_EQ(::kill(build, SIGSTOP), 0);
    ASSERT_EQ(listDir(tmp_).size(), 1u);

    const std::string other = fake_.workDir() + "/other";
    RunOutput r = runTarnvue({"init", "ds1", "-d", other}, env());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(listDir(tmp_).size(), 1u);
    removeTree(other);

    ASSERT_EQ(::kill(tool, sig), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(tool, &status, 0), tool);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    EXPECT_TRUE(waitFor([&] { return processGone(build); })) << build;
    if (!processGone(build)) ::kill(build, SIGKILL);
    if (sig == SIGTERM) {
      EXPECT_EQ(listDir(tmp_), std::vector<std::string>{});
    }
    EXPECT_FALSE(stdfs::exists(dir_ + "/schema.js"));
    r = runTarnvue({"init", "ds1", "-d", other}, env());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(listDir(tmp_), std::vector<std::string>{});
    removeTree(other);
  }
}

}  // namespace
}  // namespace tv::e2e
