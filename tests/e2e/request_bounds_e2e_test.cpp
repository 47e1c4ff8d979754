// End-to-end tests of the bounds of a request through the real binary: a
// client that never answers the task status (it starts a long sleep and
// waits for it) is stopped with what it started when the command's
// --timeout passes, and the command fails with its time-out message, for
// publish's import wait and screenshot's export wait alike; an answer past
// the size cap is refused having held no more than the cap; the answers of
// a batch are held to their bound together, on both roads of a batch.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/project_files.h"
#include "e2e/run_binary.h"
#include "support/fake_server.h"

namespace tv::e2e {
namespace {

namespace stdfs = std::filesystem;
using testsupport::FakeServer;

// The address space a run may take besides the 256 MiB an answer may fill:
// room for the tool itself (some 50 MiB) and for the half of the cap that
// the answer's buffer last grows from, not for a buffer grown to twice the
// cap (512 MiB more, and its old copy beside it).
constexpr size_t kAddressSpaceBesideTheCap = size_t(256) << 20;

// A client that hangs on every task-status request: a shell script (it
// starts at once, however busy the machine) that starts `sleep 100` in its
// process group, writes its own ID and the sleep's into the file HUNG_PIDS,
// and waits; every other call goes to the stand-in.
std::vector<std::string> envWithHangingClient(const FakeServer& fake, const std::string& pids) {
  const std::string path = fake.workDir() + "/hanging-tarnctl";
  FakeServer::writeFile(path, "#!/bin/sh\n"
                              "case \"$1 $2 $3\" in\n"
                              "  'fetch GET /api/task/'*)\n"
                              "    sleep 100 &\n"
                              "    echo \"$$ $!\" > \"$HUNG_PIDS.tmp\" && mv \"$HUNG_PIDS.tmp\" \"$HUNG_PIDS\"\n"
                              "    wait\n"
                              "    exit 0;;\n"
                              "esac\n"
                              "exec '" + FakeServer::binary() + "' \"$@\"\n");
  ::chmod(path.c_str(), 0755);
  std::vector<std::string> env = fake.env();
  std::erase_if(env, [](const std::string& v) { return v.rfind("TARNCTL_PATH=", 0) == 0; });
  env.push_back("TARNCTL_PATH=" + path);
  env.push_back("HUNG_PIDS=" + pids);
  return env;
}

// Whether a process still runs (a zombie waiting for its parent does not).
bool running(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return ::kill(pid, 0) == 0;
  size_t close = line.rfind(')');
  return close == std::string::npos || close + 2 >= line.size() || line[close + 2] != 'Z';
}

class RequestBoundsE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    pids_ = fake_.workDir() + "/hung-pids";
    env_ = envWithHangingClient(fake_, pids_);
  }

  // Runs the command, which must end well before the client's sleep would
  // (the margin is wide: the point is that it ends), and checks that the
  // client and the sleep it started are gone.
  RunOutput runAndCheckStopped(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv = {}) {
    std::vector<std::string> env = env_;
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    auto start = std::chrono::steady_clock::now();
    RunOutput r = runTarnvue(args, env);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
    std::ifstream in(pids_);
    pid_t client = 0, sleeper = 0;
    in >> client >> sleeper;
    EXPECT_GT(client, 0) << "the client never reached the task status\n" << r.err;
    EXPECT_GT(sleeper, 0);
    // SIGKILL reaches the group at once; the sleep may take a moment to die.
    for (int i = 0; i < 100 && sleeper > 0 && running(sleeper); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (client > 0) {
      EXPECT_FALSE(running(client)) << "client " << client << " still runs";
    }
    if (sleeper > 0) {
      EXPECT_FALSE(running(sleeper)) << "what the client started (" << sleeper << ") still runs";
    }
    return r;
  }

  FakeServer fake_;
  std::string pids_;
  std::vector<std::string> env_;
};

TEST_F(RequestBoundsE2E, PublishStopsTheImportStatusRequestAtItsTimeout) {
  const std::string proj = fake_.workDir() + "/shop";
  const std::string tmp = fake_.workDir() + "/tmp";
  stdfs::create_directories(tmp);
  writeOneDatasetPublishProject(fake_, proj);

  std::vector<std::string> extra = fixedRunEnv();
  extra.push_back("TMPDIR=" + tmp);
  RunOutput r = runAndCheckStopped({"publish", proj, "--allow-overwrite", "--timeout", "2s"}, extra);
  EXPECT_EQ(r.exitCode, 1);
  const std::string tail =
      "Import task submitted (taskId: t1), waiting...\n"
      "Error: import failed: waiting for task t1: polling timed out after 2s (rerun with a larger --timeout for big "
      "packages)\n";
  ASSERT_GE(r.err.size(), tail.size()) << r.err;
  EXPECT_EQ(r.err.substr(r.err.size() - tail.size()), tail) << r.err;
  EXPECT_EQ(r.err.find("Import finished"), std::string::npos);
  EXPECT_TRUE(stdfs::is_empty(tmp));
}

TEST_F(RequestBoundsE2E, ScreenshotStopsTheExportStatusRequestAtItsTimeout) {
  fake_.route("POST", "/api/page/p1/print-async", R"({"body":{"result":"success","response":{"taskId":"t1"}}})");
  const std::string out = fake_.workDir() + "/page.png";
  RunOutput r = runAndCheckStopped({"screenshot", "p1", "-o", out, "--timeout", "2s"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "导出任务已提交: t1\nError: 等待导出任务完成失败: 等待超时 (2s)，任务 t1 未完成\n");
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(stdfs::exists(out));
}

// An answer of 300 MiB, past the 256 MiB cap, is refused with the cap
// named, and reading it costs the cap: the run keeps within an address
// space of twice the cap (a buffer grown past the cap would not fit).
TEST_F(RequestBoundsE2E, AnAnswerPastTheCapCostsNoMoreThanTheCap) {
  if (sanitizersHoldMemory()) {
    GTEST_SKIP() << "built with -fsanitize=" << sanitizersOfBuild()
                 << ": the sanitizer reserves its shadow memory at start, which an address-space limit refuses";
  }
  const std::vector<std::string> env =
      envWithClient(fake_, fake_.workDir() + "/big-tarnctl",
                    "if sys.argv[1:4] == ['fetch', 'GET', '/api/icon-group/list']:\n"
                    "    chunk = b'x' * (1 << 20)\n"
                    "    try:\n"
                    "        for _ in range(300): sys.stdout.buffer.write(chunk)\n"
                    "    except BrokenPipeError:\n"
                    "        pass\n"
                    "    sys.exit(0)\n",
                    {});
  const std::string limit = std::to_string((size_t(256) << 20) + kAddressSpaceBesideTheCap);
  std::vector<std::string> args = {"--as=" + limit, "--", TARNVUE_BIN, "icon", "list"};
  RunOutput r = runProgram("/usr/bin/prlimit", args, env);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "Error: fetch icon groups: CLI fetch 失败 (GET /api/icon-group/list): answer larger than 256 MiB, "
                   "not read\n");
  EXPECT_EQ(r.out, "");
}

// The answers of metric-init's batch held together are its bound: three
// metrics of 128 MiB together are read (each answer padded with blanks), one
// byte more and the batch is refused, naming its road: through one "fetch
// --batch" child whose reply is streamed from a file, and through a client
// without the batch mode that answers each request from a file (with the
// line feed that ends an answer, which does not count). Each run within the
// bound.
TEST(BatchBoundsE2E, TheAnswersHeldTogetherAreTheBoundOnBothRoads) {
  if (sanitizersHoldMemory()) GTEST_SKIP() << "the sanitizer's own memory is part of the peak";
  FakeServer fake;
  const std::string answers = fake.workDir() + "/answers";
  stdfs::create_directories(answers);
  const std::string reply = fake.workDir() + "/reply";
  const size_t sizes[] = {size_t(40) << 20, size_t(40) << 20, size_t(48) << 20};
  const std::string blanks(size_t(1) << 20, ' ');
  // The three answers, the last `extra` bytes longer: in the batch's reply
  // (escaped as the client writes it) and one file each.
  auto writeAnswers = [&](size_t extra) {
    std::ofstream wire(reply, std::ios::binary);
    for (int k = 1; k <= 3; ++k) {
      const std::string head = R"({"result":"ok","response":{"id":"m)" + std::to_string(k) + R"(","name":"M"}})";
      std::string escaped;
      for (char c : head) escaped += c == '"' ? std::string("\\\"") : std::string(1, c);
      std::ofstream file(answers + "/m" + std::to_string(k), std::ios::binary);
      wire << R"({"id":")" << k << R"(","ok":true,"body":")" << escaped;
      file << head;
      for (size_t left = sizes[k - 1] - head.size() + (k == 3 ? extra : 0); left > 0;) {
        const size_t n = std::min(left, blanks.size());
        wire.write(blanks.data(), static_cast<std::streamsize>(n));
        file.write(blanks.data(), static_cast<std::streamsize>(n));
        left -= n;
      }
      wire << "\"}\n";
      file << "\n";
    }
  };
  const std::string dir = fake.workDir() + "/proj";
  const std::vector<std::string> args = {"metric-init", "m1", "m2", "m3", "-d", dir, "--force"};
  struct Road {
    std::vector<std::string> env;
    std::string name;
  };
  for (const Road& road : {Road{catBatchEnv(fake, reply), "CLI fetch --batch"},
                           Road{catOneByOneEnv(fake, answers),
                                "CLI fetch, one child per request (the client has no --batch)"}}) {
    SCOPED_TRACE(road.name);
    writeAnswers(0);
    removeTree(dir);
    RunOutput read = runTarnvue(args, road.env);
    EXPECT_EQ(read.exitCode, 0);
    EXPECT_EQ(read.err, "Fetched metric m1: M\nFetched metric m2: M\nFetched metric m3: M\nGenerated " + dir +
                            "/metrics.js (3 metric(s))\n");
    expectWithinBound(args, road.env);

    writeAnswers(1);
    RunOutput refused = runTarnvue(args, road.env);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.err, "Error: fetch metrics: " + road.name +
                               ": the answers would take more than 128 MiB held together; not read\n");
    expectWithinBound(args, road.env, 1);
  }
}

}  // namespace
}  // namespace tv::e2e
