// Attached-card edit family: calculated fields that the zone
// operations place in an existing card (calcField records of an add, set
// or insert and their shortcuts). Each addition gets a stable fdId (derived from the card
// ID, name and formula, or the one the card already persists for the same
// field), is checked against what the card's dataset info, zones and the
// checkout schema hold, and replaces its record in a copy of the zone
// operations that the later stages use. A later family
// (calculated_field_ds_info.cpp) appends the new fields to the dataset info.
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "convert/attached/family.h"
#include "convert/attached/zone_ops.h"
#include "base/digest.h"
#include "base/format.h"
#include "base/json/json_helpers.h"
#include "base/json/json_tree.h"
#include "base/strutil.h"

namespace tv::convert {

namespace {

// A calculated field's definition: what two additions of one field, or an
// addition and the persisted column, must agree on.
struct Definition {
  std::string FdID, Name, Formula, FdType, MetaType, CalculationType;
  bool IsAggregated = false;

  bool operator==(const Definition&) const = default;
};

// A calculated column of the dataset info.
struct Baseline {
  Definition Def;
  bool Complete = false;
  std::string Source;  // dsInfo.columns[N]
};

// A calculated field object found in the zones.
struct ZoneReference {
  std::string FdID;
  std::string Identity;
  std::string Source;  // zoneData.<zone>[N]
};

// fdId -> where it is taken; the first entry wins.
class Occupancy {
 public:
  void add(const std::string& fdID, std::string source) {
    if (!fdID.empty()) entries_.emplace(fdID, std::move(source));
  }
  const std::string* find(const std::string& fdID) const {
    auto it = entries_.find(fdID);
    return it != entries_.end() ? &it->second : nullptr;
  }

 private:
  std::map<std::string, std::string> entries_;
};

std::string textOf(const json::Object& o, std::string_view key) {
  const json::Value* v = o.find(key);
  return v != nullptr && v->isString() ? v->asString() : std::string();
}
std::string trimmedOf(const json::Object& o, std::string_view key) { return strutil::trimAsciiSpace(textOf(o, key)); }
bool boolOf(const json::Object& o, std::string_view key) {
  const json::Value* v = o.find(key);
  return v != nullptr && v->isBool() && v->asBool();
}

std::string identityOf(std::string_view name, std::string_view formula) {
  std::string id = strutil::trimAsciiSpace(name);
  id.push_back('\0');
  id += strutil::trimAsciiSpace(formula);
  return id;
}

Definition definitionFromMap(const json::Object& o, bool* complete) {
  Definition d{trimmedOf(o, "fdId"),   trimmedOf(o, "name"),     trimmedOf(o, "formula"),
               trimmedOf(o, "fdType"), trimmedOf(o, "metaType"), trimmedOf(o, "calculationType")};
  const json::Value* aggregated = o.find("isAggregated");
  d.IsAggregated = aggregated != nullptr && aggregated->isBool() && aggregated->asBool();
  if (complete != nullptr) {
    *complete = !d.FdID.empty() && !d.Name.empty() && !d.Formula.empty() && !d.FdType.empty() &&
                !d.MetaType.empty() && !d.CalculationType.empty() && aggregated != nullptr && aggregated->isBool();
  }
  return d;
}

// A calculated zone field object: a formula, not on the dataset level, not virtual.
bool zoneMapIsCardCalc(const json::Object& o) {
  return !trimmedOf(o, "formula").empty() && strutil::lower(trimmedOf(o, "level")) != "dataset" &&
         !boolOf(o, "isVirtual");
}
// A calculated column of the card itself: the same, without a dsId.
bool dsInfoColumnIsCardCalc(const json::Object& o) { return zoneMapIsCardCalc(o) && trimmedOf(o, "dsId").empty(); }

bool isNumericFdType(const std::string& fdType) {
  static const char* const kNumeric[] = {"INT",    "BYTE",   "LONG",   "FLOAT",  "SHORT",
                                         "DOUBLE", "NUMBER", "DECIMAL", "INTEGER"};
  const std::string upper = strutil::upper(fdType);
  for (const char* t : kNumeric) {
    if (upper == t) return true;
  }
  return false;
}

}  // namespace

// The fdId of a new calculated field: a letter and 23 hexadecimal digits
// from the SHA-1 digest of "calc-field", the card ID, the name and the
// formula (trimmed), joined by NUL bytes.
std::string attachedCalcFieldAddID(std::string_view cardID, std::string_view name, std::string_view formula) {
  std::string bytes = "calc-field";
  for (const std::string& part : {std::string(cardID), strutil::trimAsciiSpace(name), strutil::trimAsciiSpace(formula)}) {
    bytes.push_back('\0');
    bytes += part;
  }
  const std::string hex = sha1Hex(bytes);
  const int first = std::stoi(hex.substr(0, 2), nullptr, 16);
  return std::string(1, static_cast<char>('a' + first % 26)) + hex.substr(0, 23);
}

namespace {

// The normalised addition: a copy of the record with name, formula, fdId,
// fdType, metaType, calculationType and isAggregated settled.
json::Object normalizeAddition(std::string_view cardID, const json::Object& record, const runtime::ZoneField& field,
                               Definition& def) {
  def.Name = strutil::trimAsciiSpace(field.Name);
  def.Formula = strutil::trimAsciiSpace(field.Formula);
  def.FdID = strutil::trimAsciiSpace(field.FdID);
  def.FdType = strutil::trimAsciiSpace(field.FdType);
  if (def.FdType.empty()) def.FdType = "STRING";
  def.MetaType = isNumericFdType(def.FdType) ? "METRIC" : "DIM";
  def.CalculationType = strutil::trimAsciiSpace(field.CalculationType);
  if (def.CalculationType.empty()) def.CalculationType = "aggregation";
  def.IsAggregated = def.CalculationType == "aggregation";
  if (def.FdID.empty()) def.FdID = attachedCalcFieldAddID(cardID, def.Name, def.Formula);
  json::Object out = json::cloneInterfaceMapDeep(record);
  out.set("name", def.Name);
  out.set("formula", def.Formula);
  out.set("fdId", def.FdID);
  out.set("fdType", def.FdType);
  out.set("metaType", def.MetaType);
  out.set("calculationType", def.CalculationType);
  out.set("isAggregated", def.IsAggregated);
  return out;
}

bool isAddition(const runtime::ZoneField& field) {
  return !strutil::trimAsciiSpace(field.Formula).empty() && !field.IsVirtual;
}

// An operation that places fields in a zone: add, set or insert. A
// calculated field that any of them places is planned alike.
bool placesFields(const json::Value& op) {
  if (!op.isObject()) return false;
  const std::string name = json::stringMember(op, "op");
  return name == "add" || name == "set" || name == "insert";
}

// Whether any operation that places fields carries a calculated-field
// addition; also checks that the fields of every such operation decode.
Result<bool> addsCalculatedFields(const json::Array& ops) {
  bool any = false;
  for (const json::Value& op : ops) {
    if (!placesFields(op)) continue;
    Result<std::vector<runtime::ZoneField>> fields = decodeAttachedZoneFields(op.get("fields"));
    if (!fields) return fields.error();
    for (const runtime::ZoneField& field : *fields) any = any || isAddition(field);
  }
  return any;
}

}  // namespace

Error planAttachedCalculatedFields(payload::CardPayload& payload, AttachedEdit& edit) {
  const json::Array* ops = intentList(edit.result(), "zoneOps");
  if (ops == nullptr) return Error();
  Result<bool> any = addsCalculatedFields(*ops);
  if (!any) return any.error();
  if (!*any) return Error();
  const std::string& cardID = payload.Card.CdID;

  // The dataset info: complete, and its columns without two of one fdId.
  if (isBlankText(payload.Card.DsInfo)) {
    return errorf(
        "attached card %s cannot add calculated fields without complete dsInfo; checkout the card again before "
        "publishing",
        cardID);
  }
  Result<json::Object> dsInfo =
      decodeEditedText(payload.Card.DsInfo, sprintf("decode attached card %s dsInfo for calculated-field add", cardID));
  if (!dsInfo) return dsInfo.error();
  const json::Value* columns = dsInfo->find("columns");
  if (trimmedOf(*dsInfo, "dsId").empty() || trimmedOf(*dsInfo, "storageId").empty() || columns == nullptr ||
      !columns->isArray()) {
    return errorf(
        "attached card %s cannot add calculated fields with incomplete dsInfo; checkout the card again before "
        "publishing",
        cardID);
  }
  Occupancy dsOccupied;
  std::map<std::string, std::vector<Baseline>> baselines;
  for (size_t i = 0; i < columns->asArray().size(); ++i) {
    const json::Value& column = columns->asArray()[i];
    if (!column.isObject()) return errorf("attached card %s dsInfo.columns[%d] is not an object", cardID, i);
    const std::string fdID = trimmedOf(column.asObject(), "fdId");
    if (const std::string* earlier = dsOccupied.find(fdID)) {
      return errorf("attached card %s dsInfo fdId %q is duplicated at %s and dsInfo.columns[%d]", cardID, fdID,
                    *earlier, i);
    }
    const std::string source = sprintf("dsInfo.columns[%d]", i);
    dsOccupied.add(fdID, source);
    if (dsInfoColumnIsCardCalc(column.asObject())) {
      Baseline b;
      b.Def = definitionFromMap(column.asObject(), &b.Complete);
      b.Source = source;
      baselines[identityOf(b.Def.Name, b.Def.Formula)].push_back(std::move(b));
    }
  }

  // What the zones hold: fdIds the dataset info lacks, and the calculated fields.
  Occupancy zoneOccupied;
  std::map<std::string, std::vector<ZoneReference>> refsByIdentity, refsByFdID;
  if (!isBlankText(payload.Card.Meta)) {
    Result<json::Object> meta =
        decodeEditedText(payload.Card.Meta, sprintf("decode attached card %s meta for calculated-field add", cardID));
    if (!meta) return meta.error();
    const json::Object* zoneData = json::objectMember(json::objectMember(*meta, "chartMain"), "zoneData");
    if (zoneData != nullptr) {
      for (const auto& [zoneID, list] : *zoneData) {
        if (!list.isArray()) continue;
        for (size_t i = 0; i < list.asArray().size(); ++i) {
          const json::Value& field = list.asArray()[i];
          if (!field.isObject()) continue;
          const std::string fdID = trimmedOf(field.asObject(), "fdId");
          const std::string source = sprintf("zoneData.%s[%d]", zoneID, i);
          if (dsOccupied.find(fdID) == nullptr) zoneOccupied.add(fdID, source);
          if (!zoneMapIsCardCalc(field.asObject())) continue;
          ZoneReference ref{fdID, identityOf(textOf(field.asObject(), "name"), textOf(field.asObject(), "formula")),
                            source};
          refsByIdentity[ref.Identity].push_back(ref);
          if (!fdID.empty()) refsByFdID[fdID].push_back(ref);
        }
      }
    }
  }
  Occupancy schemaOccupied;
  if (const runtime::DatasetSchema* schema = edit.Schema) {
    const std::string dsID = strutil::trimAsciiSpace(schema->DsID);
    for (size_t i = 0; i < schema->Columns.size(); ++i) {
      schemaOccupied.add(strutil::trimAsciiSpace(schema->Columns[i].FdID),
                         sprintf("checkout schema %s.columns[%d]", dsID.empty() ? "current dataset" : dsID, i));
    }
  }

  // The additions, in operation and field order.
  json::Array planned = json::cloneInterfaceDeep(json::Value(*ops)).asArray();
  std::map<std::string, Definition> added;
  json::Array newFields;
  for (json::Value& op : planned) {
    if (!placesFields(op)) continue;
    json::Value* fieldsValue = op.asObject().find("fields");
    Result<std::vector<runtime::ZoneField>> fields = decodeAttachedZoneFields(fieldsValue);
    if (!fields) return fields.error();
    for (size_t i = 0; i < fields->size(); ++i) {
      const runtime::ZoneField& field = (*fields)[i];
      if (!isAddition(field)) continue;
      json::Value& raw = fieldsValue->asArray()[i];
      static const json::Object kEmpty;
      const std::string explicitID = strutil::trimAsciiSpace(field.FdID);
      Definition def;
      json::Object normalized = normalizeAddition(cardID, raw.isObject() ? raw.asObject() : kEmpty, field, def);
      const std::string identity = identityOf(def.Name, def.Formula);

      if (auto first = added.find(identity); first != added.end()) {
        if (!explicitID.empty() && explicitID != first->second.FdID) {
          return errorf("attached card %s calculated field %q is added with conflicting fdIds %q and %q", cardID,
                        def.Name, first->second.FdID, explicitID);
        }
        def.FdID = first->second.FdID;
        if (!(def == first->second)) {
          return errorf("attached card %s calculated field %q is added with conflicting definitions", cardID,
                        def.Name);
        }
        normalized.set("fdId", def.FdID);
        raw = json::Value(std::move(normalized));
        continue;
      }

      const std::vector<Baseline>* persisted = nullptr;
      if (auto b = baselines.find(identity); b != baselines.end()) persisted = &b->second;
      if (auto refs = refsByIdentity.find(identity); refs != refsByIdentity.end()) {
        if (persisted == nullptr || persisted->size() != 1 || !(*persisted)[0].Complete) {
          return errorf(
              "attached card %s existing calculated field %q appears in zoneData without one complete persisted "
              "dsInfo definition; historical metadata repair is out of scope",
              cardID, def.Name);
        }
        for (const ZoneReference& ref : refs->second) {
          if (ref.FdID != (*persisted)[0].Def.FdID) {
            return errorf("attached card %s existing calculated field %q uses fdId %q at %s but persisted definition "
                          "uses %q",
                          cardID, def.Name, ref.FdID, ref.Source, (*persisted)[0].Def.FdID);
          }
        }
      }
      const bool isNew = persisted == nullptr;
      if (!isNew) {
        if (persisted->size() > 1) {
          return errorf(
              "attached card %s calculated field %q has multiple persisted definitions; historical metadata repair is "
              "out of scope",
              cardID, def.Name);
        }
        const Baseline& baseline = (*persisted)[0];
        if (!baseline.Complete) {
          return errorf(
              "attached card %s existing calculated field %q is incomplete at %s; checkout the card again instead of "
              "repairing historical metadata",
              cardID, def.Name, baseline.Source);
        }
        if (!explicitID.empty() && explicitID != baseline.Def.FdID) {
          return errorf("attached card %s calculated field %q explicitly uses fdId %q but persisted definition uses %q",
                        cardID, def.Name, explicitID, baseline.Def.FdID);
        }
        def.FdID = baseline.Def.FdID;
        if (!(def == baseline.Def)) {
          return errorf("attached card %s calculated field %q conflicts with the complete persisted definition at %s",
                        cardID, def.Name, baseline.Source);
        }
      } else {
        const std::string* taken = zoneOccupied.find(def.FdID);
        if (taken == nullptr) taken = dsOccupied.find(def.FdID);
        if (taken != nullptr) {
          return errorf("attached card %s calculated field %q cannot use fdId %q already occupied by %s", cardID,
                        def.Name, def.FdID, *taken);
        }
      }
      if (const std::string* taken = schemaOccupied.find(def.FdID)) {
        return errorf("attached card %s calculated field %q cannot use fdId %q already occupied by %s", cardID,
                      def.Name, def.FdID, *taken);
      }
      if (auto refs = refsByFdID.find(def.FdID); refs != refsByFdID.end()) {
        for (const ZoneReference& ref : refs->second) {
          if (ref.Identity != identity) {
            return errorf("attached card %s calculated field fdId %q is shared by identities %q and %q at %s", cardID,
                          def.FdID, identity, ref.Identity, ref.Source);
          }
        }
      }
      added.emplace(identity, def);
      normalized.set("fdId", def.FdID);
      if (isNew) {
        newFields.push_back(json::Value(json::cloneInterfaceMapDeep(normalized)));
        dsOccupied.add(def.FdID, sprintf("new calculated field %q", def.Name));
      }
      raw = json::Value(std::move(normalized));
    }
  }

  auto copy = std::make_shared<runtime::AttachedCardResult>(edit.result());
  copy->Raw.set("zoneOps", json::Value(std::move(planned)));
  edit.replaceResult(std::move(copy));
  edit.CalculatedFieldPlan = std::move(newFields);
  return Error();
}

}  // namespace tv::convert
