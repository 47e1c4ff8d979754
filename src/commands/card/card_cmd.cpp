// The hidden card command group and its set-description remedy command, which
// replaces the description of a card already published on the server.
#include "commands/card/card.h"
#include "commands/commands.h"
#include "commands/common/args.h"

namespace tv::commands {

namespace {

// Declares the card group and its one subcommand, and turns the parsed command line into a
// CardSetDescriptionOptions. CardCmd attaches the subcommand; when that runs, its action copies
// the argument and flags into the options and leaves the request and the printing to
// RunCardSetDescription.
CommandPtr cardSetDescriptionCmd() {
  auto cmd = std::make_unique<cli::Command>("set-description <cd_id>", "修改卡片描述");
  cmd->longHelp =
      "补救命令：通过 POST /api/card/<cdId>/modify-show-info 修改已发布卡片的描述。\n"
      "\n"
      "常规创建或修改描述请在 card_*.js 中使用 .setDescription(...)，再执行 preview/pack/publish；\n"
      "本命令仅用于不打算重新发布脚本工程时，修补服务端上已有卡片的描述。";
  cmd->example =
      "  tarnvue card set-description <cdId> --description \"业务故事...\"\n"
      "  tarnvue card set-description <cdId> --file ./card_story.md\n"
      "  # 清空描述\n"
      "  tarnvue card set-description <cdId> --description \"\"";
  // Checked before the action, so two IDs fail with "accepts 1 arg(s), received 2" and no request
  // is made.
  cmd->args = cli::ExactArgs(1);
  cmd->stringFlag("description", "", "", "卡片描述文本；允许为空字符串用于清空");
  cmd->stringFlag("file", "", "", "从文件读取卡片描述");
  cmd->boolFlag("raw", "", false, "输出原始 API 响应");
  cmd->run = [](cli::Command& c, const std::vector<std::string>& args) -> Error {
    CardSetDescriptionOptions opts;
    opts.cdId = argAt(args, 0);
    // The flag's default is also empty, so getString could not tell --description "", which clears
    // the text, from a flag that was not given; the optional keeps the two apart.
    opts.description = givenString(c, "description");
    opts.file = givenString(c, "file");
    opts.raw = c.getBool("raw");
    return RunCardSetDescription(opts, apiRequestDeps(c));
  };
  return cmd;
}

}  // namespace

// The group sets no run of its own; newRootCommand gives groups their default action once the
// whole tree is attached.
CommandPtr CardCmd() {
  auto cmd = std::make_unique<cli::Command>("card", "卡片相关操作");
  cmd->longHelp =
      "补救命令：仅用于修补已发布卡片的描述。常规创建或修改请编辑 card_*.js 中的 .setDescription(...) 后重新 pack/publish。";
  cmd->hidden = true;
  cmd->add(cardSetDescriptionCmd());
  return cmd;
}

}  // namespace tv::commands
