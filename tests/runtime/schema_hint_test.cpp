// Tests of what a script's failure says about a project without schema.js:
// only the engine's undefined-identifier error for a dataset name that
// schema.js would define gets the hint, and only in a run that truly has
// no schema.js (neither among its scripts nor beside a script run alone).
// And of the init command that writes a project's schema.js again as it
// stands, from what the run recorded of the datasets schema.js defined,
// and of the dataset names read from schema.js's comments.
#include "runtime/schema_hint.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/project_fixture.h"
#include "runtime/project_runner.h"
#include "runtime/runner.h"

namespace tv::runtime {
namespace {

using testing::TempProject;

TEST(SchemaHintTest, OnlyDatasetNamesGetTheHint) {
  struct Case {
    const char* message;
    const char* hint;  // "" for none
  };
  const Case cases[] = {
      {"ReferenceError: identifier 'DS1' undefined (line 1)",
       "; the project has no schema.js, which would define DS1: `tarnvue init <dataset ID> --alias DS1 -d <project>` "
       "writes it"},
      {"ReferenceError: identifier 'DS12' undefined",
       "; the project has no schema.js, which would define DS12: `tarnvue init <dataset ID> --alias DS12 -d "
       "<project>` writes it"},
      // The first dataset's name needs no alias.
      {"ReferenceError: identifier 'DS' undefined (line 4)",
       "; the project has no schema.js, which would define DS: `tarnvue init <dataset ID> -d <project>` writes it"},
      // Typos and other names are not blamed on schema.js.
      {"ReferenceError: identifier 'ds1' undefined (line 1)", ""},
      {"ReferenceError: identifier 'Ds1' undefined (line 1)", ""},
      {"ReferenceError: identifier 'DS_1' undefined (line 1)", ""},
      {"ReferenceError: identifier 'DS1a' undefined (line 1)", ""},
      {"ReferenceError: identifier 'DSX' undefined (line 1)", ""},
      {"ReferenceError: identifier 'METRIC' undefined (line 1)", ""},
      {"ReferenceError: identifier 'notDefinedAnywhere' undefined (line 3)", ""},
      // Other failures that mention such a name are not the engine's error.
      {"TypeError: undefined not callable (property 'DS1' of [object Object]) (line 2)", ""},
      {"Error: identifier 'DS1' undefined (line 1)", ""},
      {"ReferenceError: identifier 'DS1' (line 1)", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(missingSchemaHint(c.message), c.hint);
  }
}

// Through the runner: a project folder without schema.js, a lone script
// with and without one beside it, and a project whose schema.js lacks the
// name (init without --alias) all fail; only those without any schema.js
// get the hint.
TEST(SchemaHintTest, OnlyARunWithoutSchemaGetsTheHint) {
  const std::string card = "var x = 1;\nregisterCard(createCard(ChartType.PIE, 'c').bindDataset(DS1).build());\n";
  const std::string failure = "execute script card_a.js: ReferenceError: identifier 'DS1' undefined (line 2)";
  const std::string hint =
      "; the project has no schema.js, which would define DS1: `tarnvue init <dataset ID> --alias DS1 -d <project>` "
      "writes it";

  TempProject bare;
  const std::string lone = bare.write("card_a.js", card);
  auto r = RunDirectory(bare.root());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), failure + hint);
  r = RunScripts({lone});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), failure + hint);

  TempProject withSchema;
  withSchema.write("schema.js", testing::kRegionSalesSchema);
  const std::string beside = withSchema.write("card_a.js", card);
  r = RunDirectory(withSchema.root());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), failure);
  // Run alone, the script does not see the schema.js beside it, but the
  // project has one: no hint.
  r = RunScripts({beside});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), failure);

  // Each subproject of a project of several has its own schema.js.
  TempProject several;
  several.write("east/schema.js", std::string(testing::kRegionSalesSchema) + "var DS1 = DS;\n");
  several.write("east/card_a.js", card);
  several.write("west/card_a.js", card);
  r = RunDirectory(several.root());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "run subproject west: " + failure + hint);
}

// Every dataset in the order schema.js defined it, aliases by position (the
// datasets after the last alias without one), the folder, each word as a
// shell takes it.
TEST(SchemaHintTest, TheInitCommandWritesSchemaJsAgainAsItStands) {
  struct Case {
    const char* what;
    SchemaScriptDatasets defined;
    const char* command;
  };
  const Case cases[] = {
      {"two datasets with their aliases", {"proj", {{"ds_outage", "DS1"}, {"ds_energy", "DS2"}}},
       "tarnvue init ds_outage ds_energy --alias DS1,DS2 -d proj --force"},
      {"one without an alias between two with", {"/tmp/p", {{"a", "DS1"}, {"b", ""}, {"c", "DS3"}}},
       "tarnvue init a b c --alias DS1,,DS3 -d /tmp/p --force"},
      {"the last ones without", {"p", {{"a", "SALES"}, {"b", ""}, {"c", ""}}},
       "tarnvue init a b c --alias SALES -d p --force"},
      {"none with an alias, the working folder", {".", {{"a", ""}, {"b", ""}}}, "tarnvue init a b --force"},
      {"a dataset defined twice, under two names", {"", {{"a", "DS1"}, {"b", "DS2"}, {"a", "DS3"}}},
       "tarnvue init a b a --alias DS1,DS2,DS3 --force"},
      {"words a shell would split or expand",
       {"my projects/能耗 看板", {{"ds x", "$A"}, {"ds'y", ""}}},
       "tarnvue init 'ds x' 'ds'\\''y' --alias '$A' -d 'my projects/能耗 看板' --force"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(schemaInitCommand(c.defined), c.command);
  }
}

// The run ties each dataset schema.js defined to what schema.js defined,
// in its order with the aliases it gave; a dataset a card script defines
// is not tied, nor is any in a run without schema.js. Each subproject of a
// project of several has its own.
TEST(SchemaHintTest, TheRunRecordsWhatSchemaJsDefined) {
  const std::string schema =
      "defineDataset('ds_b', [{fdId: 'b1', name: 'B', fdType: 'STRING'}], {alias: 'BEE'});\n"
      "defineDataset('ds_a', [{fdId: 'a1', name: 'A', fdType: 'STRING'}]);\n"
      "defineDataset('ds_c', [{fdId: 'c1', name: 'C', fdType: 'STRING'}], {alias: 'DS3', displayType: 'MYSQL'});\n";
  auto entries = [](const DatasetSchema& ds) {
    std::vector<std::string> out;
    for (const auto& e : ds.SchemaScript->Datasets) out.push_back(e.DsID + "=" + e.Alias);
    return out;
  };
  const std::vector<std::string> expected = {"ds_b=BEE", "ds_a=", "ds_c=DS3"};

  TempProject project;
  project.write("schema.js", schema);
  project.write("card_a.js", "defineDataset('ds_own', [{fdId: 'o1', name: 'O', fdType: 'STRING'}], {alias: 'OWN'});\n");
  auto r = RunDirectory(project.root());
  ASSERT_TRUE(r.ok()) << r.error().message();
  for (const char* dsID : {"ds_a", "ds_b", "ds_c"}) {
    SCOPED_TRACE(dsID);
    const auto& ds = (*r)->Schemas.at(dsID);
    ASSERT_NE(ds->SchemaScript, nullptr);
    EXPECT_EQ(ds->SchemaScript->Dir, project.root());
    EXPECT_EQ(entries(*ds), expected);
  }
  EXPECT_EQ((*r)->Schemas.at("ds_own")->SchemaScript, nullptr);

  TempProject noSchema;
  noSchema.write("card_a.js", schema);
  r = RunDirectory(noSchema.root());
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ((*r)->Schemas.at("ds_a")->SchemaScript, nullptr);

  TempProject several;
  several.write("east/schema.js", schema);
  several.write("west/schema.js", "defineDataset('ds_w', [{fdId: 'w1', name: 'W', fdType: 'STRING'}], {alias: 'W'});\n");
  r = RunDirectory(several.root());
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ((*r)->Schemas.at("ds_a")->SchemaScript->Dir, several.path("east"));
  EXPECT_EQ((*r)->Schemas.at("ds_w")->SchemaScript->Dir, several.path("west"));
  EXPECT_EQ(entries(*(*r)->Schemas.at("ds_w")), std::vector<std::string>{"ds_w=W"});
}

// The names schema.js gives its datasets, each on the comment line just
// before its defineDataset call: a comment not followed by the call names
// nothing, and an ID written with escapes is read as the text it is.
TEST(SchemaHintTest, TheDatasetNamesAreReadFromTheCommentBeforeEachDefinition) {
  struct Case {
    const char* what;
    std::string text;
    std::string names;
  };
  for (const Case& c : std::vector<Case>{
           {"two datasets, line feeds and carriage returns",
            "// Auto-generated\n\n// Dataset: 销售明细\r\ndefineDataset(\"ds_sales\", [\n]);\n\n"
            "// Dataset: Terminal operations\ndefineDataset(\"ds_\\u0074erm\", []);\n",
            "ds_sales\t销售明细\nds_term\tTerminal operations\n"},
           {"a comment with no definition after it", "// Dataset: 孤\nvar x = 1;\ndefineDataset(\"ds_a\", []);\n", ""},
           {"a definition without a comment", "defineDataset(\"ds_a\", []);\n", ""},
           {"an empty name", "// Dataset: \ndefineDataset(\"ds_a\", []);\n", ""},
       }) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(schemaDatasetNames(c.text), c.names);
  }
}

}  // namespace
}  // namespace tv::runtime
