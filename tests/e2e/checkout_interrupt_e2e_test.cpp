// End-to-end tests of interrupted and concurrent runs of the commands that
// change a checkout, against the stand-in sibling client: a plain checkout,
// a checkout --overwrite and a --refresh-base killed at each of their kill
// points (the TARNVUE_TEST_KILL_AT seam) leave a project that the next run
// of the same command completes, with the result of an uninterrupted run;
// the project readers refuse a half-replaced project and say how to bring it
// back; a second run on a locked project is refused; SIGTERM, SIGINT and SIGHUP
// during a checkout remove its staging folder; and a write past the
// file-size limit fails as an error with no temporary file left.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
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

// One card keeps the number of kill points, and so the time, small.
const char* const kPage = kOneCardPage;

// A line chart on the sales dataset; `extra` goes into the card object.
std::string lineChart(const std::string& id, const std::string& name, const std::string& extra) {
  return R"({"result":"ok","response":{"cdId":")" + id + R"(","name":")" + name +
         R"(","cdType":0,"dsId":"ds_sales","content":{"chartType":"BASIC_LINE","dsId":"ds_sales","meta":{)"
         R"("chartMain":{"zoneData":{"row":[{"dsId":"ds_sales","fdId":"fd_region","name":"区域","metaType":"DIM",)"
         R"("fdType":"STRING"}]}}}})" +
         extra + "}}";
}
// The first card names a global parameter, so that a checkout asks for it
// once its staging folder holds the snapshots.
const std::string kCard1 = lineChart("c1", "Sales Trend", R"(,"hint":"{\"dpId\":\"dpSalesRegion00000000001\"}")");
const std::string kCard1Later =
    lineChart("c1", "Sales Trend", R"(,"hint":"{\"dpId\":\"dpSalesRegion00000000001\"}","settings":{"x":1})");

const char* const kParameters = R"([
  {"dpId":"dpSalesRegion00000000001","name":"sales_region","valueType":"STRING","defaultValue":"华东",
   "description":"销售区域","optionValue":["华东","华北"],"customize":false,"multiple":false,"freeze":false}])";

// A client that stops at the global-parameter query until the file named by
// GATE exists (it says so with GATE.reached), then runs the stand-in.
std::string gateClient() {
  return "#!/usr/bin/env python3\n"
         "import os, sys, time\n"
         "if any('dynamic-parameter' in a for a in sys.argv):\n"
         "    open(os.environ['GATE'] + '.reached', 'w').close()\n"
         "    while not os.path.exists(os.environ['GATE']):\n"
         "        time.sleep(0.02)\n"
         "os.execv('" +
         FakeServer::binary() + "', ['" + FakeServer::binary() + "'] + sys.argv[1:])\n";
}

// Every file and directory under `dir`, relative, with its content.
std::map<std::string, std::string> contents(const std::string& dir) {
  std::map<std::string, std::string> out;
  if (!stdfs::exists(dir)) return out;
  for (const auto& e : stdfs::recursive_directory_iterator(dir)) {
    const std::string rel = stdfs::relative(e.path(), dir).string();
    out[rel] = e.is_directory() ? "<dir>" : FakeServer::readFile(e.path().string());
  }
  return out;
}

// The staging folders of checkouts in `dir`.
std::vector<std::string> stagings(const std::string& dir) {
  std::vector<std::string> out;
  if (!stdfs::exists(dir)) return out;
  for (const auto& e : stdfs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name.rfind(".tarnvue-checkout-", 0) == 0) out.push_back(name);
  }
  return out;
}

void copyTree(const std::string& from, const std::string& to) {
  removeTree(to);
  stdfs::copy(from, to, stdfs::copy_options::recursive);
}

class CheckoutInterruptE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_.routeCheckoutFixtures();
    fake_.writeData("dynamic_parameters", kParameters);
    fake_.writeCheckoutFixture("pages", "p1", kPage);
    fake_.writeCheckoutFixture("cards", "c1", kCard1);
    fake_.writeCheckoutFixture("datasets", "ds_sales", kSalesDataset);
    work_ = fake_.workDir();
    dir_ = work_ + "/proj";
  }

  RunOutput run(std::vector<std::string> args, std::vector<std::string> extra = {}) {
    std::vector<std::string> env = fake_.env();
    env.insert(env.end(), extra.begin(), extra.end());
    return runTarnvue(args, env);
  }

  // A checkout of p1 in `dir` that the user edited: a script changed and a
  // card script of their own beside the ones the checkout wrote.
  void editedCheckout(const std::string& dir) {
    removeTree(dir);
    RunOutput r = run({"checkout", "p1", "-d", dir});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    FakeServer::writeFile(dir + "/card_01_sales_trend.js",
                          FakeServer::readFile(dir + "/card_01_sales_trend.js") + "// edited\n");
    FakeServer::writeFile(dir + "/card_99_mine.js", "// my own card\n");
  }

  // Runs `args` killed at its first kill point, then at its second, and so
  // on until a run passes them all; before each run `prepare` sets the
  // project up, after each kill `next` checks what is left and completes it.
  // Gives the number of kill points passed.
  template <class Prepare, class Next>
  int killAtEveryPoint(const std::vector<std::string>& args, Prepare prepare, Next next) {
    for (int n = 1; n < 200; ++n) {
      prepare();
      RunOutput killed = run(args, {"TARNVUE_TEST_KILL_AT=" + std::to_string(n)});
      if (killed.exitCode != 128 + SIGKILL) {
        EXPECT_EQ(killed.exitCode, 0) << killed.err;
        return n - 1;
      }
      const size_t at = killed.err.rfind("killed at ");
      const std::string where = at == std::string::npos ? "" : killed.err.substr(at + 10);
      SCOPED_TRACE("killed at kill point " + std::to_string(n) + ": " + where);
      next(where);
      if (HasFatalFailure()) return n;
    }
    ADD_FAILURE() << "the run never passed all its kill points";
    return 0;
  }

  FakeServer fake_;
  std::string work_;
  std::string dir_;
};

TEST_F(CheckoutInterruptE2E, AKilledPlainCheckoutIsCompletedByTheNextOne) {
  const std::string reference = work_ + "/reference";
  ASSERT_EQ(run({"checkout", "p1", "-d", reference}).exitCode, 0);
  const auto expected = contents(reference);

  // Into a directory that exists: the staging folder lies inside it.
  const int points = killAtEveryPoint(
      {"checkout", "p1", "-d", dir_},
      [&] {
        removeTree(dir_);
        stdfs::create_directories(dir_);
      },
      [&](const std::string& where) {
        RunOutput again = run({"checkout", "p1", "-d", dir_});
        if (where.rfind("checkout staging retired", 0) == 0) {
          // The checkout was in place: the next plain run finds it.
          EXPECT_EQ(again.exitCode, 1);
          EXPECT_NE(again.err.find(" is not empty; pass --overwrite"), std::string::npos) << again.err;
        } else {
          ASSERT_EQ(again.exitCode, 0) << again.err;
        }
        EXPECT_EQ(contents(dir_), expected);
      });
  EXPECT_GT(points, 5);
}

TEST_F(CheckoutInterruptE2E, AKilledOverwriteIsUndoneAndRunAgain) {
  const std::string edited = work_ + "/edited";
  editedCheckout(edited);
  fake_.writeCheckoutFixture("cards", "c1", kCard1Later);
  const std::string reference = work_ + "/reference";
  copyTree(edited, reference);
  RunOutput ref = run({"checkout", "p1", "-d", reference, "--overwrite"});
  ASSERT_EQ(ref.exitCode, 0) << ref.err;
  const auto expected = contents(reference);
  ASSERT_EQ(expected.at("card_99_mine.js"), "// my own card\n");
  ASSERT_EQ(expected.at(".tarnvue/base/cards/c1.json"), kCard1Later);

  const int points = killAtEveryPoint(
      {"checkout", "p1", "-d", dir_, "--overwrite"}, [&] { copyTree(edited, dir_); },
      [&](const std::string&) {
        // A reader of the project never works on a half-replaced one.
        std::vector<std::string> journals;
        for (const std::string& s : stagings(dir_)) {
          // A staging folder renamed "...-over" holds a swap that is over.
          const bool over = s.size() > 5 && s.compare(s.size() - 5, 5, "-over") == 0;
          if (!over && stdfs::exists(dir_ + "/" + s + "/.swap-journal.json")) journals.push_back(s);
        }
        if (!journals.empty()) {
          RunOutput preview = run({"diff", dir_});
          EXPECT_EQ(preview.exitCode, 1);
          EXPECT_NE(preview.err.find(dir_ + " holds an interrupted checkout --overwrite: the previous checkout "
                                            "files wait in " +
                                     dir_ + "/" + journals[0] +
                                     "/.previous and the new ones are only partly in place; run `tarnvue checkout "
                                     "p1 -d " +
                                     dir_ + " --overwrite` (or with --refresh-base), which puts the previous files "
                                            "back first"),
                    std::string::npos)
              << preview.err;
        }
        RunOutput again = run({"checkout", "p1", "-d", dir_, "--overwrite"});
        ASSERT_EQ(again.exitCode, 0) << again.err;
        if (!journals.empty()) {
          EXPECT_NE(again.err.find("⚠ an interrupted checkout --overwrite left " + dir_ + "/" + journals[0] +
                                   "; putting the previous files back\n  put back: the project is as it was before "
                                   "that run\n"),
                    std::string::npos)
              << again.err;
        }
        EXPECT_EQ(contents(dir_), expected);
      });
  EXPECT_GT(points, 10);
}

// The checkout's staging folder of a swap that an older run left without a
// journal holds the only copy of the previous files: nothing removes it,
// and every command says what to do.
TEST_F(CheckoutInterruptE2E, APreviousFolderWithoutJournalIsLeftToTheUser) {
  editedCheckout(dir_);
  const std::string staging = dir_ + "/.tarnvue-checkout-Ab12Cd";
  stdfs::create_directories(staging + "/.previous");
  stdfs::rename(dir_ + "/card_01_sales_trend.js", staging + "/.previous/card_01_sales_trend.js");
  const auto before = contents(dir_);
  const std::string message = dir_ +
                              " holds an interrupted checkout --overwrite without a record of what moved: the "
                              "previous checkout files are in " +
                              staging + "/.previous; compare them with the project, move back what you need, then "
                                        "remove " +
                              staging + "\n";
  for (std::vector<std::string> args : {std::vector<std::string>{"preview", dir_},
                                        {"diff", dir_},
                                        {"checkout", "p1", "-d", dir_, "--overwrite"},
                                        {"checkout", "p1", "-d", dir_, "--refresh-base"}}) {
    RunOutput r = run(args);
    EXPECT_EQ(r.exitCode, 1) << args[0];
    EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
    EXPECT_EQ(contents(dir_), before);
  }
}

TEST_F(CheckoutInterruptE2E, AKilledRefreshIsRecoveredByTheNextOne) {
  const std::string edited = work_ + "/edited";
  editedCheckout(edited);
  fake_.writeCheckoutFixture("cards", "c1", kCard1Later);
  const std::string reference = work_ + "/reference";
  copyTree(edited, reference);
  RunOutput ref = run({"checkout", "p1", "-d", reference, "--refresh-base"});
  ASSERT_EQ(ref.exitCode, 0) << ref.err;
  const auto expected = contents(reference);
  ASSERT_EQ(expected.at(".tarnvue/base/cards/c1.json"), kCard1Later);

  const int points = killAtEveryPoint(
      {"checkout", "p1", "-d", dir_, "--refresh-base"}, [&] { copyTree(edited, dir_); },
      [&](const std::string&) {
        RunOutput again = run({"checkout", "p1", "-d", dir_, "--refresh-base"});
        ASSERT_EQ(again.exitCode, 0) << again.err;
        EXPECT_EQ(again.err.find("人工"), std::string::npos) << again.err;
        EXPECT_EQ(contents(dir_), expected);
      });
  EXPECT_GT(points, 8);
}

// A second run on a project that another run is changing is refused with
// nothing changed; the first run goes through.
TEST_F(CheckoutInterruptE2E, ASecondRunOnALockedProjectIsRefused) {
  editedCheckout(dir_);
  fake_.writeCheckoutFixture("cards", "c1", kCard1Later);
  const std::string client = work_ + "/gate-tarnctl";
  FakeServer::writeFile(client, gateClient());
  ASSERT_EQ(::chmod(client.c_str(), 0755), 0);
  const std::string gate = work_ + "/gate";

  std::vector<std::string> env = fake_.env();
  std::erase_if(env, [](const std::string& v) { return v.rfind("TARNCTL_PATH=", 0) == 0; });
  env.insert(env.end(), {"TARNCTL_PATH=" + client, "GATE=" + gate, "TARNCTL_CONFIG_DIR=" + fake_.configDir(),
                         "HOME=" + work_});
  const std::string errPath = work_ + "/first.err";
  const pid_t first =
      startTarnvue({"checkout", "p1", "-d", dir_, "--refresh-base"}, env, "/dev/null", "/dev/null", errPath);
  ASSERT_GT(first, 0);
  ASSERT_TRUE(waitFor([&] { return stdfs::exists(gate + ".reached"); })) << FakeServer::readFile(errPath);

  const auto during = contents(dir_);
  const std::string refused = "Error: lock " + dir_ + ": another tarnvue run is changing " + dir_ +
                              " (a checkout, the template-version bump of publish or a command writing snapshot "
                              "files into it); wait for it to finish and run this again\n";
  for (std::vector<std::string> args : {std::vector<std::string>{"checkout", "p1", "-d", dir_, "--refresh-base"},
                                        {"checkout", "p1", "-d", dir_, "--overwrite"}}) {
    RunOutput second = run(args);
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_EQ(second.err, refused);
    EXPECT_EQ(contents(dir_), during);
  }

  FakeServer::writeFile(gate, "");
  int status = 0;
  ASSERT_EQ(::waitpid(first, &status, 0), first);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << FakeServer::readFile(errPath);
  EXPECT_EQ(FakeServer::readFile(dir_ + "/.tarnvue/base/cards/c1.json"), kCard1Later);
  EXPECT_FALSE(stdfs::exists(dir_ + "/.tarnvue-refresh-staging"));
  EXPECT_FALSE(stdfs::exists(dir_ + "/.tarnvue-refresh-backup"));
}

// SIGTERM, SIGINT and SIGHUP while a checkout writes its staging folder (the
// global parameters are being fetched) remove the folder, inside an
// existing directory and beside a new one.
TEST_F(CheckoutInterruptE2E, ASignalRemovesTheStagingFolder) {
  const std::string client = work_ + "/gate-tarnctl";
  FakeServer::writeFile(client, gateClient());
  ASSERT_EQ(::chmod(client.c_str(), 0755), 0);
  int round = 0;
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    for (bool exists : {true, false}) {
      SCOPED_TRACE(std::string(::strsignal(sig)) + (exists ? " existing" : " new"));
      const std::string gate = work_ + "/gate" + std::to_string(++round);
      removeTree(dir_);
      if (exists) stdfs::create_directories(dir_);
      std::vector<std::string> env = fake_.env();
      std::erase_if(env, [](const std::string& v) { return v.rfind("TARNCTL_PATH=", 0) == 0; });
      env.insert(env.end(), {"TARNCTL_PATH=" + client, "GATE=" + gate, "TARNCTL_CONFIG_DIR=" + fake_.configDir(),
                             "HOME=" + work_});
      const pid_t pid =
          startTarnvue({"checkout", "p1", "-d", dir_}, env, "/dev/null", "/dev/null", work_ + "/signal.err");
      ASSERT_GT(pid, 0);
      ASSERT_TRUE(waitFor([&] { return stdfs::exists(gate + ".reached"); }));
      const std::string where = exists ? dir_ : work_;
      ASSERT_EQ(stagings(where).size(), 1u);
      ::kill(pid, sig);
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
      EXPECT_TRUE(stagings(where).empty());
      EXPECT_EQ(stdfs::exists(dir_), exists);
      if (exists) {
        EXPECT_TRUE(stdfs::is_empty(dir_));
      }
    }
  }
}

// A write past the file-size limit (ulimit -f) is a failed write: exit 1,
// no temporary file left, not the end of the process by SIGXFSZ.
TEST_F(CheckoutInterruptE2E, AWritePastTheFileSizeLimitFailsAsAnError) {
  const std::string proj = work_ + "/small";
  writeUnder(proj, "schema.js", kOneDatasetSchema);
  writeUnder(proj, "card_a.js", kOneDatasetCard);
  std::vector<std::string> env = fake_.env();
  RunOutput r = runProgram("/bin/sh", {"-c", "ulimit -f 1; exec \"$0\" \"$@\"", TARNVUE_BIN, "preview", proj}, env);
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_NE(r.err.find("ile too large"), std::string::npos) << r.err;
  for (const auto& e : stdfs::directory_iterator(proj)) {
    const std::string name = e.path().filename().string();
    EXPECT_EQ(name.find(".tmp-"), std::string::npos) << name;
    EXPECT_NE(name, ".preview.json");
  }
}

}  // namespace
}  // namespace tv::e2e
