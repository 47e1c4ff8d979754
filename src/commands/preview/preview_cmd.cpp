// The preview command: runs a project's scripts and shows what a publish
// would send, without building a package or contacting the server.
#include "commands/commands.h"
#include "commands/preview/preview.h"

namespace tv::commands {

CommandPtr PreviewCmd() {
  auto cmd = std::make_unique<cli::Command>("preview [dir]", "预览生成结果（默认输出摘要 JSON；--full 输出全量 payload）");
  cmd->longHelp =
      "执行 DSL 脚本做本地结构验证。默认向 stdout 输出摘要 JSON（卡片/页面清单、\n"
      "changeSummary、校验状态），全量 CardPayload/PagePayload 写入工程目录下的\n"
      ".preview.json（大工程 payload 可达数百 KB，直接输出会淹没验证结论）。\n"
      "需要全量 payload 走 stdout 时加 --full。\n"
      "\n"
      "不生成 ZIP 文件，不上传到 BI 系统。\n"
      "工程目录可用位置参数或 -d/--dir 指定，二者等价。";
  cmd->args = cli::MaximumNArgs(1);
  cmd->stringFlag("dir", "d", "", "工程目录（与位置参数 [dir] 等价）");
  cmd->boolFlag("full", "", false, "向 stdout 输出全量 payload JSON（默认只输出摘要，全量写入 .preview.json）");
  cmd->run = [](cli::Command& c, const std::vector<std::string>& args) -> Error {
    PreviewOptions opts;
    opts.args = args;
    opts.dir = c.getString("dir");
    opts.full = c.getBool("full");
    return RunPreview(opts, localBuildDepsOf(c));
  };
  return cmd;
}

}  // namespace tv::commands
