// End-to-end tests of the commands that write snapshot files into a
// project (init, metric-init, parameter, theme-color sync, theme), through
// the real binary against the stand-in: each takes the project lock and is
// refused at once, with nothing changed and nothing asked of the server,
// while another run holds it (a checkout --refresh-base that is slow, or
// any holder) and while an interrupted checkout --overwrite has left the
// project half replaced, naming the command that brings it back; and the
// temporary file of a replacement that a kill left behind is removed by the
// next writer, as its record allows.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/checkout_example.h"
#include "e2e/project_files.h"
#include "e2e/run_binary.h"
#include "support/fake_server.h"

namespace tv::e2e {
namespace {

namespace stdfs = std::filesystem;
using testsupport::FakeServer;

// A page of one card that names a global parameter, so that a checkout
// asks the parameter store (and a gated client can hold it there).
const char* const kPage = kOneCardPage;
const char* const kCard =
    R"({"result":"ok","response":{"cdId":"c1","name":"Sales Trend","cdType":0,"dsId":"ds_sales",)"
    R"("hint":"{\"dpId\":\"dpSalesRegion00000000001\"}","content":{"chartType":"BASIC_LINE","dsId":"ds_sales",)"
    R"("meta":{"chartMain":{"zoneData":{"row":[{"dsId":"ds_sales","fdId":"fd_region","name":"区域",)"
    R"("metaType":"DIM","fdType":"STRING"}]}}}}}})";
const char* const kParameters = R"([
  {"dpId":"dpSalesRegion00000000001","name":"sales_region","valueType":"STRING","defaultValue":"华东",
   "description":"销售区域","optionValue":["华东","华北"],"customize":false,"multiple":false,"freeze":false}])";

class ProjectWritersE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_.routeCheckoutFixtures();
    fake_.routeMetrics();
    fake_.routeThemeLists();
    fake_.writeData("dynamic_parameters", kParameters);
    fake_.writeData("metrics", R"({"m1":{"id":"m1","name":"Revenue"}})");
    fake_.writeCheckoutFixture("pages", "p1", kPage);
    fake_.writeCheckoutFixture("cards", "c1", kCard);
    fake_.writeCheckoutFixture("datasets", "ds_sales", kSalesDataset);
    work_ = fake_.workDir();
    dir_ = work_ + "/proj";
  }

  RunOutput run(const std::vector<std::string>& args, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> env = fake_.env();
    env.insert(env.end(), extra.begin(), extra.end());
    return runTarnvue(args, env);
  }

  // Every command that writes snapshot files into the project `dir`.
  static std::vector<std::vector<std::string>> writers(const std::string& dir) {
    return {
        {"init", "ds_sales", "-d", dir, "--force"},
        {"metric-init", "m1", "-d", dir, "--force"},
        {"parameter", "sync", "-d", dir},
        {"parameter", "sync", "dpSalesRegion00000000001", "-d", dir},
        {"parameter", "create", "--name", "region2", "--type", "text", "--default", "x", "--option", "x", "-d", dir},
        {"parameter", "update", "dpSalesRegion00000000001", "--default", "华北", "-d", dir},
        {"parameter", "delete", "dpSalesRegion00000000001", "-d", dir},
        {"theme-color", "sync", "-d", dir},
        {"theme", "sync", dir},
        {"theme", "preference", dir, "--keywords", "dark"},
        {"theme", "preference", dir, "--clear"},
    };
  }

  // Runs every writer on the project and expects each refused with
  // `message` on standard error, the project unchanged and no request made.
  void expectEveryWriterRefused(const std::string& message) {
    const auto before = treeContents(dir_);
    const size_t requests = fake_.requests().size();
    for (const auto& args : writers(dir_)) {
      SCOPED_TRACE(args[0] + " " + args[1]);
      RunOutput r = run(args);
      EXPECT_EQ(r.exitCode, 1);
      EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
      EXPECT_EQ(treeContents(dir_), before);
      EXPECT_EQ(fake_.requests().size(), requests);
    }
  }

  FakeServer fake_;
  std::string work_;
  std::string dir_;
};

// While another run holds the project lock, every writer is refused at once.
TEST_F(ProjectWritersE2E, EveryWriterRefusesALockedProject) {
  ASSERT_EQ(run({"checkout", "p1", "-d", dir_}).exitCode, 0);
  const int held = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  expectEveryWriterRefused("Error: lock " + dir_ + ": another tarnvue run is changing " + dir_ +
                           " (a checkout, the template-version bump of publish or a command writing snapshot files "
                           "into it); wait for it to finish and run this again\n");
  ::close(held);
  for (const auto& args : writers(dir_)) {
    RunOutput r = run(args);
    EXPECT_EQ(r.exitCode, 0) << args[0] << " " << args[1] << "\n" << r.err;
  }
}

// A checkout into the project takes the one lock the writers take: while
// another run holds it, checkout --overwrite, checkout --refresh-base and a
// snapshot writer are refused with the same message, nothing changed.
TEST_F(ProjectWritersE2E, CheckoutAndTheWritersShareOneLock) {
  ASSERT_EQ(run({"checkout", "p1", "-d", dir_}).exitCode, 0);
  const int held = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  const auto before = treeContents(dir_);
  for (const std::vector<std::string>& args : {std::vector<std::string>{"checkout", "p1", "-d", dir_, "--overwrite"},
                                               {"checkout", "p1", "-d", dir_, "--refresh-base"},
                                               {"init", "ds_sales", "-d", dir_, "--force"}}) {
    RunOutput r = run(args);
    EXPECT_EQ(r.exitCode, 1) << args.back();
    EXPECT_EQ(r.err, "Error: lock " + dir_ + ": another tarnvue run is changing " + dir_ +
                         " (a checkout, the template-version bump of publish or a command writing snapshot files "
                         "into it); wait for it to finish and run this again\n")
        << args.back();
    EXPECT_EQ(treeContents(dir_), before);
  }
  ::close(held);
}

// A checkout --overwrite killed in the middle of its swap leaves the project
// half replaced: every writer is refused and names the checkout that puts
// the previous files back; once it has run, the writers work again.
TEST_F(ProjectWritersE2E, EveryWriterRefusesAHalfSwappedProject) {
  ASSERT_EQ(run({"checkout", "p1", "-d", dir_}).exitCode, 0);
  bool halfSwapped = false;
  for (int n = 1; n < 100 && !halfSwapped; ++n) {
    RunOutput killed = run({"checkout", "p1", "-d", dir_, "--overwrite"}, {"TARNVUE_TEST_KILL_AT=" + std::to_string(n)});
    ASSERT_EQ(killed.exitCode, 128 + SIGKILL) << "the swap was never reached\n" << killed.err;
    halfSwapped = killed.err.find("killed at checkout swap: previous entry aside") != std::string::npos;
  }
  ASSERT_TRUE(halfSwapped);
  expectEveryWriterRefused("run `tarnvue checkout p1 -d " + dir_ + " --overwrite`");

  RunOutput repaired = run({"checkout", "p1", "-d", dir_, "--overwrite"});
  ASSERT_EQ(repaired.exitCode, 0) << repaired.err;
  RunOutput sync = run({"parameter", "sync", "-d", dir_});
  EXPECT_EQ(sync.exitCode, 0) << sync.err;
}

// A parameter sync while a --refresh-base is under way (held at its
// global-parameter query) is refused instead of writing a file the refresh
// then replaces; after the refresh it goes through and its file stays.
TEST_F(ProjectWritersE2E, AParameterSyncDuringARefreshIsRefused) {
  ASSERT_EQ(run({"checkout", "p1", "-d", dir_}).exitCode, 0);
  const std::string gate = work_ + "/gate";
  const std::vector<std::string> env = envWithClient(fake_, work_ + "/gate-tarnctl",
                                                     "import time\n"
                                                     "if any('dynamic-parameter' in a for a in sys.argv):\n"
                                                     "    open(os.environ['GATE'] + '.reached', 'w').close()\n"
                                                     "    while not os.path.exists(os.environ['GATE']):\n"
                                                     "        time.sleep(0.02)\n",
                                                     {"GATE=" + gate, "HOME=" + work_,
                                                      "TARNCTL_CONFIG_DIR=" + fake_.configDir()});
  const std::string errPath = work_ + "/refresh.err";
  const pid_t refresh =
      startTarnvue({"checkout", "p1", "-d", dir_, "--refresh-base"}, env, "/dev/null", "/dev/null", errPath);
  ASSERT_GT(refresh, 0);
  ASSERT_TRUE(waitFor([&] { return stdfs::exists(gate + ".reached"); })) << FakeServer::readFile(errPath);

  // The server's record changes meanwhile; the sync would fetch it.
  std::string changed = kParameters;
  changed.replace(changed.find("华东"), std::string("华东").size(), "华南");
  fake_.writeData("dynamic_parameters", changed);
  RunOutput during = run({"parameter", "sync", "-d", dir_});
  EXPECT_EQ(during.exitCode, 1);
  EXPECT_NE(during.err.find("Error: lock " + dir_ + ": another tarnvue run is changing " + dir_), std::string::npos)
      << during.err;

  FakeServer::writeFile(gate, "");
  int status = 0;
  ASSERT_EQ(::waitpid(refresh, &status, 0), refresh);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << FakeServer::readFile(errPath);
  RunOutput after = run({"parameter", "sync", "-d", dir_});
  ASSERT_EQ(after.exitCode, 0) << after.err;
  EXPECT_NE(FakeServer::readFile(dir_ + "/dynamic-parameters.js").find("华南"), std::string::npos);
}

// The temporary file of a replacement that a kill stopped before its rename
// is cleared by the next run of any command that writes into the project,
// while a run still holds its record; what only looks alike stays.
TEST_F(ProjectWritersE2E, AKilledReplacementsTemporaryFileIsClearedByTheNextWriter) {
  ASSERT_EQ(run({"checkout", "p1", "-d", dir_}).exitCode, 0);
  std::string changed = kParameters;
  changed.replace(changed.find("华东"), std::string("华东").size(), "华南");
  fake_.writeData("dynamic_parameters", changed);
  RunOutput killed = run({"parameter", "sync", "-d", dir_}, {"TARNVUE_TEST_KILL_AT=temporary file written"});
  ASSERT_NE(killed.exitCode, 0);
  ASSERT_NE(killed.err.find("killed at temporary file written\n"), std::string::npos) << killed.err;
  std::string temp, record;
  for (const std::string& name : listDir(dir_)) {
    if (name.rfind("dynamic-parameters.js.tmp-", 0) == 0) temp = name;
    if (name.rfind(".tarnvue-temp-", 0) == 0) record = name;
  }
  ASSERT_FALSE(temp.empty());
  ASSERT_FALSE(record.empty());
  EXPECT_EQ(FakeServer::readFile(dir_ + "/" + record + "/" + temp), "");
  EXPECT_EQ(FakeServer::readFile(dir_ + "/dynamic-parameters.js").find("华南"), std::string::npos);
  for (const char* name : {"card_01_sales_trend.js.tmp-2749113", "dynamic-parameters.js.tmp-1", "notes.js.tmp-12a"}) {
    FakeServer::writeFile(dir_ + "/" + name, "mine");
    ASSERT_EQ(::chmod((dir_ + "/" + name).c_str(), 0600), 0);
  }
  const auto before = treeContents(dir_);

  // A run holding the record (as the run that made it would) keeps it.
  const int held = ::open((dir_ + "/" + record).c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  RunOutput during = run({"metric-init", "m1", "-d", dir_, "--force"});
  ASSERT_EQ(during.exitCode, 0) << during.err;
  EXPECT_EQ(during.err.find("removed "), std::string::npos) << during.err;
  EXPECT_TRUE(stdfs::exists(dir_ + "/" + temp));
  ::close(held);

  RunOutput r = run({"theme-color", "sync", "-d", dir_});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), "removed " + dir_ + "/" + temp + ", left by a tarnvue run that was stopped\n");
  auto after = treeContents(dir_);
  auto expected = before;
  expected.erase(temp);
  for (auto it = expected.begin(); it != expected.end();) {
    it = it->first.rfind(record, 0) == 0 ? expected.erase(it) : std::next(it);
  }
  // What the two runs wrote.
  for (const char* written : {"metrics.js", "theme-colors.js"}) {
    ASSERT_TRUE(after.count(written)) << written;
    expected[written] = after[written];
  }
  EXPECT_EQ(after, expected);
}

}  // namespace
}  // namespace tv::e2e
