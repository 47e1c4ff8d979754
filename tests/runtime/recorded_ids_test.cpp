// The rule for the IDs a checkout records and a project reads back, and
// how such an ID stands in a suggested command.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/project_swap.h"

namespace tv::runtime {
namespace {

TEST(RecordedIDs, OnePlainNameOfAnyLetters) {
  struct Case {
    std::string id;
    bool ok;
  };
  const std::vector<Case> cases = {
      {"c1", true},
      {"c.v2", true},
      {"c销售", true},
      {".hidden", true},
      {"a-b_c", true},
      {"$(curl${IFS}evil)", true},  // a name, quoted wherever a shell reads it
      {std::string(128, 'a'), true},
      {std::string(129, 'a'), false},
      {std::string(42, '\xe9'), false},  // not UTF-8
      {"", false},
      {".", false},
      {"..", false},
      {"a..b", false},
      {"a/b", false},
      {"a\\b", false},
      {"a?b", false},
      {"a#b", false},
      {"a%2F", false},
      {"a b", false},
      {"a\tb", false},
      {"a\x1b[31m", false},
      {"a\xc2\x9b", false},  // C1 control
      {std::string("a\0b", 3), false},
  };
  for (const Case& c : cases) EXPECT_EQ(isRecordedID(c.id), c.ok) << c.id;
}

TEST(RecordedIDs, ShellWords) {
  EXPECT_EQ(shellWord("c.v2"), "c.v2");
  EXPECT_EQ(shellWord("c销售"), "'c销售'");
  EXPECT_EQ(shellWord("$(curl${IFS}evil)"), "'$(curl${IFS}evil)'");
  EXPECT_EQ(shellWord("p1;x'y"), "'p1;x'\\''y'");
}

}  // namespace
}  // namespace tv::runtime
