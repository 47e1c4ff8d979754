// The schema.js snapshot: decoding of dataset responses, the candidate
// search for a dataset that cannot be read, the script renderer and the
// field list for script authors.
#include "snapshots/schema.h"

#include <algorithm>

#include <cmath>
#include <map>
#include <unordered_map>
#include <ostream>

#include "base/format.h"
#include "base/json/json.h"
#include "base/json/json_helpers.h"
#include "base/strutil.h"
#include "bridge/clifetch/not_found.h"
#include "runtime/vm.h"
#include "scripttext/script_constants.h"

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

namespace {

// The members of a dynamic parameter a build reads, by kind.
constexpr std::string_view kParameterTexts[] = {"dpId", "name", "valueType", "defaultValue", "description", "fdId"};
constexpr std::string_view kParameterFlags[] = {"customize", "multiple", "freeze", "inheritParent"};

// The first number in `v` that no double holds (1e400), with its place
// below `at`; empty when there is none.
std::string numberPastDoubles(const json::Value& v, const std::string& at) {
  if (v.isNumber()) return std::isfinite(v.asDouble()) ? std::string() : at;
  if (v.isArray()) {
    size_t i = 0;
    for (const json::Value& item : v.asArray()) {
      if (std::string found = numberPastDoubles(item, sprintf("%s[%d]", at, i++)); !found.empty()) return found;
    }
  } else if (v.isObject()) {
    for (const auto& [key, member] : v.asObject()) {
      if (std::string found = numberPastDoubles(member, at + "." + std::string(key)); !found.empty()) return found;
    }
  }
  return "";
}

// A parameter's ID as the global parameters hold it: 24 ASCII letters and
// digits.
bool isParameterID(std::string_view id) {
  return id.size() == 24 && std::all_of(id.begin(), id.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
         });
}

Error checkParameterShape(const json::Object& p, size_t i) {
  const std::string at = sprintf("dynamicParameters[%d]", i);
  for (std::string_view key : kParameterTexts) {
    const json::Value* v = p.find(key);
    if (v != nullptr && !v->isNull() && !v->isString()) {
      return errorf("%s.%s is %s, not a text", at, key, json::kindName(*v));
    }
  }
  for (std::string_view key : kParameterFlags) {
    const json::Value* v = p.find(key);
    if (v != nullptr && !v->isNull() && !v->isBool()) {
      return errorf("%s.%s is %s, not true or false", at, key, json::kindName(*v));
    }
  }
  if (const json::Value* options = p.find("optionValue"); options != nullptr && !options->isNull()) {
    if (!options->isArray()) return errorf("%s.optionValue is %s, not a list", at, json::kindName(*options));
    size_t j = 0;
    for (const json::Value& item : options->asArray()) {
      if (!item.isNull() && !item.isString()) {
        return errorf("%s.optionValue[%d] is %s, not a text", at, j, json::kindName(item));
      }
      ++j;
    }
  }
  for (const auto& [key, member] : p) {
    const std::string place = at + "." + std::string(key);
    if (std::string found = numberPastDoubles(member, place); !found.empty()) {
      return errorf("%s is a number no double holds", found);
    }
  }
  // The checkout of a page whose cards carry such an ID refuses it with
  // these words: it is refused here, where it first comes.
  if (const json::Value* id = p.find("dpId"); id != nullptr && id->isString() && !id->asString().empty() &&
                                              !isParameterID(id->asString())) {
    return errorf("%s.dpId %q: dpId must be exactly 24 alphanumeric characters", at, id->asString());
  }
  return Error();
}

// What the answer held as a member that is not a text: its kind and its
// JSON, cut after 60 bytes ("number 5").
std::string answerHeld(const json::Value& v) {
  std::string text = json::writeCompact(v);
  if (text.size() > 60) {
    text.resize(60);
    text.resize(60 - strutil::unfinishedUtf8Tail(text));
    text += "...";
  }
  return json::kindName(v) + " " + text;
}

}  // namespace

Error checkDynamicParameters(const std::vector<json::Value>& params) {
  for (size_t i = 0; i < params.size(); ++i) {
    if (Error e = checkParameterShape(params[i].asObject(), i)) return e;
  }
  return Error();
}

namespace {

// The text members of a column, as the answer names them.
constexpr std::string_view kColumnTexts[] = {"fdId",    "name",    "alias",   "layerTreeId",
                                             "fdType",  "metaType", "formula", "calculationType"};

// An answer of the wrong shape is refused rather than read as something
// else: a column that is not an object, or a member that is neither of its
// kind nor null (a number as fdType would be written as an empty type).
Error checkColumnShape(const json::Value& item, std::string_view list, size_t i) {
  if (!item.isObject()) return errorf("%s[%d] is %s, not an object", list, i, json::kindName(item));
  const json::Object& o = item.asObject();
  for (std::string_view key : kColumnTexts) {
    const json::Value* v = o.find(key);
    if (v != nullptr && !v->isNull() && !v->isString()) {
      return errorf("%s[%d].%s is %s, not a text", list, i, key, json::kindName(*v));
    }
  }
  const json::Value* agg = o.find("isAggregated");
  if (agg != nullptr && !agg->isNull() && !agg->isBool()) {
    return errorf("%s[%d].isAggregated is %s, not true or false", list, i, json::kindName(*agg));
  }
  return Error();
}

}  // namespace

Result<std::vector<datasetColumn>> collectDatasetColumns(const json::Object& ds) {
  std::vector<datasetColumn> columns;
  size_t listed = 0;
  for (std::string_view key : {"columns", "virtualColumns"}) {
    const json::Value* list = ds.find(key);
    if (list != nullptr && list->isArray()) listed += list->asArray().size();
  }
  // The index holds views of the columns' own IDs: the list never moves.
  columns.reserve(listed);
  std::unordered_map<std::string_view, size_t> index;
  index.reserve(listed);
  auto collect = [&](std::string_view key, bool virtualList) -> Error {
    const json::Value* list = ds.find(key);
    if (list == nullptr || !list->isArray()) return Error();
    size_t i = 0;
    for (const auto& item : list->asArray()) {
      if (Error e = checkColumnShape(item, key, i++)) return e;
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
        columns.push_back(std::move(col));
        index.emplace(columns.back().FdID, columns.size() - 1);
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
    return Error();
  };
  if (Error e = collect("columns", false)) return e;
  if (Error e = collect("virtualColumns", true)) return e;
  return columns;
}

Result<datasetSchema> parseDatasetSchemaResponse(const std::string& dsId, std::string body) {
  Result<json::Value> parsed = json::parse(body);
  // The tree holds what is needed: the text goes before the columns are made.
  std::string().swap(body);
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
  if (const json::Value* shown = cur->find("displayType"); shown != nullptr && !shown->isNull() && !shown->isString()) {
    ds.DisplayTypeAnswer = answerHeld(*shown);
  }
  if (const json::Object* config = objectMember(*cur, "config")) ds.SourceType = stringMember(*config, "sourceType");
  ds.DynamicParameters = collectDatasetDynamicParameters(*cur);
  if (Error e = checkDynamicParameters(ds.DynamicParameters)) return errorf("parse API output: %w", e);
  Result<std::vector<datasetColumn>> columns = collectDatasetColumns(*cur);
  if (!columns) return errorf("parse API output: %w", columns.error());
  ds.Columns = std::move(*columns);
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
  return parseDatasetSchemaResponse(dsId, std::move(*resp));
}

namespace {

// The columns one function of a split schema.js returns: each brings at
// most eight texts, so a function holds at most 32,768 of them and the ten
// member names.
constexpr size_t kColumnsPerFunction = 4096;

// Counts the bytes a text would take, for its size before it is made.
struct ByteCount {
  size_t bytes = 0;
  ByteCount& operator+=(std::string_view s) {
    bytes += s.size();
    return *this;
  }
};

template <class Out>
void appendQuoted(Out& out, std::string_view before, const std::string& text) {
  out += before;
  out += "\"";
  out += scripttext::escapeJS(text);
  out += "\"";
}

// The members schema.js gives a column, in order: fdId, name and fdType
// always, the other texts when they are not empty, the flags when true
// (`member(key, text)`, with a null text for a flag).
template <class F>
void columnMembers(const datasetColumn& c, F&& member) {
  member("fdId", &c.FdID);
  member("name", &c.Name);
  member("fdType", &c.FdType);
  for (auto [key, text] : {std::pair<std::string_view, const std::string*>{"alias", &c.Alias},
                           {"metaType", &c.MetaType}, {"layerTreeId", &c.LayerTreeID}, {"formula", &c.Formula},
                           {"calculationType", &c.CalculationType}}) {
    if (!text->empty()) member(key, text);
  }
  if (c.IsAggregated) member("isAggregated", nullptr);
  if (c.IsVirtual) member("isVirtual", nullptr);
}

template <class Out>
void appendColumn(Out& out, const datasetColumn& c) {
  std::string_view before = "    { ";
  columnMembers(c, [&](std::string_view key, const std::string* text) {
    out += before;
    out += key;
    if (text != nullptr) {
      appendQuoted(out, ": ", *text);
    } else {
      out += ": true";
    }
    before = ", ";
  });
  out += " }";
}

// The text of schema.js into `out` (a text, or a ByteCount for its size);
// `split` writes every column list as the lists that functions of their own
// return, a few thousand columns each, for datasets too large to stand as
// one literal of one function.
template <class Out>
void schemaText(Out& out, const std::vector<datasetSchema>& schemas, bool split) {
  out += "// Auto-generated by tarnvue init/checkout\n"
         "// DO NOT EDIT — 重新生成请重新运行对应命令\n"
         "\n";
  for (const auto& ds : schemas) {
    out += "// Dataset: ";
    out += oneLine(ds.Name);
    out += "\n";
    appendQuoted(out, "defineDataset(", ds.DsID);
    out += split ? ", [].concat((function () { return [\n" : ", [\n";
    for (size_t i = 0; i < ds.Columns.size(); ++i) {
      appendColumn(out, ds.Columns[i]);
      if (i + 1 == ds.Columns.size()) {
        out += "\n";
      } else if (split && (i + 1) % kColumnsPerFunction == 0) {
        out += "\n]; }()), (function () { return [\n";
      } else {
        out += ",\n";
      }
    }
    out += split ? "]; }()))" : "]";
    std::vector<std::string> options;
    if (!ds.DisplayType.empty()) options.push_back("displayType: \"" + scripttext::escapeJS(ds.DisplayType) + "\"");
    if (!ds.SourceType.empty()) options.push_back("sourceType: \"" + scripttext::escapeJS(ds.SourceType) + "\"");
    if (!ds.Alias.empty()) options.push_back("alias: \"" + scripttext::escapeJS(ds.Alias) + "\"");
    if (!ds.DynamicParameters.empty()) {
      const json::Value params(json::Array(ds.DynamicParameters));
      std::string text = "dynamicParameters: ";
      scripttext::appendScriptValue(text, params, split, scripttext::appendScriptJSON);
      options.push_back(std::move(text));
    }
    if (ds.DisplayType.empty() && !ds.DisplayTypeAnswer.empty()) {
      options.push_back("displayTypeAnswer: \"" + scripttext::escapeJS(ds.DisplayTypeAnswer) + "\"");
    }
    if (!options.empty()) {
      out += ", { ";
      out += strutil::join(options, ", ");
      out += " }";
    }
    out += ");\n\n";
  }
}

// The text made whole, once its size is known to be one the project reads
// back (refused before any of it is made).
Result<std::string> schemaScript(const std::vector<datasetSchema>& schemas, bool split) {
  ByteCount size;
  schemaText(size, schemas, split);
  if (Error e = scripttext::checkReadableSnapshot("schema.js", size.bytes)) return e;
  std::string out;
  out.reserve(size.bytes);
  schemaText(out, schemas, split);
  return out;
}

// What a build reads back of the datasets the script defines (the
// registry's entries without their field index), as the export counts it.
scripttext::ExportCost registryCost(const std::vector<datasetSchema>& schemas) {
  scripttext::ExportCost cost;
  ++cost.values;  // the registry
  // A dataset defined again replaces the entry of its dsId.
  std::unordered_map<std::string_view, size_t> last;
  for (size_t i = 0; i < schemas.size(); ++i) last[schemas[i].DsID] = i;
  // A member named `key`: its value, with the text it holds (none for a
  // flag or a list, whose items are counted apart).
  auto member = [&](std::string_view key, const std::string* value) {
    cost.addText(key);
    if (value != nullptr) cost.addText(*value);
    ++cost.values;
  };
  for (const auto& [dsId, at] : last) {
    const datasetSchema& ds = schemas[at];
    cost.addText(dsId);
    ++cost.values;  // the entry
    member("dsId", &ds.DsID);
    member("displayType", &ds.DisplayType);
    member("sourceType", &ds.SourceType);
    if (ds.DisplayType.empty() && !ds.DisplayTypeAnswer.empty()) member("displayTypeAnswer", &ds.DisplayTypeAnswer);
    member("columns", nullptr);
    member("dynamicParameters", nullptr);
    for (const json::Value& p : ds.DynamicParameters) cost.add(p);
    for (const datasetColumn& c : ds.Columns) {
      ++cost.values;  // the column
      columnMembers(c, member);
    }
  }
  return cost;
}

}  // namespace

std::string schemaSubject(const std::vector<datasetSchema>& schemas) {
  std::vector<std::string> named;
  for (const datasetSchema& ds : schemas) named.push_back(sprintf("%s: %d columns", ds.DsID, ds.Columns.size()));
  return sprintf("schema.js would define datasets (%s)", strutil::join(named, ", "));
}

Result<std::string> generateSchemaJS(const std::vector<datasetSchema>& schemas) {
  // Datasets whose export out of the interpreter would pass what one run
  // reads back are refused before any text is made.
  if (Error e = registryCost(schemas).pastOneRead(schemaSubject(schemas))) return e;
  // A text past what the project reads back is refused by its size before
  // it is made; the split form is never smaller than the file's own.
  return scripttext::compilableSnapshot("schema.js", [&](bool split) { return schemaScript(schemas, split); });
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
