// End-to-end tests of the reference checks through the real binary:
// check-dataset-usage, check-dataset-switch and check-metric-switch on small
// projects. Option parsing and its messages, every issue code of the two
// switch checks, the metrics.js snapshot cases, the text and JSON forms with
// --strict, the build failures, and that a check sends no request but the
// theme-colour read and writes nothing else into the project.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "base/json/json.h"
#include "base/json/json_helpers.h"
#include "e2e/fixture.h"
#include "e2e/project_files.h"
#include "e2e/run_binary.h"
#include "support/fake_server.h"

namespace tv::e2e {
namespace {

namespace stdfs = std::filesystem;
using testsupport::FakeServer;

// The IDs are written into the project scripts through these constants, while the expected reports
// spell most of them out as literals. Changing a value or its order therefore means changing those
// texts too: within one severity the expected rows run by resource ID and then by path, so the
// rows of c...01 stand before c...02, and both before s...01.
constexpr const char* kA = "c00000000000000000000001";
constexpr const char* kB = "c00000000000000000000002";
constexpr const char* kC = "c00000000000000000000003";
constexpr const char* kS = "s00000000000000000000001";
constexpr const char* kM1 = "m00000000000000000000001";
constexpr const char* kM2 = "m00000000000000000000002";

// Every file under a directory with its content.
std::map<std::string, std::string> tree(const std::string& dir) {
  // An ordered map keyed by relative path makes two snapshots comparable with ==, whatever order
  // the directory iterator visits the entries in.
  std::map<std::string, std::string> out;
  for (const auto& e : stdfs::recursive_directory_iterator(dir)) {
    std::string rel = stdfs::relative(e.path(), dir).string();
    // Whatever is not a regular file gets a fixed marker instead of content, so a check that
    // merely created an empty directory would still change the map and be noticed.
    out[rel] = e.is_regular_file() ? FakeServer::readFile(e.path().string()) : "<dir>";
  }
  return out;
}

// Returns one script statement that registers a bar chart with Region as its row and the summed
// Sales as its metric. The dataset named by ds has to declare both fields under those names. The
// extra text lands between the last addMetric and .build(), so it must be a chain of builder calls
// that starts with a dot, such as ".addSort(f('Region'))". The arguments are pasted between single
// quotes without escaping, so they must not contain a quote themselves.
std::string barCard(const std::string& name, const std::string& id, const std::string& ds,
                    const std::string& extra = "") {
  return "registerCard(createCard(ChartType.BASIC_BAR, '" + name + "').setId('" + id + "').bindDataset('" + ds +
         "')\n  .addRow(f('Region')).addMetric(f('Sales', {aggrType: AggrType.SUM}))" + extra + ".build());\n";
}

// Each test gets its own fixture object from GoogleTest, and with it its own fake server, work
// directory and request log. A test writes scripts below dir_, starts the binary through run(),
// and compares exit code, standard output and standard error with literal texts. Files written
// earlier in a test stay in place for later runs, which several tests use to change one script
// between two runs.
class ReferenceChecksE2E : public ::testing::Test {
 protected:
  // Only the path is set here. No directory is created, so a test that calls neither project
  // method starts without a project and writes its own files.
  void SetUp() override { dir_ = fake_.workDir() + "/proj"; }

  // Paths are relative to the project and may contain folders, as in "a/schema.js". Tests also
  // write a name a second time to replace a script, for example card_03_c.js.
  void write(const std::string& rel, const std::string& text) { writeUnder(dir_, rel, text); }

  // Card A on ds_old links to card B on ds_old; card C is on ds_new; the
  // selector S on ds_old filters C. schema.js declares a third dataset that
  // nothing uses.
  void datasetProject() {
    // The field names Region and Sales are the same in ds_old and ds_new while the field IDs
    // differ. That lets barCard serve both datasets, and lets the selector on ds_old reach a card
    // on ds_new by the name Region.
    write("schema.js",
          "defineDataset('ds_old', [{fdId: 'f_region', name: 'Region', fdType: 'STRING'},\n"
          "  {fdId: 'f_sales', name: 'Sales', fdType: 'DOUBLE'}], {displayType: 'MYSQL'});\n"
          "defineDataset('ds_new', [{fdId: 'n_region', name: 'Region', fdType: 'STRING'},\n"
          "  {fdId: 'n_sales', name: 'Sales', fdType: 'DOUBLE'}], {displayType: 'MYSQL'});\n"
          "defineDataset('ds_spare', [{fdId: 's_region', name: 'Region', fdType: 'STRING'}]);\n");
    // Both ends of this link lie on ds_old, so one mapping yields two separate findings when
    // ds_old is replaced: its sourceField and its targetFields each name the old dataset.
    const std::string link = "\n  .linkTo('" + std::string(kB) + "', {fields: [{source: 'Region', target: 'Region'}]})";
    // The file names carry the order: A, B and C become the cards 0, 1 and 2 that the selector and
    // the page refer to by index. A new card file that sorts between them would shift those
    // numbers.
    write("card_01_a.js", barCard("A", kA, "ds_old", link));
    write("card_02_b.js", barCard("B", kB, "ds_old"));
    write("card_03_c.js", barCard("C", kC, "ds_new"));
    // The index 2 is card C, so the selector's source names ds_old and its target names ds_new. In
    // the usage listing this gives S four references to ds_old and one to ds_new.
    write("selector_01_s.js", "registerSelector(createSelector('S').setId('" + std::string(kS) +
                                  "').bindField(field('ds_old', 'Region')).linkTo(2).build());\n");
    // Cards are laid out by their index, the selector by its ID.
    write("page.js",
          "registerPage(createPage('P').setId('p00000000000000000000001').addHalfWidthCards(0, 1).addFullWidthCard(2)\n"
          "  .placeCard('" + std::string(kS) + "', 0, 0, 6, 2).build());\n");
  }

  // Two metric charts on m_old, filtered by the selector S, and a chart card.
  void metricProject(const std::string& metricsJS) {
    // Just ds_old is declared here, since the metric charts bind no dataset and the plain card B
    // is the one that does.
    write("schema.js",
          "defineDataset('ds_old', [{fdId: 'f_region', name: 'Region', fdType: 'STRING'},\n"
          "  {fdId: 'f_sales', name: 'Sales', fdType: 'DOUBLE'}], {displayType: 'MYSQL'});\n");
    // An empty argument stands for a project without metrics.js. Nothing is deleted in that case,
    // so a caller that builds the project twice has to clear the directory first, or the file of
    // the previous round would remain.
    if (!metricsJS.empty()) write("metrics.js", metricsJS);
    // The charts name their metric by a field object, so that they build
    // whatever metrics.js declares.
    const std::string metricField = "{id: 'm_old', fdType: 'DOUBLE', metaType: 'METRIC', name: 'Old'}";
    // The row is given as a complete field object for the same reason as the metric: these charts
    // have no bound dataset from which a name could be looked up.
    const std::string dim = "{fdId: 'f_region', name: 'Region', fdType: 'STRING', metaType: 'DIM'}";
    // One script registers all three cards, and their order in it sets the indexes: M1 is 0, M2 is
    // 1 and B is 2. B is a plain card on ds_old, there to show that the metric check passes over
    // cards that are not metric charts.
    write("card_01_m.js",
          "registerMetricChart(createMetricChart('M1').setId('" + std::string(kM1) + "').addRow(" + dim +
              ").addMetric(" + metricField + ").build());\n"
              "registerMetricChart(createMetricChart('M2').setId('" + std::string(kM2) + "').addRow(" + dim +
              ").addMetric(" + metricField + ").build());\n" +
              barCard("B", kB, "ds_old"));
    // The selector acts on both metric charts, 0 and 1. This shared selector is what makes M2 a
    // neighbour of M1 in the linked mode of the metric check.
    write("selector_01_s.js", "registerSelector(createSelector('S').setId('" + std::string(kS) +
                                  "').bindField(field('ds_old', 'Region')).linkTo(0).linkTo(1).build());\n");
    write("page.js",
          "registerPage(createPage('P').setId('p00000000000000000000001').addHalfWidthCards(0, 1).addFullWidthCard(2)\n"
          "  .placeCard('" + std::string(kS) + "', 0, 0, 6, 2).build());\n");
  }

  // Starts the binary as a process of its own with the environment of this test's fake server, so
  // that requests it sends would show up in fake_.requests(). The state carried from one run to
  // the next is what lies on disk and in that log.
  RunOutput run(std::vector<std::string> args) { return runTarnvue(args, fake_.env()); }

  FakeServer fake_;
  // Root of the project under test, inside the work directory of fake_. Expected texts are built
  // from it where the binary prints a full path.
  std::string dir_;
};

TEST_F(ReferenceChecksE2E, OptionParsingAndScopeMessages) {
  datasetProject();
  // This directory is never created. A command that built the project before checking its options
  // would fail with the "read directory" message that BuildFailures expects, not with the option
  // messages below.
  const std::string missing = fake_.workDir() + "/missing";
  struct Case {
    std::vector<std::string> args;
    std::string err;  // the first line of standard error
  };
  // The cases follow the order of the checks: argument count, mode, --from and --to, then the
  // scope. Values are trimmed and the mode is lowercased, so " Partial " is reported as "partial"
  // and "FULL" passes on to the next check. Options of the other mode do not count, so
  // --changed-cards does not satisfy selected mode. A list such as " , " splits into no IDs, and a
  // metric that no chart uses selects nothing, so both end in the "requires" message.
  const std::vector<Case> cases = {
      {{"check-dataset-switch"}, "Error: accepts 1 arg(s), received 0"},
      {{"check-metric-switch", dir_, dir_}, "Error: accepts 1 arg(s), received 2"},
      {{"check-dataset-usage"}, "Error: accepts 1 arg(s), received 0"},
      // The options are checked before the build: the missing directory is
      // not looked at, and the mode comes before --from.
      {{"check-dataset-switch", missing}, "Error: --mode is required"},
      {{"check-metric-switch", missing, "--mode", "  "}, "Error: --mode is required"},
      {{"check-dataset-switch", missing, "--mode", " Partial "},
       "Error: unsupported --mode \"partial\"; use full, selected, or linked"},
      {{"check-dataset-switch", missing, "--mode", "FULL", "--from", "ds_old"}, "Error: --from and --to are required"},
      {{"check-metric-switch", missing, "--mode", "full", "--from", " ", "--to", "m"},
       "Error: --from and --to are required"},
      {{"check-dataset-switch", dir_, "--mode", "selected", "--from", "a", "--to", "b", "--changed-cards", kA},
       "Error: selected mode requires --cards or --selectors"},
      {{"check-dataset-switch", dir_, "--mode", "linked", "--from", "a", "--to", "b", "--cards", " , "},
       "Error: linked mode requires --changed-cards or --changed-selectors"},
      {{"check-metric-switch", dir_, "--mode", "selected", "--from", "a", "--to", "b", "--metrics", "m_unused"},
       "Error: selected mode requires --cards or --metrics"},
      {{"check-metric-switch", dir_, "--mode", "linked", "--from", "a", "--to", "b"},
       "Error: linked mode requires --changed-cards or --changed-metrics"},
      {{"check-dataset-switch", dir_, "--mode", "selected", "--from", "a", "--to", "b", "--selectors", "nope"},
       "Error: resource nope was not found in generated payload"},
      {{"check-metric-switch", dir_, "--mode", "linked", "--from", "a", "--to", "b", "--changed-cards",
        std::string(kA) + ",zz"},
       "Error: resource zz was not found in generated payload"},
  };
  for (const Case& c : cases) {
    RunOutput r = run(c.args);
    EXPECT_EQ(r.exitCode, 1) << c.args[0];
    // Only the first line is compared, because more may follow it on standard error. Without any
    // newline, find returns npos and substr keeps the whole text.
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.err) << c.args.back();
    EXPECT_EQ(r.out, "") << c.args.back();
  }

  // One ID padded with blanks and a trailing comma, a card given as a
  // selector, and a card that is no metric chart in the metric check.
  RunOutput r = run({"check-dataset-switch", dir_, "--mode", "selected", "--from", "ds_new", "--to", "x",
                     "--cards", "  " + std::string(kB) + " ,", "--selectors", kB});
  // The dataset to leave is ds_new here, while B is on ds_old, so B gives no finding. It is
  // accepted although it is named twice, once with blanks and a trailing comma and once as a
  // selector.
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The first line reads "OK no blocking issues" when there is neither a HIGH nor a MEDIUM
  // finding, even if INFO rows follow. The schema row does not depend on the selected cards: the
  // check looks for the old dataset in schema.js whatever the scope is.
  EXPECT_EQ(r.out, "OK no blocking issues\n\nINFO   schema.js still defines ds_new\n");
  r = run({"check-metric-switch", dir_, "--mode", "selected", "--from", "m_old", "--to", "m_new", "--cards", kB});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The bar card B is accepted as a resource ID but contributes no finding. The single HIGH row
  // comes from the project itself, because datasetProject writes no metrics.js.
  EXPECT_EQ(r.out, "HIGH 1, MEDIUM 0, INFO 0\n\nHIGH   no metrics.js found for metric check\n");
}

TEST_F(ReferenceChecksE2E, DatasetSwitchFullReportTextJSONAndStrict) {
  datasetProject();
  // The eight HIGH rows are three for A, two for B and three for the selector; the two MEDIUM rows
  // are the sourceField of A's link and of the selector. Card C is absent because it is already on
  // ds_new, and the selector has no targetFields row because its target is C. The counts in the
  // first line have to follow any change to the rows.
  const std::string text =
      "HIGH 8, MEDIUM 2, INFO 1\n"
      "\n"
      "HIGH   c00000000000000000000001 still binds old dataset ds_old\n"
      "HIGH   c00000000000000000000001 still references old dataset ds_old at card.dsInfo.dsId\n"
      "HIGH   c00000000000000000000001 targetFields -> c00000000000000000000002 still uses old dataset ds_old\n"
      "HIGH   c00000000000000000000002 still binds old dataset ds_old\n"
      "HIGH   c00000000000000000000002 still references old dataset ds_old at card.dsInfo.dsId\n"
      "HIGH   s00000000000000000000001 selector source still uses old dataset ds_old\n"
      "HIGH   s00000000000000000000001 still references old dataset ds_old at card.dsInfo.dsId\n"
      "HIGH   s00000000000000000000001 still references old dataset ds_old at card.meta.source.dsId\n"
      "MEDIUM c00000000000000000000001 sourceField keeps old dataset ds_old; targetFields may already use the new "
      "dataset\n"
      "MEDIUM s00000000000000000000001 sourceField keeps old dataset ds_old; targetFields may already use the new "
      "dataset\n"
      "INFO   schema.js still defines ds_old\n";
  // The blanks around ds_old are trimmed, since the report names it without them.
  RunOutput r = run({"check-dataset-switch", dir_, "--mode", "full", "--from", " ds_old ", "--to", "ds_new"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, text);
  EXPECT_EQ(r.err, "");

  // --strict: the whole report, then the failure.
  r = run({"check-dataset-switch", dir_, "--mode", "full", "--from", "ds_old", "--to", "ds_new", "--strict"});
  EXPECT_EQ(r.exitCode, 1);
  // The report must not be cut short or altered by --strict. The failure is shown by the exit code
  // and by the line on standard error alone.
  EXPECT_EQ(r.out, text);
  EXPECT_EQ(r.err, "Error: check found 8 HIGH issue(s)\n");

  // "-f JSON" is not "json": the text form.
  r = run({"check-dataset-switch", dir_, "--mode", "full", "--from", "ds_old", "--to", "ds_new", "-f", "JSON"});
  EXPECT_EQ(r.out, text);

  r = run({"check-dataset-switch", dir_, "--mode", "full", "--from", "ds_old", "--to", "ds_new", "-f", "json"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The parsed form is used to compare values, and the raw text further down to compare layout.
  // Both are needed, because parsing loses the order of the members.
  auto v = json::parse(r.out);
  ASSERT_TRUE(v.ok()) << r.out;
  // Written back after parsing, the members come out as high, info, medium, whereas the binary
  // prints high, medium, info. This line therefore proves the numbers and says nothing about the
  // printed order.
  EXPECT_EQ(json::writeCompact(*v->get("summary")), R"({"high":8,"info":1,"medium":2})");
  std::vector<std::string> codes;
  for (const json::Value& issue : v->get("issues")->asArray()) {
    // Code, resource and path together identify a finding, so a list of these triples pins down
    // both the set of findings and their order without repeating the messages.
    codes.push_back(issue.get("code")->asString() + " " + json::stringMember(issue, "resourceId") + " " +
                    json::stringMember(issue, "path"));
  }
  // The same eleven rows as in the text form, 8 + 2 + 1. For the selector they show which path
  // belongs to which code: card.dsId gives the SOURCE code, while the copies in card.dsInfo and
  // card.meta give the general reference code.
  EXPECT_EQ(codes, (std::vector<std::string>{
                       "DATASET_CARD_OLD_DS c00000000000000000000001 card.dsId",
                       "DATASET_OLD_DS_REF c00000000000000000000001 card.dsInfo.dsId",
                       "DATASET_SELECTOR_TARGET_OLD_DS c00000000000000000000001 "
                       "card.settings.asFilter.columnMappings[0].targetFields[0].dsId",
                       "DATASET_CARD_OLD_DS c00000000000000000000002 card.dsId",
                       "DATASET_OLD_DS_REF c00000000000000000000002 card.dsInfo.dsId",
                       "DATASET_SELECTOR_SOURCE_OLD_DS s00000000000000000000001 card.dsId",
                       "DATASET_OLD_DS_REF s00000000000000000000001 card.dsInfo.dsId",
                       "DATASET_OLD_DS_REF s00000000000000000000001 card.meta.source.dsId",
                       "DATASET_SELECTOR_SOURCEFIELD_OLD_DS c00000000000000000000001 "
                       "card.settings.asFilter.columnMappings[0].sourceField.dsId",
                       "DATASET_SELECTOR_SOURCEFIELD_OLD_DS s00000000000000000000001 "
                       "card.settings.asFilter.columnMappings[0].sourceField.dsId",
                       "DATASET_SCHEMA_OLD_DS ds_old schema.js",
                   }));
  // The JSON text itself: members in their order, empty ones left out,
  // "->" escaped.
  EXPECT_NE(r.out.find("  \"issues\": [\n"
                       "    {\n"
                       "      \"severity\": \"HIGH\",\n"
                       "      \"code\": \"DATASET_CARD_OLD_DS\",\n"
                       "      \"resourceId\": \"c00000000000000000000001\",\n"
                       "      \"resourceName\": \"A\",\n"
                       "      \"path\": \"card.dsId\",\n"
                       "      \"message\": \"c00000000000000000000001 still binds old dataset ds_old\",\n"
                       "      \"suggestion\": \"confirm whether this resource should also switch datasets\",\n"
                       "      \"scopeReason\": \"changed\",\n"
                       "      \"actualValue\": \"ds_old\",\n"
                       "      \"expectedValue\": \"ds_new\",\n"
                       "      \"confidence\": \"high\"\n"
                       "    },\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("      \"edge\": \"c00000000000000000000001-\\u003ec00000000000000000000002\",\n"),
            std::string::npos);
  // The last finding, with the closing brackets of the whole document. It has no resourceName,
  // suggestion or expectedValue, which shows that empty members are dropped, not printed as empty
  // strings.
  EXPECT_NE(r.out.find("    {\n"
                       "      \"severity\": \"INFO\",\n"
                       "      \"code\": \"DATASET_SCHEMA_OLD_DS\",\n"
                       "      \"resourceId\": \"ds_old\",\n"
                       "      \"path\": \"schema.js\",\n"
                       "      \"message\": \"schema.js still defines ds_old\",\n"
                       "      \"scopeReason\": \"schemaSnapshot\",\n"
                       "      \"actualValue\": \"ds_old\",\n"
                       "      \"confidence\": \"high\"\n"
                       "    }\n"
                       "  ]\n"
                       "}\n"),
            std::string::npos)
      << r.out;
}

TEST_F(ReferenceChecksE2E, DatasetSwitchScopes) {
  datasetProject();
  // The options that select the scope, and the complete report expected for them. The loop
  // supplies the command, the directory and the two dataset names.
  struct Case {
    std::vector<std::string> extra;
    std::string out;
  };
  // What was named as changed keeps its severity, and what is reached only as a neighbour is
  // lowered to MEDIUM. With B changed, its two rows stay HIGH, and all four rows of A are MEDIUM,
  // including the targetFields row that is HIGH in the full report. The selector is missing there
  // because it acts on C and not on B.
  const std::vector<Case> cases = {
      // Selected: only B.
      {{"--mode", "selected", "--cards", kB},
       "HIGH 2, MEDIUM 0, INFO 1\n\n"
       "HIGH   c00000000000000000000002 still binds old dataset ds_old\n"
       "HIGH   c00000000000000000000002 still references old dataset ds_old at card.dsInfo.dsId\n"
       "INFO   schema.js still defines ds_old\n"},
      // Linked from B: A acts on B, so A is examined as a neighbour.
      {{"--mode", "Linked", "--changed-cards", kB},
       "HIGH 2, MEDIUM 4, INFO 1\n\n"
       "HIGH   c00000000000000000000002 still binds old dataset ds_old\n"
       "HIGH   c00000000000000000000002 still references old dataset ds_old at card.dsInfo.dsId\n"
       "MEDIUM c00000000000000000000001 still binds old dataset ds_old\n"
       "MEDIUM c00000000000000000000001 still references old dataset ds_old at card.dsInfo.dsId\n"
       "MEDIUM c00000000000000000000001 sourceField keeps old dataset ds_old; targetFields may already use the new "
       "dataset\n"
       "MEDIUM c00000000000000000000001 targetFields -> c00000000000000000000002 still uses old dataset ds_old\n"
       "INFO   schema.js still defines ds_old\n"},
      // Linked from C (on the new dataset): the selector acting on it.
      {{"--mode", "linked", "--changed-cards", kC},
       "HIGH 0, MEDIUM 4, INFO 1\n\n"
       "MEDIUM s00000000000000000000001 selector source still uses old dataset ds_old\n"
       "MEDIUM s00000000000000000000001 still references old dataset ds_old at card.dsInfo.dsId\n"
       "MEDIUM s00000000000000000000001 still references old dataset ds_old at card.meta.source.dsId\n"
       "MEDIUM s00000000000000000000001 sourceField keeps old dataset ds_old; targetFields may already use the new "
       "dataset\n"
       "INFO   schema.js still defines ds_old\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"check-dataset-switch", dir_, "--from", "ds_old", "--to", "ds_new"};
    // The scope options come after --from and --to here, while other tests put --mode first, so
    // the order of options makes no difference.
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    RunOutput r = run(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, c.out) << c.extra[1];
  }

  // Nothing found at all, in both forms; --strict passes.
  RunOutput r = run({"check-dataset-switch", dir_, "--mode", "full", "--from", "ds_gone", "--to", "x", "--strict"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // No dataset named ds_gone is declared, so even the INFO row about schema.js is missing and the
  // report is this one line, without the blank line that otherwise precedes the rows.
  EXPECT_EQ(r.out, "OK no blocking issues\n");
  r = run({"check-dataset-switch", dir_, "--mode", "full", "--from", "ds_gone", "--to", "x", "-f", "json"});
  // A switch check without findings prints an empty array. The usage listing prints null for an
  // empty result instead, and scripts reading the output may depend on either form.
  EXPECT_EQ(r.out, "{\n  \"summary\": {\n    \"high\": 0,\n    \"medium\": 0,\n    \"info\": 0\n  },\n"
                   "  \"issues\": []\n}\n");
}

TEST_F(ReferenceChecksE2E, DatasetUsage) {
  datasetProject();
  RunOutput r = run({"check-dataset-usage", dir_});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Without --ds every dataset of the project is listed, including ds_spare, which only schema.js
  // names. The number after "refs" is the sum of the rows below it: for ds_old 4 + 2 + 1 + 4 = 11.
  // A row with several references shows the first path and counts the others, so card A with four
  // references reads "with 3 more hidden".
  EXPECT_EQ(r.out,
            "ds_new refs 4\n"
            "  card C 2 refs (card.dsId with 1 more hidden)\n"
            "  schema ds_new 1 refs (schema.js)\n"
            "  selector S 1 refs (card.settings.asFilter.columnMappings[0].targetFields[0].dsId)\n"
            "ds_old refs 11\n"
            "  card A 4 refs (card.dsId with 3 more hidden)\n"
            "  card B 2 refs (card.dsId with 1 more hidden)\n"
            "  schema ds_old 1 refs (schema.js)\n"
            "  selector S 4 refs (card.dsId with 3 more hidden)\n"
            "ds_spare refs 1\n"
            "  schema ds_spare 1 refs (schema.js)\n");
  EXPECT_EQ(r.err, "");

  r = run({"check-dataset-usage", dir_, "--ds", " ds_new ", "-f", "json"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The text is cut after the first closing "  },\n", which is five characters long, so the
  // comparison covers the opening bracket and the first row. If the closing were missing, npos + 5
  // would wrap round to 4 and the comparison would fail.
  EXPECT_EQ(r.out.substr(0, r.out.find("  },\n") + 5),
            "[\n  {\n    \"resourceId\": \"c00000000000000000000003\",\n    \"resourceName\": \"C\",\n"
            "    \"resourceType\": \"card\",\n    \"path\": \"card.dsId\",\n    \"value\": \"ds_new\"\n  },\n");
  auto v = json::parse(r.out);
  ASSERT_TRUE(v.ok());
  std::vector<std::string> rows;
  for (const json::Value& row : v->asArray()) {
    rows.push_back(json::stringMember(row, "resourceType") + " " + json::stringMember(row, "path"));
  }
  // The JSON form has one row per reference and hides none: the two rows for card C stand where
  // the text form shows one. They add up to the "ds_new refs 4" of the listing.
  EXPECT_EQ(rows, (std::vector<std::string>{"card card.dsId", "card card.dsInfo.dsId", "schema schema.js",
                                            "selector card.settings.asFilter.columnMappings[0].targetFields[0].dsId"}));

  r = run({"check-dataset-usage", dir_, "--ds", "ds_spare"});
  EXPECT_EQ(r.out, "ds_spare refs 1\n  schema ds_spare 1 refs (schema.js)\n");
  r = run({"check-dataset-usage", dir_, "--ds", "ds_nowhere"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "OK no references to ds_nowhere\n");
  r = run({"check-dataset-usage", dir_, "--ds", "ds_nowhere", "--format", "json"});
  // No references at all is the JSON value null, not an empty array, and the command still does
  // not treat it as an error.
  EXPECT_EQ(r.out, "null\n");
}

TEST_F(ReferenceChecksE2E, MetricSwitchSnapshotCases) {
  // One state of metrics.js with the report of a full check from m_old to m_new, and the exit code
  // the same check has under --strict.
  struct Case {
    std::string name;
    std::string metricsJS;  // "" for none
    std::string out;
    int strictExit;
  };
  // Both metric charts use m_old whatever metrics.js declares, so these two rows appear in every
  // case. Findings about the snapshot carry no resource ID and stand before them among the HIGH
  // rows.
  const std::string cards =
      "HIGH   m00000000000000000000001 still references old metric m_old\n"
      "HIGH   m00000000000000000000002 still references old metric m_old\n";
  // The total of HIGH rows is the two charts plus one if the snapshot is absent or lacks m_new: 3,
  // 3 and 2. The stale case writes the definition with quoted keys and the last one with bare
  // keys, so both spellings have to be read.
  const std::vector<Case> cases = {
      {"no metrics.js", "",
       "HIGH 3, MEDIUM 0, INFO 0\n\nHIGH   no metrics.js found for metric check\n" + cards, 1},
      {"stale: only the old metric", "defineMetric({\"id\": \"m_old\", \"name\": \"Old\"});\n",
       "HIGH 3, MEDIUM 0, INFO 1\n\nHIGH   metrics.js does not contain new metric m_new\n" + cards +
           "INFO   metrics.js still contains m_old\n",
       1},
      {"both", "defineMetric({id: 'm_new'});\ndefineMetric({id: 'm_old', formula: 'sum(x)'});\n",
       "HIGH 2, MEDIUM 0, INFO 2\n\n" + cards +
           "INFO   metrics.js contains m_new\nINFO   metrics.js still contains m_old\n",
       1},
  };
  for (const Case& c : cases) {
    // Clears the metrics.js of the previous case, which the project method would otherwise leave
    // in place. In the first round there is no directory yet, and remove_all accepts that.
    stdfs::remove_all(dir_);
    metricProject(c.metricsJS);
    RunOutput r = run({"check-metric-switch", dir_, "--mode", "full", "--from", "m_old", "--to", "m_new"});
    ASSERT_EQ(r.exitCode, 0) << c.name << ": " << r.err;
    EXPECT_EQ(r.out, c.out) << c.name;
    r = run({"check-metric-switch", dir_, "--mode", "full", "--from", "m_old", "--to", "m_new", "--strict"});
    // Even the case with both metrics defined fails under --strict, because the charts themselves
    // still use the old metric.
    EXPECT_EQ(r.exitCode, c.strictExit) << c.name;
    EXPECT_EQ(r.out, c.out) << c.name;
  }

  // The snapshot issues in JSON: the path of the only snapshot.
  RunOutput r = run({"check-metric-switch", dir_, "--mode", "full", "--from", "m_old", "--to", "m_gone", "-f", "json"});
  // This run uses the project left by the last case of the loop, where m_new and m_old are
  // defined. Asking for m_gone therefore gives one HIGH row for the snapshot, two for the charts,
  // and one INFO row for m_old.
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The search text has four blanks before the brace, so it passes over the end of the summary,
  // which has two, and stops at the end of the first finding.
  EXPECT_EQ(r.out.substr(0, r.out.find("    },\n")),
            "{\n  \"summary\": {\n    \"high\": 3,\n    \"medium\": 0,\n    \"info\": 1\n  },\n  \"issues\": [\n"
            "    {\n      \"severity\": \"HIGH\",\n      \"code\": \"METRIC_SNAPSHOT_MISSING_NEW\",\n"
            "      \"path\": \"" + dir_ + "/metrics.js\",\n"
            "      \"message\": \"metrics.js does not contain new metric m_gone\",\n"
            "      \"suggestion\": \"run tarnvue metric-init for the new metric before switching metric charts\",\n"
            "      \"scopeReason\": \"metricSnapshot\",\n      \"expectedValue\": \"m_gone\",\n"
            "      \"confidence\": \"high\"\n");
  // The row about the old metric is INFO with confidence "medium": severity and confidence are
  // separate values and need not agree.
  EXPECT_NE(r.out.find("      \"code\": \"METRIC_SNAPSHOT_HAS_OLD\",\n      \"path\": \"" + dir_ +
                       "/metrics.js\",\n      \"message\": \"metrics.js still contains m_old\",\n"
                       "      \"scopeReason\": \"metricSnapshot\",\n      \"actualValue\": \"m_old\",\n"
                       "      \"confidence\": \"medium\"\n"),
            std::string::npos)
      << r.out;
}

TEST_F(ReferenceChecksE2E, MetricSwitchScopes) {
  // With both metrics defined the snapshot adds no HIGH row, so what differs between the cases
  // below comes from their scope alone.
  metricProject("defineMetric({id: 'm_old'});\ndefineMetric({id: 'm_new'});\n");
  struct Case {
    std::vector<std::string> extra;
    std::string out;
  };
  // Findings about the snapshot do not depend on the selected charts, so these two rows end the
  // report of every case.
  const std::string infos = "INFO   metrics.js contains m_new\nINFO   metrics.js still contains m_old\n";
  // The last case pairs a metric that no chart uses with a plain card. The card keeps the
  // selection from being empty, so the check runs and finds nothing, whereas an unused metric
  // given alone is refused in OptionParsingAndScopeMessages.
  const std::vector<Case> cases = {
      // The metric charts that use a metric.
      {{"--mode", "selected", "--metrics", " m_old"},
       "HIGH 2, MEDIUM 0, INFO 2\n\n"
       "HIGH   m00000000000000000000001 still references old metric m_old\n"
       "HIGH   m00000000000000000000002 still references old metric m_old\n" + infos},
      // Linked from M1: the selector acting on it and its other target M2;
      // only the metric chart gives an issue.
      {{"--mode", "linked", "--changed-cards", kM1},
       "HIGH 1, MEDIUM 1, INFO 2\n\n"
       "HIGH   m00000000000000000000001 still references old metric m_old\n"
       "MEDIUM m00000000000000000000002 still references old metric m_old\n" + infos},
      // A metric nothing uses, beside a card.
      {{"--mode", "selected", "--cards", kB, "--metrics", "m_new"}, "OK no blocking issues\n\n" + infos},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"check-metric-switch", dir_, "--from", "m_old", "--to", "m_new"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    RunOutput r = run(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Several cases share a mode, so the failure text also names the value of the second option.
    EXPECT_EQ(r.out, c.out) << c.extra[1] << " " << c.extra[3];
  }

  // In JSON, the neighbour names its reason.
  RunOutput r = run({"check-metric-switch", dir_, "--from", "m_old", "--to", "m_new", "--mode", "linked",
                     "--changed-cards", kM1, "-f", "json"});
  // The neighbour's finding carries the place inside the chart's meta where the metric is used:
  // the first entry of the metric zone.
  EXPECT_NE(r.out.find("      \"resourceId\": \"m00000000000000000000002\",\n      \"resourceName\": \"M2\",\n"
                       "      \"path\": \"card.meta.chartMain.zoneData.metric[0].id\",\n"),
            std::string::npos)
      << r.out;
  // M2 was not named on the command line. It is reached from M1 through the selector that acts on
  // both charts, and the reason says so.
  EXPECT_NE(r.out.find("\"scopeReason\": \"linkedBySelector\""), std::string::npos);
}

TEST_F(ReferenceChecksE2E, MultiSubdirectoryMetricSnapshots) {
  const std::string root = dir_;
  // Both subdirectories declare the same dataset, each in a schema.js of its own, and each has its
  // own card and metrics.js.
  const std::string schema =
      "defineDataset('ds_old', [{fdId: 'f_region', name: 'Region', fdType: 'STRING'},\n"
      "  {fdId: 'f_sales', name: 'Sales', fdType: 'DOUBLE'}], {displayType: 'MYSQL'});\n";
  write("a/schema.js", schema);
  write("a/card_01.js", barCard("A", kA, "ds_old"));
  write("a/metrics.js", "defineMetric({id: 'm_old'});\n");
  write("b/schema.js", schema);
  write("b/card_01.js", barCard("B", kB, "ds_old"));
  write("b/metrics.js", "defineMetric({id: 'm_new'});\n");
  // The top-level file defines m_top, and the second case still expects m_top to be reported as
  // missing. That is how the test shows the file is left out once the projects lie in
  // subdirectories.
  write("metrics.js", "defineMetric({id: 'm_top'});\n");  // not read
  struct Case {
    std::string to;
    std::string out;
  };
  // The new metric counts as present when one of the snapshots defines it: m_new is found in b
  // although a lacks it. The INFO rows follow the path of their snapshot, so the row for a comes
  // before the row for b.
  const std::vector<Case> cases = {
      // The new metric only in the second snapshot by path.
      {"m_new", "OK no blocking issues\n\nINFO   metrics.js still contains m_old\nINFO   metrics.js contains m_new\n"},
      {"m_top",
       "HIGH 1, MEDIUM 0, INFO 1\n\nHIGH   metrics.js does not contain new metric m_top\n"
       "INFO   metrics.js still contains m_old\n"},
  };
  for (const Case& c : cases) {
    RunOutput r = run({"check-metric-switch", root, "--mode", "full", "--from", "m_old", "--to", c.to});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
    r = run({"check-metric-switch", root, "--mode", "full", "--from", "m_old", "--to", c.to, "-f", "json"});
    auto v = json::parse(r.out);
    ASSERT_TRUE(v.ok()) << r.out;
    std::vector<std::string> paths;
    // The text form does not show which snapshot a row refers to, so the paths are compared
    // through the JSON form.
    for (const json::Value& issue : v->get("issues")->asArray()) paths.push_back(json::stringMember(issue, "path"));
    std::vector<std::string> want = {root + "/a/metrics.js", root + "/b/metrics.js"};
    // A metric missing from all snapshots belongs to no single file, so that finding has the bare
    // name metrics.js as its path. With a single snapshot, as in MetricSwitchSnapshotCases, the
    // full path is given. The finding is HIGH and therefore stands before the INFO row for a.
    if (c.to == "m_top") want = {"metrics.js", root + "/a/metrics.js"};
    EXPECT_EQ(paths, want) << c.to;
  }
}

TEST_F(ReferenceChecksE2E, BuildFailures) {
  datasetProject();
  struct Case {
    std::string arg;
    std::string err;
  };
  const std::string missing = fake_.workDir() + "/missing";
  // The first case names a path that does not exist, the second a script inside the valid project.
  // Both must fail while the directory is being read, before any script is run.
  const std::vector<Case> cases = {
      // A folder that is not there is told as one that cannot be listed,
      // as a script given for the folder is.
      {missing, "Error: read directory " + missing + ": open " + missing + ": no such file or directory\n"},
      {dir_ + "/card_02_b.js",
       "Error: read directory " + dir_ + "/card_02_b.js: open " + dir_ + "/card_02_b.js: not a directory\n"},
  };
  for (const Case& c : cases) {
    // All three commands must give the same text for the same failure. The element type is spelled
    // out because a range-for cannot deduce a type from nested braces.
    for (std::vector<std::string> args : {
             std::vector<std::string>{"check-dataset-usage", c.arg},
             std::vector<std::string>{"check-dataset-switch", c.arg, "--mode", "full", "--from", "a", "--to", "b"},
             std::vector<std::string>{"check-metric-switch", c.arg, "--mode", "full", "--from", "a", "--to", "b"},
         }) {
      RunOutput r = run(args);
      EXPECT_EQ(r.exitCode, 1) << args[0];
      EXPECT_EQ(r.err, c.err) << args[0];
      EXPECT_EQ(r.out, "");
    }
  }

  // A warning of the scripts is neither shown nor a stop; an error stops
  // the check.
  write("card_03_c.js", barCard("C", kC, "ds_new", ".addSort(f('Region'))"));
  RunOutput warned = run({"check-dataset-usage", dir_, "--ds", "ds_spare"});
  // Card C now sorts by Region. The script's warning leaves the exit code at 0, standard error
  // empty and the listing complete.
  EXPECT_EQ(warned.exitCode, 0);
  EXPECT_EQ(warned.err, "");
  EXPECT_EQ(warned.out, "ds_spare refs 1\n  schema ds_spare 1 refs (schema.js)\n");
  // The card has a row and no metric, which is a validation error and not a warning. No index on
  // the page refers to it, so a card need not be placed on the page to stop the check.
  write("card_04_bad.js", "registerCard(createCard(ChartType.BASIC_BAR, 'Bad').setId('c00000000000000000000004')"
                          ".bindDataset('ds_old').addRow(f('Region')).build());\n");
  RunOutput r = run({"check-dataset-switch", dir_, "--mode", "full", "--from", "a", "--to", "b"});
  EXPECT_EQ(r.exitCode, 1);
  // The message counts one error although the changed card C still gives its warning, so warnings
  // are not part of the count. It names the script and the card.
  EXPECT_EQ(r.err,
            "Error: validation failed with 1 error(s): card_04_bad.js: [Bad] Zone 'metric' requires at least 1 field "
            "for BASIC_BAR\n");
  EXPECT_EQ(r.out, "");
}

// Existing cards keep the texts of their base as they are, so a text that
// cannot be read reaches the checks: each report names it instead of
// passing over it, and the listing warns.
TEST_F(ReferenceChecksE2E, UnreadableCardTextIsReported) {
  const std::string chart = "a00000000000000000000001";
  const std::string metricChart = "a00000000000000000000002";
  // Writes the stored base of an existing card, the file that attachCard reads. The arguments
  // meta, settings and dsInfo are set as strings that themselves hold JSON text, so a test can put
  // in text that is blank or is no object while the file around it stays valid JSON.
  auto base = [&](const std::string& id, int cdType, const std::string& meta, const std::string& settings,
                  const std::string& dsInfo) {
    json::Object card = json::Object::record();
    card.set("cdId", id);
    card.set("cdType", cdType);
    // The name ends in the last digit of the ID, which gives "Base 1" and "Base 2" as they appear
    // in the expected reports and warnings.
    card.set("name", "Base " + id.substr(id.size() - 1));
    card.set("meta", meta);
    card.set("settings", settings);
    card.set("dsInfo", dsInfo);
    json::Object payload = json::Object::record();
    payload.set("payLoadType", "CardPayload");
    payload.set("card", json::Value(std::move(card)));
    // The path must be the one passed to attachCard in card_01.js below.
    write(".tarnvue/base/cards/" + id + ".json", json::writeCompact(json::Value(std::move(payload))));
  };
  // The chart's dataset info names ds_old, but as a list, not an object.
  base(chart, 0, "", "null", R"([{"dsId":"ds_old"}])");
  // The metric chart has one unreadable text, its dataset info, which is JSON null. Its blank meta
  // and the empty object in settings must not be reported. In the usage listing this card appears
  // as metricCard, the other one as card.
  base(metricChart, 13, "  ", "{}", "null");
  write("schema.js", "defineDataset('ds_old', [{fdId: 'f_region', name: 'Region', fdType: 'STRING'}]);\n");
  // Both metrics are defined, so the snapshot adds only INFO rows and the unreadable text is the
  // one MEDIUM finding of the metric check.
  write("metrics.js", "defineMetric({id: 'm_old'});\ndefineMetric({id: 'm_new'});\n");
  write("card_01.js", "registerCard(attachCard('" + chart + "', '.tarnvue/base/cards/" + chart + ".json').build());\n" +
                          "registerCard(attachCard('" + metricChart + "', '.tarnvue/base/cards/" + metricChart +
                          ".json').build());\n");
  write("page.js", "registerPage(createPage('P').setId('p00000000000000000000001').addFullWidthCard(0)"
                   ".addFullWidthCard(1).build());\n");

  // The marker %s is replaced by the line helper below and is not a printf format. The problem is
  // put in its place, for example "a JSON array" or "JSON null".
  const std::string unchecked = " cannot be read as a JSON object (%s); references in it were not checked\n";
  auto line = [&](const std::string& id, const std::string& path, const std::string& problem) {
    std::string text = "MEDIUM " + id + " " + path + unchecked;
    return text.replace(text.find("%s"), 2, problem);
  };
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  // An unreadable text is MEDIUM, so the first case ends with exit code 0 in spite of --strict.
  // The name ds_old inside the list is not reported as a reference, which is why the message says
  // that references were not checked. The chart's empty meta gives no row.
  const std::vector<Case> cases = {
      {{"check-dataset-switch", dir_, "--mode", "selected", "--cards", chart, "--from", "ds_old", "--to", "ds_new",
        "--strict"},
       "HIGH 0, MEDIUM 2, INFO 1\n\n" + line(chart, "card.dsInfo", "a JSON array") +
           line(chart, "card.settings", "JSON null") + "INFO   schema.js still defines ds_old\n"},
      // The metric check reads a metric chart's meta and dataset info only;
      // a blank meta holds no references.
      {{"check-metric-switch", dir_, "--mode", "full", "--from", "m_old", "--to", "m_new"},
       "HIGH 0, MEDIUM 1, INFO 2\n\n" + line(metricChart, "card.dsInfo", "JSON null") +
           "INFO   metrics.js contains m_new\nINFO   metrics.js still contains m_old\n"},
  };
  for (const Case& c : cases) {
    RunOutput r = run(c.args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, c.out) << c.args[0];
  }
  RunOutput r = run({"check-dataset-switch", dir_, "--mode", "full", "--from", "ds_old", "--to", "ds_new",
                     "-f", "json"});
  // The JSON form gives these findings a code of their own, along with the card's name and the
  // path of the text that could not be read.
  EXPECT_NE(r.out.find("      \"code\": \"CARD_TEXT_UNREADABLE\",\n      \"resourceId\": \"" + chart +
                       "\",\n      \"resourceName\": \"Base 1\",\n      \"path\": \"card.dsInfo\",\n"),
            std::string::npos)
      << r.out;

  r = run({"check-dataset-usage", dir_, "-f", "json"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Calling rfind with position 0 tests for a prefix. Standard output starts directly with the
  // array, so the warnings do not get mixed into the JSON. The first row is the declaration in
  // schema.js, since neither card contributes a reference.
  EXPECT_EQ(r.out.rfind("[\n  {\n    \"resourceId\": \"ds_old\",", 0), 0u) << r.out;
  // The listing has no findings, so it tells of unreadable texts as warnings on standard error and
  // still ends with exit code 0. Here settings comes before dsInfo, while the switch report has
  // them in the order of their paths.
  EXPECT_EQ(r.err,
            "⚠ card " + chart + " (Base 1): card.settings cannot be read as a JSON object (JSON null); the datasets it "
            "names are not listed\n"
            "⚠ card " + chart + " (Base 1): card.dsInfo cannot be read as a JSON object (a JSON array); the datasets "
            "it names are not listed\n"
            "⚠ metricCard " + metricChart + " (Base 2): card.dsInfo cannot be read as a JSON object (JSON null); the "
            "datasets it names are not listed\n");
}

// A card whose settings text is empty or blanks holds no references there:
// the switch check passes it.
TEST_F(ReferenceChecksE2E, BlankCardTextsHoldNoReferences) {
  const std::string id = "a00000000000000000000003";
  // The second round writes the same two files again, so the runs differ in the settings text
  // alone. There is no schema.js, which also rules out the INFO row about ds_old.
  for (const std::string settings : {"", "  \n"}) {
    json::Object card = json::Object::record();
    card.set("cdId", id);
    card.set("cdType", 0);
    card.set("name", "Blank");
    card.set("meta", "{}");
    card.set("settings", settings);
    card.set("dsInfo", "{}");
    json::Object payload = json::Object::record();
    payload.set("payLoadType", "CardPayload");
    payload.set("card", json::Value(std::move(card)));
    write(".tarnvue/base/cards/" + id + ".json", json::writeCompact(json::Value(std::move(payload))));
    write("card_01.js", "registerCard(attachCard('" + id + "', '.tarnvue/base/cards/" + id + ".json').build());\n");
    RunOutput r = run({"check-dataset-switch", dir_, "--mode", "full", "--from", "ds_old", "--to", "ds_new"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // This first line appears only without HIGH and MEDIUM findings, so a blank text treated as
    // unreadable would replace it with the counts. The settings are quoted in the failure text to
    // make blanks and the newline visible.
    EXPECT_EQ(r.out.rfind("OK no blocking issues\n", 0), 0u) << json::quoteString(settings) << "\n" << r.out;
    EXPECT_EQ(r.out.find("CARD_TEXT_UNREADABLE"), std::string::npos);
  }
}

TEST_F(ReferenceChecksE2E, NoRequestAndNothingWritten) {
  datasetProject();
  // Taken after the project is complete and before the first run, so a later difference can come
  // only from the binary.
  auto before = tree(dir_);
  for (std::vector<std::string> args : {
           std::vector<std::string>{"check-dataset-usage", dir_},
           std::vector<std::string>{"check-dataset-switch", dir_, "--mode", "full", "--from", "ds_old", "--to", "x"},
           std::vector<std::string>{"check-metric-switch", dir_, "--mode", "full", "--from", "m", "--to", "n"},
       }) {
    RunOutput r = run(args);
    // The metric check does find a HIGH issue here, as the project has no metrics.js, but without
    // --strict that does not change the exit code.
    EXPECT_EQ(r.exitCode, 0) << r.err;
  }
  // The log covers all three runs above. It must still be empty here, since the last assertion of
  // this test expects exactly one request in total.
  EXPECT_EQ(fake_.requests(), std::vector<std::string>{});
  EXPECT_EQ(tree(dir_), before);

  // The one request allowed: the theme colours of a project that uses them
  // and lacks their snapshot.
  fake_.routeThemeLists();
  // The answer has to be in place before the run that asks for it. Its tcId is the tc_base that
  // card C is given next, so the colour can be found.
  fake_.writeData("theme_colors",
                  R"([{"domId": "dom1", "tcId": "tc_base", "name": "Base", "tcType": "SYSTEM", "colors": ["#2E88FF"],)"
                  R"( "isDefault": true, "display": true, "sequentialPaletteEnabled": false}])");
  // Replaces card C by one that uses a theme colour. The project has no theme-colors.js yet, so
  // the next run has to fetch the colours and write that file.
  write("card_03_c.js", barCard("C", kC, "ds_new", ".setThemeColor('tc_base')"));
  RunOutput r = run({"check-dataset-usage", dir_, "--ds", "ds_spare"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The notice goes to standard error, which keeps the listing on standard output free of it. The
  // new file is the one thing a check adds to the project, so the directory is not compared again
  // after this run.
  EXPECT_EQ(r.err, "Generated theme color snapshot: " + dir_ + "/theme-colors.js (1 theme color(s))\n");
  EXPECT_EQ(fake_.requests(), std::vector<std::string>{"GET /api/theme-color/list"});
}

}  // namespace
}  // namespace tv::e2e
