// The schema.js snapshot: decoding of dataset responses, the candidate
// search for a dataset that cannot be read, the script renderer and the
// field list for script authors.
#include "snapshots/schema.h"

#include <map>
#include <ostream>

#include "base/format.h"
#include "base/json/json.h"
#include "base/json/json_helpers.h"
#include "base/strutil.h"
#include "shared/clifetch/not_found.h"

namespace tv::snapshots {

namespace {

using json::objectMember;
using json::stringMember;

// A dataset name kept on its one comment line.
std::string oneLine(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '\n' || c == '\r') {
      out += ' ';
    } else if (c == '\xE2' && i + 2 < s.size() && s[i + 1] == '\x80' && (s[i + 2] == '\xA8' || s[i + 2] == '\xA9')) {
      out += ' ';
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::vector<json::Value> collectDatasetDynamicParameters(const json::Object& ds) {
  const json::Value* params = nullptr;
  if (const json::Object* config = objectMember(ds, "config"); config != nullptr && config->contains("dynamicParameters")) {
    params = config->find("dynamicParameters");
  } else {
    params = ds.find("dynamicParameters");
  }
  std::vector<json::Value> out;
  if (params == nullptr || !params->isArray()) return out;
  for (const auto& p : params->asArray()) {
    if (!p.isObject()) return {};
    out.push_back(p);
  }
  return out;
}

std::vector<datasetColumn> collectDatasetColumns(const json::Object& ds) {
  std::vector<datasetColumn> columns;
  std::map<std::string, size_t> index;
  auto collect = [&](std::string_view key, bool virtualList) {
    const json::Value* list = ds.find(key);
    if (list == nullptr || !list->isArray()) return;
    for (const auto& item : list->asArray()) {
      if (!item.isObject()) continue;
      const json::Object& o = item.asObject();
      datasetColumn col;
      col.FdID = stringMember(o, "fdId");
      col.Name = stringMember(o, "name");
      if (col.FdID.empty() || col.Name.empty()) continue;
      col.Alias = stringMember(o, "alias");
      col.LayerTreeID = stringMember(o, "layerTreeId");
      col.FdType = stringMember(o, "fdType");
      col.MetaType = stringMember(o, "metaType");
      col.Formula = stringMember(o, "formula");
      col.CalculationType = stringMember(o, "calculationType");
      const json::Value* agg = o.find("isAggregated");
      col.IsAggregated = agg != nullptr && agg->isBool() && agg->asBool();
      col.IsVirtual = virtualList || !col.Formula.empty();

      auto found = index.find(col.FdID);
      if (found == index.end()) {
        index.emplace(col.FdID, columns.size());
        columns.push_back(std::move(col));
        continue;
      }
      datasetColumn& first = columns[found->second];
      for (auto [have, later] : {std::pair{&first.Alias, &col.Alias}, std::pair{&first.LayerTreeID, &col.LayerTreeID},
                                 std::pair{&first.FdType, &col.FdType}, std::pair{&first.MetaType, &col.MetaType},
                                 std::pair{&first.Formula, &col.Formula},
                                 std::pair{&first.CalculationType, &col.CalculationType}}) {
        if (have->empty()) *have = *later;
      }
      first.IsAggregated = first.IsAggregated || col.IsAggregated;
      first.IsVirtual = first.IsVirtual || col.IsVirtual;
    }
  };
  collect("columns", false);
  collect("virtualColumns", true);
  return columns;
}

Result<datasetSchema> parseDatasetSchemaResponse(const std::string& dsId, const std::string& body) {
  Result<json::Value> parsed = json::parse(body);
  if (!parsed) return errorf("parse API output: %w", parsed.error());
  datasetSchema ds;
  ds.DsID = dsId;
  ds.Name = dsId;
  // A reply of another shape (null, an error object answered with success)
  // must not become an empty dataset that replaces a good snapshot.
  if (!parsed->isObject()) {
    return errorf("parse API output: %w",
                  json::kindMismatchError(*parsed, "an object"));
  }
  const json::Object* cur = &parsed->asObject();
  if (const json::Object* r = objectMember(*cur, "response")) cur = r;
  if (const json::Object* d = objectMember(*cur, "data")) cur = d;
  if (const json::Value* columns = cur->find("columns"); columns == nullptr) {
    return errorf("parse API output: %w", Error::New("the dataset has no \"columns\" list"));
  } else if (!columns->isArray()) {
    return errorf("parse API output: %w",
                  Error::New("the dataset's \"columns\" is " + json::kindName(*columns) + ", not a list"));
  }

  std::string name = stringMember(*cur, "name");
  if (!name.empty()) ds.Name = name;
  ds.DisplayType = stringMember(*cur, "displayType");
  if (const json::Object* config = objectMember(*cur, "config")) ds.SourceType = stringMember(*config, "sourceType");
  ds.DynamicParameters = collectDatasetDynamicParameters(*cur);
  ds.Columns = collectDatasetColumns(*cur);
  return ds;
}

namespace {

// The search answer as the server gave it, or "" when the search failed.
std::string searchDatasetAnswer(const datasetSchemaClient& client, const std::string& dsId) {
  std::string path =
      "/api/directory/DATA_SET/search?offset=0&limit=10&resourceOnly=true&permissionType=ALL&orderBy=fileType"
      "&searchCategory=ALL&dirType=DATA_SET&nameLike=" +
      strutil::queryEscape(dsId);
  Result<std::string> resp = client.Do("GET", path, "");
  return resp ? *resp : std::string();
}

std::string candidatesOf(const std::string& answer) {
  std::string text = strutil::trimAsciiSpace(answer);
  if (text.size() < 10) return "";
  if (text.size() > 800) text = text.substr(0, 800) + "\n  ... (结果已截断)";
  return text;
}

// Whether a JSON value holds an entry whose ID ("id", "dsId" or
// "resourceId", in any letter case) is exactly `dsId`.
bool holdsDatasetID(const json::Value& v, const std::string& dsId) {
  if (v.isArray()) {
    for (const json::Value& item : v.asArray()) {
      if (holdsDatasetID(item, dsId)) return true;
    }
  } else if (v.isObject()) {
    for (const auto& [key, item] : v.asObject()) {
      const std::string k = strutil::lower(key);
      if ((k == "id" || k == "dsid" || k == "resourceid") && item.isString() && item.asString() == dsId) return true;
      if (holdsDatasetID(item, dsId)) return true;
    }
  }
  return false;
}

// Whether a search answer lists the dataset `dsId` itself.
bool searchFindsDataset(const std::string& answer, const std::string& dsId) {
  Result<json::Value> doc = json::parse(answer);
  return doc && holdsDatasetID(*doc, dsId);
}

}  // namespace

std::string searchDatasetCandidates(const datasetSchemaClient& client, const std::string& dsId) {
  return candidatesOf(searchDatasetAnswer(client, dsId));
}

Result<datasetSchema> fetchDatasetSchema(const datasetSchemaClient& client, const std::string& dsId, std::ostream& err) {
  Result<std::string> resp = client.Do("GET", "/api/data-source/" + dsId, "");
  if (!resp) {
    err << sprintf("ds get %s 失败，尝试按名称搜索候选数据集 ...\n", dsId);
    const std::string answer = searchDatasetAnswer(client, dsId);
    // Only the server's "not found" says that the dataset does not exist,
    // and only while the search does not list the dataset itself; any other
    // failure (a client that does not run, a refused sign-in, a server
    // error) is named as it is.
    const bool found = searchFindsDataset(answer, dsId);
    const bool missing = !found && clifetch::isResourceNotFoundError(resp.error());
    const std::string candidates = found ? std::string() : candidatesOf(answer);
    if (missing && !candidates.empty()) {
      return errorf("数据集 %s 不存在。以下是按名称搜索的候选结果:\n%s", dsId, candidates);
    }
    if (missing) return errorf("数据集 %s 不存在，按名称搜索也未找到匹配项", dsId);
    if (!candidates.empty()) {
      return errorf("读取数据集 %s 失败: %w\n以下是按名称搜索的候选结果:\n%s", dsId, resp.error(), candidates);
    }
    return errorf("读取数据集 %s 失败: %w", dsId, resp.error());
  }
  return parseDatasetSchemaResponse(dsId, *resp);
}

Result<std::string> generateSchemaJS(const std::vector<datasetSchema>& schemas) {
  std::string out =
      "// Auto-generated by tarnvue init/checkout\n"
      "// DO NOT EDIT — 重新生成请重新运行对应命令\n"
      "\n";
  for (const auto& ds : schemas) {
    out += "// Dataset: " + oneLine(ds.Name) + "\n";
    out += "defineDataset(\"" + escapeJS(ds.DsID) + "\", [\n";
    for (size_t i = 0; i < ds.Columns.size(); ++i) {
      const datasetColumn& c = ds.Columns[i];
      out += "    { fdId: \"" + escapeJS(c.FdID) + "\", name: \"" + escapeJS(c.Name) + "\", fdType: \"" +
             escapeJS(c.FdType) + "\"";
      if (!c.Alias.empty()) out += ", alias: \"" + escapeJS(c.Alias) + "\"";
      if (!c.MetaType.empty()) out += ", metaType: \"" + escapeJS(c.MetaType) + "\"";
      if (!c.LayerTreeID.empty()) out += ", layerTreeId: \"" + escapeJS(c.LayerTreeID) + "\"";
      if (!c.Formula.empty()) out += ", formula: \"" + escapeJS(c.Formula) + "\"";
      if (!c.CalculationType.empty()) out += ", calculationType: \"" + escapeJS(c.CalculationType) + "\"";
      if (c.IsAggregated) out += ", isAggregated: true";
      if (c.IsVirtual) out += ", isVirtual: true";
      out += " }";
      if (i + 1 < ds.Columns.size()) out += ",";
      out += "\n";
    }
    std::vector<std::string> options;
    if (!ds.DisplayType.empty()) options.push_back("displayType: \"" + escapeJS(ds.DisplayType) + "\"");
    if (!ds.SourceType.empty()) options.push_back("sourceType: \"" + escapeJS(ds.SourceType) + "\"");
    if (!ds.Alias.empty()) options.push_back("alias: \"" + escapeJS(ds.Alias) + "\"");
    if (!ds.DynamicParameters.empty()) {
      options.push_back("dynamicParameters: " +
                        scriptJSON(json::writeCompact(json::Value(json::Array(ds.DynamicParameters)))));
    }
    out += "]";
    if (!options.empty()) {
      out += ", { " + strutil::join(options, ", ") + " }";
    }
    out += ");\n\n";
  }
  return readableSnapshot("schema.js", std::move(out));
}

void printSchemaSummary(std::ostream& out, const std::vector<datasetSchema>& schemas) {
  out << "字段清单（card 脚本用 f(\"字段名\") 按名称引用，无需再读 schema.js）：\n";
  for (const auto& ds : schemas) {
    out << "## " << ds.Name << "（dsId " << ds.DsID;
    if (!ds.Alias.empty()) out << "，JS 变量 " << ds.Alias;
    out << "，" << ds.Columns.size() << " 字段）\n";
    for (const auto& c : ds.Columns) {
      out << "- " << c.Name << " [" << c.FdType;
      if (!c.MetaType.empty()) out << "/" << c.MetaType;
      out << "]";
      std::vector<std::string> notes;
      if (!c.Alias.empty()) notes.push_back("别名:" + c.Alias);
      if (c.IsAggregated) notes.emplace_back("聚合");
      if (c.IsVirtual) notes.emplace_back("虚拟列");
      if (!notes.empty()) {
        out << "（";
        for (size_t i = 0; i < notes.size(); ++i) {
          if (i > 0) out << "，";
          out << notes[i];
        }
        out << "）";
      }
      out << "\n";
    }
    if (!ds.DynamicParameters.empty()) {
      out << sprintf("- （另有 %d 个动态参数，定义见 schema.js）\n", ds.DynamicParameters.size());
    }
  }
}

}  // namespace tv::snapshots
