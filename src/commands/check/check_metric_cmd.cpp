// The metric reference check: check-metric-switch reports what still uses the
// old metric after a switch.
#include "commands/commands.h"
#include "commands/check/check.h"
#include "commands/check/switch_check_cmd.h"

namespace tv::commands {

CommandPtr CheckMetricSwitchCmd() {
  auto cmd = std::make_unique<cli::Command>("check-metric-switch <dir>", "检查切换指标后的工程");
  cmd->longHelp = switchCheckHelp("检查切换指标后的工程，找出仍有使用旧 metricId 的地方并输出。",
                                  "全量检查指标卡片。", "metric");
  cmd->args = cli::ExactArgs(1);
  addSwitchCheckFlags(*cmd, "metricId", "metric");
  cmd->run = [](cli::Command& c, const std::vector<std::string>& args) -> Error {
    refcheck::lintOptions opts = switchCheckOptions(c, args);
    opts.metrics = c.getStringSlice("metrics");
    opts.changedMetrics = c.getStringSlice("changed-metrics");
    return RunCheckMetricSwitch(std::move(opts), localBuildDepsOf(c));
  };
  return cmd;
}

}  // namespace tv::commands
