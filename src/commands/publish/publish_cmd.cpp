// The publish command: builds a project and imports it into the BI server in
// one step.
#include "commands/commands.h"
#include "commands/common/args.h"
#include "measure/snapshot_road.h"
#include "commands/publish/publish.h"

namespace tv::commands {

// Declares the publish command: its help, its flags and a run callback that copies the parsed
// values into PublishOptions and hands them to RunPublish. The clock is captured by value, so the
// callback can outlive this call. The other dependencies are built on each run, so creating the
// command asks for no client.
CommandPtr newPublishCmd(Clock clock) {
  auto cmd = std::make_unique<cli::Command>("publish [dir]", "一键发布：构建并上传到 BI 系统");
  cmd->longHelp =
      "执行 DSL 脚本、构建资源包并上传到目标 BI 系统，等待导入完成。\n"
      "\n"
      "认证由底层 CLI 负责：\n"
      "  - tarnctl: 使用 'tarnctl auth use <profile>' 设置的活跃环境\n"
      "  - tarnctl-lite: 使用 TARNCTL_BASE_URL / TARNCTL_TOKEN 环境变量\n"
      "通过 TARNCTL_PATH 环境变量指定 CLI 二进制路径，或将 tarnctl-lite/tarnctl 加入 PATH。\n"
      "使用 --page-parent-dir 指定页面放入的目录 ID（也可在 page.js 中用 .setParentDir() 设置）。";
  cmd->args = cli::MaximumNArgs(1);
  cmd->stringFlag("dir", "d", "", "工程目录（与位置参数 [dir] 等价）");
  cmd->stringFlag("page-parent-dir", "", "", "页面的父目录 ID（也可在 page.js 中用 .setParentDir() 设置）");
  cmd->boolFlag("allow-overwrite", "", false, "允许覆盖目标 BI 中已存在的同 ID Page");
  cmd->boolFlag("dry-run", "", false, "仅构建和检查覆盖风险，不上传");
  // The callback always overwrites PublishOptions::timeout with this flag, so on the command line
  // this default counts; the equal one in the struct serves callers that fill in the options
  // themselves.
  cmd->durationFlag("timeout", "", std::chrono::minutes(2), "等待导入任务完成的超时时间（大资源包可调大，如 10m）");
  cmd->run = [clock](cli::Command& c, const std::vector<std::string>& args) -> Error {
    PublishOptions opts;
    opts.args = args;
    opts.dir = c.getString("dir");
    opts.pageParentDir = c.getString("page-parent-dir");
    opts.allowOverwrite = c.getBool("allow-overwrite");
    opts.dryRun = c.getBool("dry-run");
    opts.timeout = c.getDuration("timeout");
    return RunPublish(opts, PublishDeps{publishClientFactory(), clock, streamsOf(c),
                                         measure::measuredSnapshotWriter(child::runningProgram())});
  };
  return cmd;
}

CommandPtr PublishCmd() { return newPublishCmd(Clock{}); }

}  // namespace tv::commands
