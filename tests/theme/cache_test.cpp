// Tests of the theme cache files: missing files read as nothing recorded,
// every write ends with mode 0600 and leaves no temporary file, the record
// layouts, and the theme file rules (requested ID, missing settings, an ID
// that may not name a file, a file holding another theme's ID).
#include "theme/cache.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>

#include "base/files/fsutil.h"
#include "runtime/project_fixture.h"

namespace tv::theme {
namespace {

using runtime::testing::TempProject;

// Exercises the theme cache through real files in a temporary project. Tests either write through
// the cache functions and compare the raw text and mode left on disk, or plant a file by hand and
// check what the readers make of it. Each test that touches the disk makes its own TempProject, so
// no state passes between tests. The write functions report failure as a true value, which is why
// a successful write is asserted with ASSERT_FALSE.
mode_t modeOf(const std::string& path) {
  struct stat st {};
  // A failed stat gives 0, which differs from the modes expected below, so a missing file shows up
  // as a plain comparison failure.
  if (::stat(path.c_str(), &st) != 0) return 0;
  // The mask drops the file type bits, so the result compares directly with octal literals such as
  // 0600.
  return st.st_mode & 0777;
}

// Any failed read gives the marker text, not just a missing file. The file is read twice: once to
// test the result and once for its content.
std::string read(const std::string& path) { return files::readFile(path).ok() ? *files::readFile(path) : "<missing>"; }

// Directory iteration order is unspecified, so the names are sorted to compare with a fixed list.
// Names starting with a dot are included.
std::vector<std::string> listDir(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ThemeCache, MissingFilesReadAsNothingAndWritesMakeThemesDir) {
  TempProject p;
  Result<std::optional<Preference>> pref = ReadPreference(p.root());
  ASSERT_TRUE(pref.ok());
  // This tests the optional inside the result: the read succeeded and found no record, which is a
  // different outcome from an error.
  EXPECT_FALSE(*pref);
  Result<std::optional<Applied>> applied = ReadApplied(p.root());
  ASSERT_TRUE(applied.ok());
  EXPECT_FALSE(*applied);
  Result<std::vector<IndexEntry>> index = ReadIndex(p.root());
  ASSERT_TRUE(index.ok());
  EXPECT_TRUE(index->empty());

  // No ensureThemesDir call comes first, so the write itself has to provide the folder. The fourth
  // field is empty and has no member in the expected text.
  ASSERT_FALSE(WriteApplied(p.root(), Applied{"t1", "Blue <&>", "2026-01-02T03:04:05Z", "", "project"}));
  EXPECT_EQ(modeOf(p.path("themes")), 0755u);
  EXPECT_EQ(modeOf(p.path("themes/.applied.json")), 0600u);
  EXPECT_EQ(read(p.path("themes/.applied.json")),
            "{\n  \"themeId\": \"t1\",\n  \"themeName\": \"Blue \\u003c\\u0026\\u003e\",\n"
            "  \"appliedAt\": \"2026-01-02T03:04:05Z\",\n  \"scope\": \"project\"\n}\n");
  Result<std::optional<Applied>> back = ReadApplied(p.root());
  ASSERT_TRUE(back.ok() && *back);
  EXPECT_EQ((*back)->ThemeName, "Blue <&>");
  // A temporary file left behind by the write would appear as a second name here.
  EXPECT_EQ(listDir(p.path("themes")), std::vector<std::string>{".applied.json"});
}

TEST(ThemeCache, ReplacingAFileOfMode0644Leaves0600) {
  TempProject p;
  p.write("themes/.preference.json", "{\"themeId\":\"old\"}");
  ::chmod(p.path("themes/.preference.json").c_str(), 0644);
  // The planted file already has mode 0644. Writing into it in place would keep that mode, so this
  // catches a writer that sets 0600 only on files it creates.
  ASSERT_FALSE(WritePreference(p.root(), Preference{"t2", ""}));
  EXPECT_EQ(modeOf(p.path("themes/.preference.json")), 0600u);
  EXPECT_EQ(read(p.path("themes/.preference.json")), "{\n  \"themeId\": \"t2\"\n}\n");
}

TEST(ThemeCache, PreferenceRecordsOmitEmptyMembers) {
  TempProject p;
  ASSERT_FALSE(WritePreference(p.root(), Preference{}));
  // An empty preference still leaves a file holding an empty object, whereas passing nullopt
  // further down removes the file.
  EXPECT_EQ(read(p.path("themes/.preference.json")), "{}\n");
  ASSERT_FALSE(WritePreference(p.root(), Preference{"", "商务， blue"}));
  EXPECT_EQ(read(p.path("themes/.preference.json")), "{\n  \"keywords\": \"商务， blue\"\n}\n");
  // No preference removes the file.
  ASSERT_FALSE(WritePreference(p.root(), std::nullopt));
  EXPECT_FALSE(files::fileExists(p.path("themes/.preference.json")));
}

TEST(ThemeCache, RemoveTwiceGivesTrueThenFalse) {
  TempProject p;
  ASSERT_FALSE(WritePreference(p.root(), Preference{"t1", ""}));
  // The boolean says whether there was a file to remove; a missing file is a successful false, not
  // an error.
  Result<bool> first = RemovePreference(p.root());
  ASSERT_TRUE(first.ok());
  EXPECT_TRUE(*first);
  Result<bool> second = RemovePreference(p.root());
  ASSERT_TRUE(second.ok());
  EXPECT_FALSE(*second);
  Result<bool> applied = RemoveApplied(p.root());
  ASSERT_TRUE(applied.ok());
  EXPECT_FALSE(*applied);
}

TEST(ThemeCache, UndecodableFilesNameTheFile) {
  TempProject p;
  // Three kinds of bad content: text that is not JSON, an array where an object is needed, and an
  // object where an array is needed.
  p.write("themes/.preference.json", "{not json");
  p.write("themes/.applied.json", "[1]");
  p.write("themes/.index.json", "{\"themeId\":\"x\"}");
  // rfind with position 0 matches only at the start, so this checks the prefix and leaves the
  // parser's own wording free.
  EXPECT_EQ(ReadPreference(p.root()).error().message().rfind("parse .preference.json: ", 0), 0u);
  EXPECT_EQ(ReadApplied(p.root()).error().message().rfind("parse .applied.json: ", 0), 0u);
  EXPECT_EQ(ReadIndex(p.root()).error().message().rfind("parse .index.json: ", 0), 0u);
}

TEST(ThemeCache, EmptySyncWritesEmptyIndexAndZeroCount) {
  TempProject p;
  ASSERT_FALSE(ensureThemesDir(p.root()));
  ASSERT_FALSE(writeIndex(p.root(), {}));
  EXPECT_EQ(read(p.path("themes/.index.json")), "[]\n");
  auto t = std::chrono::system_clock::from_time_t(1767225600);  // 2026-01-01T00:00:00Z
  ASSERT_FALSE(writeSyncMeta(p.root(), t, 0, 0));
  std::string meta = read(p.path("themes/.sync-meta.json"));
  // Including the closing brace in the search pins count as the last member, so nothing about
  // skipped themes may follow it when that number is 0.
  EXPECT_NE(meta.find("\"count\": 0\n}"), std::string::npos) << meta;
  EXPECT_EQ(meta.find("skipped"), std::string::npos);
  ASSERT_FALSE(writeSyncMeta(p.root(), t, 2, 1));
  EXPECT_NE(read(p.path("themes/.sync-meta.json")).find("\"count\": 2,\n  \"skipped\": 1\n}"), std::string::npos);

  // The first entry has no type and the second no name: an empty themeType is left out, but an
  // empty themeName is still written.
  ASSERT_FALSE(writeIndex(p.root(), {{"a", "A", ""}, {"b", "", "CUSTOM"}}));
  EXPECT_EQ(read(p.path("themes/.index.json")),
            "[\n  {\n    \"themeId\": \"a\",\n    \"themeName\": \"A\"\n  },\n"
            "  {\n    \"themeId\": \"b\",\n    \"themeName\": \"\",\n    \"themeType\": \"CUSTOM\"\n  }\n]\n");
  EXPECT_EQ(modeOf(p.path("themes/.index.json")), 0600u);
}

TEST(ThemeCache, ThemeIDRule) {
  struct Case {
    std::string id;
    bool valid;
  };
  // The accepted cases use ASCII letters, digits, underscore and hyphen, and the length limit lies
  // between 32 and 33. A single dot is enough for refusal, as are either slash, a space and a
  // non-ASCII letter.
  for (const Case& c : std::vector<Case>{
           {"default_1", true},
           {"A-z_09", true},
           {std::string(32, 'a'), true},
           {std::string(33, 'a'), false},
           {"", false},
           {"../x", false},
           {"a/b", false},
           {"a\\b", false},
           {"..", false},
           {"a.b", false},
           {"a b", false},
           {"蓝", false},
       }) {
    EXPECT_EQ(IsValidThemeID(c.id), c.valid) << c.id;
  }
}

TEST(ThemeCache, LoadLocalThemeRules) {
  TempProject p;
  p.write("themes/empty.json", R"({"themeId":"","themeName":"E","themeSettings":[]})");
  p.write("themes/nosettings.json", R"({"themeId":"nosettings","themeName":"N"})");
  p.write("themes/nullsettings.json", R"({"themeId":"nullsettings","themeSettings":null})");
  p.write("themes/bad.json", R"({"themeId":"bad","themeSettings":[1]})");
  p.write("themes/ok.json",
          R"({"themeId":"ok","themeName":"OK","themeImageUrl":"/i.png","themeType":"CUSTOM","extra":1,)"
          R"("themeSettings":[{"key":"meta","value":{"cardMargin":1.50}},{"key":"theme"}]})");

  // An empty settings array is a valid theme; only an absent or null one counts as missing.
  Result<loadedTheme> empty = loadLocalTheme(p.root(), "empty");
  ASSERT_TRUE(empty.ok()) << empty.error().message();
  EXPECT_EQ(empty->meta.ThemeID, "empty");  // requested ID fills an empty one
  EXPECT_TRUE(empty->ThemeSettings.empty());

  EXPECT_EQ(loadLocalTheme(p.root(), "nosettings").error().message(), "theme nosettings: missing themeSettings");
  EXPECT_EQ(loadLocalTheme(p.root(), "nullsettings").error().message(), "theme nullsettings: missing themeSettings");
  // The settings are an array here, but its element is a number, so this fails as a parse error
  // and not as missing settings.
  EXPECT_EQ(loadLocalTheme(p.root(), "bad").error().message().rfind("parse theme bad: ", 0), 0u);

  Result<loadedTheme> ok = loadLocalTheme(p.root(), "ok");
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(ok->meta.ThemeName, "OK");
  EXPECT_EQ(ok->meta.ThemeImageURL, "/i.png");
  EXPECT_EQ(ok->meta.ThemeType, "CUSTOM");
  // The second setting has no value member and is still kept, and the unknown member "extra" does
  // not stop the load.
  ASSERT_EQ(ok->ThemeSettings.size(), 2u);
  EXPECT_EQ(json::writeCompact(ok->ThemeSettings[0]), R"({"key":"meta","value":{"cardMargin":1.50}})");

  Result<loadedTheme> missing = loadLocalTheme(p.root(), "gone");
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(isThemeNotFound(missing.error()));
}

TEST(ThemeCache, RefusedIDTouchesNothing) {
  TempProject p;
  // A file that "../x" would reach must not be read.
  p.write("x.json", R"({"themeId":"x","themeSettings":[]})");
  Result<loadedTheme> r = loadLocalTheme(p.root(), "../x");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "invalid themeId \"../x\"");
  // The planted file holds ID "x", so a loader that opened it could also fail over the differing
  // ID. Requiring a refusal other than not-found tells the two apart.
  EXPECT_FALSE(isThemeNotFound(r.error()));
}

TEST(ThemeCache, FileHoldingAnotherThemeIDIsNotFound) {
  // On a case-insensitive file system Blue and blue share one file; the
  // file written last names its own ID, and the other must not load it.
  TempProject p;
  // Writing the mismatched ID by hand reproduces the shared-file situation on any file system.
  p.write("themes/Blue.json", R"({"themeId":"blue","themeName":"lower","themeSettings":[]})");
  Result<loadedTheme> r = loadLocalTheme(p.root(), "Blue");
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(isThemeNotFound(r.error())) << r.error().message();
}

}  // namespace
}  // namespace tv::theme
