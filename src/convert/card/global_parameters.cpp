// Global parameters in card meta: the entry rebuild, default values,
// reference collectors and the formula walk.
#include "convert/card/global_parameters.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "base/format.h"
#include "base/json/json_decode.h"
#include "base/json/json_helpers.h"
#include "base/json/json_tree.h"
#include "base/strutil.h"

namespace tv::convert {

namespace {

// Keeps the dynamic parameters in a card's meta in step with its dataset and formulas, and reports
// which parameters a set of cards refers to. Formulas are scanned for bracketed parameter names,
// which are resolved against the registered parameters and merged with the entries of the meta and
// the dataset info. The merge identifies an entry by dpId and fdId together, so one parameter can
// appear once for each calculated field using it. Edits are made on decoded values and the meta
// text is replaced only after the checks have passed, so a failed call leaves that text as it was.
constexpr std::string_view kReferenceOpen = "[DYNAMIC_PARAMS.";
constexpr std::string_view kRawPrefix = "RAW_STR_";

// Collects the references of one formula in text order, repeats included. For field f1,
// "[DYNAMIC_PARAMS.rate] + [DYNAMIC_PARAMS.RAW_STR_x]" yields rate as a plain reference and x as a
// raw one. An opening without a closing bracket ends the scan, keeping what was found before it.
void scanFormula(const std::string& formula, const std::string& fdId, FormulaParameterScan& scan) {
  size_t pos = 0;
  while ((pos = formula.find(kReferenceOpen, pos)) != std::string::npos) {
    size_t start = pos + kReferenceOpen.size();
    size_t close = formula.find(']', start);
    if (close == std::string::npos) return;
    if (close == start) {  // "[DYNAMIC_PARAMS.]" holds no reference
      // Resuming after the opening text moves the search forward; leaving `pos` unchanged would
      // find the same opening forever.
      pos = start;
      continue;
    }
    std::string ref = formula.substr(start, close - start);
    FormulaParameterReference r{fdId, ref, false};
    // The prefix counts only at the very start of the reference, so a name with RAW_STR_ further
    // in stays a plain one.
    if (ref.rfind(kRawPrefix, 0) == 0) {
      r.Raw = true;
      r.Name = ref.substr(kRawPrefix.size());
    }
    scan.References.push_back(std::move(r));
    pos = close + 1;
  }
}

// Visits the whole tree, since an object with a formula may sit at any depth, and goes on into the
// members of such an object too. A formula without fdId is still scanned; its references carry an
// empty FdID, which formulaParameterMaps rejects for plain references.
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

// The object elements of a list value (none for anything else).
std::vector<json::Value> objectElements(const json::Value* list) {
  std::vector<json::Value> out;
  if (list == nullptr || !list->isArray()) return out;
  for (const auto& item : list->asArray()) {
    if (item.isObject()) out.push_back(item);
  }
  return out;
}

// The member as a text, or nothing when it is missing or not a string.
std::optional<std::string> stringValue(const json::Value& v, std::string_view key) {
  const json::Value* m = v.get(key);
  if (m == nullptr || !m->isString()) return std::nullopt;
  return m->asString();
}

// The card meta as an object, or nothing when it is missing or undecodable.
std::optional<json::Value> decodedMeta(const payload::CardPayload& p) {
  if (!p.Card.Meta.hasValue()) return std::nullopt;
  const payload::CardText::Whole text = p.Card.Meta->whole();
  if (strutil::trimAsciiSpace(text.view()).empty()) return std::nullopt;
  Result<std::optional<json::Object>> meta = json::decodeAttachedJSONMap(text.view());
  if (!meta || !meta->has_value()) return std::nullopt;
  return json::Value(std::move(**meta));
}

// The object elements of chartMain.props.dynamicParameters.
std::vector<json::Value> metaParameterEntries(const json::Value& meta) {
  const json::Value* chartMain = meta.get("chartMain");
  const json::Value* props = chartMain != nullptr ? chartMain->get("props") : nullptr;
  return objectElements(props != nullptr ? props->get("dynamicParameters") : nullptr);
}

// An entry that does not decode or has no dpId is ignored. A later entry with the same dpId
// replaces the earlier one, so the order in which callers add entries decides which definition
// remains.
void addParameter(std::map<std::string, DynamicParameter>& out, const json::Value& item) {
  DynamicParameter p;
  if (decodeJSON(item, p) || p.DPID.empty()) return;
  out[p.DPID] = std::move(p);
}

}  // namespace

// Optional members are left out rather than written empty. InheritParent is tested for presence,
// not for its value, so an explicit false is still written.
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

// For callers without a kept tree. The temporary lives until the inner call returns, and the
// result holds element values, not pointers into the decoded tree.
Result<std::vector<json::Value>> datasetParameterMaps(const payload::Opt<SharedText>& dsInfo) {
  return datasetParameterMaps(dsInfo, json::ParsedText());
}

Result<std::vector<json::Value>> datasetParameterMaps(const payload::Opt<SharedText>& dsInfo,
                                                      const json::ParsedText& parsed) {
  std::vector<json::Value> out;
  if (!dsInfo.hasValue()) return out;
  const SharedText::Whole text = dsInfo->whole();
  if (strutil::trimAsciiSpace(text.view()).empty()) return out;
  Result<const json::Object*> decoded = parsed.attachedMap(text.view());
  if (!decoded) return errorf("decode dsInfo: %w", decoded.error());
  if (*decoded == nullptr) return out;
  const json::Value* config = (*decoded)->find("config");
  return objectElements(config != nullptr ? config->get("dynamicParameters") : nullptr);
}

// Makes two passes so that dataset definitions win: if p1 stands in the first card's dataset info
// and in the second card's meta, the dataset's version remains. Null payloads and texts that do
// not decode are skipped, so the result may be incomplete without any sign of it.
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

// A formula names a parameter but does not hold its dpId, so the ID is found through the meta
// entry with the same fdId and name. Raw references count as well, under their name without the
// prefix. The pairs are gathered anew for each card, so a formula in one card cannot match an
// entry of another.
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
      if (referenced.count({json::stringMember(entry, "fdId"), json::stringMember(entry, "name")}) != 0) {
        out.insert(dpId);
      }
    }
  }
  return out;
}

Error decodeJSON(const json::Value& v, DynamicParameterDefaultValueOp& out) {
  out = DynamicParameterDefaultValueOp{};
  const json::Object* obj = nullptr;
  if (Error err = json::recordObject(v, "DynamicParameterDefaultValueOp", obj)) return err;
  json::FieldReader r(obj, "DynamicParameterDefaultValueOp");
  r.str("dpId", out.DPID).str("defaultValue", out.DefaultValue).boolean("inheritParent", out.InheritParent);
  return r.error();
}

// The separator keeps the two IDs apart: dpId p1 with fdId f1 gives "p1|f1", and without an fdId
// "p1|". A bare "|" means the entry has neither.
std::string dynamicParameterEntryKey(const json::Value& entry) {
  return json::stringMember(entry, "dpId") + "|" + json::stringMember(entry, "fdId");
}

// Resolves the formula references of the zone data by parameter name. A name registered twice
// fails only when a plain reference uses it. A formula citing one parameter twice produces two
// equal entries here, which the caller's merge reduces to one.
Result<FormulaParameterMaps> formulaParameterMaps(const json::Value& zoneData,
                                                  const std::vector<DynamicParameter>& parameters) {
  std::map<std::string, std::vector<const DynamicParameter*>> byName;
  for (const DynamicParameter& p : parameters) byName[p.Name].push_back(&p);

  FormulaParameterScan scan = collectFormulaParameterReferences(zoneData);
  FormulaParameterMaps out;
  out.FormulaFields = std::move(scan.FormulaFields);
  for (const FormulaParameterReference& ref : scan.References) {
    // Raw references are set aside before the lookup, so they need no registered parameter; the
    // caller checks them against the card's existing entries.
    if (ref.Raw) {
      out.RawReferences.emplace(ref.FdID, ref.Name);
      continue;
    }
    if (ref.FdID.empty()) return errorf("dynamic parameter %q is used by a calculated field without fdId", ref.Name);
    auto found = byName.find(ref.Name);
    if (found == byName.end()) {
      return errorf("dynamic parameter %q is not registered in dynamic-parameters.js", ref.Name);
    }
    if (found->second.size() > 1) {
      return errorf("dynamic parameter name %q is ambiguous in dynamic-parameters.js", ref.Name);
    }
    json::Value entry(dynamicParameterMap(*found->second.front()));
    // The entry is a copy bound to the field that uses it, and inheritParent becomes true whatever
    // the registered parameter says.
    entry.asObject().set("fdId", ref.FdID);
    entry.asObject().set("inheritParent", true);
    out.Keys.insert(dynamicParameterEntryKey(entry));
    out.Entries.push_back(std::move(entry));
  }
  return out;
}

// Rebuilds the parameter list from three sources: entries already in the meta, those of the
// dataset info, and those the formulas call for. A card without meta or without a chartMain object
// is left alone and counts as success, unlike in ApplyDynamicParameterDefaultValues.
Error ApplyDynamicParametersToCardPayload(payload::CardPayload* payload,
                                          const std::vector<DynamicParameter>& parameters) {
  // The trees kept beside the texts end here, read by no later stage: kept
  // for a whole result set they would cost more than their parses.
  struct DropKept {
    payload::CardPayload* p;
    ~DropKept() {
      // The destructor runs on every return, including the one for a null payload, so it must
      // accept null. Being declared first, the guard is destroyed last, after the locals that
      // point into the kept trees.
      if (p == nullptr) return;
      p->Card.MetaParsed.drop();
      p->Card.DsInfoParsed.drop();
    }
  } dropKept{payload};
  if (payload == nullptr || !payload->Card.Meta.hasValue()) return Error();
  const payload::CardText::Whole metaText = payload->Card.Meta->whole();
  if (strutil::trimAsciiSpace(metaText.view()).empty()) return Error();
  const std::string& cardID = payload->Card.CdID;
  // Read through the kept tree; edited below in a deep copy of its own.
  Result<const json::Object*> decoded = payload->Card.MetaParsed.attachedMap(metaText.view());
  if (!decoded) return errorf("decode card %s meta: %w", cardID, decoded.error());
  if (*decoded == nullptr) return Error();
  const json::Object& kept = **decoded;
  const json::Value* chartMain = kept.find("chartMain");
  if (chartMain == nullptr || !chartMain->isObject()) return Error();
  const json::Value* keptProps = chartMain->get("props");

  std::vector<json::Value> existing =
      objectElements(keptProps != nullptr && keptProps->isObject() ? keptProps->get("dynamicParameters") : nullptr);
  Result<std::vector<json::Value>> dataset = datasetParameterMaps(payload->Card.DsInfo, payload->Card.DsInfoParsed);
  if (!dataset) return errorf("card %s: %w", cardID, dataset.error());
  const json::Value* zoneData = chartMain->get("zoneData");
  Result<FormulaParameterMaps> formula =
      formulaParameterMaps(zoneData != nullptr ? *zoneData : json::Value(), parameters);
  if (!formula) return errorf("card %s: %w", cardID, formula.error());
  // With nothing to list or check, the meta text stays exactly as it was. Existing entries alone
  // are enough to continue, because some of them may be stale.
  if (existing.empty() && dataset->empty() && formula->Entries.empty() && formula->RawReferences.empty()) {
    return Error();
  }

  // A raw-string reference can only come with the entry its card had.
  for (const auto& reference : formula->RawReferences) {
    const std::string& fdID = reference.first;
    const std::string& name = reference.second;
    bool kept = std::any_of(existing.begin(), existing.end(), [&](const json::Value& entry) {
      // A missing member reads as nothing, which does not equal an empty string. A raw reference
      // from a field without fdId is therefore not matched by an entry that merely lacks the
      // member.
      return stringValue(entry, "fdId") == fdID && stringValue(entry, "name") == name;
    });
    if (!kept) {
      return errorf("RAW_STR dynamic parameter %q may only be preserved from an existing calculated field", name);
    }
  }

  std::set<std::string> datasetKeys;
  for (const json::Value& entry : *dataset) datasetKeys.insert(dynamicParameterEntryKey(entry));
  std::vector<json::Value> entries;
  std::set<std::string> listed;
  auto add = [&](const json::Value& entry) {
    std::string key = dynamicParameterEntryKey(entry);
    // The first entry with a key wins. As existing entries are added before those of the dataset
    // and the formulas, a default value already set in the card survives the rebuild.
    if (key == "|" || !listed.insert(key).second) return;
    entries.push_back(entry);
  };
  for (const json::Value& entry : existing) {
    // The parameter of a calculated field whose formula no longer uses it.
    std::string fdID = json::stringMember(entry, "fdId");
    std::string key = dynamicParameterEntryKey(entry);
    // If field f1 still has a formula but no longer cites p1, the entry "p1|f1" is dropped unless
    // the dataset lists that key. If f1 has no formula in the zone data at all, the entry stays.
    // Raw references are compared by field and name because they carry no dpId.
    bool stale = !fdID.empty() && formula->FormulaFields.count(fdID) != 0 && datasetKeys.count(key) == 0 &&
                 formula->Keys.count(key) == 0 &&
                 formula->RawReferences.count({fdID, json::stringMember(entry, "name")}) == 0;
    if (!stale) add(entry);
  }
  for (const json::Value& entry : *dataset) add(entry);
  for (const json::Value& entry : formula->Entries) add(entry);
  // Only a list built from nothing is sorted, which gives it a fixed order. Otherwise the existing
  // order is kept and new entries follow it. The keys compare as text, so "p10|" comes before
  // "p2|".
  if (!entries.empty() && existing.empty()) {
    std::stable_sort(entries.begin(), entries.end(), [](const json::Value& a, const json::Value& b) {
      return dynamicParameterEntryKey(a) < dynamicParameterEntryKey(b);
    });
  }
  // Only chartMain.props changes: the objects on the way to it are copied
  // and the rest of the kept tree is shared, read as it is written, so that
  // a large meta is not held twice.
  json::Object props = keptProps != nullptr && keptProps->isObject() ? keptProps->asObject() : json::Object();
  if (entries.empty()) {
    // When every former entry was stale, the member is removed instead of being left as an empty
    // list.
    props.erase("dynamicParameters");
  } else {
    props.set("dynamicParameters", json::Value(json::Array(std::move(entries))));
  }
  json::Object editedMain = chartMain->asObject();
  editedMain.set("props", json::Value(std::move(props)));
  json::Object meta = kept;
  meta.set("chartMain", json::Value(std::move(editedMain)));
  // Written into room for about the text it was read from, so that a large
  // meta's text does not grow to twice its size doubling.
  std::string text;
  text.reserve(payload->Card.Meta->size() + 4096);
  json::writeTo(text, json::Value(std::move(meta)));
  payload->Card.setText(payload->Card.Meta, std::move(text));
  return Error();
}

// Sets new default values on entries the card already has, and adds none. Without operations it
// succeeds before looking at the card; otherwise missing meta is an error. One operation without a
// matching entry fails the call, and the changes made for earlier operations are lost with the
// decoded copy.
Error ApplyDynamicParameterDefaultValues(payload::CardPayload* payload,
                                         const std::vector<DynamicParameterDefaultValueOp>& ops) {
  if (ops.empty()) return Error();
  if (payload == nullptr || !payload->Card.Meta.hasValue() ||
      strutil::trimAsciiSpace(payload->Card.Meta->whole().view()).empty()) {
    return Error::New("card has no meta for dynamic parameter default values");
  }
  const std::string& cardID = payload->Card.CdID;
  Result<std::optional<json::Object>> decoded = json::decodeAttachedJSONMap(payload->Card.Meta->whole().view());
  if (!decoded) return errorf("decode card %s meta for dynamic parameter defaults: %w", cardID, decoded.error());
  // A meta that decodes to nothing becomes an empty object, so it fails at the chartMain check
  // with an error naming the card.
  json::Value meta(decoded->has_value() ? std::move(**decoded) : json::Object());
  json::Value* chartMain = meta.get("chartMain");
  if (chartMain == nullptr || !chartMain->isObject()) {
    return errorf("card %s has no chartMain for dynamic parameter default values", cardID);
  }
  json::Value* props = chartMain->get("props");
  if (props == nullptr || !props->isObject()) return errorf("card %s has no dynamic parameters", cardID);

  // These are copies, so the edits take effect only when the list is put back after the loop. List
  // elements that are not objects are lost in that step.
  std::vector<json::Value> entries = objectElements(props->get("dynamicParameters"));
  for (const DynamicParameterDefaultValueOp& op : ops) {
    bool matched = false;
    for (json::Value& entry : entries) {
      // The search does not stop at the first match: an operation for p1 changes both "p1|" and
      // "p1|f1". If two operations name the same dpId, the later one wins.
      if (stringValue(entry, "dpId") != op.DPID) continue;
      entry.asObject().set("defaultValue", op.DefaultValue);
      entry.asObject().set("inheritParent", op.InheritParent);
      matched = true;
    }
    if (!matched) return errorf("card %s does not reference dynamic parameter %s", cardID, op.DPID);
  }
  props->asObject().set("dynamicParameters", json::Value(json::Array(std::move(entries))));
  payload->Card.setText(payload->Card.Meta, json::writeCompact(meta));
  return Error();
}

}  // namespace tv::convert
