// Tests of the default group action: help without arguments, a refusal with
// near names otherwise, applied at every depth.
#include "cli/cmdguard.h"

#include <gtest/gtest.h>

#include <sstream>

namespace tv::cmdguard {
namespace {

// Runs command lines against a small tree whose groups were given a default action by
// RejectUnknownSubcommands. The fixture builds the tree anew for each test, and exec captures both
// output streams, so a test compares the returned error and the printed text. Commands made by
// leaf succeed silently, which makes any error traceable to the guard or to the group with its own
// action.
std::unique_ptr<cli::Command> leaf(const std::string& use) {
  auto c = std::make_unique<cli::Command>(use, use + " things");
  c->run = [](cli::Command&, const std::vector<std::string>&) -> Error { return Error(); };
  return c;
}

class GuardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = std::make_unique<cli::Command>("app", "the app");
    auto theme = std::make_unique<cli::Command>("theme", "themes");
    theme->add(leaf("list"));
    theme->add(leaf("show"));
    auto inner = std::make_unique<cli::Command>("inner", "inner group");
    inner->add(leaf("deep"));
    theme->add(std::move(inner));
    // The unique_ptr is empty after the move, so the pointer is taken from what add returns.
    themeCmd = &root->add(std::move(theme));
    auto own = std::make_unique<cli::Command>("own", "group with its own action");
    own->add(leaf("x"));
    own->run = [](cli::Command&, const std::vector<std::string>&) -> Error { return Error::New("mine"); };
    root->add(std::move(own));
    // This comes last so that the finished tree is walked, including inner, a group within a
    // group.
    RejectUnknownSubcommands(*root);
  }

  // Clears what an earlier run printed, so one test can run several lines.
  cli::ExecuteResult exec(std::vector<std::string> args) {
    out.str("");
    err.str("");
    root->setOutput(&out, &err);
    return cli::execute(*root, args);
  }

  std::unique_ptr<cli::Command> root;
  cli::Command* themeCmd = nullptr;
  std::ostringstream out, err;
};

TEST_F(GuardTest, GroupWithoutArgumentsPrintsHelp) {
  auto r = exec({"theme"});
  EXPECT_FALSE(r.err);
  EXPECT_EQ(out.str(), themeCmd->helpText());
  EXPECT_TRUE(err.str().empty());
  r = exec({"theme", "inner"});
  EXPECT_FALSE(r.err);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(out.str().rfind("inner group\n\nUsage:\n", 0), 0u) << out.str();
}

TEST_F(GuardTest, UnknownWordWithAndWithoutSuggestions) {
  // Swapped letters still count as near: "lsit" brings up list but not show.
  auto r = exec({"theme", "lsit"});
  ASSERT_TRUE(r.err);
  EXPECT_EQ(r.err.message(),
            "unknown command \"lsit\" for \"app theme\"\n\nDid you mean this?\n\tlist\n"
            "Run 'app theme --help' for usage.");
  r = exec({"theme", "bogus"});
  EXPECT_EQ(r.err.message(), "unknown command \"bogus\" for \"app theme\"\nRun 'app theme --help' for usage.");
  r = exec({"theme", "inner", "dep"});
  EXPECT_EQ(r.err.message(),
            "unknown command \"dep\" for \"app theme inner\"\n\nDid you mean this?\n\tdeep\n"
            "Run 'app theme inner --help' for usage.");
}

TEST_F(GuardTest, OwnActionsAndLeavesAreKept) {
  auto r = exec({"own"});
  EXPECT_EQ(r.err.message(), "mine");
  // The extra word reaches the leaf as an argument instead of being refused as an unknown command.
  r = exec({"theme", "list", "extra"});
  EXPECT_FALSE(r.err);
}

}  // namespace
}  // namespace tv::cmdguard
