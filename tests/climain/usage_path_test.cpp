// Tests of the command path reported in usage statistics.
#include "climain/main.h"

#include <gtest/gtest.h>

#include <functional>

#include "cli/current_path.h"

namespace tv::climain {
namespace {

// Builds the real root command and checks what hangs on it: the path a command reports for usage
// statistics, the names and order of the root's children, and the root's pre-run hook. Each test
// makes its own root, so a silenceUsage set in one does not carry over to another.
TEST(UsageStatsCommandPath, Table) {
  auto root = newRootCommand("0.1.44");
  cli::Command* page = root->findChild("page");
  ASSERT_NE(page, nullptr);
  cli::Command* saveAs = page->findChild("save-as");
  ASSERT_NE(saveAs, nullptr);
  struct Case {
    const cli::Command* cmd;
    std::string want;
  };
  // Null and the root both give the program name, while a nested command gives its path without
  // that name, joined by a blank.
  const Case cases[] = {
      {nullptr, "tarnvue"},
      {root.get(), "tarnvue"},
      {root->findChild("genid"), "genid"},
      {page, "page"},
      {saveAs, "page save-as"},
  };
  for (const auto& c : cases) EXPECT_EQ(usageStatsCommandPath(c.cmd), c.want);
}

TEST(RootCommand, ChildrenInOrder) {
  auto root = newRootCommand("0.1.44");
  std::vector<std::string> names;
  for (const auto& ch : root->children()) names.push_back(ch->name());
  const std::vector<std::string> want = {
      "init",  "metric-init", "checkout", "preview",  "diff",   "publish",
      "pack",  "upload",      "genid",    "gen-alpha-id", "gen-layout-id", "check-dataset-usage",
      "check-dataset-switch", "check-metric-switch", "card", "page", "dir", "theme", "theme-color",
      "icon", "parameter", "screenshot", "report", "live", "version"};
  EXPECT_EQ(names, want);
  EXPECT_TRUE(root->findChild("card")->hidden);
  EXPECT_TRUE(root->findChild("live")->hidden);
}

TEST(RootCommand, PreRunHookStoresDottedPathAndSilencesUsage) {
  auto root = newRootCommand("0.1.44");
  ASSERT_TRUE(root->persistentPreRun);
  cli::Command* saveAs = root->findChild("page")->findChild("save-as");
  EXPECT_FALSE(root->silenceUsage);
  // The hook returns an error value, so false means it went through. The stored path joins the
  // names with a dot, unlike the blank used for usage statistics.
  EXPECT_FALSE(root->persistentPreRun(*saveAs, {"p1"}));
  EXPECT_EQ(cli::currentCommandPath(), "page.save-as");
  EXPECT_TRUE(root->silenceUsage);
  // Running the hook on the root must overwrite the stored path with an empty one, or
  // "page.save-as" would stay behind.
  EXPECT_FALSE(root->persistentPreRun(*root, {}));
  EXPECT_EQ(cli::currentCommandPath(), "");
  // The only hook in the tree is the root's.
  std::function<void(const cli::Command&)> check = [&](const cli::Command& c) {
    if (&c != root.get()) {
      EXPECT_FALSE(c.persistentPreRun) << c.commandPath();
    }
    for (const auto& ch : c.children()) check(*ch);
  };
  check(*root);
}

}  // namespace
}  // namespace tv::climain
