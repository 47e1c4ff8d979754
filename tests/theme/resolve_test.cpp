// Tests of theme resolution and sync: the order preference, keywords,
// applied record, built-in theme; when a sync runs; the list shapes and the
// safe-segment check of sync; the keyword rules; the built-in theme.
#include "theme/resolve.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <sstream>

#include "base/files/fsutil.h"
#include "runtime/project_fixture.h"
#include "support/scripted_client.h"

namespace tv::theme {
namespace {

using runtime::testing::TempProject;
using testsupport::ScriptedClient;

// ID and name are spliced in unescaped, so they must not contain quotes or backslashes.
std::string entry(const std::string& id, const std::string& name) {
  return R"({"themeId":")" + id + R"(","themeName":")" + name + R"(","themeSettings":[{"key":"meta","value":{}}]})";
}

// The same body answers each request, so a test that cares what was asked looks at
// client.requests.
ScriptedClient listClient(const std::string& body) {
  return ScriptedClient::always(Result<std::string>(body));
}

std::string read(const std::string& path) {
  Result<std::string> r = files::readFile(path);
  // The marker differs from the contents the tests expect, so a missing file fails the comparison
  // with a readable text.
  return r ? *r : "<missing>";
}

TEST(ThemeResolve, NothingCachedNoClientGivesFallbackSilently) {
  TempProject p;
  std::ostringstream w;
  // A null client means working offline: only what lies on disk can be used.
  Resolved r = resolve(p.root(), nullptr, &w);
  EXPECT_TRUE(r.IsFallback());
  EXPECT_EQ(r.meta.ThemeID, "default_1");
  EXPECT_EQ(w.str(), "");
  // Resolving alone must not leave a themes/ directory behind in a project that has none.
  EXPECT_FALSE(files::fileExists(p.path("themes")));
}

TEST(ThemeResolve, PreferredThemeMissingSyncsOnceWithClient) {
  TempProject p;
  ASSERT_FALSE(WritePreference(p.root(), Preference{"t1", ""}));
  ScriptedClient client = listClient("{\"response\":[" + entry("t1", "One") + "]}");
  std::ostringstream w;
  // t1 is not on disk, so the list is synced once and the theme is then loaded from the file the
  // sync wrote.
  Resolved r = resolve(p.root(), &client, &w);
  EXPECT_EQ(r.Source, "preference");
  EXPECT_EQ(r.meta.ThemeName, "One");
  // Comparing the whole vector also proves that there was a single request.
  EXPECT_EQ(client.requests, std::vector<std::string>{"GET /api/theme-setting/list"});
  EXPECT_EQ(w.str(), "Theme list synced: 1 kept\n");

  // Cached now: no further request.
  client.requests.clear();
  // The writer may be null, in which case the messages are dropped.
  EXPECT_EQ(resolve(p.root(), &client, nullptr).Source, "preference");
  EXPECT_TRUE(client.requests.empty());
}

TEST(ThemeResolve, PreferredThemeMissingWithoutClientFallsThrough) {
  TempProject p;
  ASSERT_FALSE(WritePreference(p.root(), Preference{"t1", ""}));
  std::ostringstream w;
  Resolved r = resolve(p.root(), nullptr, &w);
  EXPECT_TRUE(r.IsFallback());
  // The preference has no keywords either, so resolution runs on to the built-in theme without a
  // second warning.
  EXPECT_EQ(w.str(), "⚠ theme: preference themeId \"t1\" not available, falling back to keywords\n");
}

TEST(ThemeResolve, KeywordsWithoutIndexOrClientPrintTheSyncHint) {
  TempProject p;
  ASSERT_FALSE(WritePreference(p.root(), Preference{"", "blue"}));
  std::ostringstream w;
  // Without an index there is nothing to match against, and without a client none can be fetched,
  // so the warning tells the user how to get one.
  EXPECT_TRUE(resolve(p.root(), nullptr, &w).IsFallback());
  EXPECT_EQ(w.str(),
            "⚠ theme: keywords \"blue\" present but .index.json is empty; run `tarnvue theme sync` first, or use "
            "`theme preference --sync` to write preference and refresh in one step\n");
}

TEST(ThemeResolve, KeywordMatchIsWrittenBackAndUsedNextTime) {
  TempProject p;
  // The full-width comma splits this into two keywords. Both occur in the name of b and neither in
  // "Green", so b wins.
  ASSERT_FALSE(WritePreference(p.root(), Preference{"", "商务，蓝"}));
  ScriptedClient client = listClient("[" + entry("a", "Green") + "," + entry("b", "商务蓝") + "]");
  std::ostringstream w;
  Resolved r = resolve(p.root(), &client, &w);
  EXPECT_EQ(r.meta.ThemeID, "b");
  // A keyword match is reported as a preference too, so later steps treat it as a theme the user
  // chose.
  EXPECT_EQ(r.Source, "preference");
  Result<std::optional<Preference>> pref = ReadPreference(p.root());
  ASSERT_TRUE(pref.ok() && *pref);
  EXPECT_EQ((*pref)->ThemeID, "b");
  // Only the themeId is added on writing back; the keywords stay as the user typed them.
  EXPECT_EQ((*pref)->Keywords, "商务，蓝");

  // Next run takes the themeId directly, offline.
  std::ostringstream w2;
  // Without a client this works because the sync above left b's file in themes/, and the stored
  // themeId skips the matching.
  EXPECT_EQ(resolve(p.root(), nullptr, &w2).meta.ThemeID, "b");
  EXPECT_EQ(w2.str(), "");
}

TEST(ThemeResolve, KeywordsMatchingNothingInAnIndexWarn) {
  TempProject p;
  ASSERT_FALSE(ensureThemesDir(p.root()));
  ASSERT_FALSE(writeIndex(p.root(), {{"a", "Green", ""}}));
  ASSERT_FALSE(WritePreference(p.root(), Preference{"", "red"}));
  std::ostringstream w;
  EXPECT_TRUE(resolve(p.root(), nullptr, &w).IsFallback());
  // The index has an entry here, so the message is about the failed match and not the hint to
  // sync.
  EXPECT_EQ(w.str(), "⚠ theme: keywords \"red\" matched no theme in .index.json\n");
}

TEST(ThemeResolve, AppliedThemeLoadsLocallyOnlyAndKeepsItsScope) {
  TempProject p;
  p.write("themes/t9.json", entry("t9", "Nine"));
  ASSERT_FALSE(WriteApplied(p.root(), Applied{"t9", "Nine", "x", "", "project"}));
  // This client has no scripted answer; it is there so that the check on its requests means
  // something.
  ScriptedClient client;
  Resolved r = resolve(p.root(), &client, nullptr);
  EXPECT_EQ(r.Source, "applied");
  // The scope has to survive loading, since resolveCheckoutTheme keeps an applied theme only when
  // it is "project".
  EXPECT_EQ(r.AppliedScope, "project");

  // The applied record still names t9 after its file is gone, which leads to the warning and the
  // built-in theme.
  std::filesystem::remove(p.path("themes/t9.json"));
  std::ostringstream w;
  EXPECT_TRUE(resolve(p.root(), &client, &w).IsFallback());
  EXPECT_EQ(w.str(), "⚠ theme: applied themeId \"t9\" not available locally, falling back to built-in simple\n");
  EXPECT_TRUE(client.requests.empty());  // an applied theme is never synced
}

TEST(ThemeResolve, BrokenPreferenceIsAWarning) {
  TempProject p;
  p.write("themes/.preference.json", "nope");
  std::ostringstream w;
  EXPECT_TRUE(resolve(p.root(), nullptr, &w).IsFallback());
  // An unreadable preference does not stop the build: the error becomes a warning and resolution
  // goes on.
  EXPECT_EQ(w.str().rfind("⚠ theme: parse .preference.json: ", 0), 0u) << w.str();
}

TEST(ThemeSync, KeepsValidIDsInServerOrderAndSkipsUnsafeOnes) {
  TempProject p;
  // 32 characters is the longest ID allowed, so this one is kept while the one with 33 is skipped.
  std::string id32(32, 'z');
  // Six entries: both t1 and the 32-character ID are kept, making 3; "../x", the 33-character ID
  // and the number 42 are skipped, making 3 more.
  ScriptedClient client = listClient(
      R"({"result":"ok","response":[)"
      R"({"themeType":"CUSTOM","themeId":"t1","themeName":"A <b>","themeSettings":[{"value":1.50,"key":"k"}]},)"
      R"({"themeId":"../x","themeName":"evil","themeSettings":[]},)"
      R"({"themeId":")" + std::string(33, 'y') + R"(","themeSettings":[]},)" + entry(id32, "Long") + R"(,)"
      R"(42,)"
      R"({"themeId":"t1","themeName":"again","themeSettings":[]}]})");
  std::ostringstream w;
  auto now = std::chrono::system_clock::from_time_t(1767225600);
  ASSERT_FALSE(Sync(p.root(), &client, &w, now));
  EXPECT_EQ(w.str(),
            "⚠ theme: skip invalid themeId \"../x\" (safe segment: [A-Za-z0-9_-] len≤32, no / \\ ..)\n"
            "⚠ theme: skip invalid themeId \"" + std::string(33, 'y') +
                "\" (safe segment: [A-Za-z0-9_-] len≤32, no / \\ ..)\n"
                "⚠ theme: skip unparseable list entry: decode themeListEntry: expected object, got number\n"
                "Theme list synced: 3 kept, 3 skipped\n");
  // Joined to themes/, the ID "../x" would put its file one level up as x.json, outside the theme
  // directory.
  EXPECT_FALSE(files::fileExists(p.path("x.json")));
  EXPECT_FALSE(files::fileExists(p.path("themes/../x.json")));
  // The later entry of a repeated ID wins its file; both are indexed.
  EXPECT_EQ(read(p.path("themes/t1.json")),
            "{\n  \"themeId\": \"t1\",\n  \"themeName\": \"again\",\n  \"themeSettings\": []\n}\n");
  Result<std::vector<IndexEntry>> index = ReadIndex(p.root());
  ASSERT_TRUE(index.ok());
  ASSERT_EQ(index->size(), 3u);
  // The index keeps the name from the first t1 entry, although t1.json holds the second one by
  // now.
  EXPECT_EQ((*index)[0].ThemeName, "A <b>");
  EXPECT_EQ((*index)[0].ThemeType, "CUSTOM");
  EXPECT_EQ((*index)[1].ThemeID, id32);
  struct stat st {};
  ASSERT_EQ(::stat(p.path("themes/" + id32 + ".json").c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions: read and write for the owner
  // alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::string meta = read(p.path("themes/.sync-meta.json"));
  EXPECT_NE(meta.find("\"count\": 3,\n  \"skipped\": 3\n"), std::string::npos) << meta;
}

TEST(ThemeSync, ThemeFileKeepsTheServersKeyOrderAndNumberTexts) {
  TempProject p;
  ScriptedClient client = listClient(
      R"([{"themeType":"CUSTOM","themeId":"t1","themeSettings":[{"value":{"z":1.50,"a":[]},"key":"k"}]}])");
  ASSERT_FALSE(Sync(p.root(), &client, nullptr));
  // Only the indentation is new: themeType stays ahead of themeId and 1.50 keeps its zero, so the
  // file follows the server's text and not a sorted object.
  EXPECT_EQ(read(p.path("themes/t1.json")),
            "{\n  \"themeType\": \"CUSTOM\",\n  \"themeId\": \"t1\",\n  \"themeSettings\": [\n    {\n"
            "      \"value\": {\n        \"z\": 1.50,\n        \"a\": []\n      },\n      \"key\": \"k\"\n"
            "    }\n  ]\n}\n");
}

TEST(ThemeSync, ListShapesAndFailures) {
  struct Case {
    std::string body;
    std::string error;  // empty: success with an empty index
  };
  // A bare array and a "response" array are both accepted, and a null response counts as an empty
  // list. Blank text has its own error; the rest share one.
  for (const Case& c : std::vector<Case>{
           {R"({"response": null})", ""},
           {"[]", ""},
           {"  \n ", "parse list: empty response"},
           {R"({"response": {"a": 1}})", "parse list: response is neither array nor {\"response\": array}"},
           {R"({"data": []})", "parse list: response is neither array nor {\"response\": array}"},
           {"<html>", "parse list: response is neither array nor {\"response\": array}"},
       }) {
    // A fresh project for each case, so an index written by an earlier case cannot satisfy a later
    // one.
    TempProject p;
    ScriptedClient client = listClient(c.body);
    Error e = Sync(p.root(), &client, nullptr);
    if (c.error.empty()) {
      ASSERT_FALSE(e) << e.message();
      // An empty list still writes an index, which sets "synced, nothing there" apart from "not
      // synced yet".
      EXPECT_EQ(read(p.path("themes/.index.json")), "[]\n");
    } else {
      EXPECT_EQ(e.message(), c.error) << c.body;
    }
  }
  TempProject p;
  EXPECT_EQ(Sync(p.root(), nullptr, nullptr).message(), "theme: sync requires a non-nil client");
  ScriptedClient failing = ScriptedClient::always(Result<std::string>(Error::New("boom")));
  // The client's error is kept and prefixed with the path that was called.
  EXPECT_EQ(Sync(p.root(), &failing, nullptr).message(), "call /api/theme-setting/list: boom");
}

TEST(ThemeSync, WriteFailureStopsAndKeepsTheOldIndex) {
  TempProject p;
  ASSERT_FALSE(ensureThemesDir(p.root()));
  ASSERT_FALSE(writeIndex(p.root(), {{"old", "Old", ""}}));
  // The third theme's file cannot be replaced: a directory holds its name.
  p.mkdir("themes/c.json/inside");
  ScriptedClient client = listClient("[" + entry("a", "A") + "," + entry("b", "B") + "," + entry("c", "C") + "," +
                                     entry("d", "D") + "," + entry("e", "E") + "]");
  Error e = Sync(p.root(), &client, nullptr);
  ASSERT_TRUE(e);
  EXPECT_EQ(e.message().rfind("write c: ", 0), 0u) << e.message();
  Result<std::vector<IndexEntry>> index = ReadIndex(p.root());
  ASSERT_TRUE(index.ok());
  // The old index is still in place, so the new one is written only after the theme files have
  // gone through.
  ASSERT_EQ(index->size(), 1u);
  EXPECT_EQ((*index)[0].ThemeID, "old");
  // Files written before the failure stay, with no rollback: a came before c and exists, while d
  // came after it and was not reached.
  EXPECT_TRUE(files::fileExists(p.path("themes/a.json")));
  EXPECT_FALSE(files::fileExists(p.path("themes/d.json")));
  for (const auto& f : std::filesystem::directory_iterator(p.path("themes"))) {
    // New contents go through temporary files with .tmp- in their names; the failed write must not
    // leave one behind.
    EXPECT_EQ(f.path().filename().string().find(".tmp-"), std::string::npos) << f.path();
  }
}

// On a file system that ignores case, Blue.json and blue.json are one file, so the second theme
// would overwrite the first. The sync still succeeds and only warns.
TEST(ThemeSync, WarnsAboutIDsDifferingOnlyByCase) {
  TempProject p;
  ScriptedClient client = listClient("[" + entry("Blue", "Upper") + "," + entry("blue", "Lower") + "]");
  std::ostringstream w;
  ASSERT_FALSE(Sync(p.root(), &client, &w));
  EXPECT_NE(w.str().find("⚠ theme: themeIds \"Blue\" and \"blue\" differ only in letter case"), std::string::npos)
      << w.str();
}

TEST(ThemeKeywords, Splitting) {
  struct Case {
    std::string text;
    std::vector<std::string> want;
  };
  // Blanks, tabs, line breaks and the commas "," "，" "、" all separate. Empty pieces vanish, and
  // lowercasing comes before duplicates are dropped, so "a a A" leaves one "a". É shows that it is
  // not limited to ASCII.
  for (const Case& c : std::vector<Case>{
           {"Blue, 商务，dark", {"blue", "商务", "dark"}},
           {"a a A", {"a"}},
           {"  ", {}},
           {"x\ty\nz\rw、v", {"x", "y", "z", "w", "v"}},
           {",,,", {}},
           {"ÉCLAIR", {"éclair"}},
       }) {
    EXPECT_EQ(SplitKeywords(c.text), c.want) << c.text;
  }
}

TEST(ThemeKeywords, MatchingPrefersMostKeywordsThenEarliest) {
  std::vector<IndexEntry> index = {{"e", "", ""}, {"x", "Blue Sky", ""}, {"y", "Sky Blue", ""}, {"z", "Navy", ""}};
  // x and y both contain both words, so they tie at two and the earlier one, x, wins.
  EXPECT_EQ(MatchKeywords("blue sky", index), "x");
  // Each keyword counts by itself: x and y have blue, z has navy, all score one, and x comes first
  // again.
  EXPECT_EQ(MatchKeywords("navy blue", index), "x");
  EXPECT_EQ(MatchKeywords("NAVY", index), "z");
  // An empty string means no match; the entry without a name does not match either.
  EXPECT_EQ(MatchKeywords("red", index), "");
  EXPECT_EQ(MatchKeywords("", index), "");
  EXPECT_EQ(MatchKeywords("blue", {}), "");
}

TEST(ThemeFallback, FixedHeadItemsAndIndependentCopies) {
  Resolved a = Fallback();
  EXPECT_EQ(a.meta.ThemeID, "default_1");
  EXPECT_EQ(a.meta.ThemeName, "简约");
  EXPECT_EQ(a.meta.ThemeImageURL, "/tarnwerk-store/images/simple.png");
  EXPECT_EQ(a.meta.ThemeType, "DEFAULT");
  EXPECT_EQ(a.Source, "fallback");
  EXPECT_FALSE(a.DesignRulePatch);
  ASSERT_EQ(a.ThemeSettings.size(), 56u);
  std::vector<std::string> keys, valueless;
  for (const json::Value& item : a.ThemeSettings) {
    keys.push_back(item.get("key")->asString());
    // get returns a null pointer for a key that is absent, so this collects the items that have no
    // value at all.
    if (item.get("value") == nullptr) valueless.push_back(keys.back());
  }
  // The order of the 56 items is sampled at both ends and at three places between, where an
  // inserted or moved item would shift the keys.
  EXPECT_EQ(keys.front(), "cardTitle");
  EXPECT_EQ(keys[13], "waterfallSetting");
  EXPECT_EQ(keys[29], "heatMapSetting");
  EXPECT_EQ(keys[42], "areaTitle");
  EXPECT_EQ(keys.back(), "theme");
  EXPECT_EQ(valueless, (std::vector<std::string>{"groupTotal", "fontSetting", "boxPlotSetting", "indoorMapSetting",
                                                 "lvLayout", "dumbbellColorSetting", "summaryStyle", "pageBgList",
                                                 "areaTitleBgList", "singleValueBgList", "singleValueTitleBgList",
                                                 "kpiCardBgList", "kpiCardTitleBgList", "cardTitleBgList",
                                                 "cardBgList"}));
  EXPECT_EQ(json::writeCompact(*a.ThemeSettings[8].get("value")->get("themeColors")),
            R"(["#2E88FF","#14C7C7","#FFB266","#6D6DF2","#49B0F5","#FFA299","#B88AE7","#85CFF5","#50A9C7",)"
            R"("#A1B0E6","#48B48F","#CCB18F"])");
  EXPECT_EQ(json::writeCompact(*a.ThemeSettings.back().get("value")), "\"LIGHT\"");

  // Changing one record leaves the next one alone, also through a copy.
  a.ThemeSettings[0].asObject().set("value", json::Value("changed"));
  Resolved copy = a;
  copy.ThemeSettings[1].asObject().set("value", json::Value("changed too"));
  Resolved b = Fallback();
  // The first check compares separate calls of Fallback, the second a copy with its source.
  // Sharing the settings would let one project's theme change leak into another.
  EXPECT_TRUE(b.ThemeSettings[0].get("value")->isObject());
  EXPECT_TRUE(a.ThemeSettings[1].get("value")->isObject());
}

}  // namespace
}  // namespace tv::theme
