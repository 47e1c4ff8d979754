// The upload command: imports an existing ZIP resource package into the BI
// server.
#include "commands/commands.h"
#include "commands/common/args.h"
#include "commands/upload/upload.h"

namespace tv::commands {

// The clock is captured by value because the run callback is called after this function has
// returned.
CommandPtr newUploadCmd(Clock clock) {
  auto cmd = std::make_unique<cli::Command>("upload [package.zip]", "上传已有资源包 ZIP 到 BI 系统");
  cmd->longHelp =
      "上传通过 pack 命令生成的资源包 ZIP 文件到目标 BI 系统。\n"
      "\n"
      "认证由底层 CLI 负责：\n"
      "  - tarnctl: 使用 'tarnctl auth use <profile>' 设置的活跃环境\n"
      "  - tarnctl-lite: 使用 TARNCTL_BASE_URL / TARNCTL_TOKEN 环境变量";
  cmd->args = cli::ExactArgs(1);
  cmd->boolFlag("allow-overwrite", "", false, "允许覆盖目标 BI 中已存在的同 ID Page");
  cmd->boolFlag("dry-run", "", false, "仅解析资源包和检查覆盖风险，不上传");
  // The same two minutes stand in UploadOptions, but the callback always overwrites that field
  // with the flag's value, so changing the default for the command means changing it here.
  cmd->durationFlag("timeout", "", std::chrono::minutes(2), "等待导入任务完成的超时时间（大资源包可调大，如 10m）");
  cmd->run = [clock](cli::Command& c, const std::vector<std::string>& args) -> Error {
    UploadOptions opts;
    // Index 0 is the package path, which ExactArgs(1) requires.
    opts.packagePath = argAt(args, 0);
    opts.allowOverwrite = c.getBool("allow-overwrite");
    opts.dryRun = c.getBool("dry-run");
    opts.timeout = c.getDuration("timeout");
    return RunUpload(opts, UploadDeps{apiClientFactory<clifetch::UploadDoer>(), clock, streamsOf(c)});
  };
  return cmd;
}

CommandPtr UploadCmd() { return newUploadCmd(Clock{}); }

}  // namespace tv::commands
