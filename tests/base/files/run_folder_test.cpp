// Run folders: made locked and marked, removed at the end of their run, and
// taken for a stopped run's leftover only when everything says so; a
// folder that merely looks like one (no mark, a copied mark, a mark that is
// a link or a FIFO, a link to a real leftover, one a run still holds) stays.
#include "base/files/run_folder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/files/fsutil.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace tv::files {
namespace {

namespace stdfs = std::filesystem;
using testsupport::TempDir;

// Every entry under `dir`, relative, with its content ("<dir>", "-> target").
std::map<std::string, std::string> tree(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : stdfs::recursive_directory_iterator(dir)) {
    const std::string rel = e.path().lexically_relative(dir).string();
    const stdfs::file_status st = stdfs::symlink_status(e.path());
    if (stdfs::is_symlink(st)) {
      out[rel] = "-> " + stdfs::read_symlink(e.path()).string();
    } else if (stdfs::is_directory(st)) {
      out[rel] = "<dir>";
    } else if (stdfs::is_regular_file(st)) {
      std::ifstream in(e.path());
      out[rel] = std::string(std::istreambuf_iterator<char>(in), {});
    } else {
      out[rel] = "<other>";
    }
  }
  return out;
}

// A folder that a run made and that the run left when it stopped: released
// (so not removed) and let go of (so its lock is free).
std::string leftByStoppedRun(const std::string& parent, const std::string& name) {
  Result<std::unique_ptr<RunFolder>> made = makeRunFolder(parent + "/" + name, 0755);
  EXPECT_TRUE(made.ok()) << made.error().message();
  if (!made.ok()) return "";
  (*made)->release();
  std::ofstream((*made)->path() + "/staged.json") << "{}";
  return (*made)->path();
}

TEST(RunFolderTest, AFolderIsRemovedAtTheEndOfItsRunUnlessReleased) {
  TempDir tmp;
  std::string path;
  {
    Result<std::unique_ptr<RunFolder>> made = makeUniqueRunFolder(tmp.path(), ".tarnvue-checkout-", 0755);
    ASSERT_TRUE(made.ok()) << made.error().message();
    path = (*made)->path();
    const std::string name = stdfs::path(path).filename().string();
    ASSERT_EQ(name.size(), std::string(".tarnvue-checkout-").size() + 6) << name;
    EXPECT_EQ(stdfs::status(path).permissions() & stdfs::perms::all, stdfs::perms(underUmask(0755)));
    // Its mark names the folder itself; while the run lives it is no leftover.
    EXPECT_TRUE(stdfs::is_regular_file(path + "/" + std::string(kRunFolderMark)));
    Result<bool> gone = removeIfLeftByStoppedRun(path);
    ASSERT_TRUE(gone.ok());
    EXPECT_FALSE(*gone);
    EXPECT_TRUE(stdfs::exists(path));
    // Something at the path already is never taken over.
    Result<std::unique_ptr<RunFolder>> again = makeRunFolder(path, 0755);
    ASSERT_FALSE(again.ok());
    EXPECT_TRUE(isExist(again.error())) << again.error().message();
  }
  EXPECT_FALSE(stdfs::exists(path));

  const std::string kept = leftByStoppedRun(tmp.path(), "kept");
  Result<bool> gone = removeIfLeftByStoppedRun(kept);
  ASSERT_TRUE(gone.ok());
  EXPECT_TRUE(*gone);
  EXPECT_FALSE(stdfs::exists(kept));
}

TEST(RunFolderTest, OnlyAStoppedRunsOwnFolderIsRemoved) {
  TempDir tmp;
  const std::string parent = tmp.file("p");
  stdfs::create_directories(parent);
  const std::string left = leftByStoppedRun(parent, "left");
  const std::string mark = "/" + std::string(kRunFolderMark);
  // A folder whose lock another holder has (a run under way).
  const std::string busy = leftByStoppedRun(parent, "busy");
  const int held = ::open(busy.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  // A run of this process still holds this one.
  Result<std::unique_ptr<RunFolder>> live = makeRunFolder(parent + "/live", 0755);
  ASSERT_TRUE(live.ok());

  struct Case {
    std::string name;
    std::function<void(const std::string&)> plant;
  };
  const std::vector<Case> lookalikes = {
      {"no mark", [](const std::string& d) { std::ofstream(d + "/notes.txt") << "mine"; }},
      {"a copy of a leftover (the mark names another folder)",
       [&](const std::string& d) {
         stdfs::remove(d);
         stdfs::copy(left, d, stdfs::copy_options::recursive);
       }},
      {"a mark with a byte more",
       [&](const std::string& d) {
         std::ifstream in(left + mark);
         std::string text(std::istreambuf_iterator<char>(in), {});
         struct stat st {};
         ASSERT_EQ(::stat(d.c_str(), &st), 0);
         // The text a real mark of this folder would have, plus a line feed.
         const std::string own = text.substr(0, text.rfind("folder ")) + "folder " + std::to_string(st.st_dev) +
                                 ":" + std::to_string(st.st_ino) + "\n";
         std::ofstream(d + mark) << own << "\n";
       }},
      {"a mark that is a link to a leftover's mark",
       [&](const std::string& d) { stdfs::create_symlink(left + mark, d + mark); }},
      {"a mark that is a FIFO", [&](const std::string& d) { ASSERT_EQ(::mkfifo((d + mark).c_str(), 0600), 0); }},
      {"a mark that is a folder", [&](const std::string& d) { stdfs::create_directories(d + mark); }},
      {"a link to a leftover",
       [&](const std::string& d) {
         stdfs::remove(d);
         stdfs::create_directory_symlink(left, d);
       }},
  };
  std::vector<std::string> names;
  for (size_t i = 0; i < lookalikes.size(); ++i) {
    const std::string d = parent + "/look" + std::to_string(i);
    stdfs::create_directories(d);
    lookalikes[i].plant(d);
    names.push_back("look" + std::to_string(i));
  }
  const std::string other = leftByStoppedRun(parent, "other-kind");
  auto before = tree(parent);

  // None of them is removed, one at a time.
  auto removed1 = [](const std::string& path) {
    Result<bool> r = removeIfLeftByStoppedRun(path);
    EXPECT_TRUE(r.ok()) << r.error().message();
    return r.ok() && *r;
  };
  for (size_t i = 0; i < lookalikes.size(); ++i) {
    EXPECT_FALSE(removed1(parent + "/" + names[i])) << lookalikes[i].name;
  }
  EXPECT_FALSE(removed1(busy));
  EXPECT_FALSE(removed1((*live)->path()));
  EXPECT_FALSE(removed1(parent + "/missing"));

  // One sweep over every name but "other-kind": only the leftover goes.
  Result<std::vector<std::string>> removed =
      removeRunFoldersLeftIn(parent, [](std::string_view name) { return name != "other-kind"; });
  ASSERT_TRUE(removed.ok()) << removed.error().message();
  EXPECT_EQ(*removed, std::vector<std::string>{left});
  for (auto it = before.begin(); it != before.end();) {
    it = it->first == "left" || it->first.rfind("left/", 0) == 0 ? before.erase(it) : std::next(it);
  }
  // The link to the leftover now dangles; everything else is as it was.
  EXPECT_EQ(tree(parent), before);
  EXPECT_TRUE(stdfs::exists(other));
  ::close(held);

  // A missing parent holds nothing.
  Result<std::vector<std::string>> none = removeRunFoldersLeftIn(tmp.file("nowhere"), [](std::string_view) { return true; });
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());
}

// The sweep of the temporary folder removes what stopped runs of every
// listed kind left there (an empty folder whose lock is free among them),
// and nothing else: not a live run's folder, not a folder of another name
// (a test's, a user's) even when empty, not a user's folder of a listed
// kind's name; a new temporary folder is made with its parents.
TEST(RunFolderTest, TheTemporaryFolderSweepTakesEveryKindsLeftoversAndNothingElse) {
  TempDir tmp;
  testsupport::ScopedEnv tmpdir("TMPDIR", tmp.path().c_str());
  std::vector<std::string> stopped;
  for (std::string_view kind : kTempRunFolderKinds) stopped.push_back(leftByStoppedRun(tmp.path(), std::string(kind) + "Ab12Cd"));
  stdfs::create_directory(tmp.file("tarnvue-zip-Ef34Gh"));  // emptied, its mark gone
  stopped.push_back(tmp.file("tarnvue-zip-Ef34Gh"));
  std::sort(stopped.begin(), stopped.end());
  const std::string unlisted = leftByStoppedRun(tmp.path(), "tarnvue-other-Ab12Cd");
  stdfs::create_directory(tmp.file("tarnvue-e2e-Xy12Zw"));
  stdfs::create_directories(tmp.file("tarnvue-pkg-Zz99Yy/sub"));
  std::ofstream(tmp.file("tarnvue-pkg-Zz99Yy/sub/notes.txt")) << "mine";
  std::ofstream(tmp.file("tarnvue-pkg-123456.zip")) << "my package";
  Result<std::unique_ptr<RunFolder>> live = makeTempRunFolder("tarnvue-live-project-");
  ASSERT_TRUE(live.ok()) << live.error().message();
  auto before = tree(tmp.path());

  Result<std::vector<std::string>> removed = removeTempRunFoldersLeftByStoppedRuns();
  ASSERT_TRUE(removed.ok()) << removed.error().message();
  EXPECT_EQ(*removed, stopped);
  for (auto it = before.begin(); it != before.end();) {
    const bool gone = std::any_of(stopped.begin(), stopped.end(), [&](const std::string& path) {
      const std::string name = stdfs::path(path).filename().string();
      return it->first == name || it->first.rfind(name + "/", 0) == 0;
    });
    it = gone ? before.erase(it) : std::next(it);
  }
  EXPECT_EQ(tree(tmp.path()), before);
  EXPECT_TRUE(stdfs::exists(unlisted));

  // Nothing left to sweep; a folder not made yet holds none.
  removed = removeTempRunFoldersLeftByStoppedRuns();
  ASSERT_TRUE(removed.ok());
  EXPECT_TRUE(removed->empty());
  const std::string notYet = tmp.file("new/sub");
  testsupport::ScopedEnv missing("TMPDIR", notYet.c_str());
  removed = removeTempRunFoldersLeftByStoppedRuns();
  ASSERT_TRUE(removed.ok());
  EXPECT_TRUE(removed->empty());
  EXPECT_FALSE(stdfs::exists(tmp.file("new")));

  // Made with its parents.
  Result<std::unique_ptr<RunFolder>> made = makeTempRunFolder("pkg-");
  ASSERT_TRUE(made.ok()) << made.error().message();
  EXPECT_EQ(stdfs::path((*made)->path()).parent_path().string(), notYet);
  EXPECT_EQ(stdfs::path((*made)->path()).filename().string().rfind("tarnvue-pkg-", 0), 0u);
}

// What a stopped run left is removed through the folder it locked: a link in
// it goes, never what the link leads to.
TEST(RunFolderTest, ALeftoverIsEmptiedThroughItsOwnFolder) {
  TempDir tmp;
  const std::string outside = tmp.file("outside");
  stdfs::create_directories(outside + "/keep");
  std::ofstream(outside + "/keep/notes.txt") << "mine";
  const std::string left = leftByStoppedRun(tmp.path(), "left");
  stdfs::create_directories(left + "/a/b/c");
  std::ofstream(left + "/a/b/c/deep.json") << "{}";
  stdfs::create_directory_symlink(outside + "/keep", left + "/a/link");
  stdfs::create_symlink(outside + "/keep/notes.txt", left + "/file-link");
  Result<bool> gone = removeIfLeftByStoppedRun(left);
  ASSERT_TRUE(gone.ok()) << gone.error().message();
  EXPECT_TRUE(*gone);
  EXPECT_FALSE(stdfs::exists(left));
  EXPECT_EQ(tree(outside), (std::map<std::string, std::string>{{"keep", "<dir>"}, {"keep/notes.txt", "mine"}}));
}

// A temporary file beside its target is recorded before it is made and goes
// with its record; a later sweep removes only a file that a stopped run's
// record names, never a file that only looks like one.
TEST(RecordedTempTest, OnlyWhatAStoppedRunRecordedIsRemoved) {
  TempDir tmp;
  const std::string dir = tmp.path();
  const std::string recordPrefix(kTempRecordPrefix);
  // A user's files of like names, of the mode the tool gives its own.
  for (const char* name : {"page.js.tmp-123", "schema.js.tmp-20261216", ".page.png.download-Ab12Cd"}) {
    std::ofstream(tmp.file(name)) << "mine";
    ASSERT_EQ(::chmod(tmp.file(name).c_str(), 0600), 0);
  }
  // A record made by hand (no mark) naming a user's file.
  stdfs::create_directories(tmp.file(recordPrefix + "Mine01"));
  std::ofstream(tmp.file(recordPrefix + "Mine01/page.js.tmp-123")) << "";
  // What a stopped run left: its record, and the file it names.
  const std::string stopped = leftByStoppedRun(dir, recordPrefix + "Ab12Cd");
  std::remove((stopped + "/staged.json").c_str());
  std::ofstream(stopped + "/schema.js.tmp-555") << "";
  std::ofstream(tmp.file("schema.js.tmp-555")) << "half";
  // Its copy names the same file, but its mark names another folder.
  stdfs::copy(stopped, tmp.file(recordPrefix + "Copy01"), stdfs::copy_options::recursive);
  // A record naming a file that is no regular file of one link.
  const std::string linked = leftByStoppedRun(dir, recordPrefix + "Cd34Ef");
  std::remove((linked + "/staged.json").c_str());
  std::ofstream(linked + "/page.js.tmp-9") << "";
  ASSERT_EQ(::link(tmp.file("page.js.tmp-123").c_str(), tmp.file("page.js.tmp-9").c_str()), 0);

  // A run under way: its file is made, recorded, and stays.
  Result<std::unique_ptr<RecordedTemp>> live =
      makeRecordedTemp(dir, [] { return std::string("page.js.tmp-777"); });
  ASSERT_TRUE(live.ok()) << live.error().message();
  EXPECT_EQ((*live)->path(), tmp.file("page.js.tmp-777"));
  EXPECT_EQ(stdfs::status((*live)->path()).permissions() & stdfs::perms::all, stdfs::perms::owner_read | stdfs::perms::owner_write);
  // A name in use is never taken: the next one drawn is.
  int draws = 0;
  Result<std::unique_ptr<RecordedTemp>> second = makeRecordedTemp(
      dir, [&] { return std::string(++draws == 1 ? "page.js.tmp-123" : "page.js.tmp-124"); });
  ASSERT_TRUE(second.ok()) << second.error().message();
  EXPECT_EQ((*second)->path(), tmp.file("page.js.tmp-124"));
  second->reset();
  EXPECT_FALSE(stdfs::exists(tmp.file("page.js.tmp-124")));

  auto before = tree(dir);
  Result<std::vector<std::string>> removed = removeTempsLeftByStoppedRuns(dir);
  ASSERT_TRUE(removed.ok()) << removed.error().message();
  EXPECT_EQ(*removed, std::vector<std::string>{tmp.file("schema.js.tmp-555")});
  for (auto it = before.begin(); it != before.end();) {
    const bool gone = it->first == "schema.js.tmp-555" || it->first.rfind(recordPrefix + "Ab12Cd", 0) == 0 ||
                      it->first.rfind(recordPrefix + "Cd34Ef", 0) == 0;
    it = gone ? before.erase(it) : std::next(it);
  }
  EXPECT_EQ(tree(dir), before);

  // Renamed into place, the file stays and its record goes; dropped, both go.
  const std::string recordOfLive = [&] {
    for (const auto& e : stdfs::directory_iterator(dir)) {
      const std::string name = e.path().filename().string();
      if (name.rfind(recordPrefix, 0) == 0 && stdfs::exists(e.path() / "page.js.tmp-777")) return e.path().string();
    }
    return std::string();
  }();
  ASSERT_FALSE(recordOfLive.empty());
  ASSERT_EQ(::rename((*live)->path().c_str(), tmp.file("page.js").c_str()), 0);
  (*live)->renamedIntoPlace();
  live->reset();
  EXPECT_TRUE(stdfs::exists(tmp.file("page.js")));
  EXPECT_FALSE(stdfs::exists(recordOfLive));

  Result<std::vector<std::string>> none = removeTempsLeftByStoppedRuns(tmp.file("nowhere"));
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());
}

}  // namespace
}  // namespace tv::files
