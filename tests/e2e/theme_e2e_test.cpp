// End-to-end tests of the theme commands against the stand-in sibling
// client: sync with a valid and an unsafe theme ID (files and modes), list
// on an empty and a synced project, preference with keywords and IDs, and
// the read-only show.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "base/unicode.h"
#include "e2e/fixture.h"
#include "e2e/project_files.h"
#include "e2e/run_binary.h"
#include "support/fake_server.h"

namespace tv::e2e {
namespace {

using testsupport::FakeServer;

// Pads on the right to a width counted in characters.
std::string padded(const std::string& s, size_t width) {
  // Characters are counted, not bytes: "商务蓝" is 3 characters but 9 bytes in UTF-8, so a width of
  // 32 needs 29 spaces where a byte count would give 23.
  size_t n = unicode::runeCount(s);
  // The comparison comes before the subtraction because size_t would wrap to a huge count for text
  // wider than the column; such text comes back uncut.
  return s + std::string(n < width ? width - n : 0, ' ');
}

// Google Test builds a new fixture for each test, so each has its own fake server, request log and
// project folder, and nothing synced in one test is seen in another.
class ThemeE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_.routeThemeLists();
    // The expected texts below rest on this list: blue_biz and dark are kept, and "../escape" is
    // refused.
    fake_.writeData("theme_settings", fixture("theme_settings.json"));
    dir_ = fake_.workDir() + "/proj";
    // Only the project folder is made. themes/ is left to the commands, so a test can tell from
    // its absence that nothing was written.
    std::filesystem::create_directories(dir_);
  }
  RunOutput run(std::vector<std::string> args, std::vector<std::string> env = {}) {
    std::vector<std::string> all = fake_.env();
    all.insert(all.end(), env.begin(), env.end());
    return runTarnvue(args, all);
  }
  std::string read(const std::string& rel) { return FakeServer::readFile(dir_ + "/" + rel); }
  bool exists(const std::string& rel) { return std::filesystem::exists(dir_ + "/" + rel); }

  FakeServer fake_;
  std::string dir_;
};

TEST_F(ThemeE2E, SyncKeepsSafeIDsWithPrivateModes) {
  RunOutput r = run({"theme", "sync", dir_});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Sync reports on stderr alone, which leaves stdout empty.
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "⚠ theme: skip invalid themeId \"../escape\" (safe segment: [A-Za-z0-9_-] len≤32, no / \\ ..)\n"
            "Theme list synced: 2 kept, 1 skipped\n");
  EXPECT_EQ(modeOf(dir_ + "/themes"), 0755u);
  for (const char* f : {"themes/blue_biz.json", "themes/dark.json", "themes/.index.json", "themes/.sync-meta.json"}) {
    EXPECT_EQ(modeOf(dir_ + "/" + f), 0600u) << f;
  }
  // Nothing was written for the refused ID, inside or outside themes/.
  EXPECT_FALSE(exists("escape.json"));
  // Taken from themes/, "../escape.json" lands in the project; taken from the project, it lands in
  // the work folder. Both places are checked.
  EXPECT_FALSE(std::filesystem::exists(fake_.workDir() + "/escape.json"));
  // The iterator lists dot files but not "." and "..", so 4 means two themes, the index and the
  // sync record. A leftover temporary file would make it 5.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_ + "/themes"), {}), 4);
  // Angle brackets are stored as JSON escapes, six characters each in the file; the doubled
  // backslash belongs to the C++ literal.
  EXPECT_EQ(read("themes/dark.json"),
            "{\n  \"themeId\": \"dark\",\n  \"themeName\": \"Dark \\u003cnight\\u003e\",\n  \"themeSettings\": []\n}\n");
  // A theme without a type has no themeType member at all, rather than an empty one.
  EXPECT_EQ(read("themes/.index.json"),
            "[\n  {\n    \"themeId\": \"blue_biz\",\n    \"themeName\": \"商务蓝\",\n    \"themeType\": \"CUSTOM\"\n  },\n"
            "  {\n    \"themeId\": \"dark\",\n    \"themeName\": \"Dark \\u003cnight\\u003e\"\n  }\n]\n");
  // Only the end of the record is compared; the text before the two counts is not pinned here.
  std::string meta = read("themes/.sync-meta.json");
  EXPECT_NE(meta.find("\"count\": 2,\n  \"skipped\": 1\n}\n"), std::string::npos) << meta;
  // Comparing the whole vector also proves that sync sends one request and no more.
  EXPECT_EQ(fake_.requests(), std::vector<std::string>{"GET /api/theme-setting/list"});
  EXPECT_EQ(fake_.log()[0].get("env")->get("TARNWERK_REQUEST_COMMAND")->asString(), "theme.sync");
}

TEST_F(ThemeE2E, ListEmptyThenSynced) {
  RunOutput r = run({"theme", "list", dir_});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "");
  // A project that was never synced is no failure: the exit status is 0 and the hint goes to
  // stderr.
  EXPECT_EQ(r.err, "No themes found locally. Run `tarnvue theme sync` first.\n");
  EXPECT_TRUE(fake_.log().empty());  // list never reaches the server

  ASSERT_EQ(run({"theme", "sync", dir_}).exitCode, 0);
  r = run({"theme", "list", dir_});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The last column is not padded, so the row of dark, which has no type, ends in the separating
  // space. The name is printed with real angle brackets, not the escapes of the file.
  EXPECT_EQ(r.out, padded("themeId", 26) + " " + padded("themeName", 32) + " themeType\n" + padded("blue_biz", 26) +
                       " " + padded("商务蓝", 32) + " CUSTOM\n" + padded("dark", 26) + " " +
                       padded("Dark <night>", 32) + " \n");

  r = run({"theme", "list", dir_, "extra"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("Error: accepts at most 1 arg(s), received 2\n"), std::string::npos) << r.err;
}

TEST_F(ThemeE2E, PreferenceByKeywordsResolvesAndWritesTheIDBack) {
  // No sync has run yet, so there is no index to check the ID against. This run only sets the
  // earlier choice that the keywords must replace.
  ASSERT_EQ(run({"theme", "preference", dir_, "--theme-id", "dark"}).exitCode, 0);
  // Without an index the keywords cannot be matched, yet they are saved; once an index exists,
  // keywords without a match are refused, as PreferenceChecksIDs shows.
  RunOutput r = run({"theme", "preference", dir_, "--keywords", "商务 蓝"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "Preference saved.\n");
  // The earlier themeId is dropped; the keywords are kept as typed.
  EXPECT_EQ(read("themes/.preference.json"), "{\n  \"keywords\": \"商务 蓝\"\n}\n");

  // Offline without an index: the hint, and the built-in theme.
  r = run({"theme", "show", dir_});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "themeId   : default_1\nthemeName : 简约\nthemeType : DEFAULT\nsource    : fallback\n");
  EXPECT_NE(r.err.find("present but .index.json is empty; run `tarnvue theme sync` first"), std::string::npos);

  ASSERT_EQ(run({"theme", "sync", dir_}).exitCode, 0);
  // Sync has just made a request; clearing the log lets the empty log below speak for show alone.
  fake_.clearLog();
  r = run({"theme", "show", dir_});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The keywords hold a space that the name 商务蓝 lacks, so searching the name for the whole text
  // would find nothing and show would not report blue_biz.
  EXPECT_EQ(r.out, "themeId   : blue_biz\nthemeName : 商务蓝\nthemeType : CUSTOM\nsource    : preference\n");
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(fake_.log().empty());  // show never reaches the server
  // The resolved ID now stands beside the keywords, which are unchanged.
  EXPECT_EQ(read("themes/.preference.json"), "{\n  \"themeId\": \"blue_biz\",\n  \"keywords\": \"商务 蓝\"\n}\n");
}

TEST_F(ThemeE2E, PreferenceChecksIDs) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  // The index must exist first: the last two errors quote the IDs and names it holds.
  ASSERT_EQ(run({"theme", "sync", dir_}).exitCode, 0);
  for (const Case& c : std::vector<Case>{
           {{}, "at least one of --theme-id / --keywords must be provided (or use --clear)"},
           {{"--theme-id", "../x"}, "invalid themeId \"../x\" (letters, digits, _-, max 32 chars, no / \\ ..)"},
           {{"--theme-id", "nothere"}, "themeId \"nothere\" 不在主题列表中，可用: blue_biz, dark"},
           // Keywords that match no synced theme would drop the earlier
           // choice: refused at once, naming them.
           {{"--keywords", "翡翠 绿"},
            "keywords \"翡翠 绿\" match no theme name (商务蓝, Dark <night>); the preference is left as it was"},
       }) {
    std::vector<std::string> args = {"theme", "preference", dir_};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunOutput r = run(args);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "Error: " + c.error + "\n");
    // The cases share one project, so a file left by one would also spoil those after it.
    EXPECT_FALSE(exists("themes/.preference.json"));
  }
  // Without an index any valid ID is saved.
  std::string fresh = fake_.workDir() + "/fresh";
  // A second project is needed because dir_ has an index by now, and t1 is not in it.
  std::filesystem::create_directories(fresh);
  RunOutput r = run({"theme", "preference", fresh, "--theme-id", "t1"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(FakeServer::readFile(fresh + "/themes/.preference.json"), "{\n  \"themeId\": \"t1\"\n}\n");
}

TEST_F(ThemeE2E, PreferenceSyncFailsBeforeWritingWithoutAClient) {
  // This calls runTarnvue directly, without the fake's environment, so that the client path names
  // a file that does not exist.
  RunOutput r = runTarnvue({"theme", "preference", dir_, "--theme-id", "t1", "--sync"},
                           {"TARNCTL_PATH=" + fake_.workDir() + "/no-such-tarnctl"});
  EXPECT_EQ(r.exitCode, 1);
  // rfind from position 0 tests for a prefix; the rest of the message is left open.
  EXPECT_EQ(r.err.rfind("Error: auth: ", 0), 0u) << r.err;
  EXPECT_FALSE(exists("themes"));

  r = run({"theme", "preference", dir_, "--theme-id", "dark", "--sync"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The order of the lines matters: the list is synced before the preference is saved.
  EXPECT_EQ(r.err,
            "⚠ theme: skip invalid themeId \"../escape\" (safe segment: [A-Za-z0-9_-] len≤32, no / \\ ..)\n"
            "Theme list synced: 2 kept, 1 skipped\nPreference saved.\n");
  // The request carries the name of the command the user ran, not theme.sync, though it fetches
  // the same list.
  EXPECT_EQ(fake_.log()[0].get("env")->get("TARNWERK_REQUEST_COMMAND")->asString(), "theme.preference");
}

TEST_F(ThemeE2E, PreferenceClear) {
  struct Step {
    bool pref, applied;
    std::string prefix;
  };
  // The four steps cover each combination of the two files; only the first sentence of the message
  // depends on them.
  for (const Step& s : std::vector<Step>{
           {true, true, "Preference and applied snapshot cleared. "},
           {true, false, "Preference cleared. "},
           {false, true, "No preference to clear; applied snapshot cleared. "},
           {false, false, "Nothing to clear (no .preference.json / .applied.json under themes/). "},
       }) {
    // Each step ends with both files gone, so the next starts clean; the call does nothing where
    // the folder already exists.
    std::filesystem::create_directories(dir_ + "/themes");
    if (s.pref) FakeServer::writeFile(dir_ + "/themes/.preference.json", "{\"themeId\":\"dark\"}");
    if (s.applied) FakeServer::writeFile(dir_ + "/themes/.applied.json", "{\"themeId\":\"dark\"}");
    // --clear wins over every other flag.
    RunOutput r = run({"theme", "preference", dir_, "--clear", "--theme-id", "dark"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, s.prefix + "New projects use built-in simple.json; checkout projects restore each page's base theme.\n");
    // The run also passed --theme-id dark, so the missing file shows both that the old preference
    // went and that no new one was saved.
    EXPECT_FALSE(exists("themes/.preference.json"));
    EXPECT_FALSE(exists("themes/.applied.json"));
  }
}

}  // namespace
}  // namespace tv::e2e
