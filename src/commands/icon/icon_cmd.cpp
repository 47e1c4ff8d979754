// The icon command group's wiring: the group, its list command's flags and
// the real server client and streams handed to RunIconList.
#include "commands/commands.h"
#include "commands/icon/icon.h"

namespace tv::commands {

namespace {

CommandPtr iconListCmd() {
  auto cmd = std::make_unique<cli::Command>("list", "获取当前 BI 环境可用的图标");
  cmd->args = cli::NoArgs();
  cmd->stringFlag("format", "f", "text", "输出格式: text/json");
  cmd->stringFlag("group", "", "", "只显示指定图标组 ID");
  cmd->run = [](cli::Command& c, const std::vector<std::string>&) -> Error {
    IconListOptions opts;
    opts.format = c.getString("format");
    opts.group = c.getString("group");
    return RunIconList(opts, IconDeps{apiClientFactory<clifetch::Doer>(), streamsOf(c)});
  };
  return cmd;
}

}  // namespace

CommandPtr IconCmd() {
  auto cmd = std::make_unique<cli::Command>("icon", "获取可用的图标");
  cmd->add(iconListCmd());
  return cmd;
}

}  // namespace tv::commands
