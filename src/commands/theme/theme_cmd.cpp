// The theme command group's wiring: the dashboard theme preference and the
// local theme cache under themes/, with the real server client, streams and
// script runner handed to the runs in theme.h.
#include "commands/commands.h"
#include "commands/theme/theme.h"
#include "package/build_run.h"

namespace tv::commands {

namespace {

// Assembles the `theme` command from four subcommands, each taking at most one positional
// argument, the project directory. Their closures turn that argument into a path with resolveDir,
// build a ThemeDeps and return the error of the matching run. The dependencies are made inside the
// closure, not while the command tree is built, so the streams are those of the command actually
// invoked.
ThemeDeps themeDeps(const cli::Command& c) {
  return ThemeDeps{apiClientFactory<clifetch::Doer>(), streamsOf(c),
                   [](const std::string& dir) { return package::runScriptsFromPath(dir); }};
}

CommandPtr themePreferenceCmd() {
  auto cmd = std::make_unique<cli::Command>("preference [dir]", "指定主题偏好，可使用关键词或主题 id");
  cmd->args = cli::MaximumNArgs(1);
  cmd->stringFlag("theme-id", "", "", "主题 ID（字母数字 _-，最长 32，不可含 / \\ ..）");
  cmd->stringFlag("keywords", "", "", "关键字（按空格 / 英文逗号 / 中文逗号切分）");
  cmd->boolFlag("sync", "", false, "写入后立即从服务端同步主题列表并落盘（需已配置登录）");
  cmd->boolFlag("clear", "", false,
                "同时删除 .preference.json 和 .applied.json；新建工程使用 simple，checkout 工程恢复 base 主题");
  cmd->run = [](cli::Command& c, const std::vector<std::string>& args) -> Error {
    ThemePreferenceOptions opts;
    opts.dir = resolveDir(args);
    // A flag that was not given arrives as its empty default, so `--theme-id ""` cannot be told
    // from leaving it out. Which combinations are accepted is decided in RunThemePreference.
    opts.themeID = c.getString("theme-id");
    opts.keywords = c.getString("keywords");
    opts.sync = c.getBool("sync");
    opts.clear = c.getBool("clear");
    return RunThemePreference(opts, themeDeps(c));
  };
  return cmd;
}

CommandPtr themeSyncCmd() {
  auto cmd = std::make_unique<cli::Command>("sync [dir]", "从服务端同步主题列表并写入本地缓存");
  cmd->args = cli::MaximumNArgs(1);
  cmd->run = [](cli::Command& c, const std::vector<std::string>& args) -> Error {
    return RunThemeSync(resolveDir(args), themeDeps(c));
  };
  return cmd;
}

CommandPtr themeListCmd() {
  auto cmd = std::make_unique<cli::Command>("list [dir]", "列出本地已缓存的主题（不联网）");
  cmd->args = cli::MaximumNArgs(1);
  cmd->run = [](cli::Command& c, const std::vector<std::string>& args) -> Error {
    // The client factory is handed over here as well, but RunThemeList never calls it, so listing
    // makes no client.
    return RunThemeList(resolveDir(args), themeDeps(c));
  };
  return cmd;
}

CommandPtr themeShowCmd() {
  auto cmd = std::make_unique<cli::Command>("show [dir]", "查看当前工程解析到的主题（只读，不联网）");
  cmd->args = cli::MaximumNArgs(1);
  cmd->run = [](cli::Command& c, const std::vector<std::string>& args) -> Error {
    // Of the four runs, this is the only one that uses the runScripts member.
    return RunThemeShow(resolveDir(args), themeDeps(c));
  };
  return cmd;
}

}  // namespace

CommandPtr ThemeCmd() {
  auto cmd = std::make_unique<cli::Command>("theme", "管理仪表板主题偏好与本地缓存（themes/）");
  cmd->add(themePreferenceCmd());
  cmd->add(themeSyncCmd());
  cmd->add(themeListCmd());
  cmd->add(themeShowCmd());
  return cmd;
}

}  // namespace tv::commands
