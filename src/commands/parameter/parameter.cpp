// The parameter command group: list, read, create, update and delete the
// server's global parameters and keep the project's parameter snapshot in step.
#include "commands/parameter/parameter.h"

#include <map>

#include "commands/commands.h"
#include "commands/common/client.h"
#include "snapshots/parameter_snapshot.h"
#include "base/format.h"
#include "base/tabwriter.h"
#include "base/unicode.h"

namespace tv::commands {

using namespace tv::snapshots;

namespace {

const char* const kFormatHelp = "输出格式: text/json";

Error printTable(std::ostream& out, const std::vector<DynamicParameter>& params) {
  TabWriter tw;
  tw << "DP_ID\tNAME\tTYPE\tDEFAULT\tMULTIPLE\n";
  for (const auto& p : params) {
    tw << sprintf("%s\t%s\t%s\t%s\t%t\n", p.DPID, p.Name, p.ValueType, p.DefaultValue, p.Multiple);
  }
  tw.flushTo(out);
  out.flush();
  if (!out) return Error::New("write output: write error");
  return Error();
}

Error runList(cli::Command& cmd, const std::vector<std::string>&) {
  Result<clifetch::Client> client = getAPIClient();
  if (!client) return errorf("auth: %w", client.error());
  Result<std::vector<DynamicParameter>> params = queryDynamicParameters(*client, "", cmd.getString("name"), false);
  if (!params) return params.error();
  return printDynamicParameters(cmd.out(), *params, cmd.getString("format"));
}

Error runGet(cli::Command& cmd, const std::vector<std::string>& args) {
  Result<clifetch::Client> client = getAPIClient();
  if (!client) return errorf("auth: %w", client.error());
  Result<DynamicParameter> p = getDynamicParameter(*client, args[0]);
  if (!p) return p.error();
  return printDynamicParameter(cmd.out(), *p, cmd.getString("format"));
}

// The settings a parameter may change after creation, as both the add and
// the update request send them (a free-form object: keys go out sorted).
json::Object changeableSettings(const DynamicParameter& p) {
  json::Object body;
  body.set("customize", p.Customize);
  body.set("defaultValue", p.DefaultValue);
  body.set("description", p.Description);
  body.set("optionValue", json::Value(json::Array(p.OptionValue.begin(), p.OptionValue.end())));
  return body;
}

// After a successful create or update: mirror the server's record into the
// project snapshot when --dir is given, then print it.
Error mirrorAndPrint(cli::Command& cmd, const DynamicParameter& p, const std::string& format) {
  std::string dir = cmd.getString("dir");
  if (!dir.empty()) {
    if (Error e = upsertDynamicParameterSnapshot(dir, p)) return e;
  }
  return printDynamicParameter(cmd.out(), p, format);
}

Error runCreate(cli::Command& cmd, const std::vector<std::string>&) {
  // Refused before anything reaches the server, so a corrected retry does
  // not create the parameter a second time.
  std::string format = cmd.getString("format");
  if (Error e = checkParameterFormat(format)) return e;

  Result<clifetch::Client> client = getAPIClient();
  if (!client) return errorf("auth: %w", client.error());

  DynamicParameter p;
  p.Name = cmd.getString("name");
  p.ValueType = normalizeParameterType(cmd.getString("type"));
  p.DefaultValue = cmd.getString("default");
  p.Description = cmd.getString("description");
  p.OptionValue = cmd.getStringArray("option");
  p.Customize = cmd.getBool("customize");
  p.Multiple = cmd.getBool("multiple");
  if (Error e = validateDynamicParameter(*client, p, true)) return e;
  if (Error e = ensureDynamicParameterNameAvailable(*client, p.Name)) return e;

  json::Object body = changeableSettings(p);
  body.set("multiple", p.Multiple);
  body.set("name", p.Name);
  body.set("valueType", p.ValueType);
  Result<std::string> resp =
      client->Do("POST", "/api/oriput/dynamic-parameter/add", json::writeCompact(json::Value(std::move(body))));
  if (!resp) return errorf("create global parameter: %w", resp.error());

  Result<DynamicParameter> created = getDynamicParameterByExactName(*client, p.Name);
  if (!created) return errorf("read created global parameter: %w", created.error());

  return mirrorAndPrint(cmd, *created, format);
}

Error runUpdate(cli::Command& cmd, const std::vector<std::string>& args) {
  bool setDefault = cmd.changed("default");
  bool setDescription = cmd.changed("description");
  bool setOptions = cmd.changed("option");
  bool setCustomize = cmd.changed("customize");
  if (!setDefault && !setDescription && !setOptions && !setCustomize) {
    return Error::New("provide at least one of --default, --description, --option, or --customize");
  }
  // Refused before anything reaches the server (see create).
  std::string format = cmd.getString("format");
  if (Error e = checkParameterFormat(format)) return e;

  Result<clifetch::Client> client = getAPIClient();
  if (!client) return errorf("auth: %w", client.error());
  Result<DynamicParameter> current = getDynamicParameter(*client, args[0]);
  if (!current) return current.error();
  DynamicParameter p = *current;
  if (p.Freeze) return errorf("global parameter %s is deleted", p.DPID);

  if (setDefault) p.DefaultValue = cmd.getString("default");
  if (setDescription) p.Description = cmd.getString("description");
  if (setOptions) p.OptionValue = cmd.getStringArray("option");
  if (setCustomize) {
    p.Customize = cmd.getBool("customize");
    if (p.Customize && !setOptions) p.OptionValue.clear();
  }
  if (Error e = validateDynamicParameter(*client, p, false)) return e;

  json::Object body = changeableSettings(p);
  body.set("dpId", p.DPID);
  body.set("freeze", false);
  Result<std::string> resp =
      client->Do("POST", "/api/dynamic-parameter/update", json::writeCompact(json::Value(std::move(body))));
  if (!resp) return errorf("update global parameter %s: %w", p.DPID, resp.error());

  Result<DynamicParameter> updated = getDynamicParameter(*client, p.DPID);
  if (!updated) return errorf("read updated global parameter: %w", updated.error());

  return mirrorAndPrint(cmd, *updated, format);
}

Error runDelete(cli::Command& cmd, const std::vector<std::string>& args) {
  Result<clifetch::Client> client = getAPIClient();
  if (!client) return errorf("auth: %w", client.error());
  std::string dpId(unicode::trimSpace(args[0]));
  json::Object body;
  body.set("dpId", dpId);
  Result<std::string> resp =
      client->Do("POST", "/api/dynamic-parameter/freeze", json::writeCompact(json::Value(std::move(body))));
  if (!resp) return errorf("delete global parameter %s: %w", args[0], resp.error());

  std::string dir = cmd.getString("dir");
  if (!dir.empty()) {
    // The entry of the ID the server was told to delete.
    if (Error e = removeDynamicParameterSnapshot(dir, dpId)) return e;
  }
  cmd.out() << sprintf("Deleted global parameter %s\n", args[0]);
  return Error();
}

Error runSync(cli::Command& cmd, const std::vector<std::string>& args) {
  std::string dir = cmd.getString("dir");
  Result<std::vector<DynamicParameter>> snapshot = loadDynamicParameterSnapshot(dir, !args.empty());
  if (!snapshot) return snapshot.error();

  std::vector<std::string> ids = args;
  if (ids.empty()) {
    for (const auto& p : *snapshot) ids.push_back(p.DPID);
  }
  if (ids.empty()) return Error::New("no parameter IDs to sync; pass one or more dpId values");

  Result<clifetch::Client> client = getAPIClient();
  if (!client) return errorf("auth: %w", client.error());
  std::map<std::string, DynamicParameter> byId;
  for (auto& p : *snapshot) byId[p.DPID] = std::move(p);
  for (const auto& id : ids) {
    Result<DynamicParameter> p = getDynamicParameter(*client, id);
    if (!p) return p.error();
    if (p->Freeze) return errorf("global parameter %s is deleted and cannot be synced", id);
    byId[p->DPID] = std::move(*p);
  }
  std::vector<DynamicParameter> all;
  for (auto& [id, p] : byId) all.push_back(std::move(p));
  if (Error e = writeDynamicParameterSnapshot(dir, all)) return e;

  cmd.out() << sprintf("Synced %d global parameter(s) to %s\n", ids.size(), dynamicParameterSnapshotPath(dir));
  return Error();
}

CommandPtr parameterListCmd() {
  auto cmd = std::make_unique<cli::Command>("list", "查询未删除的全局参数");
  cmd->args = cli::NoArgs();
  cmd->stringFlag("name", "", "", "按名称模糊查询");
  cmd->stringFlag("format", "f", "text", kFormatHelp);
  cmd->run = runList;
  return cmd;
}

CommandPtr parameterGetCmd() {
  auto cmd = std::make_unique<cli::Command>("get <dpId>", "按 dpId 查询全局参数");
  cmd->args = cli::ExactArgs(1);
  cmd->stringFlag("format", "f", "text", kFormatHelp);
  cmd->run = runGet;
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
  cmd->markRequired("name");
  cmd->markRequired("type");
  cmd->markRequired("default");
  cmd->run = runCreate;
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
  cmd->run = runUpdate;
  return cmd;
}

CommandPtr parameterDeleteCmd() {
  auto cmd = std::make_unique<cli::Command>("delete <dpId>", "删除全局参数");
  cmd->args = cli::ExactArgs(1);
  cmd->stringFlag("dir", "d", "", "从项目快照移除");
  cmd->run = runDelete;
  return cmd;
}

CommandPtr parameterSyncCmd() {
  auto cmd = std::make_unique<cli::Command>("sync [dpId...]", "新增或刷新项目参数快照");
  cmd->args = cli::ArbitraryArgs();
  cmd->stringFlag("dir", "d", "", "项目目录");
  cmd->markRequired("dir");
  cmd->run = runSync;
  return cmd;
}

}  // namespace

Error checkParameterFormat(const std::string& format) {
  if (format != "text" && format != "json") return errorf("unsupported format %q; use text or json", format);
  return Error();
}

Error writeParameterJSON(std::ostream& out, const json::Value& value) {
  out << json::writeIndented(value) << "\n";
  out.flush();
  if (!out) return Error::New("write output: write error");
  return Error();
}

Error printDynamicParameters(std::ostream& out, const std::vector<DynamicParameter>& params,
                             const std::string& format) {
  if (Error e = checkParameterFormat(format)) return e;
  if (format == "json") {
    json::Array list;
    for (const auto& p : params) list.push_back(p.toJSON());
    return writeParameterJSON(out, json::Value(std::move(list)));
  }
  return printTable(out, params);
}

Error printDynamicParameter(std::ostream& out, const DynamicParameter& param, const std::string& format) {
  if (Error e = checkParameterFormat(format)) return e;
  if (format == "json") return writeParameterJSON(out, param.toJSON());
  return printTable(out, {param});
}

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
