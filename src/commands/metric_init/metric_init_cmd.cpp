// The metric-init command's wiring: its use line, help, flags and the real
// server client and streams handed to RunMetricInit.
#include "commands/commands.h"
#include "commands/metric_init/metric_init.h"

namespace tv::commands {

CommandPtr MetricInitCmd() {
  auto cmd = std::make_unique<cli::Command>("metric-init [metricId...]", "初始化指标卡片项目，生成 metrics.js");
  cmd->longHelp =
      "从 BI 系统获取指标详情，生成 metrics.js 文件。\n"
      "\n"
      "metrics.js 通过 defineMetric() 定义指标及其可用维度，\n"
      "card 脚本可通过 metric() / metricDim() 按名称引用指标和维度。\n"
      "\n"
      "此文件由命令自动生成，不应手工修改。";
  cmd->args = cli::MinimumNArgs(1);
  cmd->stringFlag("dir", "d", "", "输出目录（默认当前目录）");
  cmd->boolFlag("force", "", false, "覆盖已有的 metrics.js");
  cmd->run = [](cli::Command& c, const std::vector<std::string>& metricIds) -> Error {
    MetricInitOptions opts;
    opts.metricIds = metricIds;
    opts.dir = c.getString("dir");
    opts.force = c.getBool("force");
    return RunMetricInit(opts,
                         MetricInitDeps{apiClientFactory<clifetch::BatchDoer>(), streamsOf(c), child::runningProgram()});
  };
  return cmd;
}

}  // namespace tv::commands
