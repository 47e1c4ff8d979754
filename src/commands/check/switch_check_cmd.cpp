// Help text and flags of the switch checks.
#include "commands/check/switch_check_cmd.h"

namespace tv::commands {

// Builds the help, the flags and the common options of a switch check from a few words that differ
// between the dataset and metric variants. The word in `other` is used in the singular and gets an
// "s" where a plural is needed, so "metric" yields --metrics in both the help and the flag
// declarations. A caller must pass the same word to switchCheckHelp and addSwitchCheckFlags, or
// the help names a flag that does not exist.
std::string switchCheckHelp(std::string_view intro, std::string_view fullMode, std::string_view other) {
  std::string help(intro);
  help += "\n\n模式：\n";
  help += "  full     " + std::string(fullMode) + "\n";
  help += "  selected 只检查 --cards / --" + std::string(other) + "s 指定的资源。\n";
  help +=
      "  linked   从 --changed-* 指定的本次变更资源出发，检查一跳关联资源。\n"
      "           同一筛选器指向的其它卡片会带出，不递归扩散多级/链式联动。\n"
      "\n"
      "输出说明：\n"
      "  OK 表示未发现 HIGH/MEDIUM 问题。\n"
      "  HIGH 表示明确命中本次切换范围的问题，需优先处理。\n"
      "  MEDIUM 表示一跳关联资源疑似遗漏，需人工确认是否也要切换。\n"
      "  INFO 表示辅助信息。";
  return help;
}

void addSwitchCheckFlags(cli::Command& cmd, std::string_view idName, std::string_view other) {
  const std::string id(idName);
  const std::string kind(other);
  cmd.stringFlag("from", "", "", "旧 " + id);
  cmd.stringFlag("to", "", "", "新 " + id);
  // Without the flag the mode is empty, not "full"; it is passed on that way, and
  // hydrateLintOptions sees it before the build.
  cmd.stringFlag("mode", "", "", "检查模式：full/selected/linked");
  cmd.stringFlag("format", "f", "text", "输出格式：text/json");
  cmd.boolFlag("strict", "", false, "存在 HIGH 问题时返回非零退出码");
  cmd.stringSliceFlag("cards", "", {}, "selected 模式下的 card ID 列表");
  // With kind "selector" this declares --selectors, and the line for changed IDs declares
  // --changed-selectors.
  cmd.stringSliceFlag(kind + "s", "", {}, "selected 模式下的 " + kind + " ID 列表");
  cmd.stringSliceFlag("changed-cards", "", {}, "linked 模式下本次变更的 card ID 列表");
  cmd.stringSliceFlag("changed-" + kind + "s", "", {}, "linked 模式下本次变更的 " + kind + " ID 列表");
}

// Reads just the flags that both variants declare. The lists named after the other kind are left
// to the caller, since their names depend on the word it chose.
refcheck::lintOptions switchCheckOptions(const cli::Command& cmd, const std::vector<std::string>& args) {
  refcheck::lintOptions opts;
  opts.dir = args.empty() ? std::string() : args.front();  // the parser lets exactly one through
  opts.from = cmd.getString("from");
  opts.to = cmd.getString("to");
  opts.mode = cmd.getString("mode");
  opts.format = cmd.getString("format");
  opts.strict = cmd.getBool("strict");
  opts.cards = cmd.getStringSlice("cards");
  opts.changedCards = cmd.getStringSlice("changed-cards");
  return opts;
}

}  // namespace tv::commands
