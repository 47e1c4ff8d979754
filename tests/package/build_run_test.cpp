// Tests of the steps the build commands share: running a project from a
// directory or from one script (with the theme-colour snapshot beside it),
// the script validation messages, the payload validation block and the
// explicit-ID block.
#include "package/build_run.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "base/files/fsutil.h"
#include "runtime/project_fixture.h"
#include "support/temp_dir.h"

namespace tv::package {
namespace {

using runtime::testing::ScopedCwd;
using runtime::testing::TempProject;

// The snapshot refuses to run twice; the card is named after what ran
// before it, and the framework reports it by that name.
const char* const kSnapshot =
    "if (typeof runs !== 'undefined') throw new Error('snapshot ran twice');\n"
    "var runs = ['snapshot'];\n";
// The card's name reports what ran before it. The typeof test lets the script run when no snapshot
// has declared runs, where reading the name directly would throw a ReferenceError. The result is
// then 'after nothing' instead of 'after snapshot'.
const char* const kCard =
    "registerCard(createCard(ChartType.BASIC_BAR,\n"
    "  'after ' + (typeof runs === 'undefined' ? 'nothing' : runs.join('+'))).build());\n";

// "snapshot" or "nothing": what ran before the card; "no card" when none ran.
std::string ranBeforeTheCard(const Result<std::shared_ptr<runtime::RunResults>>& run) {
  // A failed run yields its error text instead of a name, so a snapshot that ran twice shows up in
  // the comparison as its own thrown message.
  if (!run.ok()) return run.error().message();
  // kCard binds no dataset and sets no ID, so validation is expected to complain about it. These
  // tests therefore read an empty error list as a sign that no card was registered.
  if ((*run)->ValidationErrors.empty()) return "no card";
  // "card_a.js: [<card name>] ...": the script, then the card.
  const std::string& first = (*run)->ValidationErrors[0];
  // In "card_a.js: [after snapshot] ..." the bracket opens at index 11 and closes at 26, so the
  // name starts at 12 and is 26 - 11 - 1 = 14 characters long.
  const size_t open = first.find('[');
  return first.substr(open + 1, first.find(']') - open - 1);
}

TEST(RunScriptsFromPathTest, SingleScriptRunsAfterTheSnapshotBesideIt) {
  TempProject p;
  p.write("theme-colors.js", kSnapshot);
  const std::string card = p.write("card_a.js", kCard);
  EXPECT_EQ(ranBeforeTheCard(runScriptsFromPath(card)), "after snapshot");
  // Passing the directory must give the same order as passing the single script, so both ways of
  // running share the rule that the snapshot comes first.
  EXPECT_EQ(ranBeforeTheCard(runScriptsFromPath(p.root())), "after snapshot");
  // The snapshot itself runs alone, once, however it is named.
  EXPECT_EQ(ranBeforeTheCard(runScriptsFromPath(p.path("theme-colors.js"))), "no card");
  // This spelling differs from the joined path of the snapshot but leads to the same file.
  // Comparing the paths as plain text would miss that and run the snapshot a second time.
  EXPECT_EQ(ranBeforeTheCard(runScriptsFromPath(p.root() + "//./theme-colors.js")), "no card");
  // From here on the paths are relative to the project root. The bare "card_a.js" has no directory
  // part at all, and the snapshot beside it must still be found.
  ScopedCwd cwd(p.root());
  EXPECT_EQ(ranBeforeTheCard(runScriptsFromPath("./theme-colors.js")), "no card");
  EXPECT_EQ(ranBeforeTheCard(runScriptsFromPath("card_a.js")), "after snapshot");
}

TEST(RunScriptsFromPathTest, WithoutASnapshotFileTheScriptRunsAlone) {
  TempProject p;
  EXPECT_EQ(ranBeforeTheCard(runScriptsFromPath(p.write("card_a.js", kCard))), "after nothing");
  // A directory with the snapshot's name must not count as a snapshot, so checking only that the
  // path exists would not be enough.
  p.mkdir("theme-colors.js");
  EXPECT_EQ(ranBeforeTheCard(runScriptsFromPath(p.path("card_a.js"))), "after nothing");
}

TEST(RunScriptsFromPathTest, AMissingPathFailsBeforeAnyScript) {
  TempProject p;
  auto run = runScriptsFromPath(p.path("nope.js"));
  ASSERT_FALSE(run.ok());
  EXPECT_EQ(run.error().message(), "stat " + p.path("nope.js") + ": no such file or directory");
}

runtime::RunResults withMessages(std::vector<std::string> warnings, std::vector<std::string> errors) {
  runtime::RunResults r;
  r.ValidationWarnings = std::move(warnings);
  r.ValidationErrors = std::move(errors);
  return r;
}

TEST(ValidationMessagesTest, WarningsAloneNeverFail) {
  std::ostringstream err;
  // An Error converts to true when it holds a failure, so EXPECT_FALSE here means that validation
  // let the run go on.
  EXPECT_FALSE(printValidationMessages(withMessages({"[card:a] w1", "[card:b] w2"}, {}), err));
  EXPECT_EQ(err.str(), "Validation warnings:\n  ⚠ [card:a] w1\n  ⚠ [card:b] w2\n");

  // The stream is emptied so that the next check sees only what the second call prints. With no
  // messages, not even a heading may appear.
  err.str("");
  EXPECT_FALSE(printValidationMessages(withMessages({}, {}), err));
  EXPECT_EQ(err.str(), "");
}

TEST(ValidationMessagesTest, ErrorsArePrintedThenCounted) {
  std::ostringstream err;
  Error e = printValidationMessages(withMessages({}, {"[card:a] e1", "[page:p] e2"}), err);
  ASSERT_TRUE(e);
  EXPECT_EQ(e.message(), "validation failed with 2 error(s)");
  EXPECT_EQ(err.str(), "Validation errors:\n  ✗ [card:a] e1\n  ✗ [page:p] e2\n");
}

// The stale-base warnings stand between the two blocks.
TEST(ValidationMessagesTest, CheckedOutReportsAreWarnedAboutBetweenTheBlocks) {
  testsupport::TempDir dir;
  ASSERT_FALSE(files::writeFile(dir.file("r.json"),
                             R"({"content":{"props":{"complexReportProConfig":{"templateVersion":3}}}})"));
  // One warning and one error make both blocks print, which gives the report's line a fixed
  // neighbour on each side.
  runtime::RunResults r = withMessages({"w"}, {"e"});
  r.ScriptDir = dir.path();
  auto report = std::make_shared<runtime::ComplexReportProResult>();
  report->CardID = "r00000000000000000000001";
  report->Name = "Monthly";
  // The base path is relative and is found through ScriptDir, which points at the temporary
  // directory holding r.json.
  report->BasePath = "r.json";
  // The base file says version 3 and the project is about to publish 5, so version 4 was already
  // published in between: 5 - 3 - 1 = 1 round, the number expected in the text below.
  report->TemplateVersion = 5;
  json::Object workbook;
  workbook.set("templatePath", "templates/r.xlsx");
  report->Workbook = json::Value(workbook);
  r.ComplexReports.push_back(report);
  // A report with all its fields at their defaults, and so without a base path, must not upset the
  // walk over the reports.
  r.ComplexReports.push_back(std::make_shared<runtime::ComplexReportProResult>());
  std::ostringstream err;
  EXPECT_TRUE(printValidationMessages(r, err));
  const std::string text = err.str();
  // Searching backwards from position 0 can match only at the start, so this is a prefix test: the
  // report's line follows the last warning directly.
  EXPECT_EQ(text.rfind("Validation warnings:\n  ⚠ w\n⚠ card r00000000000000000000001 (Monthly): ", 0), 0u) << text;
  EXPECT_NE(text.find("（base v3，工程即将发布 v5，说明此前已发布过 1 轮）"), std::string::npos) << text;
  EXPECT_NE(text.find("刷新基底后，删除已发布的旧操作再写新增量。\nValidation errors:\n  ✗ e\n"), std::string::npos) << text;
}

TEST(ValidationMessagesTest, PayloadValidationBlock) {
  std::ostringstream err;
  EXPECT_FALSE(printPayloadValidationErrors({}, err));
  EXPECT_EQ(err.str(), "");
  Error e = printPayloadValidationErrors({"[C] meta is empty", "[page] page name is empty"}, err);
  ASSERT_TRUE(e);
  EXPECT_EQ(e.message(), "payload validation failed with 2 error(s)");
  EXPECT_EQ(err.str(), "Payload validation errors:\n  ✗ [C] meta is empty\n  ✗ [page] page name is empty\n");
}

TEST(IDAssignmentsTest, ExplicitIDsPrintNothing) {
  std::ostringstream err;
  EXPECT_FALSE(checkIDAssignments({{"card[0] A", "c00000000000000000000001", true}, {"page P", "p1", true}}, err));
  EXPECT_FALSE(checkIDAssignments({}, err));
  EXPECT_EQ(err.str(), "");
}

TEST(IDAssignmentsTest, GeneratedIDsAreListedWithTheirSuggestion) {
  std::ostringstream err;
  // One explicit and one generated ID: only the generated one may be counted and listed, so the
  // message says 1 although two resources are passed.
  Error e = checkIDAssignments({{"card[0] A", "c00000000000000000000001", true},
                                {"card[1] Sales", "e1f2a3b4c5d6e7f8a9b0c1d2", false}},
                               err);
  ASSERT_TRUE(e);
  EXPECT_EQ(e.message(), "1 resource(s) missing .setId(); all cards, selectors, and pages must have explicit IDs");
  EXPECT_EQ(err.str(),
            "\n"
            "✗ 1 resource(s) missing .setId() — all resources must have explicit IDs.\n"
            "  Run `tarnvue genid` to generate IDs, then add .setId() calls:\n"
            "  → card[1] Sales" + std::string(30 - 13, ' ') + " (suggested: .setId(\"e1f2a3b4c5d6e7f8a9b0c1d2\"))\n"
            "\n");
}

// Labels are padded to 30 characters (not bytes); a longer one is printed
// whole, the suggestion right after one blank.
TEST(IDAssignmentsTest, LabelsArePaddedByCharacters) {
  const std::string label40 = "selector[12] " + std::string(27, 'x');
  // The prefix "selector[12] " has 13 characters and 27 follow, so the label is 10 over the column
  // width and gets no padding.
  ASSERT_EQ(label40.size(), 40u);
  std::ostringstream err;
  Error e = checkIDAssignments({{label40, "s1", false}, {"page 销售概览", "p1", false}}, err);
  ASSERT_TRUE(e);
  EXPECT_EQ(e.message(), "2 resource(s) missing .setId(); all cards, selectors, and pages must have explicit IDs");
  // "page 销售概览" has 5 + 4 = 9 characters but 5 + 12 = 17 bytes in UTF-8. Padding by characters
  // adds 21 blanks, where counting bytes would add only 13 and break the column.
  EXPECT_EQ(err.str(),
            "\n"
            "✗ 2 resource(s) missing .setId() — all resources must have explicit IDs.\n"
            "  Run `tarnvue genid` to generate IDs, then add .setId() calls:\n"
            "  → " + label40 + " (suggested: .setId(\"s1\"))\n"
            "  → page 销售概览" + std::string(30 - 9, ' ') + " (suggested: .setId(\"p1\"))\n"
            "\n");
}

}  // namespace
}  // namespace tv::package
