// End-to-end tests of the folders a run makes for its own files, through the
// real binary against the stand-in: a folder that only looks like one of
// them (a user's folder of the same name, a copy of a real leftover) is
// never removed, beside a new checkout, inside a checked-out project, at
// the fixed name of the refresh staging folder, or in the temporary folder
// of publish; what a killed run really left is still cleared by the next
// run of its kind, and what it left in the temporary folder by the next
// command of any kind. Each case checks the exit status, the whole message
// and the whole tree.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "e2e/checkout_example.h"
#include "e2e/project_files.h"
#include "e2e/run_binary.h"
#include "support/dir_lock_probe.h"
#include "support/fake_server.h"

namespace tv::e2e {
namespace {

namespace stdfs = std::filesystem;
using testsupport::FakeServer;

const char* const kPageID = kExamplePageID;

using Tree = std::map<std::string, std::string>;

// The tree without the entries at or below `rel`.
Tree without(Tree tree, const std::string& rel) {
  for (auto it = tree.begin(); it != tree.end();) {
    it = it->first == rel || it->first.rfind(rel + "/", 0) == 0 ? tree.erase(it) : std::next(it);
  }
  return tree;
}

// The entries of `dir` whose names start with `prefix`.
std::vector<std::string> namesLike(const std::string& dir, const std::string& prefix) {
  std::vector<std::string> out;
  for (const std::string& name : listDir(dir)) {
    if (name.rfind(prefix, 0) == 0) out.push_back(name);
  }
  return out;
}

// Lookalikes of a run folder named `name` in `parent`: a user's folder
// with a file in a subfolder, and a copy of a real leftover `real` (whose
// mark names the folder it was copied from).
void plantLookalikes(const std::string& parent, const std::string& name, const std::string& copyName,
                     const std::string& real) {
  writeUnder(parent, name + "/sub/notes.txt", "my notes\n");
  if (!real.empty()) stdfs::copy(real, parent + "/" + copyName, stdfs::copy_options::recursive);
}

class RunFoldersE2E : public ExampleCheckoutTest {
 protected:
  // A publishable project in work_/shop with a temporary folder of its own
  // (work_/tmp), and the environment that names it.
  struct Shop {
    std::string proj, tmp;
    std::vector<std::string> env;
  };
  Shop makeShop() {
    Shop s{work_ + "/shop", work_ + "/tmp", fixedRunEnv()};
    stdfs::create_directories(s.tmp);
    writeOneDatasetPublishProject(fake_, s.proj);
    s.env.push_back("TMPDIR=" + s.tmp);
    return s;
  }
};

// Beside a new checkout: the staging folder a killed checkout left goes,
// with its line; a user's ".tarnvue-checkout-Zz99Yy" and a copy of the
// real leftover stay, and the run says nothing else than a clean one.
TEST_F(RunFoldersE2E, BesideANewCheckoutOnlyAStoppedRunsStagingGoes) {
  RunOutput clean = run({"checkout", kPageID, "-d", dir_});
  ASSERT_EQ(clean.exitCode, 0) << clean.err;
  removeTree(dir_);

  RunOutput killed = run({"checkout", kPageID, "-d", dir_}, {"TARNVUE_TEST_KILL_AT=1"});
  ASSERT_NE(killed.err.find("killed at "), std::string::npos) << killed.err;
  const std::vector<std::string> left = namesLike(work_, ".tarnvue-checkout-");
  ASSERT_EQ(left.size(), 1u);
  plantLookalikes(work_, ".tarnvue-checkout-Zz99Yy", ".tarnvue-checkout-Cp0y12", work_ + "/" + left[0]);
  const Tree before = treeContents(work_);

  RunOutput r = run({"checkout", kPageID, "-d", dir_});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "removed " + work_ + "/" + left[0] + ", left by a checkout that was stopped\n" + clean.err);
  EXPECT_EQ(r.out, clean.out);
  EXPECT_EQ(without(treeContents(work_), "proj"), without(before, left[0]));
  EXPECT_EQ(namesLike(work_, ".tarnvue-checkout-"),
            (std::vector<std::string>{".tarnvue-checkout-Cp0y12", ".tarnvue-checkout-Zz99Yy"}));
}

// Inside a checked-out project: --overwrite leaves a user's folders of the
// staging names (retired or not) as they are, and says what a run without
// them says.
TEST_F(RunFoldersE2E, InsideAProjectLookalikeStagingFoldersStay) {
  ASSERT_EQ(run({"checkout", kPageID, "-d", dir_}).exitCode, 0);
  const std::string reference = work_ + "/reference";
  stdfs::copy(dir_, reference, stdfs::copy_options::recursive);
  RunOutput clean = run({"checkout", kPageID, "-d", reference, "--overwrite"});
  ASSERT_EQ(clean.exitCode, 0) << clean.err;

  writeUnder(dir_, ".tarnvue-checkout-Zz99Yy/sub/notes.txt", "my notes\n");
  writeUnder(dir_, ".tarnvue-checkout-Zz99Yy-over/notes.txt", "my other notes\n");
  RunOutput r = run({"checkout", kPageID, "-d", dir_, "--overwrite"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::string expected = clean.err;
  for (size_t at = expected.find(reference); at != std::string::npos; at = expected.find(reference, at)) {
    expected.replace(at, reference.size(), dir_);
  }
  EXPECT_EQ(r.err, expected);
  Tree want = treeContents(reference);
  want[".tarnvue-checkout-Zz99Yy"] = "<dir>";
  want[".tarnvue-checkout-Zz99Yy/sub"] = "<dir>";
  want[".tarnvue-checkout-Zz99Yy/sub/notes.txt"] = "my notes\n";
  want[".tarnvue-checkout-Zz99Yy-over"] = "<dir>";
  want[".tarnvue-checkout-Zz99Yy-over/notes.txt"] = "my other notes\n";
  EXPECT_EQ(treeContents(dir_), want);
}

// The refresh's work folders have fixed names: a user's folder there stops
// --refresh-base with a message before the project changes, and stays;
// the staging folder a killed refresh left is cleared by the next one.
TEST_F(RunFoldersE2E, ARefreshNeverClearsAFolderItDidNotMake) {
  ASSERT_EQ(run({"checkout", kPageID, "-d", dir_}).exitCode, 0);
  struct Case {
    std::string folder;
    std::string error;
  };
  const std::vector<Case> cases = {
      {".tarnvue-refresh-staging", "clear refresh staging: "},
      {".tarnvue-refresh-backup-new", "create refresh backup: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    writeUnder(dir_, c.folder + "/mydata.txt", "my data\n");
    const Tree before = treeContents(dir_);
    RunOutput r = run({"checkout", kPageID, "-d", dir_, "--refresh-base"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Error: " + c.error + dir_ + "/" + c.folder +
                  " was not made by a tarnvue run, so it stays as it is; move it out of the project and run "
                  "--refresh-base again\n");
    EXPECT_EQ(treeContents(dir_), before);
    removeTree(dir_ + "/" + c.folder);
  }

  RunOutput killed = run({"checkout", kPageID, "-d", dir_, "--refresh-base"}, {"TARNVUE_TEST_KILL_AT=1"});
  ASSERT_NE(killed.err.find("killed at "), std::string::npos) << killed.err;
  ASSERT_TRUE(stdfs::exists(dir_ + "/.tarnvue-refresh-staging"));
  RunOutput again = run({"checkout", kPageID, "-d", dir_, "--refresh-base"});
  EXPECT_EQ(again.exitCode, 0) << again.err;
  EXPECT_FALSE(stdfs::exists(dir_ + "/.tarnvue-refresh-staging"));
}

// A refresh backup stops being a run folder once it has its name: a run
// killed right then leaves a backup without a mark, which no sweep can take
// for a stopped run's folder, and which the next --refresh-base puts back
// by its recovery manifest before it refreshes.
TEST_F(RunFoldersE2E, ARefreshBackupKeepsNoMark) {
  ASSERT_EQ(run({"checkout", kPageID, "-d", dir_}).exitCode, 0);
  const Tree project = treeContents(dir_);
  RunOutput killed = run({"checkout", kPageID, "-d", dir_, "--refresh-base"},
                         {"TARNVUE_TEST_KILL_AT=refresh backup in place"});
  ASSERT_NE(killed.exitCode, 0);
  ASSERT_NE(killed.err.find("killed at refresh backup in place\n"), std::string::npos) << killed.err;
  const std::string backup = dir_ + "/.tarnvue-refresh-backup";
  EXPECT_EQ(listDir(backup), std::vector<std::string>{"recovery-manifest.json"});
  // Nothing of the project moved yet.
  EXPECT_EQ(without(without(treeContents(dir_), ".tarnvue-refresh-backup"), ".tarnvue-refresh-staging"), project);

  RunOutput again = run({"checkout", kPageID, "-d", dir_, "--refresh-base"});
  EXPECT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(again.err.rfind("⚠ 检测到上次 --refresh-base 中断遗留的备份，正在恢复刷新前的基底……\n  已恢复。继续执行本次刷新。\n", 0), 0u)
      << again.err;
  EXPECT_FALSE(stdfs::exists(backup));
  EXPECT_FALSE(stdfs::exists(dir_ + "/.tarnvue-refresh-staging"));
}

// The temporary folder of publish: a run killed during its upload leaves
// its package copy, which the next upload removes; a user's file or folder
// of those names, and a copy of the real leftover, stay.
TEST_F(RunFoldersE2E, PublishClearsOnlyItsOwnTemporaryFolders) {
  const auto [proj, tmp, env] = makeShop();

  RunOutput clean = run({"publish", proj}, env);
  ASSERT_EQ(clean.exitCode, 0) << clean.err;
  ASSERT_TRUE(listDir(tmp).empty());

  // The client's parent is the run: killed outright, no handler runs.
  std::vector<std::string> killer =
      envWithClient(fake_, work_ + "/killing-tarnctl",
                    "if any('transfer' in a for a in sys.argv):\n    os.kill(os.getppid(), 9)\n    sys.exit(1)\n", env);
  RunOutput killed = runTarnvue({"publish", proj}, killer);
  ASSERT_EQ(killed.exitCode, 128 + 9) << killed.err;
  const std::vector<std::string> left = namesLike(tmp, "tarnvue-pkg-");
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(listDir(tmp + "/" + left[0]), (std::vector<std::string>{".tarnvue-run-folder", left[0] + ".zip"}));

  plantLookalikes(tmp, "tarnvue-pkg-Zz99Yy", "tarnvue-pkg-Cp0y12", tmp + "/" + left[0]);
  plantLookalikes(tmp, "tarnvue-complex-report-7", "", "");
  writeUnder(tmp, "tarnvue-pkg-123456.zip", "my package\n");
  ASSERT_EQ(::chmod((tmp + "/tarnvue-pkg-123456.zip").c_str(), 0600), 0);
  const Tree before = treeContents(tmp);

  RunOutput r = run({"publish", proj}, env);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::string expected = clean.err;
  expected.replace(expected.find("(taskId: t1)"), 12, "(taskId: t2)");  // the stand-in's second task
  EXPECT_EQ(r.err, expected);
  EXPECT_EQ(treeContents(tmp), without(before, left[0]));
}

// Every command, whatever its kind, first removes what runs that have gone
// left in the temporary folder, whatever kind of run made it: here a
// publish and a pack to a device killed once their folder was made. A live
// run's folder stays (its lock held, here by another process) until its run
// has gone too, and then the next command of yet another kind takes it.
TEST_F(RunFoldersE2E, EveryCommandSweepsWhatRunsThatHaveGoneLeft) {
  const auto [proj, tmp, env] = makeShop();
  RunOutput clean = run({"preview", proj}, env);
  ASSERT_EQ(clean.exitCode, 0) << clean.err;
  ASSERT_TRUE(listDir(tmp).empty());

  std::vector<std::string> killed = env;
  killed.push_back("TARNVUE_TEST_KILL_AT=temporary folder made");
  auto killedOnce = [&](const std::vector<std::string>& args) {
    RunOutput r = run(args, killed);
    EXPECT_EQ(r.exitCode, 128 + SIGKILL) << r.err;
    EXPECT_TRUE(r.err.ends_with("killed at temporary folder made\n")) << r.err;
  };
  killedOnce({"publish", proj});
  const std::vector<std::string> pkg = listDir(tmp);
  ASSERT_EQ(pkg.size(), 1u);
  const std::string live = tmp + "/" + pkg[0];
  writeUnder(live, "partial.zip", "PK");
  const Tree liveTree = treeContents(live);

  {
    // The publish's folder held as a live run holds it: the pack leaves it,
    // and genid removes what the pack left and leaves it again.
    const testsupport::OtherHolder running(live);
    killedOnce({"pack", proj, "-o", "/dev/null"});
    ASSERT_EQ(listDir(tmp).size(), 2u);
    EXPECT_EQ(treeContents(live), liveTree);
    RunOutput r = run({"genid", "2"}, env);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(listDir(tmp), pkg);
    EXPECT_EQ(treeContents(live), liveTree);
  }
  RunOutput r = run({"preview", proj}, env);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, clean.err);
  EXPECT_EQ(r.out, clean.out);
  EXPECT_TRUE(listDir(tmp).empty());
}

}  // namespace
}  // namespace tv::e2e
