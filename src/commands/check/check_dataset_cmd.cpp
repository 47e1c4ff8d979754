// The dataset reference checks: check-dataset-usage lists where a project
// references dataset IDs, check-dataset-switch reports what still uses the old
// dataset after a switch.
#include "commands/commands.h"
#include "commands/check/check.h"
#include "commands/check/switch_check_cmd.h"

namespace tv::commands {

// Declares the two dataset checks and maps their parsed flags to option structs. Each action fills
// its options, takes its dependencies from the running command through localBuildDepsOf, and hands
// both to the matching run function. The switch check takes its help, flags and common options
// from the helpers it shares with the metric check and adds only the selector lists itself.
CommandPtr CheckDatasetUsageCmd() {
  auto cmd = std::make_unique<cli::Command>("check-dataset-usage <dir>", "盘点工程中的 dsId 引用位置");
  cmd->longHelp =
      "盘点工程中的 dsId 引用位置。\n"
      "\n"
      "输出说明：\n"
      "  refs 表示引用次数。\n"
      "  with N more hidden 表示文本模式折叠了明细，完整路径用 -f json 查看。";
  cmd->args = cli::ExactArgs(1);
  cmd->stringFlag("ds", "", "", "只显示指定 dsId 的引用");
  cmd->stringFlag("format", "f", "text", "输出格式：text/json");
  cmd->run = [](cli::Command& c, const std::vector<std::string>& args) -> Error {
    CheckDatasetUsageOptions opts;
    opts.dir = args.empty() ? std::string() : args.front();  // the parser lets exactly one through
    // An empty value, the default, goes on as it is to datasetUsage and to the text listing.
    opts.ds = c.getString("ds");
    opts.format = c.getString("format");
    return RunCheckDatasetUsage(opts, localBuildDepsOf(c));
  };
  return cmd;
}

CommandPtr CheckDatasetSwitchCmd() {
  auto cmd = std::make_unique<cli::Command>("check-dataset-switch <dir>", "检查切换数据集后的工程");
  cmd->longHelp = switchCheckHelp("检查切换数据集后的工程，找出仍有使用旧 dsId 的地方并输出。",
                                  "全量检查。", "selector");
  cmd->args = cli::ExactArgs(1);
  // The word "selector" forms the flag names --selectors and --changed-selectors. The action below
  // reads those names, and a lookup of an undeclared flag is a programming error, so change them
  // together.
  addSwitchCheckFlags(*cmd, "dsId", "selector");
  cmd->run = [](cli::Command& c, const std::vector<std::string>& args) -> Error {
    refcheck::lintOptions opts = switchCheckOptions(c, args);
    // switchCheckOptions leaves the selector lists unset because the metric check has no such
    // flags.
    opts.selectors = c.getStringSlice("selectors");
    opts.changedSelectors = c.getStringSlice("changed-selectors");
    return RunCheckDatasetSwitch(std::move(opts), localBuildDepsOf(c));
  };
  return cmd;
}

}  // namespace tv::commands
