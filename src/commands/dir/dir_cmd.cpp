// The dir command group: create, rename, move and delete page directories on
// the server.
#include "commands/commands.h"
#include "commands/common/args.h"
#include "commands/dir/dir.h"

namespace tv::commands {

namespace {

// Builds the dir command and its four subcommands. Each builder declares its arguments and flags,
// and its run callback packs them into an options struct and calls the matching RunDir function
// with the real client factory and the command's streams. Checks on the directories themselves are
// left to those runs; only argument counts and required flags are declared here.
const char* const kRenameMoveNote =
    "服务端 POST /api/oriput/directory/<dirId> 要求 name 与 parentDirId 一起提交，\n"
    "只提交其一会返回 500 \"None.get\"。\n";

// Both values come from flags, so no positional argument is accepted and the new name cannot be
// mistaken for a dirId.
CommandPtr dirCreateCmd() {
  auto cmd = std::make_unique<cli::Command>("create --name <名称> --parent <父目录 dirId>", "在指定父目录下创建页面目录");
  cmd->longHelp =
      "在指定父目录下创建页面目录，创建后重新读取目录树确认。\n"
      "\n"
      "--parent 必填：根目录也有真实的 dirId（空字符串不代表根目录），\n"
      "可用 tarnctl page tree --type dir 查看。";
  cmd->args = cli::NoArgs();
  cmd->stringFlag("name", "", "", "新目录名称");
  cmd->stringFlag("parent", "", "", "父目录 dirId");
  // Both flags default to an empty string, so marking them required is what tells an omitted flag
  // from a usable value.
  cmd->markRequired("name");
  cmd->markRequired("parent");
  cmd->run = [](cli::Command& c, const std::vector<std::string>&) -> Error {
    return RunDirCreate(DirCreateOptions{c.getString("name"), c.getString("parent")}, apiRequestDeps(c));
  };
  return cmd;
}

// Only the new name is asked for; the parent that the server also wants is not an option here,
// because the run looks it up.
CommandPtr dirRenameCmd() {
  auto cmd = std::make_unique<cli::Command>("rename <dirId> --name <新名称>", "重命名页面目录（保留 dirId 与目录内容）");
  // The std::string wrapper is needed: two C strings cannot be joined with +. The shared note ends
  // in a newline, so the sentence after it starts on its own line.
  cmd->longHelp = std::string("重命名页面目录，保留 dirId 与目录内容。\n\n") + kRenameMoveNote +
                  "因此 rename 会先读取目录当前的 parentDirId 一并提交，写入后再确认其未变。";
  cmd->args = cli::ExactArgs(1);
  cmd->stringFlag("name", "", "", "新目录名称");
  cmd->markRequired("name");
  cmd->run = [](cli::Command& c, const std::vector<std::string>& args) -> Error {
    return RunDirRename(DirRenameOptions{argAt(args, 0), c.getString("name")}, apiRequestDeps(c));
  };
  return cmd;
}

// The mirror of rename: the caller gives the parent and the current name is kept.
CommandPtr dirMoveCmd() {
  auto cmd = std::make_unique<cli::Command>("move <dirId> --parent <新父目录 dirId>", "把页面目录移动到另一个目录下");
  cmd->longHelp = std::string("把页面目录移动到另一个目录下，保留 dirId 与目录内容。\n\n") + kRenameMoveNote +
                  "因此 move 会带上目录当前的名称一并提交，写入后再确认名称未变。\n"
                  "目标目录不能是该目录自身或其任何子孙目录，这种情况会在写入前拦截。";
  // With exactly one argument enforced, argAt(args, 0) in the callback reads the dirId.
  cmd->args = cli::ExactArgs(1);
  cmd->stringFlag("parent", "", "", "新父目录 dirId");
  cmd->markRequired("parent");
  cmd->run = [](cli::Command& c, const std::vector<std::string>& args) -> Error {
    return RunDirMove(DirMoveOptions{argAt(args, 0), c.getString("parent")}, apiRequestDeps(c));
  };
  return cmd;
}

// The flag is optional on purpose: leaving it out gives a preview of the target instead of a usage
// error.
CommandPtr dirDeleteCmd() {
  auto cmd = std::make_unique<cli::Command>("delete <dirId> [--yes]", "删除空的页面目录（物理删除，不可恢复）");
  cmd->longHelp =
      "删除空的页面目录。\n"
      "\n"
      "目录删除为物理删除，不进回收站、不可恢复（与进入回收站的页面删除不同）。\n"
      "目录下有任何子目录或页面即视为非空，一律拒绝删除。";
  cmd->args = cli::ExactArgs(1);
  // The default must stay false, or a plain delete would count as confirmed.
  cmd->boolFlag("yes", "", false, "确认删除（不加则只打印目标信息并取消）");
  cmd->run = [](cli::Command& c, const std::vector<std::string>& args) -> Error {
    return RunDirDelete(DirDeleteOptions{argAt(args, 0), c.getBool("yes")}, apiRequestDeps(c));
  };
  return cmd;
}

}  // namespace

// The group sets no run callback of its own; the work is done by the subcommands added below.
CommandPtr DirCmd() {
  auto cmd = std::make_unique<cli::Command>("dir", "管理页面目录（创建/改名/移动/删除）");
  cmd->longHelp =
      "创建、改名、移动和删除 BI 页面目录，用于为 tarnvue publish --page-parent-dir 准备目标目录。\n"
      "\n"
      "查看目录树请用 tarnctl page tree --type dir；本命令不提供只读的目录树子命令。\n"
      "目录删除为物理删除（无回收站、不可恢复）；非空目录一律拒绝删除，不提供级联删除开关。\n"
      "根目录不能改名、移动或删除。";
  cmd->add(dirCreateCmd());
  cmd->add(dirRenameCmd());
  cmd->add(dirMoveCmd());
  cmd->add(dirDeleteCmd());
  return cmd;
}

}  // namespace tv::commands
