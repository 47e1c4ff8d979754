// Tests of the project description a command lists and reads once.
#include "runtime/project.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "base/files/fsutil.h"
#include "runtime/project_fixture.h"
#include "runtime/project_runner.h"

namespace tv::runtime {
namespace {

using testing::TempProject;

std::vector<std::string> bases(const std::vector<std::string>& paths) {
  std::vector<std::string> out;
  for (const auto& p : paths) out.push_back(files::baseName(p));
  return out;
}

// One listing serves every stage: a file added on disk afterwards is not
// seen, unless the command says it wrote it (a generated snapshot), which
// takes its place in the run order.
TEST(ProjectTest, ListedOnceAndGainsWhatTheCommandWrote) {
  TempProject p;
  p.write("card_a.js", "registerCard({chartType: 'PIE', name: 'a'});\n");
  p.write("schema.js", "");
  Project project(p.root());
  auto layout = project.layout(p.root());
  ASSERT_TRUE(layout.ok()) << layout.error().message();
  EXPECT_FALSE(layout->isMulti);
  auto order = project.scripts(p.root());
  ASSERT_TRUE(order.ok());
  EXPECT_EQ(bases(*order), (std::vector<std::string>{"schema.js", "card_a.js"}));

  p.write("card_b.js", "registerCard({chartType: 'PIE', name: 'b'});\n");
  p.write("theme-colors.js", "");
  EXPECT_EQ(bases(*project.scripts(p.root())), (std::vector<std::string>{"schema.js", "card_a.js"}));
  project.noteWritten(p.path("theme-colors.js"));
  EXPECT_EQ(bases(*project.scripts(p.root() + "/")),
            (std::vector<std::string>{"schema.js", "theme-colors.js", "card_a.js"}));
  auto run = RunProject(project);
  ASSERT_TRUE(run.ok()) << run.error().message();
  ASSERT_EQ((*run)->Cards.size(), 1u);
}

// The run evaluates the text the scans read, and a text the scans could not
// read as a script is read again by the run, which meets its own refusal.
TEST(ProjectTest, ScriptsReadOnceShareTheirText) {
  TempProject p;
  std::string card = p.write("card_a.js", "registerCard({chartType: 'PIE', name: 'first'});\n");
  Project project(p.root());
  ASSERT_EQ(*project.text(card), "registerCard({chartType: 'PIE', name: 'first'});\n");
  p.write("card_a.js", "registerCard({chartType: 'PIE', name: 'second'});\n");
  auto run = RunProject(project);
  ASSERT_TRUE(run.ok()) << run.error().message();
  ASSERT_EQ((*run)->Cards.size(), 1u);
  EXPECT_EQ((*run)->Cards[0]->Name, "first");

  // Files the scans walk outside the folders that run are not kept.
  std::string dep = p.write("node_modules/pkg/index.js", "one");
  Project other(p.root());
  ASSERT_EQ(*other.text(dep), "one");
  p.write("node_modules/pkg/index.js", "two");
  EXPECT_EQ(*other.text(dep), "two");
}

// Classification problems wait for the stage that asks for the order, so
// the stages before it meet the errors they met before.
TEST(ProjectTest, ErrorsComeToTheStageThatAsks) {
  TempProject p;
  p.write("card_a.js", "");
  ASSERT_EQ(::symlink("missing.js", p.path("card_gone.js").c_str()), 0);
  Project project(p.root());
  auto layout = project.layout(p.root());
  ASSERT_TRUE(layout.ok()) << layout.error().message();
  auto order = project.scripts(p.root());
  ASSERT_FALSE(order.ok());
  EXPECT_EQ(order.error().message(), "script " + p.path("card_gone.js") + " is a symbolic link that leads nowhere");

  Project missing(p.path("nope"));
  auto none = missing.layout(p.path("nope"));
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().message(), DetectMultiSubdirProject(p.path("nope")).error().message());
  EXPECT_EQ(missing.scripts(p.path("nope")).error().message(), orderedScriptFiles(p.path("nope")).error().message());
}

}  // namespace
}  // namespace tv::runtime
