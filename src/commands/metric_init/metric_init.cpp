// The metric-init command: reads metric definitions from the server's metric
// platform in one batch and writes the project's metrics.js snapshot; with
// the decoding of one metric response and the metrics.js renderer.
#include "commands/metric_init/metric_init.h"

#include "commands/commands.h"
#include "commands/common/client.h"
#include "commands/common/generated_file.h"
#include "base/format.h"
#include "base/json_helpers.h"
#include "base/unicode.h"
#include "shared/clifetch/pathseg.h"

namespace tv::commands {

namespace {

using json::objectMember;

Error runMetricInit(cli::Command& cmd, const std::vector<std::string>& metricIds) {
  // Each metric ID becomes one segment of a request path.
  for (const auto& id : metricIds) {
    if (Error e = clifetch::checkPathSegment("metric ID", id)) return e;
  }

  Result<clifetch::Client> client = getAPIClient();
  if (!client) return errorf("auth: %w", client.error());

  std::vector<clifetch::BatchRequest> requests;
  requests.reserve(metricIds.size());
  for (const auto& id : metricIds) {
    clifetch::BatchRequest req;
    req.Method = "GET";
    req.Path = "/api/metric-platform/metrics/" + pathEscapeSegment(id);
    requests.push_back(std::move(req));
  }
  Result<std::vector<clifetch::BatchResult>> results = client->DoBatch(requests, true);
  if (!results) return errorf("fetch metrics: %w", results.error());

  std::vector<metricDefinition> metrics;
  for (size_t i = 0; i < metricIds.size() && i < results->size(); ++i) {
    const clifetch::BatchResult& res = (*results)[i];
    if (res.Err) return errorf("fetch metric %s: %w", metricIds[i], res.Err);
    Result<metricDefinition> def = parseMetricDefinitionResponse(metricIds[i], res.Body);
    if (!def) return errorf("fetch metric %s: %w", metricIds[i], def.error());
    cmd.err() << sprintf("Fetched metric %s: %s\n", def->ID, def->Name);
    metrics.push_back(std::move(*def));
  }

  Result<std::string> target = writeGeneratedFile(cmd, "metrics.js", generateMetricsJS(metrics), "");
  if (!target) return target.error();

  cmd.err() << sprintf("Generated %s (%d metric(s))\n", *target, metrics.size());
  return Error();
}

}  // namespace

json::Value metricDefinition::toJSON() const {
  json::Object o = json::Object::record();
  o.set("id", ID);
  o.set("name", Name);
  if (!SubType.empty()) o.set("subType", SubType);
  if (!ProjectID.empty()) o.set("projectId", ProjectID);
  if (Format && !Format->isNull()) o.set("format", *Format);
  if (!ApplicableDims.empty()) {
    json::Array dims;
    for (const auto& text : ApplicableDims) {
      Result<json::Value> v = json::parse(text);
      dims.push_back(v ? *v : json::Value());
    }
    o.set("applicableDims", json::Value(std::move(dims)));
  }
  if (!TimeDim.empty()) {
    Result<json::Value> v = json::parse(TimeDim);
    o.set("timeDim", v ? *v : json::Value());
  }
  return json::Value(std::move(o));
}

std::string firstString(const json::Object& obj, const std::vector<std::string>& keys) {
  for (const auto& key : keys) {
    const json::Value* v = obj.find(key);
    if (v != nullptr && v->isString() && !unicode::trimSpace(v->asString()).empty()) return v->asString();
  }
  return "";
}

std::vector<std::string> firstRawArray(const json::Object& obj, const std::vector<std::string>& keys) {
  for (const auto& key : keys) {
    const json::Value* v = obj.find(key);
    if (v == nullptr || !v->isArray() || v->asArray().empty()) continue;
    std::vector<std::string> out;
    for (const auto& item : v->asArray()) out.push_back(json::writeCompact(item));
    return out;
  }
  return {};
}

std::string firstRawObject(const json::Object& obj, const std::vector<std::string>& keys) {
  for (const auto& key : keys) {
    const json::Value* v = obj.find(key);
    if (v != nullptr && v->isObject() && !v->asObject().empty()) return json::writeCompact(*v);
  }
  return "";
}

Result<metricDefinition> parseMetricDefinitionResponse(const std::string& metricId, const std::string& body) {
  Result<json::Value> parsed = json::parse(body);
  if (!parsed) return errorf("parse API output: %w", parsed.error());
  if (!parsed->isNull() && !parsed->isObject()) {
    return errorf("parse API output: %w",
                  json::kindMismatchError(*parsed, "an object"));
  }
  static const json::Object empty;
  const json::Object* cur = parsed->isObject() ? &parsed->asObject() : &empty;
  for (;;) {
    if (const json::Object* r = objectMember(*cur, "response")) {
      cur = r;
    } else if (const json::Object* d = objectMember(*cur, "data")) {
      cur = d;
    } else {
      break;
    }
  }

  metricDefinition def;
  def.ID = firstString(*cur, {"id", "metricId"});
  if (def.ID.empty()) def.ID = metricId;
  def.Name = firstString(*cur, {"name", "metricName"});
  if (def.Name.empty()) def.Name = def.ID;
  def.SubType = firstString(*cur, {"subType", "metricSubType"});
  def.ProjectID = firstString(*cur, {"projectId"});
  def.ApplicableDims = firstRawArray(*cur, {"applicableDims", "applicableDimensions", "dimensions"});
  def.TimeDim = firstRawObject(*cur, {"timeDim", "timeDimension"});
  if (const json::Value* f = cur->find("format")) {
    def.Format = *f;
  } else if (const json::Value* nf = cur->find("numberFormat")) {
    def.Format = *nf;
  }
  return def;
}

std::string generateMetricsJS(const std::vector<metricDefinition>& metrics) {
  std::string out =
      "// Auto-generated by: tarnvue metric-init <metricId...>\n"
      "// DO NOT EDIT - rerun metric-init when metric definitions change.\n"
      "\n";
  for (const auto& m : metrics) {
    out += "defineMetric(";
    out += json::writeIndented(m.toJSON());
    out += ");\n\n";
  }
  return out;
}

std::string pathEscapeSegment(const std::string& s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                c == '_' || c == '.' || c == '~' || c == '$' || c == '&' || c == '+' || c == ':' || c == '=' ||
                c == '@';
    if (keep) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

CommandPtr MetricInitCmd() {
  auto cmd = std::make_unique<cli::Command>("metric-init [metricId...]", "初始化指标卡片项目，生成 metrics.js");
  cmd->longHelp =
      "从 BI 系统获取指标详情，生成 metrics.js 文件。\n"
      "\n"
      "metrics.js 通过 defineMetric() 定义指标及其可用维度，\n"
      "card 脚本可通过 metric() / metricDim() 按名称引用指标和维度。\n"
      "\n"
      "此文件由命令自动生成，不应手工修改。";
  cmd->args = cli::MinimumNArgs(1);
  cmd->stringFlag("dir", "d", "", "输出目录（默认当前目录）");
  cmd->boolFlag("force", "", false, "覆盖已有的 metrics.js");
  cmd->run = runMetricInit;
  return cmd;
}

}  // namespace tv::commands
