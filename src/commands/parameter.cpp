// The parameter command group: list, read, create, update and delete the
// server's global parameters and keep the project's parameter snapshot in step.
#include "commands/commands.h"
#include "commands/not_available.h"

namespace tv::commands {

namespace {

// Builds the tree of `parameter` subcommands as data: each builder sets a use line, an argument
// rule and flags on a new cli::Command and returns it, and ParameterCmd joins the six under one
// group. The run of each subcommand is whatever notAvailableYet() returns, so this code declares
// flags but never reads their values. The builders share only the --format help text and do not
// depend on each other.
const char* const kFormatHelp = "输出格式: text/json";

CommandPtr parameterListCmd() {
  auto cmd = std::make_unique<cli::Command>("list", "查询未删除的全局参数");
  cmd->args = cli::NoArgs();
  cmd->stringFlag("name", "", "", "按名称模糊查询");
  cmd->stringFlag("format", "f", "text", kFormatHelp);
  cmd->run = notAvailableYet();
  return cmd;
}

CommandPtr parameterGetCmd() {
  auto cmd = std::make_unique<cli::Command>("get <dpId>", "按 dpId 查询全局参数");
  cmd->args = cli::ExactArgs(1);
  cmd->stringFlag("format", "f", "text", kFormatHelp);
  cmd->run = notAvailableYet();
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
  // These three flags are declared with an empty default, so marking them required is what tells a
  // forgotten flag from a chosen value.
  cmd->markRequired("name");
  cmd->markRequired("type");
  cmd->markRequired("default");
  cmd->run = notAvailableYet();
  return cmd;
}

CommandPtr parameterUpdateCmd() {
  auto cmd = std::make_unique<cli::Command>("update <dpId>", "更新全局参数的可变配置");
  cmd->args = cli::ExactArgs(1);
  cmd->stringFlag("default", "", "", "覆盖默认值");
  cmd->stringFlag("description", "", "", "覆盖参数描述");
  cmd->stringArrayFlag("option", "", "整体替换候选值，可重复传入");
  cmd->boolFlag("customize", "", false, "切换自定义候选值");
  cmd->stringFlag("dir", "d", "", "刷新项目快照");
  cmd->stringFlag("format", "f", "text", kFormatHelp);
  cmd->run = notAvailableYet();
  return cmd;
}

CommandPtr parameterDeleteCmd() {
  auto cmd = std::make_unique<cli::Command>("delete <dpId>", "删除全局参数");
  cmd->args = cli::ExactArgs(1);
  cmd->stringFlag("dir", "d", "", "从项目快照移除");
  cmd->run = notAvailableYet();
  return cmd;
}

CommandPtr parameterSyncCmd() {
  auto cmd = std::make_unique<cli::Command>("sync [dpId...]", "新增或刷新项目参数快照");
  // Accepts zero or more IDs, so the required --dir is the one thing a call must name.
  cmd->args = cli::ArbitraryArgs();
  cmd->stringFlag("dir", "d", "", "项目目录");
  cmd->markRequired("dir");
  cmd->run = notAvailableYet();
  return cmd;
}

}  // namespace

// The group gets no run of its own; work hangs on the subcommands added here.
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
