// Tests of the command constructors: use lines, hidden commands, argument
// rules and flag declarations of the command tree below the root, and that
// every leaf command has an action while groups leave theirs to the root.
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands/commands.h"

namespace tv::commands {
namespace {

using cli::Command;
using cli::FlagKind;

// Builds command trees from a table of constructors and compares them with tables of expected
// values: use lines, child order, help texts, argument counts, flags and actions. A row names a
// top-level command and, where needed, a blank-separated path below it; build() makes a fresh tree
// and walk() goes down to the command under test. The pointer from walk() points into that tree,
// so the owning CommandPtr must stay in scope while it is used. A failed ASSERT ends the test and
// leaves later rows unchecked, while a failed EXPECT lets the loop go on.
struct Constructor {
  const char* name;
  std::function<CommandPtr()> build;
};

// The constructors covered here (the others are tested with their owners).
const std::vector<Constructor>& constructors() {
  // Made once, on the first call, and then shared by reference. A new entry is picked up by the
  // action test without further work, but the other tests cover it only after rows are added to
  // their tables.
  static const std::vector<Constructor> all = {
      {"metric-init", MetricInitCmd},
      {"parameter", ParameterCmd},
      {"preview", PreviewCmd},
      {"publish", PublishCmd},
      {"pack", PackCmd},
      {"upload", UploadCmd},
      {"checkout", CheckoutCmd},
      {"diff", DiffCmd},
      {"check-dataset-usage", CheckDatasetUsageCmd},
      {"check-dataset-switch", CheckDatasetSwitchCmd},
      {"check-metric-switch", CheckMetricSwitchCmd},
      {"card", CardCmd},
      {"page", PageCmd},
      {"dir", DirCmd},
      {"live", LiveCmd},
      {"theme", ThemeCmd},
      {"theme-color", ThemeColorCmd},
      {"report", ReportCmd},
  };
  return all;
}

// Looks the name up by a linear search and returns a newly built tree on every call, so what one
// row does to a command cannot affect the next.
CommandPtr build(const std::string& top) {
  for (const auto& c : constructors()) {
    if (top == c.name) return c.build();
  }
  // ADD_FAILURE records the failure but does not leave the function, hence the null return.
  // Callers must check the result with ASSERT_TRUE before using it.
  ADD_FAILURE() << "no constructor for " << top;
  return nullptr;
}

// Follows the blank-separated path below a freshly built top-level command.
Command* walk(Command& top, const std::string& rest) {
  // An empty path yields no words and so returns the top command itself; that is how rows with ""
  // address a top-level command. For "page remove-card" below live, the loop first finds page
  // among live's children, then remove-card among page's.
  Command* cur = &top;
  std::istringstream words(rest);
  std::string w;
  while (words >> w) {
    cur = cur->findChild(w);
    // Stops at the first unknown word, since the next round would otherwise call findChild through
    // a null pointer.
    if (cur == nullptr) return nullptr;
  }
  return cur;
}

std::vector<std::string> childNames(const Command& cmd) {
  // Keeps the order in which the command holds its children, so comparing the result checks order
  // as well as membership.
  std::vector<std::string> names;
  for (const auto& c : cmd.children()) names.push_back(c->name());
  return names;
}

// ---- use lines, hidden flag, children order ------------------------------------

TEST(CommandTreeTest, TopLevelUseLinesAndVisibility) {
  struct Case {
    const char* top;
    const char* use;
    bool hidden;
  };
  // Of these commands only card and live are hidden. The table has one row for each entry of
  // constructors(), so a command added there needs a row here too.
  const Case cases[] = {
      {"metric-init", "metric-init [metricId...]", false},
      {"parameter", "parameter", false},
      {"preview", "preview [dir]", false},
      {"publish", "publish [dir]", false},
      {"pack", "pack [dir]", false},
      {"upload", "upload [package.zip]", false},
      {"checkout", "checkout <pageId>", false},
      {"diff", "diff [dir]", false},
      {"check-dataset-usage", "check-dataset-usage <dir>", false},
      {"check-dataset-switch", "check-dataset-switch <dir>", false},
      {"check-metric-switch", "check-metric-switch <dir>", false},
      {"card", "card", true},
      {"page", "page", false},
      {"dir", "dir", false},
      {"live", "live", true},
      {"theme", "theme", false},
      {"theme-color", "theme-color", false},
      {"report", "report", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.top);
    auto cmd = build(c.top);
    ASSERT_TRUE(cmd);
    EXPECT_EQ(cmd->use, c.use);
    // The name must come out as the first word of the use line: "checkout <pageId>" gives
    // "checkout". This also shows that the key in constructors() matches the command it builds.
    EXPECT_EQ(cmd->name(), c.top);
    EXPECT_EQ(cmd->hidden, c.hidden);
    EXPECT_FALSE(cmd->shortHelp.empty());
  }
}

TEST(CommandTreeTest, GroupsHoldTheirChildrenInOrder) {
  struct Case {
    const char* top;
    const char* group;  // path below the top-level command
    std::vector<std::string> children;
  };
  // The whole list of children is compared, so a child that is added, dropped or moved fails its
  // row. The live command takes four rows: one for itself and one for each of its three groups.
  const Case cases[] = {
      {"parameter", "", {"list", "get", "create", "update", "delete", "sync"}},
      {"card", "", {"set-description"}},
      {"page", "", {"save-as", "set-description", "rename", "move", "delete"}},
      {"dir", "", {"create", "rename", "move", "delete"}},
      {"live", "", {"page", "card", "project"}},
      {"live", "page", {"create", "apply", "remove-card"}},
      {"live", "card", {"create", "patch", "delete"}},
      {"live", "project", {"validate", "publish"}},
      {"theme", "", {"preference", "sync", "list", "show"}},
      {"theme-color", "", {"list", "sync"}},
      {"report", "", {"inspect", "decompile"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.top) + " " + c.group);
    auto top = build(c.top);
    ASSERT_TRUE(top);
    // The group is a raw pointer into the tree owned by `top`, which therefore has to live until
    // the end of this round.
    Command* g = walk(*top, c.group);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(childNames(*g), c.children);
  }
}

TEST(CommandTreeTest, SubcommandUseLinesAndHelps) {
  struct Case {
    const char* top;
    const char* path;
    const char* use;
    const char* shortHelp;
  };
  // A sample of subcommands, not the full set. The help texts are compared byte for byte, so
  // full-width punctuation and the blanks around Latin words count.
  const Case cases[] = {
      {"parameter", "get", "get <dpId>", "按 dpId 查询全局参数"},
      {"parameter", "sync", "sync [dpId...]", "新增或刷新项目参数快照"},
      {"page", "save-as", "save-as <pg_id>", "页面另存为（服务端整页复制并自动发布副本）"},
      {"page", "delete", "delete <pgId> [--yes] [--force]", "删除页面（软删进回收站，CLI 不提供恢复命令）"},
      {"page", "set-description", "set-description <pg_id>", "修改页面描述"},
      {"card", "set-description", "set-description <cd_id>", "修改卡片描述"},
      {"dir", "create", "create --name <名称> --parent <父目录 dirId>", "在指定父目录下创建页面目录"},
      {"dir", "move", "move <dirId> --parent <新父目录 dirId>", "把页面目录移动到另一个目录下"},
      {"live", "page remove-card", "remove-card <pgId> <cdId>", "把卡片从页面布局移除并重新发布"},
      {"live", "project", "project", "用 stdin 内存工程运行完整 TarnVue DSL 构建链路"},
      {"theme", "preference", "preference [dir]", "指定主题偏好，可使用关键词或主题 id"},
      {"theme", "show", "show [dir]", "查看当前工程解析到的主题（只读，不联网）"},
      {"theme-color", "sync", "sync", "拉取图表主题色并生成项目快照"},
      {"report", "decompile", "decompile <template.xlsx>", "把 Pro 模板反编译为 Workbook DSL（从零或基底编辑形态）"},
  };
  // The trace adds the command path to a failure message; without it, a mismatch in this loop
  // would not show which row caused it.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.top) + " " + c.path);
    auto top = build(c.top);
    ASSERT_TRUE(top);
    Command* cmd = walk(*top, c.path);
    ASSERT_NE(cmd, nullptr);
    EXPECT_EQ(cmd->use, c.use);
    EXPECT_EQ(cmd->shortHelp, c.shortHelp);
  }
}

TEST(CommandTreeTest, LongHelpsKeepTheirLineLayout) {
  // Multi-line helps are easy to get wrong at the joins: the first and last
  // lines and the blank lines must sit where they do.
  auto metric = MetricInitCmd();
  // Compared in full, so a line break lost or doubled where two string literals join is caught
  // anywhere in the text.
  EXPECT_EQ(metric->longHelp,
            "从 BI 系统获取指标详情，生成 metrics.js 文件。\n\nmetrics.js 通过 defineMetric() 定义指标及其可用维度，\n"
            "card 脚本可通过 metric() / metricDim() 按名称引用指标和维度。\n\n此文件由命令自动生成，不应手工修改。");

  auto live = LiveCmd();
  // Only the end is compared here. The leading line break in the expected text makes sure the
  // example starts on a line of its own.
  EXPECT_TRUE(live->longHelp.ends_with(
      "\n  tarnvue live project publish --page-parent-dir <dirId> < project.json\n"))
      << "the live help ends with a line break after its last example";

  auto upload = UploadCmd();
  // A position of 0 means the help starts with this text; a match further down would give another
  // position and fail. The rest of the help is left open.
  EXPECT_EQ(upload->longHelp.find("上传通过 pack 命令生成的资源包 ZIP 文件到目标 BI 系统。\n\n认证由底层 CLI 负责：\n"), 0u);

  auto card = CardCmd();
  EXPECT_EQ(card->longHelp,
            "补救命令：仅用于修补已发布卡片的描述。常规创建或修改请编辑 card_*.js 中的 .setDescription(...) 后重新 pack/publish。");

  auto metricSwitch = CheckMetricSwitchCmd();
  auto datasetSwitch = CheckDatasetSwitchCmd();
  // The two switch checks have near-identical helps, so each is searched for its own wording: the
  // metric one speaks of metric cards and --metrics, the dataset one of --selectors. A text copied
  // from one to the other fails here. The blanks after the mode name are part of the match, which
  // keeps the columns aligned.
  EXPECT_NE(metricSwitch->longHelp.find("  full     全量检查指标卡片。\n"), std::string::npos);
  EXPECT_NE(datasetSwitch->longHelp.find("  full     全量检查。\n"), std::string::npos);
  EXPECT_NE(metricSwitch->longHelp.find("  selected 只检查 --cards / --metrics 指定的资源。\n"), std::string::npos);
  EXPECT_NE(datasetSwitch->longHelp.find("  selected 只检查 --cards / --selectors 指定的资源。\n"), std::string::npos);
}

// ---- argument rules ------------------------------------------------------------------

TEST(CommandTreeTest, ArgumentRulesAcceptAndRefuseTheRightCounts) {
  struct Case {
    const char* top;
    const char* path;
    std::vector<int> accepted;
    std::vector<int> refused;
  };
  // Each rule is pinned at its edges. Accepting 0 and 1 but refusing 2 means at most one argument;
  // accepting 1 but refusing 0 and 2 means exactly one; metric-init accepts 1 and 3 but refuses 0,
  // so it needs at least one. An empty refused list, as for parameter sync, means the row names no
  // count that must fail.
  const Case cases[] = {
      {"metric-init", "", {1, 3}, {0}},
      {"preview", "", {0, 1}, {2}},
      {"publish", "", {0, 1}, {2}},
      {"pack", "", {0, 1}, {2}},
      {"upload", "", {1}, {0, 2}},
      {"checkout", "", {1}, {0, 2}},
      {"diff", "", {0, 1}, {2}},
      {"check-dataset-usage", "", {1}, {0, 2}},
      {"check-dataset-switch", "", {1}, {0, 2}},
      {"check-metric-switch", "", {1}, {0, 2}},
      {"parameter", "list", {0}, {1}},
      {"parameter", "create", {0}, {1}},
      {"parameter", "get", {1}, {0, 2}},
      {"parameter", "update", {1}, {0, 2}},
      {"parameter", "delete", {1}, {0, 2}},
      {"parameter", "sync", {0, 1, 4}, {}},
      {"card", "set-description", {1}, {0, 2}},
      {"page", "save-as", {1}, {0, 2}},
      {"page", "set-description", {1}, {0, 2}},
      {"page", "rename", {1}, {0, 2}},
      {"page", "move", {1}, {0, 2}},
      {"page", "delete", {1}, {0, 2}},
      {"dir", "create", {0}, {1}},
      {"dir", "rename", {1}, {0, 2}},
      {"dir", "move", {1}, {0, 2}},
      {"dir", "delete", {1}, {0, 2}},
      {"live", "page create", {0, 2}, {}},
      {"live", "page apply", {1}, {0, 2}},
      {"live", "page remove-card", {2}, {1, 3}},
      {"live", "card create", {0, 2}, {}},
      {"live", "card patch", {1}, {0, 2}},
      {"live", "card delete", {1}, {0, 2}},
      {"live", "project validate", {0}, {1}},
      {"live", "project publish", {0}, {1}},
      {"theme", "preference", {0, 1}, {2}},
      {"theme", "sync", {0, 1}, {2}},
      {"theme", "list", {0, 1}, {2}},
      {"theme", "show", {0, 1}, {2}},
      {"theme-color", "list", {0}, {1}},
      {"theme-color", "sync", {0}, {1}},
      {"report", "inspect", {1}, {0, 2}},
      {"report", "decompile", {1}, {0, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.top) + " " + c.path);
    auto top = build(c.top);
    ASSERT_TRUE(top);
    Command* cmd = walk(*top, c.path);
    ASSERT_NE(cmd, nullptr);
    // Calls the argument rule directly, without parsing a command line or running the action. An
    // error that tests true means the count was refused.
    auto check = [&](int n) -> Error {
      // A command may have no rule set, and calling an empty std::function would throw, so this
      // case is answered before the call.
      if (!cmd->args) return Error();  // no rule: any count
      // Passes n copies of "x". Only the count matters to these rows: a rule that also looked at
      // the content of an argument could refuse "x" and fail a row whose count is right.
      return cmd->args(*cmd, std::vector<std::string>(n, "x"));
    };
    for (int n : c.accepted) EXPECT_FALSE(check(n)) << n << " argument(s) should be accepted";
    for (int n : c.refused) EXPECT_TRUE(check(n)) << n << " argument(s) should be refused";
  }
}

// ---- flags ---------------------------------------------------------------------------

struct FlagCase {
  // Path and flag name together pick the flag to check; the remaining fields are what its
  // declaration must hold.
  const char* top;
  const char* path;
  const char* flag;
  FlagKind kind;
  // Written without a dash. An empty string is checked too and means that the flag must have no
  // short form.
  const char* shorthand;
  // An empty string and no value differ: "" demands an empty default, while std::nullopt skips the
  // check. The rows for StringArray and StringSlice flags use std::nullopt.
  std::optional<std::string> def;  // checked when given
  bool required;
  // Null leaves the usage text unchecked; the other properties of the flag are still compared.
  const char* usage;               // checked when not null
};

TEST(CommandTreeTest, FlagDeclarations) {
  // Defaults are compared as text, so a Bool has "false" or "true" and a Duration of two minutes
  // has "2m0s". Neighbouring commands can differ for the same flag: --dir of parameter sync is
  // required and has an empty default, while --dir of theme-color sync is optional and defaults to
  // ".". Of the Bool flags listed, only --visible of page set-description defaults to true.
  const FlagCase cases[] = {
      {"metric-init", "", "dir", FlagKind::String, "d", "", false, "输出目录（默认当前目录）"},
      {"metric-init", "", "force", FlagKind::Bool, "", "false", false, "覆盖已有的 metrics.js"},
      {"parameter", "list", "format", FlagKind::String, "f", "text", false, "输出格式: text/json"},
      {"parameter", "get", "format", FlagKind::String, "f", "text", false, nullptr},
      {"parameter", "create", "name", FlagKind::String, "", "", true, "参数名称"},
      {"parameter", "create", "type", FlagKind::String, "", "", true, "参数类型: text/number/date"},
      {"parameter", "create", "default", FlagKind::String, "", "", true, nullptr},
      {"parameter", "create", "description", FlagKind::String, "", "", false, nullptr},
      {"parameter", "create", "option", FlagKind::StringArray, "", std::nullopt, false, "候选值，可重复传入"},
      {"parameter", "create", "multiple", FlagKind::Bool, "", "false", false, "允许多选"},
      {"parameter", "create", "format", FlagKind::String, "f", "text", false, nullptr},
      {"parameter", "update", "option", FlagKind::StringArray, "", std::nullopt, false, "整体替换候选值，可重复传入"},
      {"parameter", "update", "default", FlagKind::String, "", "", false, "覆盖默认值"},
      {"parameter", "update", "format", FlagKind::String, "f", "text", false, nullptr},
      {"parameter", "delete", "dir", FlagKind::String, "d", "", false, "从项目快照移除"},
      {"parameter", "sync", "dir", FlagKind::String, "d", "", true, "项目目录"},
      {"preview", "", "full", FlagKind::Bool, "", "false", false, nullptr},
      {"preview", "", "dir", FlagKind::String, "d", "", false, "工程目录（与位置参数 [dir] 等价）"},
      {"publish", "", "timeout", FlagKind::Duration, "", "2m0s", false,
       "等待导入任务完成的超时时间（大资源包可调大，如 10m）"},
      {"publish", "", "page-parent-dir", FlagKind::String, "", "", false, nullptr},
      {"publish", "", "dry-run", FlagKind::Bool, "", "false", false, "仅构建和检查覆盖风险，不上传"},
      {"pack", "", "output", FlagKind::String, "o", "", false, "输出文件路径"},
      {"upload", "", "timeout", FlagKind::Duration, "", "2m0s", false, nullptr},
      {"upload", "", "dry-run", FlagKind::Bool, "", "false", false, "仅解析资源包和检查覆盖风险，不上传"},
      {"checkout", "", "dir", FlagKind::String, "d", "", false, "输出工程目录 (默认: <pageId>)"},
      {"checkout", "", "refresh-base", FlagKind::Bool, "", "false", false, nullptr},
      {"diff", "", "dir", FlagKind::String, "d", "", false, nullptr},
      {"check-dataset-usage", "", "format", FlagKind::String, "f", "text", false, "输出格式：text/json"},
      {"check-dataset-usage", "", "ds", FlagKind::String, "", "", false, nullptr},
      {"check-dataset-switch", "", "from", FlagKind::String, "", "", false, "旧 dsId"},
      {"check-dataset-switch", "", "cards", FlagKind::StringSlice, "", std::nullopt, false, nullptr},
      {"check-dataset-switch", "", "changed-selectors", FlagKind::StringSlice, "", std::nullopt, false, nullptr},
      {"check-dataset-switch", "", "strict", FlagKind::Bool, "", "false", false, nullptr},
      {"check-metric-switch", "", "to", FlagKind::String, "", "", false, "新 metricId"},
      {"check-metric-switch", "", "metrics", FlagKind::StringSlice, "", std::nullopt, false, nullptr},
      {"check-metric-switch", "", "changed-metrics", FlagKind::StringSlice, "", std::nullopt, false, nullptr},
      {"card", "set-description", "raw", FlagKind::Bool, "", "false", false, nullptr},
      {"page", "set-description", "visible", FlagKind::Bool, "", "true", false, "是否在页面中显示页面描述"},
      {"page", "save-as", "suffix", FlagKind::String, "", "", false, nullptr},
      {"page", "rename", "name", FlagKind::String, "", "", true, "新页面名称"},
      {"page", "move", "parent-dir", FlagKind::String, "", "", true, nullptr},
      {"page", "delete", "force", FlagKind::Bool, "", "false", false, nullptr},
      {"dir", "create", "name", FlagKind::String, "", "", true, "新目录名称"},
      {"dir", "create", "parent", FlagKind::String, "", "", true, "父目录 dirId"},
      {"dir", "move", "parent", FlagKind::String, "", "", true, "新父目录 dirId"},
      {"dir", "delete", "yes", FlagKind::Bool, "", "false", false, nullptr},
      {"live", "card create", "metric", FlagKind::StringArray, "", std::nullopt, false, nullptr},
      {"live", "card create", "dimension", FlagKind::StringArray, "", std::nullopt, false, nullptr},
      {"live", "page apply", "layout-file", FlagKind::String, "", "", false, nullptr},
      {"live", "project publish", "timeout", FlagKind::Duration, "", "2m0s", false, "等待导入任务完成的超时时间"},
      {"live", "project publish", "allow-overwrite", FlagKind::Bool, "", "false", false, nullptr},
      {"theme", "preference", "theme-id", FlagKind::String, "", "", false,
       "主题 ID（字母数字 _-，最长 32，不可含 / \\ ..）"},
      {"theme", "preference", "clear", FlagKind::Bool, "", "false", false, nullptr},
      {"theme-color", "list", "format", FlagKind::String, "f", "text", false, nullptr},
      {"theme-color", "sync", "dir", FlagKind::String, "d", ".", false, "项目目录"},
      {"report", "decompile", "output", FlagKind::String, "o", "", false, "输出 JS 文件路径（默认打印到 stdout）"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.top) + " " + c.path + " --" + c.flag);
    auto top = build(c.top);
    ASSERT_TRUE(top);
    Command* cmd = walk(*top, c.path);
    ASSERT_NE(cmd, nullptr);
    // A missing flag gives null, and the ASSERT after it keeps the checks below from reading
    // through that pointer.
    const cli::Flag* f = cmd->findFlag(c.flag);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->kind, c.kind);
    EXPECT_EQ(f->shorthand, c.shorthand);
    // Tests whether an expected default was given, not whether it is empty: a row with "" still
    // gets here and compares.
    if (c.def) {
      EXPECT_EQ(f->defValue, *c.def);
    }
    EXPECT_EQ(f->required, c.required);
    // These two hold for every row and so have no column. A flag that is declared hidden or
    // persistent on purpose cannot be added to the table as it stands.
    EXPECT_FALSE(f->hidden);
    EXPECT_FALSE(f->persistent);
    if (c.usage != nullptr) {
      EXPECT_EQ(f->usage, c.usage);
    }
  }
}

TEST(CommandTreeTest, CommandsHaveNoStrayFlags) {
  // Flags that belong to a sibling must not leak onto a command.
  struct Case {
    const char* top;
    const char* path;
    const char* flag;
  };
  const Case cases[] = {
      {"parameter", "delete", "format"},
      {"parameter", "sync", "format"},
      {"parameter", "update", "name"},
      {"parameter", "update", "multiple"},
      {"upload", "", "dir"},
      {"check-dataset-usage", "", "mode"},
      {"check-dataset-switch", "", "metrics"},
      {"check-metric-switch", "", "selectors"},
      {"card", "set-description", "visible"},
      {"report", "inspect", "output"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.top) + " " + c.path + " --" + c.flag);
    auto top = build(c.top);
    ASSERT_TRUE(top);
    Command* cmd = walk(*top, c.path);
    // Must come before the flag check: a mistyped path has to fail as such rather than count as a
    // command without the flag.
    ASSERT_NE(cmd, nullptr);
    EXPECT_EQ(cmd->findFlag(c.flag), nullptr);
  }
}

// ---- actions -------------------------------------------------------------------------

void checkActions(Command& cmd) {
  // Goes through the tree depth first: a group is checked for having no action of its own and then
  // hands each child to this same function, while a leaf goes on to the checks below.
  if (cmd.hasChildren()) {
    // Groups get their action from the root's group handling.
    EXPECT_FALSE(cmd.run) << cmd.commandPath() << " is a group and must not have an action";
    for (const auto& child : cmd.children()) checkActions(*child);
    return;
  }
  // ASSERT needs a function returning void and leaves only this call, so a leaf without an action
  // is reported while its siblings are still checked. It also keeps the call of cmd.run below from
  // invoking an empty function.
  ASSERT_TRUE(cmd.run) << cmd.commandPath() << " has no action";
  // Built commands that only read the project directory succeed offline.
  static const std::set<std::string> kOffline = {"theme list", "theme show"};
  // The listed commands are checked for having an action but are not run, since a success would
  // trip the expectation at the end.
  if (kOffline.count(cmd.commandPath()) != 0) return;
  // Calls the action directly with no arguments and with flags at their defaults, so the argument
  // rule is not consulted first. A leaf that needs an argument thus sees an empty list and has to
  // return an error instead of reading the first element.
  Error err = cmd.run(cmd, {});
  EXPECT_TRUE(err) << cmd.commandPath() << ": a command that is not built yet must fail";
}

TEST(CommandTreeTest, EveryLeafHasAnActionAndGroupsHaveNone) {
  // Walks the constructor table itself, so no separate list has to be kept in step.
  for (const auto& c : constructors()) {
    SCOPED_TRACE(c.name);
    auto cmd = c.build();
    ASSERT_TRUE(cmd);
    checkActions(*cmd);
  }
}

}  // namespace
}  // namespace tv::commands
