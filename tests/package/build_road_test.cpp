// Tests of the build road: where its callers' options make it differ (the
// script messages, the project theme, the design rules, a single script as a
// project, the conversion) and theme show's road with per-page themes.
#include "package/build_road.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "runtime/project_fixture.h"

namespace tv::package {
namespace {

using runtime::testing::TempProject;

const char* const kSchema = runtime::testing::kRegionSalesSchema;
const char* const kCard =
    "registerCard(createCard(ChartType.BASIC_BAR, 'Sales').setId('c00000000000000000000001').bindDataset('ds1')\n"
    "  .addRow(f('Region')).addMetric(f('Sales', {aggrType: AggrType.SUM})).build());\n";
// A card the framework refuses: no dataset, no fields.
const char* const kBadCard = "registerCard(createCard(ChartType.BASIC_BAR, 'Bad').build());\n";

// No theme-colour snapshot: none of these projects calls setThemeColor.
BuildRoadOptions quiet(std::ostream& err) {
  BuildRoadOptions opts;
  opts.err = &err;
  return opts;
}

TEST(BuildRoadTest, ScriptMessagesPrintFailQuietlyOrAreIgnored) {
  TempProject p;
  p.write("schema.js", kSchema);
  p.write("card_a.js", kBadCard);
  struct Case {
    ScriptMessages messages;
    bool printed;
    bool fails;  // with "validation failed with ..."
  };
  const Case cases[] = {
      {ScriptMessages::Print, true, true},
      {ScriptMessages::FailWithoutPrinting, false, true},
      // The road goes on and converts what was registered.
      {ScriptMessages::Ignore, false, false},
  };
  for (const Case& c : cases) {
    std::ostringstream err;
    BuildRoadOptions opts = quiet(err);
    opts.scriptMessages = c.messages;
    runtime::Project project(p.root());
    auto road = runBuildRoad(project, opts);
    ASSERT_EQ(road.ok(), !c.fails) << int(c.messages);
    if (c.fails) {
      EXPECT_EQ(road.error().message().rfind("validation failed with ", 0), 0u) << road.error().message();
    } else {
      EXPECT_EQ(road->Converted.CardPayloads.size(), 1u);
    }
    EXPECT_EQ(err.str().find("Validation errors:\n") != std::string::npos, c.printed) << err.str();
  }
  // Without printing, the error carries the messages joined.
  std::ostringstream err;
  BuildRoadOptions opts = quiet(err);
  opts.scriptMessages = ScriptMessages::FailWithoutPrinting;
  runtime::Project project(p.root());
  auto road = runBuildRoad(project, opts);
  ASSERT_FALSE(road.ok());
  EXPECT_EQ(road.error().message().rfind("validation failed with 4 error(s): card_a.js: [Bad] ", 0), 0u)
      << road.error().message();
  EXPECT_NE(road.error().message().find("; card_a.js: [Bad] "), std::string::npos) << road.error().message();
}

TEST(BuildRoadTest, ThemeStepsFollowTheOptions) {
  TempProject p;
  p.write("schema.js", kSchema);
  const std::string card = p.write("card_a.js", kCard);
  p.write("themes/.preference.json", "{");  // unreadable: a warning of the resolution
  p.write("design-rule.json", R"({"schemaVer":1,"themePatch":{"nope":{}}})");

  {  // The whole road: the resolution's and the design rules' warnings.
    std::ostringstream err;
    BuildRoadOptions opts = quiet(err);
    runtime::Project project(p.root());
    auto road = runBuildRoad(project, opts);
    ASSERT_TRUE(road.ok()) << road.error().message();
    EXPECT_NE(err.str().find("⚠ theme: "), std::string::npos) << err.str();
    EXPECT_NE(err.str().find("themePatch"), std::string::npos) << err.str();
    EXPECT_EQ(road->ProjectDir, p.root());
    EXPECT_TRUE(road->Theme.DesignRulePatch.has_value());
    ASSERT_EQ(road->Converted.CardPayloads.size(), 1u);
    EXPECT_FALSE(road->Config.UID.empty());
  }
  {  // The reference checks' road: the built-in theme as it is, nothing printed.
    std::ostringstream err;
    BuildRoadOptions opts = quiet(err);
    opts.projectTheme = false;
    opts.designRules = false;
    runtime::Project project(p.root());
    auto road = runBuildRoad(project, opts);
    ASSERT_TRUE(road.ok()) << road.error().message();
    EXPECT_EQ(err.str(), "");
    EXPECT_TRUE(road->Theme.IsFallback());
    EXPECT_FALSE(road->Theme.DesignRulePatch.has_value());
    ASSERT_EQ(road->Converted.CardPayloads.size(), 1u);
  }
  {  // A single script is a project of its own in its directory, unless the caller says otherwise.
    std::ostringstream err;
    BuildRoadOptions opts = quiet(err);
    opts.subdirThemes = SubdirThemeCheck::FoldersOnly;
    opts.scriptMessages = ScriptMessages::Ignore;  // the script alone does not know the schema
    opts.convert = false;
    runtime::Project single(card);
    auto road = runBuildRoad(single, opts);
    ASSERT_TRUE(road.ok()) << road.error().message();
    EXPECT_EQ(road->ProjectDir, p.root());
    EXPECT_TRUE(road->Converted.CardPayloads.empty());
    opts.subdirThemes = SubdirThemeCheck::Never;  // theme show's road
    opts.singleScriptProject = false;
    opts.designRules = false;
    runtime::Project asGiven(card);
    road = runBuildRoad(asGiven, opts);
    ASSERT_TRUE(road.ok()) << road.error().message();
    EXPECT_EQ(road->ProjectDir, card);
  }
}

TEST(BuildRoadTest, CallersStepAndErrorContexts) {
  TempProject p;
  p.write("schema.js", kSchema);
  p.write("card_a.js", kCard);
  std::ostringstream err;
  BuildRoadOptions opts = quiet(err);
  opts.runScriptsContext = "run generated scripts";
  opts.afterScripts = [](BuildRoad& road) {
    EXPECT_EQ(road.Results->Cards.size(), 1u);
    road.PageDirPaths["d1"] = "\"/a\"";
    return Error::New("stop");
  };
  runtime::Project project(p.root());
  auto road = runBuildRoad(project, opts);
  ASSERT_FALSE(road.ok());
  EXPECT_EQ(road.error().message(), "stop");

  runtime::Project missing(p.path("missing"));
  road = runBuildRoad(missing, opts);
  ASSERT_FALSE(road.ok());
  // The isolation check reads the directory first; without it the run meets the missing path.
  opts.subdirThemes = SubdirThemeCheck::Never;
  opts.themeColorSnapshot = false;
  runtime::Project missingAgain(p.path("missing"));
  road = runBuildRoad(missingAgain, opts);
  ASSERT_FALSE(road.ok());
  EXPECT_EQ(road.error().message().rfind("run generated scripts: stat ", 0), 0u) << road.error().message();
}

std::shared_ptr<runtime::PageResult> page(const std::string& name, const std::string& basePath) {
  auto p = std::make_shared<runtime::PageResult>();
  p->Name = name;
  p->BasePath = basePath;
  return p;
}

std::string basePage(const std::optional<std::string>& theme) {
  std::string meta = theme ? R"({"theme":)" + *theme + "}" : "{}";
  return R"({"page":{"pgId":"p","meta":)" + json::quoteString(meta) + "}}";
}

TEST(BuildRoadTest, ThemeShowResolutionWithCheckoutPages) {
  TempProject p;
  p.write("page.js", "");
  p.write("base/none.json", basePage(std::nullopt));
  p.write("base/themed.json", basePage(R"({"themeId":"b7","themeSettings":[]})"));
  p.write("base/odd.json", basePage(R"({"themeId":"b8","themeSettings":"x"})"));
  int runs = 0;
  auto runner = [&](const std::string& dir) -> Result<std::shared_ptr<runtime::RunResults>> {
    ++runs;
    auto r = std::make_shared<runtime::RunResults>();
    r->ScriptDir = dir;
    r->Pages = {page("New", ""), page("Plain", "base/none.json"), page("Themed", "base/themed.json"),
                page("Odd", "base/odd.json")};
    return r;
  };
  std::ostringstream err;
  Result<theme::projectThemeResolution> r = resolveThemeForProject(p.root(), err, runner);
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(r->resolved.IsFallback());  // the base pages disagree
  EXPECT_TRUE(r->PageScoped);
  ASSERT_EQ(r->PageThemes.size(), 4u);
  EXPECT_EQ(r->PageThemes[0].ThemeID, "default_1");
  EXPECT_TRUE(r->PageThemes[1].NoTheme);
  EXPECT_EQ(r->PageThemes[2].ThemeID, "b7");
  EXPECT_EQ(r->PageThemes[3].ThemeID, "(base theme)");

  // No scripts: nothing is run.
  TempProject empty;
  r = resolveThemeForProject(empty.root(), err, runner);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(r->PageScoped);

  // The theme is resolved before the scripts run, so its warnings come also when they fail.
  p.write("themes/.preference.json", "{");
  auto failing = [](const std::string&) -> Result<std::shared_ptr<runtime::RunResults>> {
    return Error::New("boom");
  };
  std::ostringstream warned;
  EXPECT_EQ(resolveThemeForProject(p.root(), warned, failing).error().message(), "run project scripts: boom");
  EXPECT_EQ(warned.str().rfind("⚠ theme: ", 0), 0u) << warned.str();
}

}  // namespace
}  // namespace tv::package
