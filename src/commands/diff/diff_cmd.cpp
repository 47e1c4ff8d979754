// The diff command: prints a path-level summary of what a checked-out or
// attached project changes against its base snapshots.
#include "commands/commands.h"
#include "commands/diff/diff.h"

namespace tv::commands {

// Declares the command line of diff and hands its parsed values to RunDiff. The directory may come
// as a positional argument or as a flag; both are passed on as given, and RunDiff settles which
// one counts.
CommandPtr DiffCmd() {
  auto cmd = std::make_unique<cli::Command>("diff [dir]", "输出 checkout/attach 修改的路径级摘要");
  cmd->longHelp =
      "执行 DSL 脚本并比较 checkout base JSON 与最终 payload，只输出路径级变更摘要。\n"
      "\n"
      "用于发布前确认 attachCard()/setBasePath() 增量编辑的真实影响面，不生成 ZIP 文件，不上传到 BI 系统。\n"
      "\n"
      "摘要以服务器保存的页面原样（checkout 的 .tarnvue/base/page.json）为准：publish 会改动线上页面的地方都会列出；\n"
      "列表按位置逐项比较：布局项保持服务器保存的顺序，移动一张卡片显示为它的 x/y 变化；筛选布局的条目换了顺序时，\n"
      "每个现在放着另一个 ID 的位置显示为 replace，少了一项时后面的条目前移、原来的末尾显示 remove。\n"
      "页面移到其他目录时，diff 会读取一次服务器目录树，显示 publish 将写入的 dirPath。\n"
      "\n"
      "注意：摘要不显示以下编辑——attachCard() 的 setSelectorSetting()、setTreeSetting()、\n"
      "setLayerTreeSetting()、setCombinationSetting()、bindParameter() 和迷你图操作。\n"
      "它们在比较的两侧同样生效，所以空摘要并不表示这些设置没有改动。";
  // Zero arguments pass here, since -d alone is enough; when both are missing, the error comes
  // from resolveProjectDir.
  cmd->args = cli::MaximumNArgs(1);
  cmd->stringFlag("dir", "d", "", "工程目录（与位置参数 [dir] 等价）");
  // The lambda captures nothing and reads its flags from the command it is handed, so it does not
  // depend on the local cmd, which is moved out on return.
  cmd->run = [](cli::Command& c, const std::vector<std::string>& args) -> Error {
    DiffOptions opts;
    opts.args = args;
    opts.dir = c.getString("dir");
    return RunDiff(opts, localBuildDepsOf(c));
  };
  return cmd;
}

}  // namespace tv::commands
