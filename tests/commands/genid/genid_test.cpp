// Tests of the ID generator commands run through a small root.
#include "commands/genid/genid.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "commands/commands.h"

namespace tv::commands {
namespace {

// Checks the ID generators at two levels: parseCount directly with raw argument text, and the
// three commands through runGen(), which puts one command under a small root, executes an argument
// list and returns the error and the printed lines. The IDs differ from run to run, so the tests
// match patterns, lengths and line counts instead of fixed values.
TEST(ParseCount, Table) {
  struct Case {
    std::vector<std::string> args;
    // Zero can stand for refusal because an accepted count is at least 1.
    int64_t want;  // 0: refused
  };
  // A missing argument counts as 1, but an empty one is refused. A leading plus is allowed, blanks
  // and hex are not. The largest int64_t passes and the next number up is refused instead of
  // wrapping.
  const Case cases[] = {
      {{}, 1},
      {{"3"}, 3},
      {{"+2"}, 2},
      {{"9223372036854775807"}, INT64_MAX},
      {{"0"}, 0},
      {{"-1"}, 0},
      {{"-0"}, 0},
      {{"2.5"}, 0},
      {{""}, 0},
      {{" 3"}, 0},
      {{"3 "}, 0},
      {{"+"}, 0},
      {{"0x10"}, 0},
      {{"9223372036854775808"}, 0},
  };
  for (const auto& c : cases) {
    auto r = parseCount(c.args.empty() ? std::nullopt : std::optional<std::string>(c.args[0]));
    if (c.want == 0) {
      // Reading args[0] is fine in this branch, since the one row without arguments expects 1.
      ASSERT_FALSE(r.ok()) << c.args[0];
      EXPECT_EQ(r.error().message(), "count must be a positive integer, got " + tv::quote(c.args[0]));
    } else {
      ASSERT_TRUE(r.ok()) << (c.args.empty() ? "(none)" : c.args[0]);
      EXPECT_EQ(*r, c.want);
    }
  }
}

struct Out {
  Error err;
  std::vector<std::string> lines;
};

Out runGen(CommandPtr cmd, std::vector<std::string> args) {
  cli::Command root("tarnvue", "");
  root.add(std::move(cmd));
  std::ostringstream out, err;
  // Both streams are locals handed over by pointer, so they must outlive the execute call below.
  root.setOutput(&out, &err);
  auto r = cli::execute(root, args);
  Out o{r.err, {}};
  std::istringstream in(out.str());
  for (std::string line; std::getline(in, line);) o.lines.push_back(line);
  // getline also accepts a last line without a line break, so the closing break has to be checked
  // separately.
  if (!out.str().empty()) {
    EXPECT_EQ(out.str().back(), '\n');
  }
  return o;
}

TEST(GenID, CountsAndFormat) {
  auto o = runGen(GenIDCmd(), {"genid"});
  ASSERT_FALSE(o.err);
  ASSERT_EQ(o.lines.size(), 1u);
  o = runGen(GenIDCmd(), {"genid", "3"});
  ASSERT_EQ(o.lines.size(), 3u);
  // One lower-case letter and 23 hex digits make 24 characters.
  for (const auto& l : o.lines) EXPECT_TRUE(std::regex_match(l, std::regex("^[a-z][0-9a-f]{23}$"))) << l;
}

TEST(GenAlphaID, LengthAndCountOrder) {
  auto o = runGen(GenAlphaIDCmd(), {"gen-alpha-id", "2", "--length", "5"});
  ASSERT_FALSE(o.err);
  ASSERT_EQ(o.lines.size(), 2u);
  for (const auto& l : o.lines) EXPECT_TRUE(std::regex_match(l, std::regex("^[A-Za-z]{5}$"))) << l;
  o = runGen(GenAlphaIDCmd(), {"gen-alpha-id"});
  ASSERT_EQ(o.lines.size(), 1u);
  EXPECT_EQ(o.lines[0].size(), 10u);
  o = runGen(GenAlphaIDCmd(), {"gen-alpha-id", "--length", "0"});
  EXPECT_EQ(o.err.message(), "length must be a positive integer, got 0");
  EXPECT_TRUE(o.lines.empty());
  // Both values are wrong here; the message shows that the count is checked before the length.
  o = runGen(GenAlphaIDCmd(), {"gen-alpha-id", "x", "--length", "0"});
  EXPECT_EQ(o.err.message(), "count must be a positive integer, got \"x\"");
  // A length no machine could hold is refused, not attempted.
  o = runGen(GenAlphaIDCmd(), {"gen-alpha-id", "--length", "4096"});
  ASSERT_FALSE(o.err);
  EXPECT_EQ(o.lines[0].size(), 4096u);
  // The second value still fits int64_t, so it gets as far as the length limit instead of failing
  // as a number.
  for (std::string big : {"4097", "9000000000000000000"}) {
    o = runGen(GenAlphaIDCmd(), {"gen-alpha-id", "--length", big});
    EXPECT_EQ(o.err.message(), "length must be at most 4096, got " + big);
    EXPECT_TRUE(o.lines.empty());
  }
}

TEST(GenLayoutID, PrefixLengthClamp) {
  struct Case {
    std::vector<std::string> args;
    std::string pattern;
    size_t lines;
  };
  // The prefix loses its outer blanks but keeps inner ones. The length defaults to 6 and is held
  // between 6 and 10: 3 becomes 6, 8 stays, 20 becomes 10.
  const Case cases[] = {
      {{"gen-layout-id", "tab"}, "^tab_[A-Za-z]{6}$", 1},
      {{"gen-layout-id", "  panel\t", "2"}, "^panel_[A-Za-z]{6}$", 2},
      {{"gen-layout-id", "tab", "--length", "3"}, "^tab_[A-Za-z]{6}$", 1},
      {{"gen-layout-id", "tab", "--length", "8"}, "^tab_[A-Za-z]{8}$", 1},
      {{"gen-layout-id", "tab", "--length", "20"}, "^tab_[A-Za-z]{10}$", 1},
      {{"gen-layout-id", "a b", "+1"}, "^a b_[A-Za-z]{6}$", 1},
  };
  for (const auto& c : cases) {
    auto o = runGen(GenLayoutIDCmd(), c.args);
    ASSERT_FALSE(o.err) << o.err.message();
    ASSERT_EQ(o.lines.size(), c.lines);
    for (const auto& l : o.lines) EXPECT_TRUE(std::regex_match(l, std::regex(c.pattern))) << l;
  }
  // The last entry is a multi-byte blank, so trimming ASCII blanks alone would not pass.
  for (std::string blank : {"", "   ", "\t\n", "\xE3\x80\x80"}) {
    auto o = runGen(GenLayoutIDCmd(), {"gen-layout-id", blank, "0"});
    EXPECT_EQ(o.err.message(), "prefix must not be empty");  // checked before the count
  }
  auto o = runGen(GenLayoutIDCmd(), {"gen-layout-id", "tab", "0"});
  EXPECT_EQ(o.err.message(), "count must be a positive integer, got \"0\"");
  o = runGen(GenLayoutIDCmd(), {"gen-layout-id", "a", "1", "2"});
  EXPECT_EQ(o.err.message(), "accepts between 1 and 2 arg(s), received 3");
}

}  // namespace
}  // namespace tv::commands
