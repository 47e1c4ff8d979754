// The page command group: save-as, set-description, rename, move and delete
// of pages already published on the server.
#include "commands/commands.h"
#include "commands/common/args.h"
#include "commands/page/page.h"

namespace tv::commands {

namespace {

// Copies a page on the server. The rule that exactly one of --name and --suffix is given is not
// declared on the flags; RunPageSaveAs enforces it, so the handler has to preserve whether each
// was given.
CommandPtr pageSaveAsCmd() {
  auto cmd = std::make_unique<cli::Command>("save-as <pg_id>", "页面另存为（服务端整页复制并自动发布副本）");
  cmd->longHelp =
      "使用服务端 save-as 整页复制页面：服务端在一个事务内复制全部卡片，并把卡片之间的引用\n"
      "（asFilter 筛选联动、钻取路径、父子卡片、指标关系、回写任务、复杂报表模板文件）\n"
      "指向副本的新卡片 ID。\n"
      "\n"
      "适用于保留源页面、在副本上继续工作的流程：例如另存为 \"<原名>_tarnvue\"，\n"
      "再对副本执行 checkout 与 publish。\n"
      "\n"
      "7.2.0 及以上版本的服务端会先把副本卡片放入副本草稿，命令随后自动调用\n"
      "POST /api/page/{newPgId}/release 发布副本；7.0 / 7.1 没有该接口，副本直接生效，\n"
      "命令跳过发布并给出提示。";
  cmd->example =
      "  tarnvue page save-as <pgId> --suffix _tarnvue\n"
      "  tarnvue page save-as <pgId> --name \"抽取数据集_v2\"\n"
      "  tarnvue page save-as <pgId> --name \"抽取数据集_v2\" --parent-dir <dirId>";
  cmd->args = cli::ExactArgs(1);
  cmd->stringFlag("name", "", "", "副本页面名称（与 --suffix 二选一）");
  cmd->stringFlag("suffix", "", "", "在源页面名后追加后缀作为副本名称，如 _tarnvue（与 --name 二选一）");
  // Unlike the two naming flags, this one is read as a plain string, so leaving it out and giving
  // it empty are the same to the run.
  cmd->stringFlag("parent-dir", "", "", "副本的目标目录 ID（默认与源页面同目录）");
  cmd->boolFlag("raw", "", false, "输出 save-as 原始 API 响应");
  cmd->run = [](cli::Command& c, const std::vector<std::string>& args) -> Error {
    PageSaveAsOptions opts;
    opts.pgId = argAt(args, 0);
    // givenString keeps an absent flag apart from an empty one. With getString both would arrive
    // as "", and the either-or check in RunPageSaveAs could no longer count which flags were used.
    opts.name = givenString(c, "name");
    opts.suffix = givenString(c, "suffix");
    opts.parentDir = c.getString("parent-dir");
    opts.raw = c.getBool("raw");
    return RunPageSaveAs(opts, apiRequestDeps(c));
  };
  return cmd;
}

// Edits the description on the server without republishing. Neither text source is marked as
// required here: RunPageSetDescription passes both to descriptionFromFlags, which returns the text
// or an error before a client is made.
CommandPtr pageSetDescriptionCmd() {
  auto cmd = std::make_unique<cli::Command>("set-description <pg_id>", "修改页面描述");
  cmd->longHelp =
      "补救命令：通过 POST /api/page/description/edit 修改已发布页面的描述。\n"
      "\n"
      "常规创建或修改描述请在 page.js 中使用 .setDescription(...)，再执行 preview/pack/publish；\n"
      "本命令仅用于不打算重新发布脚本工程时，修补服务端上已有页面的描述。";
  cmd->example =
      "  tarnvue page set-description <pgId> --description \"页面故事...\"\n"
      "  tarnvue page set-description <pgId> --file ./page_story.md\n"
      "  tarnvue page set-description <pgId> --description \"页面故事...\" --visible=false\n"
      "  # 清空描述\n"
      "  tarnvue page set-description <pgId> --description \"\"";
  cmd->args = cli::ExactArgs(1);
  cmd->stringFlag("description", "", "", "页面描述文本；允许为空字符串用于清空");
  cmd->stringFlag("file", "", "", "从文件读取页面描述");
  // On by default, so turning it off takes the form --visible=false, as in the last but two of the
  // examples above; each run sends a value for it along with the text.
  cmd->boolFlag("visible", "", true, "是否在页面中显示页面描述");
  cmd->boolFlag("raw", "", false, "输出原始 API 响应");
  cmd->run = [](cli::Command& c, const std::vector<std::string>& args) -> Error {
    PageSetDescriptionOptions opts;
    opts.pgId = argAt(args, 0);
    // An empty description is a valid request that clears the text, so it must stay distinct from
    // a missing flag. That is why these two are optionals while the switches below are plain
    // values.
    opts.description = givenString(c, "description");
    opts.file = givenString(c, "file");
    opts.visible = c.getBool("visible");
    opts.raw = c.getBool("raw");
    return RunPageSetDescription(opts, apiRequestDeps(c));
  };
  return cmd;
}

// The handler only fills the options; according to the help, the page is read back after the
// write, because the server cuts overlong names and still answers with success.
CommandPtr pageRenameCmd() {
  auto cmd = std::make_unique<cli::Command>("rename <pgId> --name <新名称>", "重命名页面（保留 pgId 与页面内容）");
  cmd->longHelp =
      "重命名页面。pgId 保持不变，收藏、分享、订阅和门户引用均不受影响；\n"
      "改名可以撤销，因此不需要 --yes。\n"
      "\n"
      "服务端限制页面名称长度（按 50 个字符计），超长名称会被截断但仍返回成功；\n"
      "命令写入后会回读页面，名称被截断时报错并给出实际保存的名称。\n"
      "\n"
      "本地项目（含 checkout 出的项目）再次以 publish --allow-overwrite 发布该页面时，\n"
      "会把名称设回项目 createPage 中写的名称，改名随之撤销；publish --dry-run 会列出将设回的名称。\n"
      "要保留新名称，请同时把项目 createPage 中的名称改成新名称，或重新 checkout。";
  cmd->example = "  tarnvue page rename <pgId> --name 月度销售看板";
  cmd->args = cli::ExactArgs(1);
  cmd->stringFlag("name", "", "", "新页面名称");
  // The new name is a flag rather than a second positional argument, so the argument count does
  // not cover it and it has to be required separately.
  cmd->markRequired("name");
  cmd->run = [](cli::Command& c, const std::vector<std::string>& args) -> Error {
    return RunPageRename(PageRenameOptions{argAt(args, 0), c.getString("name")}, apiRequestDeps(c));
  };
  return cmd;
}

// Moves a page while keeping its ID. The target directory has no default, not even the root, which
// according to the help has a real ID of its own.
CommandPtr pageMoveCmd() {
  auto cmd = std::make_unique<cli::Command>("move <pgId> --parent-dir <dirId>", "把页面移动到指定页面目录");
  cmd->longHelp =
      "把页面移动到指定页面目录。pgId 保持不变；移动可以撤销，因此不需要 --yes。\n"
      "\n"
      "--parent-dir 必填且不能为空：服务端对空值只返回 \"目录不存在\"，命令会提前拦截。\n"
      "根目录也有真实的 dirId，可用 tarnctl page tree --type dir 查看；\n"
      "目标目录不存在时，先用 tarnvue dir create 创建。\n"
      "\n"
      "本地项目（含 checkout 出的项目）再次以 publish --allow-overwrite 发布该页面时，\n"
      "会把页面移回项目 setParentDir 中写的目录，移动随之撤销；publish --dry-run 会列出将设回的目录。\n"
      "要保留新目录，请同时把项目中的 setParentDir 改成新 dirId，或重新 checkout。";
  cmd->example = "  tarnvue page move <pgId> --parent-dir <dirId>";
  cmd->args = cli::ExactArgs(1);
  cmd->stringFlag("parent-dir", "", "", "目标页面目录 dirId");
  // Requires the flag to be present. An empty value is a separate case, which the help says is
  // stopped before the server is asked.
  cmd->markRequired("parent-dir");
  cmd->run = [](cli::Command& c, const std::vector<std::string>& args) -> Error {
    return RunPageMove(PageMoveOptions{argAt(args, 0), c.getString("parent-dir")}, apiRequestDeps(c));
  };
  return cmd;
}

// Builds the delete command with two independent switches, --yes as the confirmation and --force
// for the cards on the page. Neither is marked as required, because a run without --yes is a
// supported use: it shows the target and cancels.
CommandPtr pageDeleteCmd() {
  auto cmd = std::make_unique<cli::Command>("delete <pgId> [--yes] [--force]", "删除页面（软删进回收站，CLI 不提供恢复命令）");
  cmd->longHelp =
      "删除页面。删除为软删除：页面连同其卡片和权限进入回收站。\n"
      "CLI 不提供恢复命令；如需恢复，请登录 BI 前端从回收站还原。\n"
      "\n"
      "--force 直通服务端的 force 参数，连同页面上的卡片一起删除；它不是第二次确认，\n"
      "单独使用 --force 仍会被 --yes 拦下。\n"
      "被 Quillon 或门户引用的页面、概览页等特殊页面即使加 --force 也会被服务端拦截，\n"
      "需先在 BI 前端解除引用，或通过其专属入口删除。";
  cmd->example =
      "  # 只打印目标信息并取消\n"
      "  tarnvue page delete <pgId>\n"
      "\n"
      "  # 删除页面（页面上不能有卡片）\n"
      "  tarnvue page delete <pgId> --yes\n"
      "\n"
      "  # 连同页面上的卡片一起删除\n"
      "  tarnvue page delete <pgId> --yes --force";
  cmd->args = cli::ExactArgs(1);
  cmd->boolFlag("yes", "", false, "确认删除（不加则只打印目标信息并取消）");
  cmd->boolFlag("force", "", false, "连同页面上的卡片一起删除（后端 force 参数直通，仍需 --yes）");
  cmd->run = [](cli::Command& c, const std::vector<std::string>& args) -> Error {
    // Both switches are bools filled by position, yes before force as in PageDeleteOptions.
    // Swapping them would still compile, and --force alone would then count as the confirmation.
    return RunPageDelete(PageDeleteOptions{argAt(args, 0), c.getBool("yes"), c.getBool("force")}, apiRequestDeps(c));
  };
  return cmd;
}

}  // namespace

// Root of the page group, with no run of its own. Its help repeats the list of subcommands by
// hand, so adding or removing one below means updating that text as well.
CommandPtr PageCmd() {
  auto cmd = std::make_unique<cli::Command>("page", "页面相关操作（另存为副本、改名、移动、删除、修补描述）");
  cmd->longHelp =
      "页面相关操作：\n"
      "  save-as          使用服务端 save-as 整页复制页面（服务端自动重映射全部卡片引用）\n"
      "  rename / move    原地修改页面名称或所在目录，保留 pgId\n"
      "  delete           软删除，页面进入 BI 前端回收站；CLI 不提供恢复命令\n"
      "  set-description  仅用于修补已发布页面的描述；常规做法是在 page.js 中用 .setDescription(...) 后重新 pack/publish\n"
      "\n"
      "修改页面内容请编辑本地脚本，再以同一 pgId 重新发布。\n"
      "页面目录（而非页面）请用 tarnvue dir 管理。";
  cmd->add(pageSaveAsCmd());
  cmd->add(pageSetDescriptionCmd());
  cmd->add(pageRenameCmd());
  cmd->add(pageMoveCmd());
  cmd->add(pageDeleteCmd());
  return cmd;
}

}  // namespace tv::commands
