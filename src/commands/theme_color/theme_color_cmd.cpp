// The theme-color command group's wiring: query the server's chart theme
// colours and write the project's theme-colors.js snapshot, with the real
// server client and streams handed to the runs in theme_color.h.
#include "commands/commands.h"
#include "commands/theme_color/theme_color.h"

namespace tv::commands {

namespace {

CommandPtr themeColorListCmd() {
  auto cmd = std::make_unique<cli::Command>("list", "从服务端拉取全部图表主题色");
  cmd->args = cli::NoArgs();
  cmd->stringFlag("format", "f", "text", "输出格式: text/json");
  cmd->run = [](cli::Command& c, const std::vector<std::string>&) -> Error {
    ThemeColorListOptions opts;
    opts.format = c.getString("format");
    return RunThemeColorList(opts, ThemeColorDeps{apiClientFactory<clifetch::Doer>(), streamsOf(c), nullptr});
  };
  return cmd;
}

CommandPtr themeColorSyncCmd() {
  auto cmd = std::make_unique<cli::Command>("sync", "拉取图表主题色并生成项目快照");
  cmd->args = cli::NoArgs();
  cmd->stringFlag("dir", "d", ".", "项目目录");
  cmd->run = [](cli::Command& c, const std::vector<std::string>&) -> Error {
    ThemeColorSyncOptions opts;
    opts.dir = c.getString("dir");
    return RunThemeColorSync(opts, ThemeColorDeps{apiClientFactory<clifetch::Doer>(), streamsOf(c), child::runningProgram()});
  };
  return cmd;
}

}  // namespace

CommandPtr ThemeColorCmd() {
  auto cmd = std::make_unique<cli::Command>("theme-color", "查询图表主题色或生成项目快照");
  cmd->add(themeColorListCmd());
  cmd->add(themeColorSyncCmd());
  return cmd;
}

}  // namespace tv::commands
