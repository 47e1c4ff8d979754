// Tests of what a script's failure says about a project without schema.js:
// only the engine's undefined-identifier error for a dataset name that
// schema.js would define gets the hint, and only in a run that truly has
// no schema.js (neither among its scripts nor beside a script run alone).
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

}  // namespace
}  // namespace tv::runtime
