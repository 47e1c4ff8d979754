// The metric reference check: check-metric-switch reports what still uses the
// old metric after a switch.
#include "commands/commands.h"
#include "commands/not_available.h"

namespace tv::commands {

// Builds the command object for a check of a project against an old and a new metricId: help text,
// one positional directory, flags and an action. The flags are only declared here, and nothing in
// this function checks their values or how they combine. The action is the shared
// notAvailableYet(), so a run reads none of them and returns an error that names the command path.
CommandPtr CheckMetricSwitchCmd() {
  auto cmd = std::make_unique<cli::Command>("check-metric-switch <dir>", "检查切换指标后的工程");
  cmd->longHelp =
      "检查切换指标后的工程，找出仍有使用旧 metricId 的地方并输出。\n"
      "\n"
      "模式：\n"
      "  full     全量检查指标卡片。\n"
      "  selected 只检查 --cards / --metrics 指定的资源。\n"
      "  linked   从 --changed-* 指定的本次变更资源出发，检查一跳关联资源。\n"
      "           同一筛选器指向的其它卡片会带出，不递归扩散多级/链式联动。\n"
      "\n"
      "输出说明：\n"
      "  OK 表示未发现 HIGH/MEDIUM 问题。\n"
      "  HIGH 表示明确命中本次切换范围的问题，需优先处理。\n"
      "  MEDIUM 表示一跳关联资源疑似遗漏，需人工确认是否也要切换。\n"
      "  INFO 表示辅助信息。";
  cmd->args = cli::ExactArgs(1);
  cmd->stringFlag("from", "", "", "旧 metricId");
  cmd->stringFlag("to", "", "", "新 metricId");
  cmd->stringFlag("mode", "", "", "检查模式：full/selected/linked");
  cmd->stringFlag("format", "f", "text", "输出格式：text/json");
  cmd->boolFlag("strict", "", false, "存在 HIGH 问题时返回非零退出码");
  cmd->stringSliceFlag("cards", "", {}, "selected 模式下的 card ID 列表");
  cmd->stringSliceFlag("metrics", "", {}, "selected 模式下的 metric ID 列表");
  cmd->stringSliceFlag("changed-cards", "", {}, "linked 模式下本次变更的 card ID 列表");
  cmd->stringSliceFlag("changed-metrics", "", {}, "linked 模式下本次变更的 metric ID 列表");
  cmd->run = notAvailableYet();
  return cmd;
}

}  // namespace tv::commands
