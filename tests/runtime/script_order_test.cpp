// Tests of the run order of a project directory, the detection of
// multi-subdirectory projects, RunDirectory and the merge of subprojects.
#include "runtime/script_order.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "runtime/project_fixture.h"
#include "runtime/project_runner.h"
#include "base/files/fsutil.h"

namespace tv::runtime {
namespace {

using testing::ScopedCwd;
using testing::TempProject;

// Cuts each path down to its last component, so a test can state an order without the temporary
// folder. Order and duplicates are kept, so comparing the whole list also catches a script that
// would run twice.
std::vector<std::string> bases(const std::vector<std::string>& paths) {
  std::vector<std::string> out;
  for (const auto& p : paths) out.push_back(files::baseName(p));
  return out;
}

// The four snapshot scripts run first, in a fixed order that is not alphabetical: metrics.js comes
// before dynamic-parameters.js. Inside each later group names compare character by character, so
// card_10.js precedes card_2.js ('1' is less than '2'). Schema.js with its capital is no snapshot;
// it falls among the other scripts, ahead of helpers.js because 'S' is less than 'h'.
TEST(ScriptOrderTest, SnapshotsCardsSelectorsOthersThenPage) {
  TempProject p;
  // Needs a file system that tells schema.js from Schema.js. notes.txt and script.JS must drop
  // out, since only the lower-case ending counts.
  for (const char* f : {"page.js", "card_b.js", "card_a.js", "helpers.js", "selector_x.js", "schema.js",
                        "theme-colors.js", "Schema.js", "card_10.js", "card_2.js", "metrics.js",
                        "dynamic-parameters.js", "notes.txt", "script.JS"}) {
    p.write(f, "");
  }
  // Neither this script nor the directory below is in the expected list: subdirectories are not
  // searched, and a directory does not become a script by being named dir.js.
  p.write("sub/card_inner.js", "");
  p.mkdir("dir.js");
  auto order = orderedScriptFiles(p.root());
  ASSERT_TRUE(order.ok()) << order.error().message();
  EXPECT_EQ(bases(*order),
            (std::vector<std::string>{"schema.js", "metrics.js", "dynamic-parameters.js", "theme-colors.js",
                                      "card_10.js", "card_2.js", "card_a.js", "card_b.js", "selector_x.js",
                                      "Schema.js", "helpers.js", "page.js"}));
  // bases() hides the folder, so one full path is checked here: the directory as given, a slash,
  // the file name.
  EXPECT_EQ((*order)[0], p.root() + "/schema.js");
}

// A link to a script runs as that script (and a link to a directory is a
// directory); a link that leads nowhere, or an entry that is no file at all,
// stops the run with its path instead of losing a card without a word.
TEST(ScriptOrderTest, LinksAndEntriesThatAreNoFiles) {
  TempProject p;
  // It lies in a subdirectory, which a single project does not run, so a card named "linked" can
  // only come through the link made below.
  p.write("shared/card_common.js", "registerCard({chartType: 'PIE', name: 'linked'});\n");
  p.write("card_a.js", "registerCard({chartType: 'PIE', name: 'own'});\n");
  p.mkdir("lib");
  // A link's target is resolved from the folder that holds the link, not from the working
  // directory, so this short path works wherever the test is started.
  ASSERT_EQ(::symlink("shared/card_common.js", p.path("card_link.js").c_str()), 0);
  ASSERT_EQ(::symlink("lib", p.path("dir_link.js").c_str()), 0);
  auto order = orderedScriptFiles(p.root());
  ASSERT_TRUE(order.ok()) << order.error().message();
  EXPECT_EQ(bases(*order), (std::vector<std::string>{"card_a.js", "card_link.js"}));
  auto run = RunDirectory(p.root());
  ASSERT_TRUE(run.ok()) << run.error().message();
  // Must hold before entry 1 is read. card_a.js sorts before card_link.js, which makes the linked
  // card the second.
  ASSERT_EQ((*run)->Cards.size(), 2u);
  EXPECT_EQ((*run)->Cards[1]->Name, "linked");

  struct Case {
    const char* name;
    bool fifo;  // else a link to a missing file
    const char* want;
  };
  const Case cases[] = {
      {"card_gone.js", false, "is a symbolic link that leads nowhere"},
      {"page.js", false, "is a symbolic link that leads nowhere"},
      {"card_pipe.js", true, "is not a regular file"},
  };
  // Each row gets a project of its own: one bad entry stops the run, so an entry left over from an
  // earlier row would answer for the next.
  for (const Case& c : cases) {
    TempProject q;
    // Gives the run one good script, so that the failure comes from the bad entry and not from a
    // folder without scripts.
    q.write("schema.js", "");
    if (c.fifo) {
      // Opening a pipe for reading normally waits for a writer, so the entry has to be refused by
      // its file type before anything reads it.
      ASSERT_EQ(::mkfifo(q.path(c.name).c_str(), 0644), 0);
    } else {
      ASSERT_EQ(::symlink("missing.js", q.path(c.name).c_str()), 0);
    }
    auto got = RunDirectory(q.root());
    ASSERT_FALSE(got.ok()) << c.name;
    EXPECT_EQ(got.error().message(), "script " + q.path(c.name) + " " + c.want);
  }

  // A project whose only card script is a link is still a single project,
  // and so is one whose card script leads nowhere (the run reports it).
  for (const char* target : {"shared/card_common.js", "missing.js"}) {
    // Both shared and east would count as subprojects, so only the link named card_x.js keeps this
    // project single. With the target missing.js it still does, which shows that the name decides
    // and not whether the link can be followed.
    TempProject q;
    q.write("shared/card_common.js", "");
    q.mkdir("east");
    ASSERT_EQ(::symlink(target, q.path("card_x.js").c_str()), 0);
    auto multi = DetectMultiSubdirProject(q.root());
    ASSERT_TRUE(multi.ok());
    EXPECT_FALSE(multi->isMulti) << target;
  }
}

TEST(ScriptOrderTest, UnreadableDirectory) {
  TempProject p;
  std::string missing = p.path("missing");
  auto order = orderedScriptFiles(missing);
  ASSERT_FALSE(order.ok());
  EXPECT_EQ(order.error().message(),
            "read directory " + missing + ": open " + missing + ": no such file or directory");
  // The run passes the listing's error on unchanged, without a prefix of its own.
  auto run = RunDirectory(missing);
  ASSERT_FALSE(run.ok());
  EXPECT_EQ(run.error().message(), order.error().message());
}

// A project is multiple when its top level has neither schema.js nor a card script and at least
// one subdirectory is left after .tarnvue, charts and node_modules are taken out. Other top-level
// scripts, such as theme-colors.js or page.js, do not make it single. The subdirectories here are
// empty, so their content plays no part in the decision.
TEST(ScriptOrderTest, DetectsMultiSubdirectoryProjects) {
  struct Case {
    std::vector<std::string> files;
    std::vector<std::string> dirs;
    bool multi;
    std::vector<std::string> subdirs;
  };
  const Case cases[] = {
      {{"theme-colors.js"}, {"west", "east"}, true, {"east", "west"}},
      {{"schema.js"}, {"east"}, false, {}},
      {{"card_a.js"}, {"east"}, false, {}},
      {{"helpers.js", "page.js"}, {"templates"}, true, {"templates"}},
      {{}, {".tarnvue", "charts", "node_modules"}, false, {}},
      {{}, {".tarnvue", "charts", "node_modules", "x"}, true, {"x"}},
      {{"card_a.txt", "Schema.js"}, {"x"}, true, {"x"}},
      {{"schema.js"}, {}, false, {}},
  };
  for (const Case& c : cases) {
    TempProject p;
    for (const auto& f : c.files) p.write(f, "");
    for (const auto& d : c.dirs) p.mkdir(d);
    auto got = DetectMultiSubdirProject(p.root());
    ASSERT_TRUE(got.ok()) << got.error().message();
    EXPECT_EQ(got->isMulti, c.multi) << ::testing::PrintToString(c.dirs);
    // Sorted by name when multiple: west and east, made in that order, come back as east and west.
    // The list stays empty for a single project, even if it has subdirectories.
    EXPECT_EQ(got->subdirs, c.subdirs);
  }
}

// The shared file takes the slot of the subproject's own theme-colors.js. Without one it goes
// right after the leading snapshots, so three snapshots put it at index 3; with no snapshots at
// all it goes to the front. In each case it still runs before the cards.
TEST(ScriptOrderTest, SharedThemeColorsTakesThePlaceOfTheSubprojectsOwn) {
  EXPECT_EQ(useSharedThemeColors({"e/schema.js", "e/theme-colors.js", "e/card_a.js"}, "top/theme-colors.js"),
            (std::vector<std::string>{"e/schema.js", "top/theme-colors.js", "e/card_a.js"}));
  EXPECT_EQ(useSharedThemeColors({"e/schema.js", "e/metrics.js", "e/dynamic-parameters.js", "e/card_a.js"},
                                 "t.js"),
            (std::vector<std::string>{"e/schema.js", "e/metrics.js", "e/dynamic-parameters.js", "t.js",
                                      "e/card_a.js"}));
  EXPECT_EQ(useSharedThemeColors({"e/card_a.js", "e/page.js"}, "t.js"),
            (std::vector<std::string>{"t.js", "e/card_a.js", "e/page.js"}));
}

TEST(RunDirectoryTest, SingleProjectWithoutScriptsFails) {
  TempProject p;
  p.write("readme.md", "");
  auto r = RunDirectory(p.root());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "no .js files found in " + p.root());
}

TEST(RunDirectoryTest, SingleProjectRunsInOrderAndIgnoresSubdirectories) {
  TempProject p;
  // The array is shared with the later scripts, so they all run in one global scope. The replaced
  // getter hands out that same array and is called after the last script, which is why even the
  // entry pushed by page.js appears in the warnings.
  p.write("schema.js", "var order = ['schema'];\ngetWarnings = function () { return order; };\n");
  p.write("card_b.js", "order.push('card_b');\n");
  p.write("card_a.js", "order.push('card_a');\n");
  p.write("page.js", "order.push('page');\n");
  p.write("helpers.js", "order.push('helpers');\n");
  p.write("sub/card_c.js", "order.push('sub');\n");
  auto r = RunDirectory(p.root());
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ((*r)->ValidationWarnings,
            (std::vector<std::string>{"schema", "card_a", "card_b", "helpers", "page"}));
}

// A subproject script that records its run and replaces the getters with
// fixed lists.
std::string subproject(const std::string& errors, const std::string& params, const std::string& results) {
  // The arguments are pasted in as JavaScript expressions, so a caller passes "[]" or "['west
  // error']" with its quotes. The warning carries the last part of __scriptDir__, which shows the
  // folder each subproject ran in.
  return "getErrors = function () { return " + errors + "; };\n"
         "getWarnings = function () { return ['w: ' + __scriptDir__.split('/').pop()]; };\n"
         "getGlobalParameters = function () { return " + params + "; };\n"
         "getResults = function () { return " + results + "; };\n";
}

// The name follows from the ID, so two parameters with the same ID can differ only in value type
// or default. The merge treats these differently: another value type is an error, another default
// a warning.
std::string param(const std::string& id, const std::string& valueType, const std::string& defaultValue) {
  return "{dpId: '" + id + "', name: 'n" + id + "', valueType: '" + valueType + "', defaultValue: '" +
         defaultValue + "', optionValue: [], customize: false, multiple: false}";
}

// One ID shared by cards of two subprojects, which the merge reports, and below it one shared by
// two complex reports, which it does not.
const std::string kDup = "dup000000000000000000000";
const std::string kRep = "rep000000000000000000000";

// The subprojects run by name: east, north, south, west. For p2, east's STRING copy comes first,
// so north and south, with NUMBER, each get an error while west agrees. For p1, north's default 2
// comes first; south's 3 draws the warning, and west's 1 does not repeat it.
TEST(RunDirectoryTest, MultiSubdirectoryProjectMergesSubprojects) {
  TempProject p;
  p.write("theme-colors.js", "var sharedTheme = __scriptDir__;\n");
  p.write("west/card_w.js",
          subproject("['west error']", "[" + param("p2", "STRING", "x") + ", " + param("p1", "NUMBER", "1") + "]",
                     "{cards: [{chartType: 'PIE', name: 'w', cardId: '" + kDup + "'}], layoutCardIds: ['" + kDup + "'],"
                     " complexReports: [{type: 'complexReportPro', name: 'r', cardId: '" + kRep + "'}]}"));
  // Throws if it is ever run, so a successful run proves that the shared snapshot replaced this
  // one.
  p.write("west/theme-colors.js", "throw new Error('own snapshot must not run');\n");
  // card_e.js replaces getResults with a list that holds no dataset, yet dsE must reach the merged
  // schemas: they are gathered apart from that getter.
  p.write("east/schema.js", "defineDataset('dsE', [], {displayType: 'CSV'});\n");
  p.write("east/card_e.js",
          subproject("[]", "[" + param("p2", "STRING", "x") + "]",
                     "{cards: [{chartType: 'PIE', name: 'e', cardId: '" + kDup + "'}], layoutCardIds: ['" + kDup + "'],"
                     " attachedCards: [{type: 'attachedCard', cardId: 'att'}]}"));
  p.write("north/card_n.js",
          subproject("[]", "[" + param("p1", "NUMBER", "2") + ", " + param("p2", "NUMBER", "x") + "]",
                     "{attachedCards: [{type: 'attachedCard', cardId: 'att'}], "
                     "complexReports: [{type: 'complexReportPro', name: 'r2', cardId: '" + kRep + "'}]}"));
  p.write("south/card_s.js",
          subproject("[]", "[" + param("p1", "NUMBER", "3") + ", " + param("p2", "NUMBER", "x") + "]", "{}"));
  // A subproject without scripts is passed over as long as another one has some; charts is left
  // out even though it holds a card script.
  p.mkdir("empty");
  p.mkdir("charts");
  p.write("charts/card_never.js", "throw new Error('never');\n");

  auto r = RunDirectory(p.root());
  ASSERT_TRUE(r.ok()) << r.error().message();
  const RunResults& m = **r;
  EXPECT_EQ(m.ScriptDir, p.root());
  ASSERT_EQ(m.Cards.size(), 2u);
  EXPECT_EQ(m.Cards[0]->Name, "e");  // east runs before west
  EXPECT_EQ(m.Cards[1]->Name, "w");
  // The merge appends and does not remove duplicates: the same ID stays twice, once from east and
  // once from west.
  EXPECT_EQ(m.LayoutCardIDs, (std::vector<std::string>{kDup, kDup}));
  EXPECT_EQ(m.ComplexReports.size(), 2u);
  ASSERT_EQ(m.Schemas.count("dsE"), 1u);
  // Parameters come out sorted by ID; the first subproject's copy is kept.
  ASSERT_EQ(m.Parameters.size(), 2u);
  // East has no p1, so the kept copy is north's, with default 2.
  EXPECT_EQ(m.Parameters[0].DPID, "p1");
  EXPECT_EQ(m.Parameters[0].DefaultValue, "2");
  EXPECT_EQ(m.Parameters[1].DPID, "p2");
  EXPECT_EQ(m.Parameters[1].ValueType, "STRING");

  const std::string dupAtt = "duplicate resource ID att used by attached card and attached card";
  // Errors found while going through the subprojects come first, each with its folder in brackets.
  // Duplicate IDs are looked for once everything is merged, so they come last and without a
  // folder.
  EXPECT_EQ(m.ValidationErrors,
            (std::vector<std::string>{
                "[north] global parameter p2 has conflicting identity fields in another subproject",
                "[south] global parameter p2 has conflicting identity fields in another subproject",
                "[west] west error",
                "duplicate resource ID " + kDup + " used by card e and card w",
                dupAtt,
            }));
  // The p1 warning stands where the first difference was met, after south's own warning and before
  // west's.
  EXPECT_EQ(m.ValidationWarnings,
            (std::vector<std::string>{
                "[east] w: east",
                "[north] w: north",
                "[south] w: south",
                "global parameter p1 has mutable settings that differ across subprojects; run `tarnvue parameter "
                "sync p1 -d <subproject>` to refresh stale snapshots",
                "[west] w: west",
            }));
  // Each subproject keeps its own script directory; a subproject without
  // snapshot scripts starts with the shared snapshot at the top.
  ASSERT_EQ(m.AttachedCards.size(), 2u);
  EXPECT_EQ(m.AttachedCards[0]->ScriptDir, p.path("east"));
  EXPECT_EQ(m.AttachedCards[1]->ScriptDir, p.root());
}

TEST(RunDirectoryTest, MultiSubdirectoryFailures) {
  {
    // Two subdirectories make this a multiple project, but neither holds a script, so the message
    // speaks of subdirectories and not of the folder itself.
    TempProject p;
    p.mkdir("themes");
    p.write("templates/readme.txt", "");
    auto r = RunDirectory(p.root());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), "no .js files found in subdirectories of " + p.root());
  }
  {
    TempProject p;
    p.write("east/card_e.js", "");
    p.mkdir("theme-colors.js");
    auto r = RunDirectory(p.root());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), "theme color snapshot " + p.root() + "/theme-colors.js is a directory");
  }
  {
    TempProject p;
    // Each layer adds its part to the message: the subproject, then the script's file name, then
    // the engine's error with its line.
    p.write("east/card_e.js", "throw new Error('bad');\n");
    auto r = RunDirectory(p.root());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), "run subproject east: execute script card_e.js: Error: bad (line 1)");
  }
}

TEST(RunDirectoryTest, RelativeDirectoryGivesRelativeScriptDir) {
  TempProject p;
  p.write("proj/card_a.js", "getWarnings = function () { return [__scriptDir__]; };\n");
  // Locals are destroyed in reverse order, so inner goes first, then cwd, and the project folder
  // they point into goes last.
  ScopedCwd cwd(p.root());
  auto r = RunDirectory("proj");
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ((*r)->ScriptDir, "proj");
  // The directory reaches the scripts as the caller wrote it, "proj" or ".", and is not made
  // absolute.
  EXPECT_EQ((*r)->ValidationWarnings, (std::vector<std::string>{"proj"}));
  ScopedCwd inner(p.path("proj"));
  r = RunDirectory(".");
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ((*r)->ValidationWarnings, (std::vector<std::string>{"."}));
}

}  // namespace
}  // namespace tv::runtime

namespace tv::runtime {
namespace {

// The first record that uses an ID is named in every later clash: selector s is reported against
// card a, not against card b. For y, the custom chart comes first, then its data view and the
// page; the report with the same ID is not mentioned.
TEST(MergeTest, DuplicateIDsAcrossKindsNameTheFirstUser) {
  RunResults m;
  auto card = [](const std::string& name, const std::string& id) {
    auto c = std::make_shared<CardResult>();
    c->Name = name;
    c->CardID = id;
    return c;
  };
  m.Cards = {card("a", "x"), card("b", "x"), card("c", "")};
  auto sel = std::make_shared<SelectorResult>();
  sel->Name = "s";
  sel->CardID = "x";
  m.Selectors = {sel};
  auto cc = std::make_shared<CustomChartResult>();
  cc->Name = "cc";
  cc->CardID = "y";
  // The empty entry must be skipped without being read.
  cc->DataViews = {card("v", "y"), nullptr};
  m.CustomCharts = {cc};
  auto report = std::make_shared<ComplexReportProResult>();
  report->CardID = "y";  // complex reports take no part
  m.ComplexReports = {report};
  auto page = std::make_shared<PageResult>();
  page->Name = "p";
  page->PgID = "y";
  page->BasePath = "base/p.json";  // a base path exempts nothing here
  m.Pages = {page};

  validateMergedResourceIDs(m);
  EXPECT_EQ(m.ValidationErrors, (std::vector<std::string>{
                                    "duplicate resource ID x used by card a and card b",
                                    "duplicate resource ID x used by card a and selector s",
                                    "duplicate resource ID y used by custom chart cc and custom chart data view v",
                                    "duplicate resource ID y used by custom chart cc and page p",
                                }));
}

// Each kind takes part under its own label, in the order of RunResults,
// each record followed by its nested cards; null entries are skipped.
TEST(MergeTest, DuplicateIDLabelsOfTheOtherKinds) {
  RunResults m;
  // Works for any record that has Name and CardID. It hands back the same pointer with its own
  // type, so the result fits the typed lists below.
  auto named = [](auto rec, const std::string& name, const std::string& id) {
    rec->Name = name;
    rec->CardID = id;
    return rec;
  };
  auto card = [&](const std::string& name, const std::string& id) {
    return named(std::make_shared<CardResult>(), name, id);
  };
  // One ID goes to six records, so five errors are due, each naming metric chart m as the first
  // user.
  m.MetricCharts = {named(std::make_shared<MetricChartResult>(), "m", "x"), nullptr};
  m.TextCards = {named(std::make_shared<TextCardResult>(), "t", "x")};
  m.ImageCards = {named(std::make_shared<ImageCardResult>(), "i", "x")};
  auto drill = std::make_shared<DrillPathResult>();
  // The drill path itself is given no ID; its cards take part under their own label, and the empty
  // entry ahead of the card does not end the walk.
  drill->Cards = {nullptr, card("d", "x")};
  m.DrillPaths = {drill, nullptr};
  auto dp = named(std::make_shared<DuPontResult>(), "dp", "x");
  dp->ChildCards = {card("child", "x")};
  m.DuPontCharts = {dp};

  validateMergedResourceIDs(m);
  EXPECT_EQ(m.ValidationErrors, (std::vector<std::string>{
                                    "duplicate resource ID x used by metric chart m and text card t",
                                    "duplicate resource ID x used by metric chart m and image card i",
                                    "duplicate resource ID x used by metric chart m and drill card d",
                                    "duplicate resource ID x used by metric chart m and DuPont chart dp",
                                    "duplicate resource ID x used by metric chart m and DuPont child card child",
                                }));
}

}  // namespace
}  // namespace tv::runtime
