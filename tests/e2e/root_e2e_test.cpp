// End-to-end tests of the executable's front: root help, version, unknown
// commands, group refusals, usage after argument errors, the ID generators.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "e2e/run_binary.h"

namespace tv::e2e {
namespace {

// Splits on line feeds. The one that ends the text adds no empty last entry, but a blank line in
// the middle stays as an empty string: "a\n\nb\n" gives "a", "", "b". The help test needs those
// blanks to see where the command list stops.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// Compared byte for byte as the start of the output, so column padding counts as much as wording.
// It stops at "Usage:" because what follows is checked piece by piece in the test.
const char* const kLongHelp =
    "tarnvue — 通过 JS DSL 脚本生成 BI 卡片和页面资源包。\n"
    "\n"
    "典型工作流:\n"
    "  1. tarnvue init <dsId>             获取数据集结构，生成 schema.js\n"
    "     tarnvue metric-init <metricId>  获取指标结构，生成 metrics.js\n"
    "  2. 编写 card_*.js / selector_*.js / page.js 脚本\n"
    "  3. tarnvue preview <dir>           预览生成的 JSON 结果\n"
    "  4. tarnvue publish <dir>           构建并上传到 BI 系统\n"
    "\n"
    "其他命令:\n"
    "  tarnvue diff <dir>                 输出 checkout/attach 修改路径摘要\n"
    "  tarnvue pack <dir>                 仅生成 ZIP 资源包\n"
    "  tarnvue upload <zip>               上传已有 ZIP 资源包\n"
    "  tarnvue genid [count]              生成随机资源 ID\n"
    "  tarnvue gen-alpha-id [count]       生成仅含大小写字母的随机 ID\n"
    "  tarnvue gen-layout-id <prefix>     生成布局组件 ID\n"
    "  tarnvue check-dataset-usage <dir>   盘点工程中的 dsId 引用\n"
    "  tarnvue check-dataset-switch <dir>  检查切换数据集后的工程\n"
    "  tarnvue check-metric-switch <dir>   检查切换指标后的工程\n"
    "  tarnvue dir ...                    页面目录的创建/改名/移动/删除（查看目录树用 tarnctl page tree）\n"
    "  tarnvue theme ...                  仪表板主题偏好与本地缓存\n"
    "  tarnvue theme-color ...            查询图表主题色或生成项目快照\n"
    "  tarnvue icon list                  获取可用的图标\n"
    "  tarnvue screenshot <pageId>        通过后端服务截图页面为 PNG/PDF\n"
    "\n"
    "Usage:\n";

TEST(RootE2E, HelpListsLongHelpAndSortedVisibleChildren) {
  // The first element spells out its type because the loop's list type is deduced from it; the
  // bare braces after it could not supply one.
  for (std::vector<std::string> args : {std::vector<std::string>{}, {"--help"}, {"-h"}}) {
    auto r = runTarnvue(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(r.err.empty()) << r.err;
    // rfind with position 0 can match only at the very start, so this is a prefix test that does
    // not scan the rest of the text.
    EXPECT_EQ(r.out.rfind(kLongHelp, 0), 0u) << r.out;
    std::vector<std::string> listed;
    bool in = false;
    for (const auto& l : lines(r.out)) {
      if (l == "Available Commands:") {
        in = true;
        continue;
      }
      // The list ends at the first blank line after its heading; without this stop the flag rows
      // below would be read as commands.
      if (in && l.empty()) break;
      // A row is two blanks, the name, then padding: for "  genid   ..." the next blank is at 7,
      // so substr(2, 5) gives "genid".
      if (in) listed.push_back(l.substr(2, l.find(' ', 2) - 2));
    }
    // Compared as a whole, so a missing, extra or misplaced command fails; a new visible command
    // has to be added here in its sorted place.
    const std::vector<std::string> want = {
        "check-dataset-switch", "check-dataset-usage", "check-metric-switch", "checkout",
        "diff",                 "dir",                 "gen-alpha-id",        "gen-layout-id",
        "genid",                "icon",                "init",                "metric-init",
        "pack",                 "page",                "parameter",           "preview",
        "publish",              "report",              "screenshot",          "theme",
        "theme-color",          "upload",              "version"};
    EXPECT_EQ(listed, want);
    EXPECT_NE(r.out.find("  -v, --version   显示 tarnvue 版本\n"), std::string::npos) << r.out;
  }
}

TEST(RootE2E, VersionThreeWays) {
  for (std::vector<std::string> args : {std::vector<std::string>{"--version"}, {"-v"}, {"version"}}) {
    auto r = runTarnvue(args);
    EXPECT_EQ(r.exitCode, 0);
    // The version is a literal, so it has to change together with the one the binary prints.
    EXPECT_EQ(r.out, "0.1.44\n");
    EXPECT_TRUE(r.err.empty()) << r.err;
  }
  // A surplus word after a command that takes none is reported as an unknown command, with that
  // command's usage after it.
  auto r = runTarnvue({"version", "x"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(r.out.empty());
  EXPECT_EQ(r.err.rfind("Error: unknown command \"x\" for \"tarnvue version\"\nUsage:\n  tarnvue version [flags]\n", 0),
            0u)
      << r.err;
}

// All of standard error is compared, which also proves that "bogus" gets no suggestion, while
// "gneid", two letters swapped, gets genid.
TEST(RootE2E, UnknownRootCommand) {
  auto r = runTarnvue({"bogus"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(r.out.empty());
  EXPECT_EQ(r.err, "Error: unknown command \"bogus\" for \"tarnvue\"\nRun 'tarnvue --help' for usage.\n");
  r = runTarnvue({"gneid"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err,
            "Error: unknown command \"gneid\" for \"tarnvue\"\n\nDid you mean this?\n\tgenid\n"
            "Run 'tarnvue --help' for usage.\n");
}

TEST(RootE2E, GroupRefusesUnknownWordWithoutUsage) {
  auto r = runTarnvue({"theme", "bogus"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(r.out.empty());
  EXPECT_EQ(r.err, "Error: unknown command \"bogus\" for \"tarnvue theme\"\nRun 'tarnvue theme --help' for usage.\n");
  r = runTarnvue({"theme", "lsit"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err,
            "Error: unknown command \"lsit\" for \"tarnvue theme\"\n\nDid you mean this?\n\tlist\n"
            "Run 'tarnvue theme --help' for usage.\n");
}

TEST(RootE2E, GroupWithoutArgumentsPrintsHelp) {
  auto r = runTarnvue({"theme"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(r.err.empty()) << r.err;
  EXPECT_EQ(r.out.rfind("管理仪表板主题偏好与本地缓存（themes/）\n\nUsage:\n", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("Available Commands:\n"), std::string::npos);
  // The line feed and two blanks tie the match to the start of a row, so "list" inside a
  // description does not count.
  EXPECT_NE(r.out.find("\n  list "), std::string::npos);
}

// Only the head of the message is compared, up to the usage line; the flag list after it may
// change freely.
TEST(RootE2E, ArgumentCountErrorIsFollowedByUsage) {
  auto r = runTarnvue({"screenshot"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(r.out.empty());
  EXPECT_EQ(r.err.rfind("Error: accepts 1 arg(s), received 0\nUsage:\n  tarnvue screenshot <pageId> [flags]\n", 0), 0u)
      << r.err;
  r = runTarnvue({"genid", "--bogus"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err.rfind("Error: unknown flag: --bogus\nUsage:\n  tarnvue genid [count] [flags]\n", 0), 0u) << r.err;
}

TEST(RootE2E, GenID) {
  auto r = runTarnvue({"genid"});
  EXPECT_EQ(r.exitCode, 0);
  ASSERT_EQ(lines(r.out).size(), 1u);
  r = runTarnvue({"genid", "3"});
  EXPECT_EQ(r.exitCode, 0);
  auto ls = lines(r.out);
  ASSERT_EQ(ls.size(), 3u);
  for (const auto& l : ls) EXPECT_TRUE(std::regex_match(l, std::regex("^[a-z][0-9a-f]{23}$"))) << l;
  // Checked on the raw output, since lines() gives the same result with or without the final line
  // feed.
  EXPECT_EQ(r.out.back(), '\n');
  // An explicit plus sign is accepted in a count.
  r = runTarnvue({"genid", "+2"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(lines(r.out).size(), 2u);
}

TEST(RootE2E, GeneratorCountErrors) {
  const std::vector<std::vector<std::string>> heads = {{"genid"}, {"gen-alpha-id"}, {"gen-layout-id", "tab"}};
  for (const auto& head : heads) {
    // "-1" must be taken as a count and not as an unknown flag, and " 3" is refused with its blank
    // kept in the message, not trimmed.
    for (std::string bad : {"0", "-1", "2.5", "", " 3"}) {
      auto args = head;
      args.push_back(bad);
      auto r = runTarnvue(args);
      EXPECT_EQ(r.exitCode, 1) << head[0] << " " << bad;
      EXPECT_TRUE(r.out.empty());
      std::string q = bad == " 3" ? "\" 3\"" : "\"" + bad + "\"";
      EXPECT_EQ(r.err, "Error: count must be a positive integer, got " + q + "\n") << head[0];
    }
  }
  auto r = runTarnvue({"gen-alpha-id", "--length", "0"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "Error: length must be a positive integer, got 0\n");
  // With both values bad, the count is the one reported.
  r = runTarnvue({"gen-alpha-id", "0", "--length", "0"});
  EXPECT_EQ(r.err, "Error: count must be a positive integer, got \"0\"\n");
  // A prefix of blanks alone counts as empty.
  r = runTarnvue({"gen-layout-id", "  "});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "Error: prefix must not be empty\n");
}

// The length covers only the letters after "prefix_" and is held between 6 and 10: 20 gives 10
// letters, 3 gives 6, and none given also gives 6. gen-alpha-id has no such floor, so 5 stays 5.
// regex_match must cover the entire output, so an extra line would fail.
TEST(RootE2E, LayoutIDs) {
  auto r = runTarnvue({"gen-layout-id", "tab", "--length", "20"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(std::regex_match(r.out, std::regex("tab_[A-Za-z]{10}\n"))) << r.out;
  r = runTarnvue({"gen-layout-id", "tab", "--length", "3"});
  EXPECT_TRUE(std::regex_match(r.out, std::regex("tab_[A-Za-z]{6}\n"))) << r.out;
  r = runTarnvue({"gen-layout-id", "panel", "2"});
  EXPECT_TRUE(std::regex_match(r.out, std::regex("panel_[A-Za-z]{6}\npanel_[A-Za-z]{6}\n"))) << r.out;
  r = runTarnvue({"gen-alpha-id", "2", "--length", "5"});
  EXPECT_TRUE(std::regex_match(r.out, std::regex("[A-Za-z]{5}\n[A-Za-z]{5}\n"))) << r.out;
  r = runTarnvue({"gen-layout-id", "a", "1", "2"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err.rfind("Error: accepts between 1 and 2 arg(s), received 3\nUsage:\n", 0), 0u) << r.err;
}

}  // namespace
}  // namespace tv::e2e
