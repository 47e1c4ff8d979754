// The dataset reference checks: check-dataset-usage lists where a project
// references dataset IDs, check-dataset-switch reports what still uses the old
// dataset after a switch.
#include "commands/commands.h"
#include "commands/not_available.h"

namespace tv::commands {

// Declares the two dataset checks with their help, argument rule and flags, and gives both the
// action that notAvailableYet() returns. The parser handles flags, help and the argument count
// before an action starts, so those parts work from the declarations alone.
CommandPtr CheckDatasetUsageCmd() {
  auto cmd = std::make_unique<cli::Command>("check-dataset-usage <dir>", "盘点工程中的 dsId 引用位置");
  cmd->longHelp =
      "盘点工程中的 dsId 引用位置。\n"
      "\n"
      "输出说明：\n"
      "  refs 表示引用次数。\n"
      "  with N more hidden 表示文本模式折叠了明细，完整路径用 -f json 查看。";
  // A call without the folder fails with "accepts 1 arg(s), received 0" before the action is
  // reached.
  cmd->args = cli::ExactArgs(1);
  cmd->stringFlag("ds", "", "", "只显示指定 dsId 的引用");
  cmd->stringFlag("format", "f", "text", "输出格式：text/json");
  // A run has to be set: a command without one counts as a group.
  cmd->run = notAvailableYet();
  return cmd;
}

// Built like the usage check, with its own argument rule and flags. The flag names in the help
// text are written out by hand, so renaming a flag means editing the help as well.
CommandPtr CheckDatasetSwitchCmd() {
  auto cmd = std::make_unique<cli::Command>("check-dataset-switch <dir>", "检查切换数据集后的工程");
  cmd->longHelp =
      "检查切换数据集后的工程，找出仍有使用旧 dsId 的地方并输出。\n"
      "\n"
      "模式：\n"
      "  full     全量检查。\n"
      "  selected 只检查 --cards / --selectors 指定的资源。\n"
      "  linked   从 --changed-* 指定的本次变更资源出发，检查一跳关联资源。\n"
      "           同一筛选器指向的其它卡片会带出，不递归扩散多级/链式联动。\n"
      "\n"
      "输出说明：\n"
      "  OK 表示未发现 HIGH/MEDIUM 问题。\n"
      "  HIGH 表示明确命中本次切换范围的问题，需优先处理。\n"
      "  MEDIUM 表示一跳关联资源疑似遗漏，需人工确认是否也要切换。\n"
      "  INFO 表示辅助信息。";
  cmd->args = cli::ExactArgs(1);
  cmd->stringFlag("from", "", "", "旧 dsId");
  cmd->stringFlag("to", "", "", "新 dsId");
  // The default is empty, so a missing --mode can be told from an explicit "full".
  cmd->stringFlag("mode", "", "", "检查模式：full/selected/linked");
  cmd->stringFlag("format", "f", "text", "输出格式：text/json");
  cmd->boolFlag("strict", "", false, "存在 HIGH 问题时返回非零退出码");
  // List flags split on commas and add up over repeated uses: --cards a,b --cards c gives a, b and
  // c.
  cmd->stringSliceFlag("cards", "", {}, "selected 模式下的 card ID 列表");
  cmd->stringSliceFlag("selectors", "", {}, "selected 模式下的 selector ID 列表");
  cmd->stringSliceFlag("changed-cards", "", {}, "linked 模式下本次变更的 card ID 列表");
  cmd->stringSliceFlag("changed-selectors", "", {}, "linked 模式下本次变更的 selector ID 列表");
  cmd->run = notAvailableYet();
  return cmd;
}

}  // namespace tv::commands
