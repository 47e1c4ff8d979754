// The swap of a refresh with its fault-injection seams: a failure at every
// rename and at the stash marker rolls back to the previous files; a
// process that "dies" while stashing, after the marker, while swapping,
// while rolling back or while recovering is recovered by the next run with
// every previous file back; a put-back that fails keeps the backup; a
// leftover of a finished swap is only cleaned up; and the recovery
// manifest is read strictly.
#include "checkout/refresh.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "support/temp_dir.h"

namespace tv::checkout {
namespace {

namespace stdfs = std::filesystem;

using Tree = std::map<std::string, std::string>;  // relative path -> content ("<dir>" for directories)

void put(const std::string& path, const std::string& content, unsigned mode = 0644) {
  stdfs::create_directories(stdfs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << content;
  ::chmod(path.c_str(), mode);
}

std::string get(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

Tree treeOf(const std::string& dir) {
  Tree out;
  for (const auto& e : stdfs::recursive_directory_iterator(dir)) {
    const std::string rel = stdfs::relative(e.path(), dir).string();
    out[rel] = e.is_directory() ? "<dir>" : get(e.path().string());
  }
  return out;
}

// The seams of one test case.
refreshSwapSeams seams(std::set<int> failRenames, int stopAfterRename = 0, bool failMarker = false,
                       bool stopAfterMarker = false) {
  refreshSwapSeams s;
  s.failRenames = std::move(failRenames);
  s.stopAfterRename = stopAfterRename;
  s.failMarker = failMarker;
  s.stopAfterMarker = stopAfterMarker;
  return s;
}

class RefreshSwap : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = tmp_.path() + "/proj";
    staging_ = dir_ + "/" + std::string(kRefreshStagingDir);
    backup_ = dir_ + "/" + std::string(kRefreshBackupDir);
    // The project: the snapshot tree (read-only files), a template of the
    // page and one of a report the page no longer has, the snapshot
    // scripts, and what the user owns.
    put(dir_ + "/.tarnvue/manifest.json", "old manifest", 0444);
    put(dir_ + "/.tarnvue/base/cards/c1.json", "old c1", 0444);
    put(dir_ + "/templates/r1.xlsx", "old r1");
    put(dir_ + "/templates/gone.xlsx", "old gone");
    put(dir_ + "/templates/mine.xlsx", "the user's own");
    put(dir_ + "/templates/readme.txt", "notes");
    put(dir_ + "/schema.js", "old schema");
    put(dir_ + "/dynamic-parameters.js", "old parameters");
    put(dir_ + "/card_01_c1.js", "// edited by the user\n");
    put(dir_ + "/page.js", "page script");
    put(dir_ + "/charts/c9.js", "chart content");
    previous_.PageID = "p1";
    previous_.Templates = {"templates/r1.xlsx", "templates/gone.xlsx"};
    before_ = treeOf(dir_);
    // The staging folder, made as a refresh makes it; by the time a later
    // run looks, the run that made it is gone (released, its lock given
    // back).
    Result<std::unique_ptr<files::RunFolder>> staging = prepareRefreshStaging(dir_);
    ASSERT_TRUE(staging.ok()) << staging.error().message();
    (*staging)->release();
    // The staged bases: no dynamic-parameters.js any more.
    put(staging_ + "/.tarnvue/manifest.json", "new manifest", 0444);
    put(staging_ + "/.tarnvue/base/cards/c1.json", "new c1", 0444);
    put(staging_ + "/templates/r1.xlsx", "new r1");
    put(staging_ + "/schema.js", "new schema");
  }

  // The project without the staging directory, as the command leaves it.
  Tree project() const {
    Tree t = treeOf(dir_);
    for (auto it = t.begin(); it != t.end();) {
      it = it->first.rfind(std::string(kRefreshStagingDir), 0) == 0 ? t.erase(it) : std::next(it);
    }
    return t;
  }

  Error commit(const refreshSwapSeams& seams = {}) { return commitRefreshBase(dir_, staging_, previous_, err_, seams); }
  Error recover(const refreshSwapSeams& seams = {}) { return recoverRefreshBackup(dir_, err_, seams); }

  testsupport::TempDir tmp_;
  std::string dir_, staging_, backup_;
  convert::checkoutManifest previous_;
  Tree before_;
  std::ostringstream err_;
};

// The plan: .tarnvue, templates/r1.xlsx, templates/gone.xlsx (removed),
// schema.js, dynamic-parameters.js (removed). Renames 1-5 stash, 6-8 swap.
constexpr int kStashRenames = 5;
constexpr int kRenames = 8;

TEST_F(RefreshSwap, CommitSwapsBasesAndKeepsEverythingElse) {
  ASSERT_FALSE(commit()) << err_.str();
  Tree want = before_;
  want[".tarnvue/manifest.json"] = "new manifest";
  want[".tarnvue/base/cards/c1.json"] = "new c1";
  want["templates/r1.xlsx"] = "new r1";
  want.erase("templates/gone.xlsx");
  want["schema.js"] = "new schema";
  want.erase("dynamic-parameters.js");
  EXPECT_EQ(treeOf(dir_), want) << "no staging or backup directory is left";
  EXPECT_EQ(err_.str(),
            "⚠ templates/mine.xlsx 不属于本 checkout 下载的模板（可能是你为新报表准备的文件），已保留；"
            "如确认无用请手动删除。\n");
}

TEST_F(RefreshSwap, EveryFailingRenameRollsBack) {
  for (int n = 1; n <= kRenames; ++n) {
    SCOPED_TRACE(n);
    stdfs::remove_all(dir_);
    SetUp();
    Error e = commit(seams({n}));
    ASSERT_TRUE(e);
    if (n <= kStashRenames) {
      EXPECT_EQ(e.message().rfind("stash " + dir_ + "/", 0), 0u) << e.message();
    } else {
      EXPECT_EQ(e.message().rfind("swap " + dir_ + "/", 0), 0u) << e.message();
      EXPECT_NE(e.message().find("(rolled back to the previous base)"), std::string::npos) << e.message();
    }
    EXPECT_EQ(project(), before_) << "every file as before, no backup left";
  }
}

TEST_F(RefreshSwap, FailingMarkerRollsBack) {
  Error e = commit(seams({}, 0, true));
  ASSERT_TRUE(e);
  EXPECT_EQ(e.message().rfind("write stash marker: ", 0), 0u) << e.message();
  EXPECT_EQ(project(), before_);
}

TEST_F(RefreshSwap, StagedFileMissingChangesNothing) {
  stdfs::remove_all(staging_ + "/.tarnvue");
  Error e = commit();
  ASSERT_TRUE(e);
  EXPECT_EQ(e.message().rfind("staged snapshot " + staging_ + "/.tarnvue is missing (", 0), 0u) << e.message();
  EXPECT_NE(e.message().find("refresh aborted before touching the project"), std::string::npos);
  EXPECT_EQ(project(), before_);
}

TEST_F(RefreshSwap, ExistingBackupIsRefused) {
  stdfs::create_directories(backup_);
  Error e = commit();
  ASSERT_TRUE(e);
  EXPECT_EQ(e.message(), backup_ + " already exists (interrupted refresh?); rerun --refresh-base to recover it first");
  Tree want = before_;
  want[std::string(kRefreshBackupDir)] = "<dir>";
  EXPECT_EQ(project(), want);
}

TEST_F(RefreshSwap, DeadProcessIsRecoveredByTheNextRun) {
  struct Case {
    const char* what;
    refreshSwapSeams seams;
  };
  const Case cases[] = {
      {"while stashing", seams({}, 2)},
      {"after the last stash", seams({}, kStashRenames)},
      {"after the marker", seams({}, 0, false, true)},
      {"while swapping", seams({}, 7)},
      {"after the last swap", seams({}, kRenames)},
      {"while rolling back", seams({7}, 9)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    stdfs::remove_all(dir_);
    SetUp();
    Error e = commit(c.seams);
    ASSERT_TRUE(isRefreshSeamStop(e)) << e.message();
    ASSERT_TRUE(stdfs::exists(backup_));
    err_.str("");
    ASSERT_FALSE(recover()) << err_.str();
    EXPECT_EQ(err_.str(),
              "⚠ 检测到上次 --refresh-base 中断遗留的备份，正在恢复刷新前的基底……\n"
              "  已恢复。继续执行本次刷新。\n");
    EXPECT_EQ(treeOf(dir_), before_) << "previous files back; no backup, no staging";
  }
}

TEST_F(RefreshSwap, RecoveryThatStopsPartWayResumes) {
  // A swap that died after its second new entry, then a recovery that died
  // after putting two entries back: the next recovery removes neither.
  ASSERT_TRUE(isRefreshSeamStop(commit(seams({}, 7))));
  for (int stop = 1; stop <= 2; ++stop) {
    Error e = recover(seams({}, stop));
    ASSERT_TRUE(isRefreshSeamStop(e)) << e.message();
  }
  ASSERT_FALSE(recover()) << err_.str();
  EXPECT_EQ(treeOf(dir_), before_);
}

TEST_F(RefreshSwap, FailedPutBackKeepsTheBackup) {
  // The second swap fails and so does the first put-back of the rollback.
  Error e = commit(seams({7, 8}));
  ASSERT_TRUE(e);
  EXPECT_EQ(e.message().rfind("swap " + dir_ + "/templates/r1.xlsx: ", 0), 0u) << e.message();
  EXPECT_NE(e.message().find("; rollback incomplete: put back " + dir_ + "/dynamic-parameters.js: "),
            std::string::npos)
      << e.message();
  EXPECT_NE(e.message().find("the previous files stay in " + backup_ + ", rerun --refresh-base to restore them"),
            std::string::npos)
      << e.message();
  EXPECT_EQ(e.message().find("(rolled back to the previous base)"), std::string::npos);
  EXPECT_EQ(get(backup_ + "/dynamic-parameters.js"), "old parameters");
  // The next run puts it back.
  ASSERT_FALSE(recover()) << err_.str();
  EXPECT_EQ(project(), before_);
}

TEST_F(RefreshSwap, LeftoverOfAFinishedSwapIsOnlyCleanedUp) {
  ASSERT_FALSE(commit());
  const Tree refreshed = treeOf(dir_);
  // What a process that died while removing the backup leaves: the
  // finished marker with the manifest, the stash marker and a previous entry.
  put(backup_ + "/" + std::string(kRefreshFinishedMarker), "1");
  put(backup_ + "/" + std::string(kRefreshRecoveryManifest), R"({"entries": [".tarnvue", "schema.js"]})");
  put(backup_ + "/" + std::string(kRefreshStashMarker), "1");
  put(backup_ + "/schema.js", "old schema");
  err_.str("");
  ASSERT_FALSE(recover());
  EXPECT_EQ(err_.str(), "");
  EXPECT_EQ(treeOf(dir_), refreshed);
  // An empty backup directory holds nothing either.
  stdfs::create_directories(backup_);
  ASSERT_FALSE(recover());
  EXPECT_EQ(treeOf(dir_), refreshed);
}

TEST_F(RefreshSwap, RecoveryRefusesWhatASwapNeverPlans) {
  struct Case {
    const char* entry;
    const char* message;
  };
  const Case cases[] = {
      {"card_01_c1.js",
       "恢复清单包含非法路径 \"card_01_c1.js\"：a refresh swaps only .tarnvue, templates/<name>, schema.js and "
       "dynamic-parameters.js"},
      {"../x", "恢复清单包含非法路径 \"../x\"：invalid checkout manifest path \"../x\""},
      {"/etc/passwd", "恢复清单包含非法路径 \"/etc/passwd\"：invalid checkout manifest path \"/etc/passwd\""},
      {"charts", "恢复清单包含非法路径 \"charts\"：a refresh swaps only"},
      {"templates/../page.js", "恢复清单包含非法路径 \"templates/../page.js\"：a refresh swaps only"},
      {"templates", "恢复清单包含非法路径 \"templates\"：a refresh swaps only"},
      {"templates/a/b.xlsx", "恢复清单包含非法路径 \"templates/a/b.xlsx\"：a refresh swaps only"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    stdfs::remove_all(backup_);
    // Listed after a valid entry, with the marker: nothing may be removed.
    put(backup_ + "/" + std::string(kRefreshRecoveryManifest),
        std::string(R"({"entries": [".tarnvue", )") + "\"" + c.entry + "\"]}");
    put(backup_ + "/" + std::string(kRefreshStashMarker), "1");
    put(backup_ + "/.tarnvue/manifest.json", "older manifest");
    const Tree held = treeOf(dir_);
    Error e = recover();
    ASSERT_TRUE(e);
    EXPECT_EQ(e.message().rfind(c.message, 0), 0u) << e.message();
    EXPECT_EQ(treeOf(dir_), held);
  }
}

TEST_F(RefreshSwap, LinkedBackupIsNeverFollowed) {
  const std::string elsewhere = tmp_.path() + "/elsewhere";
  put(elsewhere + "/" + std::string(kRefreshRecoveryManifest), R"({"entries": ["schema.js"]})");
  put(elsewhere + "/" + std::string(kRefreshFinishedMarker), "1");
  put(elsewhere + "/keep.txt", "not ours");
  stdfs::create_directory_symlink(elsewhere, backup_);
  Error e = recover();
  ASSERT_TRUE(e);
  EXPECT_EQ(e.message(), backup_ + " is a symbolic link, not a refresh backup; remove it by hand before refreshing");
  EXPECT_EQ(get(elsewhere + "/keep.txt"), "not ours");
  EXPECT_EQ(get(dir_ + "/schema.js"), "old schema");
}

TEST_F(RefreshSwap, BackupWithoutRecoveryManifestNeedsTheUser) {
  put(backup_ + "/.tarnvue/manifest.json", "older manifest");
  const Tree held = treeOf(dir_);
  Error e = recover();
  ASSERT_TRUE(e);
  EXPECT_EQ(e.message().rfind("中断备份缺少恢复清单（open " + backup_ + "/recovery-manifest.json: ", 0), 0u)
      << e.message();
  EXPECT_NE(e.message().find("）；为避免误删，请人工核对 " + backup_ + " 与工程内容后手动恢复"), std::string::npos);
  EXPECT_EQ(treeOf(dir_), held);

  put(backup_ + "/" + std::string(kRefreshRecoveryManifest), R"({"entries": "schema.js"})");
  e = recover();
  ASSERT_TRUE(e);
  EXPECT_EQ(e.message(), "解析恢复清单失败：recovery manifest \"entries\" is not a list（备份保留在 " + backup_ +
                             "，请手动检查）");
}

TEST(RefreshRecoveryManifest, EncodesAndDecodes) {
  refreshRecoveryManifest m{{".tarnvue", "templates/a&b.xlsx"}, {}, {}};
  EXPECT_EQ(encodeRefreshRecoveryManifest(m), "{\n  \"entries\": [\n    \".tarnvue\",\n    \"templates/a\\u0026b.xlsx\"\n  ]\n}");
  m.Restored = {".tarnvue"};
  Result<refreshRecoveryManifest> back = decodeRefreshRecoveryManifest(encodeRefreshRecoveryManifest(m));
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back->Entries, m.Entries);
  EXPECT_EQ(back->Restored, m.Restored);
  for (const char* bad : {"[]", "{}", R"({"entries":[1]})", R"({"entries":[],"restored":{}})", "{"}) {
    EXPECT_FALSE(decodeRefreshRecoveryManifest(bad).ok()) << bad;
  }
}

}  // namespace
}  // namespace tv::checkout

namespace tv::checkout {
namespace {

TEST(RefreshValidation, ManifestDecidesWhichPageMayRefresh) {
  testsupport::TempDir tmp;
  const std::string dir = tmp.path();
  Result<convert::checkoutManifest> none = validateRefreshBaseDir(dir, "p1");
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().message().rfind(
                dir + " is not a checkout project (--refresh-base only refreshes an existing checkout): open ", 0),
            0u)
      << none.error().message();

  // A manifest without a page ID may be refreshed from any page; the
  // version is not looked at here.
  put(dir + "/.tarnvue/manifest.json", R"({"version": 7, "templates": ["templates/r1.xlsx"]})");
  Result<convert::checkoutManifest> any = validateRefreshBaseDir(dir, "p2");
  ASSERT_TRUE(any.ok()) << any.error().message();
  EXPECT_EQ(any->Templates, std::vector<std::string>{"templates/r1.xlsx"});

  put(dir + "/.tarnvue/manifest.json", R"({"version": 1, "pageId": "p1"})");
  EXPECT_TRUE(validateRefreshBaseDir(dir, "p1").ok());
  Result<convert::checkoutManifest> other = validateRefreshBaseDir(dir, "p2");
  ASSERT_FALSE(other.ok());
  EXPECT_EQ(other.error().message(), dir + " was checked out from page p1, refusing to refresh it with page p2");

  put(dir + "/.tarnvue/manifest.json", R"({"pageId": 1})");
  Result<convert::checkoutManifest> bad = validateRefreshBaseDir(dir, "p1");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message().rfind("decode checkout manifest: ", 0), 0u) << bad.error().message();
}

}  // namespace
}  // namespace tv::checkout
