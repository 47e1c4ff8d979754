// The parameter command group's wiring: the group, each command's use line,
// help and flags, and the real server client and streams handed to the runs.
#include "commands/commands.h"
#include "commands/common/args.h"
#include "commands/parameter/parameter.h"

namespace tv::commands {

namespace {

// Turns command lines into runs: each builder declares a command's arguments and flags and gives
// it a lambda that copies them into a fresh options struct, then calls the matching RunParameter
// function with realDeps. The lambdas capture nothing and read from the command passed to them, so
// they do not depend on the builder's locals. Flag names are plain strings used both in the
// declaration and in the lambda, and the two must be changed together. ParameterCmd joins the
// commands into the group.
const char* const kFormatHelp = "输出格式: text/json";

// Called inside each run, not while the commands are being built, so the streams come from the
// command actually run. The values fill ParameterDeps by position: client factory, streams, tool;
// reordering its fields means reordering them here.
ParameterDeps realDeps(const cli::Command& cmd) {
  return ParameterDeps{apiClientFactory<clifetch::Doer>(), streamsOf(cmd), child::runningProgram()};
}

CommandPtr parameterListCmd() {
  auto cmd = std::make_unique<cli::Command>("list", "查询未删除的全局参数");
  cmd->args = cli::NoArgs();
  cmd->stringFlag("name", "", "", "按名称模糊查询");
  cmd->stringFlag("format", "f", "text", kFormatHelp);
  cmd->run = [](cli::Command& c, const std::vector<std::string>&) -> Error {
    ParameterListOptions opts;
    opts.name = c.getString("name");
    opts.format = c.getString("format");
    return RunParameterList(opts, realDeps(c));
  };
  return cmd;
}

CommandPtr parameterGetCmd() {
  auto cmd = std::make_unique<cli::Command>("get <dpId>", "按 dpId 查询全局参数");
  // Exactly one argument is demanded, which is what lets the run take the ID from position 0.
  cmd->args = cli::ExactArgs(1);
  cmd->stringFlag("format", "f", "text", kFormatHelp);
  cmd->run = [](cli::Command& c, const std::vector<std::string>& args) -> Error {
    ParameterGetOptions opts;
    opts.dpId = argAt(args, 0);
    opts.format = c.getString("format");
    return RunParameterGet(opts, realDeps(c));
  };
  return cmd;
}

CommandPtr parameterCreateCmd() {
  auto cmd = std::make_unique<cli::Command>("create", "创建全局参数");
  cmd->longHelp = "创建全局参数。若系统已有同名有效参数，命令会中断；请明确选择更新已有参数或换名创建。";
  cmd->args = cli::NoArgs();
  cmd->stringFlag("name", "", "", "参数名称");
  cmd->stringFlag("type", "", "", "参数类型: text/number/date");
  cmd->stringFlag("default", "", "", "默认值");
  cmd->stringFlag("description", "", "", "参数描述");
  cmd->stringArrayFlag("option", "", "候选值，可重复传入");
  cmd->boolFlag("customize", "", false, "允许自定义候选值");
  cmd->boolFlag("multiple", "", false, "允许多选");
  cmd->stringFlag("dir", "d", "", "同步到项目目录");
  cmd->stringFlag("format", "f", "text", kFormatHelp);
  // Only these three are enforced here. The other flags fall back to their declared defaults, so a
  // missing --dir arrives as an empty string and means no snapshot.
  cmd->markRequired("name");
  cmd->markRequired("type");
  cmd->markRequired("default");
  cmd->run = [](cli::Command& c, const std::vector<std::string>&) -> Error {
    ParameterCreateOptions opts;
    opts.name = c.getString("name");
    opts.type = c.getString("type");
    opts.defaultValue = c.getString("default");
    opts.description = c.getString("description");
    opts.options = c.getStringArray("option");
    opts.customize = c.getBool("customize");
    opts.multiple = c.getBool("multiple");
    opts.dir = c.getString("dir");
    opts.format = c.getString("format");
    return RunParameterCreate(opts, realDeps(c));
  };
  return cmd;
}

// Name, type and multiple have no flag here because the update request does not send them.
CommandPtr parameterUpdateCmd() {
  auto cmd = std::make_unique<cli::Command>("update <dpId>", "更新全局参数的可变配置");
  cmd->args = cli::ExactArgs(1);
  cmd->stringFlag("default", "", "", "覆盖默认值");
  cmd->stringFlag("description", "", "", "覆盖参数描述");
  cmd->stringArrayFlag("option", "", "整体替换候选值，可重复传入");
  cmd->boolFlag("customize", "", false, "切换自定义候选值");
  cmd->stringFlag("dir", "d", "", "刷新项目快照");
  cmd->stringFlag("format", "f", "text", kFormatHelp);
  cmd->run = [](cli::Command& c, const std::vector<std::string>& args) -> Error {
    ParameterUpdateOptions opts;
    opts.dpId = argAt(args, 0);
    // Only the flags given change a setting.
    if (c.changed("default")) opts.defaultValue = c.getString("default");
    if (c.changed("description")) opts.description = c.getString("description");
    if (c.changed("option")) opts.options = c.getStringArray("option");
    // The flag's declared default is false, so its value alone cannot tell "not given" from "turn
    // off". With changed(), --customize=false sets the optional to false, while leaving the flag
    // out keeps it absent and the server's value stands.
    if (c.changed("customize")) opts.customize = c.getBool("customize");
    opts.dir = c.getString("dir");
    opts.format = c.getString("format");
    return RunParameterUpdate(opts, realDeps(c));
  };
  return cmd;
}

CommandPtr parameterDeleteCmd() {
  auto cmd = std::make_unique<cli::Command>("delete <dpId>", "删除全局参数");
  cmd->args = cli::ExactArgs(1);
  cmd->stringFlag("dir", "d", "", "从项目快照移除");
  cmd->run = [](cli::Command& c, const std::vector<std::string>& args) -> Error {
    ParameterDeleteOptions opts;
    opts.dpId = argAt(args, 0);
    // Left empty when the flag is not given; the run then deletes on the server without locking or
    // writing a project.
    opts.dir = c.getString("dir");
    return RunParameterDelete(opts, realDeps(c));
  };
  return cmd;
}

CommandPtr parameterSyncCmd() {
  auto cmd = std::make_unique<cli::Command>("sync [dpId...]", "新增或刷新项目参数快照");
  cmd->args = cli::ArbitraryArgs();
  cmd->stringFlag("dir", "d", "", "项目目录");
  // Required here, unlike in the other commands, because writing the project's snapshot is the
  // whole purpose of a sync.
  cmd->markRequired("dir");
  cmd->run = [](cli::Command& c, const std::vector<std::string>& args) -> Error {
    ParameterSyncOptions opts;
    // All arguments are IDs. An empty list is valid and makes the run refresh the entries the
    // snapshot already has.
    opts.dpIds = args;
    opts.dir = c.getString("dir");
    return RunParameterSync(opts, realDeps(c));
  };
  return cmd;
}

}  // namespace

// Only builds the commands; no client is made and no project is touched until one of the runs is
// called.
CommandPtr ParameterCmd() {
  auto cmd = std::make_unique<cli::Command>("parameter", "管理全局参数及项目参数快照");
  cmd->add(parameterListCmd());
  cmd->add(parameterGetCmd());
  cmd->add(parameterCreateCmd());
  cmd->add(parameterUpdateCmd());
  cmd->add(parameterDeleteCmd());
  cmd->add(parameterSyncCmd());
  return cmd;
}

}  // namespace tv::commands
