// The init command's wiring: its use line, help, flags and the real
// server client and streams handed to RunInit.
#include "commands/commands.h"
#include "commands/init/init.h"

namespace tv::commands {

CommandPtr InitCmd() {
  auto cmd = std::make_unique<cli::Command>("init [dsId...]", "初始化项目，生成 schema.js");
  cmd->longHelp =
      "从 BI 系统获取数据集结构，生成 schema.js 文件。\n"
      "\n"
      "schema.js 通过 defineDataset() 定义所有数据集及其字段，\n"
      "card 脚本可通过 field() / f() 按名称引用字段。\n"
      "\n"
      "多数据集页面（如 brixmove 生成的外部报表迁移卡片）需要稳定的数据集级\n"
      "JS 变量名（DS1/DS2/...）来 .bindDataset(DSn) / field(DSn, ...)。用 --alias\n"
      "按 dsId 顺序指定别名：--alias DS1,DS2,DS3。未指定别名的数据集仍只暴露\n"
      "默认的 DS（第一个数据集）。\n"
      "\n"
      "此文件由命令自动生成，不应手工修改。";
  // Guarantees the "at least one" dsId that InitOptions asks for before RunInit starts.
  cmd->args = cli::MinimumNArgs(1);
  cmd->stringFlag("dir", "d", "", "输出目录（默认当前目录）");
  cmd->boolFlag("force", "", false, "覆盖已有的 schema.js");
  cmd->stringFlag("alias", "", "",
                  "数据集级 JS 变量别名，按 dsId 顺序逗号分隔（如 DS1,DS2,DS3），或 dsId=alias 成对指定");
  cmd->run = [](cli::Command& c, const std::vector<std::string>& dsIds) -> Error {
    InitOptions opts;
    // The order matters: positional aliases are matched by index. With the IDs A B and --alias
    // DS1,DS2, A gets DS1 and B gets DS2.
    opts.dsIds = dsIds;
    opts.alias = c.getString("alias");
    opts.dir = c.getString("dir");
    opts.force = c.getBool("force");
    // The last field names the program whose build measures the new schema.js; RunInit writes the
    // file through that measured step.
    return RunInit(opts, InitDeps{apiClientFactory<clifetch::Doer>(), streamsOf(c), child::runningProgram()});
  };
  return cmd;
}

}  // namespace tv::commands
