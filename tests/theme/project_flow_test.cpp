// Tests of the theme steps of the build road: subdirectory isolation, the
// script presence test, the log lines, the applied record and the per-page
// themes of theme show (its road is tested with the build road).
#include "theme/project_flow.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>

#include "base/files/fsutil.h"
#include "runtime/project_fixture.h"

namespace tv::theme {
namespace {

using runtime::testing::TempProject;

// The basePath alone tells an attached page from a new one in the log test below.
std::shared_ptr<runtime::PageResult> page(const std::string& name, const std::string& basePath) {
  auto p = std::make_shared<runtime::PageResult>();
  p->Name = name;
  p->BasePath = basePath;
  return p;
}

TEST(ThemeFlow, SubdirIsolation) {
  TempProject p;
  // sub2 is created ahead of sub1, while the message has to list them sorted.
  p.write("sub2/card_a.js", "");
  p.write("sub1/card_b.js", "");
  p.mkdir("sub1/themes");
  p.mkdir("sub2/themes");
  // sub3 has a script but its themes is a plain file, so it is missing from the reported list.
  p.write("sub3/themes", "a file does not count");
  p.write("sub3/card_c.js", "");
  Error e = enforceSubdirThemeIsolation(p.root());
  ASSERT_TRUE(e);
  EXPECT_EQ(e.message(), "multi-subdir project under " + p.root() +
                             " contains per-subdir themes/ in [sub1 sub2]; per-subdir themes only take effect when the "
                             "command is run from inside that subdir. Run each subdir separately: cd " +
                             p.root() + "/sub1 && tarnvue <preview|pack|publish> ., cd " + p.root() +
                             "/sub2 && tarnvue <preview|pack|publish> .");
  {
    runtime::testing::ScopedCwd cwd(p.root());
    // For "." the message says "this directory" in place of a path that would tell the user
    // nothing.
    EXPECT_EQ(enforceSubdirThemeIsolation(".").message().rfind(
                  "multi-subdir project under this directory contains per-subdir themes/ in [sub1 sub2]", 0),
              0u);
  }
  // A single project may have its own themes/.
  TempProject single;
  // The script at the top makes this a single project, so even the themes/ in sub is accepted.
  single.write("card_a.js", "");
  single.mkdir("themes");
  single.mkdir("sub/themes");
  EXPECT_FALSE(enforceSubdirThemeIsolation(single.root()));
  // A directory that cannot be listed is an error here, whereas projectContainsScripts just
  // answers false for one.
  EXPECT_TRUE(enforceSubdirThemeIsolation(single.path("missing")));
}

TEST(ThemeFlow, ProjectContainsScripts) {
  TempProject top;
  top.write("page.js", "");
  EXPECT_TRUE(projectContainsScripts(top.root()));
  TempProject sub;
  sub.write("a/x.js", "");
  EXPECT_TRUE(projectContainsScripts(sub.root()));
  TempProject ignored;
  // Each of these directories holds a script one level down, where a/x.js counted above, so only
  // the directory's name can rule it out.
  for (const char* d : {".hidden", "themes", "charts", "node_modules"}) ignored.write(std::string(d) + "/x.js", "");
  // Two levels down is too deep: the search covers the top directory and its direct
  // subdirectories.
  ignored.write("a/b/deep.js", "");
  ignored.write("notes.txt", "");
  EXPECT_FALSE(projectContainsScripts(ignored.root()));
  EXPECT_FALSE(projectContainsScripts(ignored.path("nowhere")));
  // A link to a directory is not looked into.
  TempProject linked;
  linked.write("real/x.js", "");
  TempProject outer;
  // If the link were followed, x.js would lie one level down and count.
  ASSERT_EQ(::symlink(linked.path("real").c_str(), outer.path("link").c_str()), 0);
  EXPECT_FALSE(projectContainsScripts(outer.root()));
}

TEST(ThemeFlow, LogLines) {
  std::ostringstream err;
  Resolved fb = Fallback();
  // Each call appends to the same stream, so the expected text also fixes the order of the lines.
  // The null theme adds none.
  logResolvedTheme(&fb, err);
  Resolved pref = fb;
  pref.Source = "preference";
  pref.meta.ThemeID = "t1";
  pref.meta.ThemeName = "Blue";
  logResolvedTheme(&pref, err);
  logResolvedTheme(nullptr, err);
  runtime::RunResults results;
  // One new and one attached page: the built-in theme then gets the line about preserved bases,
  // while a chosen theme is logged as usual.
  results.Pages = {page("New", ""), page("Old", ".tarnvue/base/page.json")};
  logResolvedThemeForResults(&fb, &results, err);
  logResolvedThemeForResults(&pref, &results, err);
  EXPECT_EQ(err.str(),
            "Theme: 简约 (source=built-in simple.json)\n"
            "Theme: Blue [t1] (source=preference)\n"
            "Theme: checkout base preserved for attached page(s); built-in simple applies only to new pages\n"
            "Theme: Blue [t1] (source=preference)\n");
}

TEST(ThemeFlow, AppliedRecordOnlyForChosenThemes) {
  TempProject p;
  std::ostringstream err;
  Resolved fb = Fallback();
  persistAppliedTheme(p.root(), &fb, err);
  Resolved checkout = fb;
  checkout.Source = "checkout";
  persistAppliedTheme(p.root(), &checkout, err);
  persistAppliedTheme(p.root(), nullptr, err);
  // One check covers the three calls above: had the fallback, the checkout theme or the null theme
  // been recorded, the file would exist.
  EXPECT_FALSE(files::fileExists(p.path("themes/.applied.json")));

  Resolved pref = fb;
  pref.Source = "preference";
  pref.meta.ThemeID = "t1";
  pref.meta.ThemeName = "Blue";
  persistAppliedTheme(p.root(), &pref, err, std::chrono::system_clock::from_time_t(0));
  Result<std::optional<Applied>> a = ReadApplied(p.root());
  ASSERT_TRUE(a.ok() && *a);
  EXPECT_EQ((*a)->ThemeID, "t1");
  EXPECT_EQ((*a)->Scope, "project");
  // The project has no preference file, so there are no keywords to record.
  EXPECT_EQ((*a)->Keywords, "");
  EXPECT_EQ(err.str(), "");
}

TEST(ThemeFlow, AppliedRecordWriteFailureIsAWarning) {
  if (::geteuid() == 0) GTEST_SKIP() << "permission bits do not stop root";
  TempProject p;
  // Mode 0555 lets the directory be listed but not written to, so the record cannot be created in
  // it.
  p.mkdir("themes");
  ::chmod(p.path("themes").c_str(), 0555);
  Resolved pref = Fallback();
  pref.Source = "preference";
  std::ostringstream err;
  persistAppliedTheme(p.root(), &pref, err);
  ::chmod(p.path("themes").c_str(), 0755);
  EXPECT_EQ(err.str().rfind("⚠ theme: write .applied.json: ", 0), 0u) << err.str();
}

TEST(ThemeFlow, AppliedRecordWriteFailureIsAWarningEvenForRoot) {
  // themes/ is a file: nothing can be written below it, whoever runs.
  TempProject p;
  p.write("themes", "");
  Resolved pref = Fallback();
  pref.Source = "preference";
  std::ostringstream err;
  persistAppliedTheme(p.root(), &pref, err);
  // The call has no result to check; a failed write shows up only as a line on err, so a build can
  // go on without the record.
  EXPECT_EQ(err.str().rfind("⚠ theme: write .applied.json: ", 0), 0u) << err.str();
}

TEST(ThemeFlow, DesignRulesErrorIsWrapped) {
  TempProject p;
  p.write("design-rule.json", R"({"schemaVer":2})");
  std::ostringstream err;
  // The rule file is checked even though no theme is passed. The message joins the step's prefix
  // to the error about the file.
  Result<Resolved> r = applyDesignRules(p.root(), nullptr, err);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "apply design rules: design-rule.json: unsupported schemaVer 2 (expected 1)");
}

}  // namespace
}  // namespace tv::theme
