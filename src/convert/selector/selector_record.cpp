// A registered selector as its converters read it.
#include "convert/selector/selector_record.h"

#include "base/format.h"
#include "base/json/json_format.h"
#include "base/json/json_helpers.h"
#include "base/unicode.h"

namespace tv::convert {

namespace {

bool flag(const json::Object& obj, std::string_view key) {
  const json::Value* v = obj.find(key);
  return v != nullptr && v->isBool() && v->asBool();
}

std::optional<json::Array> list(const json::Object& obj, std::string_view key) {
  const json::Value* v = obj.find(key);
  if (v == nullptr || !v->isArray()) return std::nullopt;
  return v->asArray();
}

json::Object object(const json::Object& obj, std::string_view key) {
  const json::Object* o = json::objectMember(obj, key);
  return o != nullptr ? *o : json::Object();
}

// The texts of a list; entries of another kind are skipped.
std::vector<std::string> texts(const json::Value& v) {
  std::vector<std::string> out;
  if (!v.isArray()) return out;
  for (const auto& item : v.asArray()) {
    if (item.isString()) out.push_back(item.asString());
  }
  return out;
}

std::optional<int64_t> wholeNumber(const json::Value& v) {
  if (v.kind() == json::Kind::Int) return v.asInt();
  if (!v.isNumber()) return std::nullopt;
  double d = v.asDouble();
  if (d != static_cast<double>(static_cast<int64_t>(d))) return std::nullopt;
  return static_cast<int64_t>(d);
}

SelectorTarget readTarget(const json::Object& entry) {
  SelectorTarget t;
  if (const json::Value* index = entry.find("cardIndex")) {
    auto n = wholeNumber(*index);
    t.CardIndex = n ? *n : INT64_MIN;
    t.IndexText = n ? std::to_string(*n) : formatValue(*index);
  }
  t.CardID = textOf(entry, "cardId");
  t.TargetFieldName = textOf(entry, "targetFieldName");
  if (const json::Object* m = json::objectMember(entry, "fieldMappings")) {
    std::map<std::string, std::string> mappings;
    for (const auto& [k, v] : *m) mappings[k] = v.isString() ? v.asString() : std::string();
    t.FieldMappings = std::move(mappings);
  }
  return t;
}

TimeMacroOption readOption(const json::Object& entry) {
  TimeMacroOption o;
  o.Name = textOf(entry, "name");
  if (const json::Value* e = entry.find("expr")) o.Expr = texts(*e);
  if (const json::Value* v = entry.find("value"); v != nullptr && v->isArray()) o.Value = texts(*v);
  return o;
}

}  // namespace

std::string textOf(const json::Object& obj, std::string_view key) { return json::stringMember(obj, key); }

std::string trimmedTextOf(const json::Object& obj, std::string_view key) {
  return std::string(unicode::trimSpace(json::stringMember(obj, key)));
}

json::Value memberOrNull(const json::Object& obj, std::string_view key) {
  const json::Value* v = obj.find(key);
  return v != nullptr ? *v : json::Value();
}

const runtime::DatasetSchema* findSchema(const SchemaMap& schemas, const std::string& dsID) {
  auto it = schemas.find(dsID);
  return it == schemas.end() ? nullptr : it->second.get();
}

SelectorRecord readSelectorRecord(const runtime::SelectorResult& result) {
  const json::Object& raw = result.Raw;
  SelectorRecord r;
  r.SelectorType = textOf(raw, "selectorType");
  r.FilterType = textOf(raw, "filterType");
  r.FilterLevel = textOf(raw, "filterLevel");
  r.Name = result.Name;
  r.CardID = result.CardID;
  r.DsID = result.DsID;
  r.Description = textOf(raw, "description");
  r.MultiSelect = flag(raw, "multiSelect");
  r.Field = object(raw, "field");
  if (auto fields = list(raw, "fields")) {
    for (const auto& f : *fields) r.Fields.push_back(f.isObject() ? f.asObject() : json::Object());
  }
  r.DefaultValueType = textOf(raw, "defaultValueType");
  r.DefaultValue = list(raw, "defaultValue");
  r.DefaultDisplayValue = list(raw, "defaultDisplayValue");
  r.DefaultExplicit = flag(raw, "defaultExplicit");
  r.FirstPickLink = flag(raw, "firstPickLink");
  r.DisplayType = textOf(raw, "displayType");
  r.ShowSelectAll = flag(raw, "showSelectAll");
  r.ShowColName = flag(raw, "showColName");
  r.CanClear = flag(raw, "canClear");
  if (auto targets = list(raw, "targetCards")) {
    for (const auto& t : *targets) r.TargetCards.push_back(readTarget(t.isObject() ? t.asObject() : json::Object()));
  }
  r.LinkToAll = flag(raw, "linkToAll");
  if (const json::Value* g = raw.find("granularityOptions")) r.GranularityOptions = texts(*g);
  r.DefaultGranularity = textOf(raw, "defaultGranularity");
  if (auto options = list(raw, "timeMacroOptions")) {
    for (const auto& o : *options)
      r.TimeMacroOptions.push_back(readOption(o.isObject() ? o.asObject() : json::Object()));
  }
  r.TimeMacroDefault = textOf(raw, "timeMacroDefault");
  if (const json::Value* p = raw.find("parameter"); p != nullptr && p->isObject()) {
    runtime::DynamicParameter parameter;
    if (!decodeJSON(*p, parameter)) r.Parameter = std::move(parameter);
  }
  r.TreeWithPath = flag(raw, "treeWithPath");
  r.TreeAnyPathEnabled = flag(raw, "treeAnyPathEnabled");
  r.TreeExcludeNull = flag(raw, "treeExcludeNull");
  r.TreeAutoMergePath = flag(raw, "treeAutoMergePath");
  r.TreeShowExclude = flag(raw, "treeShowExclude");
  r.TreeShowConfirm = flag(raw, "treeShowConfirm");
  r.CombinationDefaultValue = list(raw, "combinationDefaultValue");
  r.CombinationDisplayType = textOf(raw, "combinationDisplayType");
  return r;
}

}  // namespace tv::convert
