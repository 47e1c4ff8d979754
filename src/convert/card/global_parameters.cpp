// Global parameters in card meta: reference collectors and the formula walk.
#include "convert/card/global_parameters.h"

#include <string_view>
#include <utility>

#include "base/format.h"
#include "base/json_decode.h"
#include "base/json_helpers.h"
#include "base/json_tree.h"
#include "base/strutil.h"

namespace tv::convert {

namespace {

constexpr std::string_view kReferenceOpen = "[DYNAMIC_PARAMS.";
constexpr std::string_view kRawPrefix = "RAW_STR_";

void scanFormula(const std::string& formula, const std::string& fdId, FormulaParameterScan& scan) {
  size_t pos = 0;
  while ((pos = formula.find(kReferenceOpen, pos)) != std::string::npos) {
    size_t start = pos + kReferenceOpen.size();
    size_t close = formula.find(']', start);
    if (close == std::string::npos) return;
    if (close == start) {  // "[DYNAMIC_PARAMS.]" holds no reference
      pos = start;
      continue;
    }
    std::string ref = formula.substr(start, close - start);
    FormulaParameterReference r{fdId, ref, false};
    if (ref.rfind(kRawPrefix, 0) == 0) {
      r.Raw = true;
      r.Name = ref.substr(kRawPrefix.size());
    }
    scan.References.push_back(std::move(r));
    pos = close + 1;
  }
}

void walk(const json::Value& value, FormulaParameterScan& scan) {
  if (value.isArray()) {
    for (const auto& item : value.asArray()) walk(item, scan);
    return;
  }
  if (!value.isObject()) return;
  std::string formula = json::stringMember(value, "formula");
  if (!formula.empty()) {
    std::string fdId = json::stringMember(value, "fdId");
    if (!fdId.empty()) scan.FormulaFields.insert(fdId);
    scanFormula(formula, fdId, scan);
  }
  for (const auto& [key, member] : value.asObject()) walk(member, scan);
}

// The card meta as an object, or nothing when it is missing or undecodable.
std::optional<json::Value> decodedMeta(const payload::CardPayload& p) {
  if (!p.Card.Meta.hasValue() || strutil::trimSpace(*p.Card.Meta).empty()) return std::nullopt;
  Result<std::optional<json::Object>> meta = json::decodeAttachedJSONMap(*p.Card.Meta);
  if (!meta || !meta->has_value()) return std::nullopt;
  return json::Value(std::move(**meta));
}

// The object elements of chartMain.props.dynamicParameters.
std::vector<json::Value> metaParameterEntries(const json::Value& meta) {
  std::vector<json::Value> out;
  const json::Value* chartMain = meta.get("chartMain");
  const json::Value* props = chartMain != nullptr ? chartMain->get("props") : nullptr;
  const json::Value* list = props != nullptr ? props->get("dynamicParameters") : nullptr;
  if (list == nullptr || !list->isArray()) return out;
  for (const auto& item : list->asArray()) {
    if (item.isObject()) out.push_back(item);
  }
  return out;
}

void addParameter(std::map<std::string, DynamicParameter>& out, const json::Value& item) {
  DynamicParameter p;
  if (decodeJSON(item, p) || p.DPID.empty()) return;
  out[p.DPID] = std::move(p);
}

}  // namespace

json::Object dynamicParameterMap(const DynamicParameter& p) {
  json::Object entry;
  entry.set("dpId", p.DPID);
  entry.set("name", p.Name);
  entry.set("valueType", p.ValueType);
  entry.set("defaultValue", p.DefaultValue);
  entry.set("customize", p.Customize);
  entry.set("multiple", p.Multiple);
  entry.set("optionValue", json::stringList(p.OptionValue));
  if (!p.FdID.empty()) entry.set("fdId", p.FdID);
  if (p.InheritParent) entry.set("inheritParent", *p.InheritParent);
  if (p.ParamType && !p.ParamType->isNull()) entry.set("paramType", *p.ParamType);
  return entry;
}

FormulaParameterScan collectFormulaParameterReferences(const json::Value& value) {
  FormulaParameterScan scan;
  walk(value, scan);
  return scan;
}

Result<std::vector<json::Value>> datasetParameterMaps(const payload::Opt<std::string>& dsInfo) {
  std::vector<json::Value> out;
  if (!dsInfo.hasValue() || strutil::trimSpace(*dsInfo).empty()) return out;
  Result<std::optional<json::Object>> decoded = json::decodeAttachedJSONMap(*dsInfo);
  if (!decoded) return errorf("decode dsInfo: %w", decoded.error());
  if (!decoded->has_value()) return out;
  const json::Value* config = (**decoded).find("config");
  const json::Value* list = config != nullptr ? config->get("dynamicParameters") : nullptr;
  if (list == nullptr || !list->isArray()) return out;
  for (const auto& item : list->asArray()) {
    if (item.isObject()) out.push_back(item);
  }
  return out;
}

std::map<std::string, DynamicParameter> CollectDynamicParameterReferences(
    const std::vector<const payload::CardPayload*>& payloads) {
  std::map<std::string, DynamicParameter> out;
  for (const payload::CardPayload* p : payloads) {
    if (p == nullptr) continue;
    std::optional<json::Value> meta = decodedMeta(*p);
    if (!meta) continue;
    if (const json::Value* parameter = meta->get("parameter"); parameter != nullptr && parameter->isObject()) {
      addParameter(out, *parameter);
    }
    for (const auto& entry : metaParameterEntries(*meta)) addParameter(out, entry);
  }
  for (const payload::CardPayload* p : payloads) {
    if (p == nullptr) continue;
    Result<std::vector<json::Value>> entries = datasetParameterMaps(p->Card.DsInfo);
    if (!entries) continue;
    for (const auto& entry : *entries) addParameter(out, entry);
  }
  return out;
}

std::set<std::string> CollectFormulaDynamicParameterIDs(const std::vector<const payload::CardPayload*>& payloads) {
  std::set<std::string> out;
  for (const payload::CardPayload* p : payloads) {
    if (p == nullptr) continue;
    std::optional<json::Value> meta = decodedMeta(*p);
    if (!meta) continue;
    std::set<std::pair<std::string, std::string>> referenced;
    const json::Value* chartMain = meta->get("chartMain");
    if (const json::Value* zoneData = chartMain != nullptr ? chartMain->get("zoneData") : nullptr) {
      for (const auto& r : collectFormulaParameterReferences(*zoneData).References) {
        referenced.emplace(r.FdID, r.Name);
      }
    }
    for (const auto& entry : metaParameterEntries(*meta)) {
      std::string dpId = json::stringMember(entry, "dpId");
      if (dpId.empty()) continue;
      if (referenced.count({json::stringMember(entry, "fdId"), json::stringMember(entry, "name")}) != 0) out.insert(dpId);
    }
  }
  return out;
}

}  // namespace tv::convert
