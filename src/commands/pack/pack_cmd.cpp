// The pack command: builds a project's ZIP resource package into a file.
#include "commands/commands.h"
#include "commands/pack/pack.h"

namespace tv::commands {

// The directory is optional and can come as the argument or as --dir. Both are passed on unmerged,
// and RunPack has resolveProjectDir settle them.
CommandPtr PackCmd() {
  auto cmd = std::make_unique<cli::Command>("pack [dir]", "打包生成资源包 ZIP 文件");
  cmd->longHelp =
      "执行 DSL 脚本并生成可导入 BI 系统的资源包 ZIP 文件。\n"
      "\n"
      "生成的 ZIP 可通过 upload 命令上传，或在 BI 系统中手动导入。";
  cmd->args = cli::MaximumNArgs(1);
  // Left empty, this makes RunPack derive the file name from the project directory.
  cmd->stringFlag("output", "o", "", "输出文件路径");
  cmd->stringFlag("dir", "d", "", "工程目录（与位置参数 [dir] 等价）");
  cmd->run = [](cli::Command& c, const std::vector<std::string>& args) -> Error {
    PackOptions opts;
    opts.args = args;
    opts.dir = c.getString("dir");
    opts.output = c.getString("output");
    return RunPack(opts, localBuildDepsOf(c));
  };
  return cmd;
}

}  // namespace tv::commands
