// Selector linkage settings.
#include "convert/selector/selector_settings.h"

#include <set>
#include <utility>
#include <vector>

#include "convert/selector/selector_payload.h"
#include "payload/code_tables.h"
#include "base/format.h"
#include "base/json/json_helpers.h"
#include "base/strutil.h"
#include "base/unicode.h"

namespace tv::convert {

namespace {

// The fdId of the source field of CALENDAR and TIME_MACRO selectors.
constexpr std::string_view kSelectorPlaceholderFdID = "SELECTOR_FPH";
constexpr std::string_view kLinkKindsMessage =
    "selector linkage only supports chart, MetricChart, or DuPont child chart targets";

std::string trimmed(std::string_view s) { return std::string(unicode::trimSpace(s)); }

// The card a link entry names; an index outside the list is refused,
// saying what a selector counts and the positions there are.
Result<const payload::CardPayload*> linkedCard(const SelectorRecord& s, const SelectorTarget& entry,
                                               const LinkTargetList& list) {
  if (entry.CardIndex < 0 || entry.CardIndex >= static_cast<int64_t>(list.size()) ||
      list[static_cast<size_t>(entry.CardIndex)] == nullptr) {
    const std::string counted = list.empty()       ? std::string("there are none")
                                : list.size() == 1 ? std::string("there is 1 (position 0)")
                                                   : sprintf("there are %d (positions 0-%d)", list.size(), list.size() - 1);
    return errorf("selector %s linkTo(%s) names no card it can filter: a selector counts only the chart cards and "
                  "metric charts, with the charts a custom chart, complex report or DuPont chart holds in its place, "
                  "from 0 in the order they are registered, and %s",
                  s.Name, entry.IndexText, counted);
  }
  return list[static_cast<size_t>(entry.CardIndex)];
}

std::string cardDsID(const payload::CardPayload& card) { return card.Card.DsID.valueOr(std::string()); }

json::Object fieldObject(const std::string& dsID, const std::string& fdID, const std::string& name) {
  json::Object f;
  f.set("dsId", dsID);
  f.set("fdId", fdID);
  f.set("name", name);
  return f;
}

// The IDs linked so far, in order, with the column mappings.
struct Linkage {
  std::vector<std::string> targetCdIDs;
  std::set<std::string> linked;
  json::Array columnMappings;

  bool has(const std::string& id) const { return linked.count(id) != 0; }
  void link(const std::string& id) {
    if (linked.insert(id).second) targetCdIDs.push_back(id);
  }
  json::Object settings() const {
    json::Object out;
    if (targetCdIDs.empty()) return out;
    json::Object asFilter;
    asFilter.set("targetCdIds", json::stringList(targetCdIDs));
    asFilter.set("columnMappings", json::Value(columnMappings));
    out.set("asFilter", json::Value(std::move(asFilter)));
    return out;
  }
};

// ---- plain linking ---------------------------------------------------------------

// The source field of a plain selector and the fdId matched on targets.
struct PlainSource {
  json::Object field;  // {dsId, fdId, name}
  std::string name;
  std::string matchFdID;
};

PlainSource plainSource(const SelectorRecord& s, const SchemaMap& schemas) {
  json::Object normalized = normalizeSelectorSourceField(s, schemas);
  PlainSource src;
  src.name = textOf(normalized, "name");
  if (s.SelectorType == "TIME_MACRO" && src.name.empty()) src.name = s.Name;
  src.matchFdID = textOf(normalized, "fdId");
  bool placeholder = s.SelectorType == "CALENDAR" || s.SelectorType == "TIME_MACRO";
  src.field = fieldObject(s.DsID, placeholder ? std::string(kSelectorPlaceholderFdID) : src.matchFdID, src.name);
  return src;
}

Error linkCascade(const SelectorRecord& s, const SelectorTarget& entry, const PlainSource& src,
                  const SelectorsByID& selectors, const SchemaMap& schemas, Linkage& out) {
  const std::string id = trimmed(entry.CardID);
  auto it = selectors.find(id);
  if (it == selectors.end() || it->second == nullptr) {
    return errorf("selector %s linkToSelector(%q) target selector was not registered", s.Name, id);
  }
  const runtime::SelectorResult& target = *it->second;
  std::string targetType = trimmed(textOf(target.Raw, "selectorType")).empty() ? std::string("DS_ELEMENTS")
                                                                               : textOf(target.Raw, "selectorType");
  if (targetType != "DS_ELEMENTS" && targetType != "TREE") {
    return errorf(
        "selector %s linkToSelector(%q) points to selector type %s; selector cascade targets only support "
        "DS_ELEMENTS/TREE",
        s.Name, id, targetType);
  }
  std::string wanted = trimmed(entry.TargetFieldName);
  if (wanted.empty()) wanted = src.name;
  Result<SelectorTargetField> found = findSelectorTargetSelectorField(target, wanted, src.field, schemas);
  if (!found) return errorf("selector %s linkToSelector(%q): %w", s.Name, id, found.error());
  if (!out.has(id)) {
    out.link(id);
    addColumnMapping(out.columnMappings, src.field, id, found->DsID, found->FdID, found->Name);
  }
  return Error();
}

// The most fields a warning names of a dataset.
constexpr size_t kNamedFields = 30;

// The warning of a link that names a field the target card's dataset does
// not have: the link stays as the selector's own field (or goes, without
// one), and the dataset's fields are named. Nothing for a card whose
// dataset the run does not define, a metric chart (matched by its zone
// fields) or a TIME_MACRO selector (which takes the first date column).
void warnUnknownTargetField(const SelectorRecord& s, const SelectorTarget& entry, const payload::CardPayload& card,
                            const PlainSource& src, const SchemaMap& schemas, std::vector<std::string>* warnings) {
  if (warnings == nullptr || card.Card.CdType == payload::CardType::MetricChart || s.SelectorType == "TIME_MACRO") {
    return;
  }
  const runtime::DatasetSchema* schema = findSchema(schemas, cardDsID(card));
  if (schema == nullptr) return;
  std::vector<std::string> names;
  for (const runtime::SchemaField& column : schema->Columns) {
    if (names.size() == kNamedFields) {
      names.push_back(sprintf("and %d more", schema->Columns.size() - kNamedFields));
      break;
    }
    names.push_back(column.Name);
  }
  const std::string kept =
      src.matchFdID.empty()
          ? std::string("the selector's own field has no field ID either, so that card is not linked")
          : sprintf("the link filters that card by the selector's own field %s under that name, which its dataset "
                    "may not hold",
                    src.matchFdID);
  const std::string cardName = card.Card.Name.empty() ? std::string() : " (" + card.Card.Name + ")";
  warnings->push_back(sprintf("selector %s linkTo(%s, %q): the dataset %s of card %s%s has no field %q (its fields: "
                              "%s); %s",
                              s.Name, entry.IndexText, entry.TargetFieldName, schema->DsID, entry.IndexText, cardName,
                              entry.TargetFieldName, strutil::join(names, ", "), kept));
}

// Links one card by its field `wanted`; skipped silently when the card has
// no ID, no field to filter or is linked already. True when the card has
// the field.
bool linkCard(const payload::CardPayload& card, const std::string& wanted, const PlainSource& src,
              const SelectorRecord& s, const SchemaMap& schemas, Linkage& out) {
  SelectorTargetField found = findSelectorTargetField(card, wanted, src.matchFdID, s.SelectorType, schemas);
  const bool matched = !found.FdID.empty();
  const std::string& cdID = card.Card.CdID;
  if (cdID.empty()) return matched;
  const std::string fdID = matched ? found.FdID : src.matchFdID;
  if (fdID.empty() || out.has(cdID)) return matched;
  out.link(cdID);
  addColumnMapping(out.columnMappings, src.field, cdID, found.DsID, fdID, matched ? found.Name : wanted);
  return matched;
}

Result<json::Object> plainSettings(const SelectorRecord& s, const LinkTargetList& linkTargets,
                                   const SelectorsByID& selectors, const SchemaMap& schemas,
                                   std::vector<std::string>* warnings) {
  PlainSource src = plainSource(s, schemas);
  Linkage out;
  for (const SelectorTarget& entry : s.TargetCards) {
    if (!trimmed(entry.CardID).empty()) {
      if (Error e = linkCascade(s, entry, src, selectors, schemas, out)) return e;
      continue;
    }
    Result<const payload::CardPayload*> found = linkedCard(s, entry, linkTargets);
    if (!found) return found.error();
    const payload::CardPayload* card = *found;
    if (!isSelectorLinkTargetKind(*card)) {
      return errorf("selector %s linkTo(%s) points to %s; %s", s.Name, entry.IndexText, selectorTargetKind(card),
                    kLinkKindsMessage);
    }
    const bool named = !entry.TargetFieldName.empty();
    if (!linkCard(*card, named ? entry.TargetFieldName : src.name, src, s, schemas, out) && named) {
      warnUnknownTargetField(s, entry, *card, src, schemas, warnings);
    }
  }
  if (s.LinkToAll) {
    for (const payload::CardPayload* card : linkTargets) {
      if (card == nullptr || !isSelectorLinkTargetKind(*card)) continue;
      SelectorTargetField found = findSelectorTargetField(*card, src.name, src.matchFdID, s.SelectorType, schemas);
      const std::string& cdID = card->Card.CdID;
      if (found.FdID.empty() || cdID.empty() || out.has(cdID)) continue;
      out.link(cdID);
      addColumnMapping(out.columnMappings, src.field, cdID, found.DsID, found.FdID, found.Name);
    }
  }
  return out.settings();
}

// ---- field-by-field linking ----------------------------------------------------------

struct BoundField {
  std::string fdID;
  std::string name;
  json::Object source;  // {dsId, fdId, name}
};

// Maps every bound field onto the card; strict mapping fails where lenient
// mapping skips the card.
Error mapCardFields(const payload::CardPayload& card, const std::vector<BoundField>& bound,
                    const std::optional<std::map<std::string, std::string>>& mappings, bool strict,
                    const SelectorRecord& s, const SchemaMap& schemas, Linkage& out) {
  if (!isSelectorLinkTargetKind(card)) return errorf("points to %s; %s", selectorTargetKind(&card), kLinkKindsMessage);
  const std::string& cdID = card.Card.CdID;
  if (cdID.empty() || out.has(cdID)) return Error();
  std::vector<SelectorTargetField> targets;
  for (const BoundField& b : bound) {
    std::string wanted = b.name;
    if (mappings) {
      auto it = mappings->find(b.fdID);
      if (it == mappings->end()) it = mappings->find(b.name);
      wanted = it == mappings->end() ? std::string() : it->second;
      if (trimmed(wanted).empty()) return errorf("has no target mapping for bound field %q", b.name);
    }
    SelectorTargetField found = findSelectorTargetField(card, wanted, b.fdID, s.SelectorType, schemas);
    const std::string dsID = cardDsID(card);
    if (found.FdID.empty() && !dsID.empty()) {
      if (const runtime::DatasetSchema* schema = findSchema(schemas, dsID)) {
        for (const auto& column : schema->Columns) {
          if (column.FdID != wanted) continue;
          found = {column.FdID, column.Alias.empty() ? column.Name : column.Alias, dsID};
          break;
        }
      }
    }
    if (found.FdID.empty()) {
      if (strict) return errorf("cannot map bound field %q to target field %q", b.name, wanted);
      return Error();
    }
    targets.push_back(std::move(found));
  }
  out.link(cdID);
  for (size_t i = 0; i < bound.size(); ++i) {
    addColumnMapping(out.columnMappings, bound[i].source, cdID, targets[i].DsID, targets[i].FdID, targets[i].Name);
  }
  return Error();
}

bool isFieldMapped(const SelectorRecord& s) {
  return s.SelectorType == "COMBINATION" || (s.SelectorType == "TREE" && s.TreeWithPath);
}

}  // namespace

bool isSelectorLinkTargetKind(const payload::CardPayload& card) {
  return payload::isSelectorTargetCardType(card.Card.CdType);
}

std::string selectorTargetKind(const payload::CardPayload* card) {
  if (card == nullptr) return "unknown card";
  switch (payload::CardType(card->Card.CdType)) {
    case payload::CardType::Chart:
      return "chart card";
    case payload::CardType::Text:
      return "text card";
    case payload::CardType::Iframe:
      return "iframe card";
    case payload::CardType::Drill:
      return "drill child card";
    case payload::CardType::Picture:
      return "image card";
    case payload::CardType::Selector:
      return "selector";
    case payload::CardType::ListView:
      return "list view card";
    case payload::CardType::TreeSelector:
      return "tree selector";
    case payload::CardType::Layout:
      return "layout card";
    case payload::CardType::Custom:
      return "custom card";
    case payload::CardType::Analysis:
      return "analysis card";
    case payload::CardType::MergeSelector:
      return "merge selector";
    case payload::CardType::MetricChart:
      return "MetricChart";
    case payload::CardType::MetricDrill:
      return "MetricChart drill child";
    case payload::CardType::IntelligentInsight:
      return "intelligent insight card";
    case payload::CardType::CustomSelector:
      return "custom selector";
    case payload::CardType::SqlChart:
      return "SQL chart card";
    default:
      return sprintf("cdType=%d card", card->Card.CdType);
  }
}

void addColumnMapping(json::Array& columnMappings, const json::Object& sourceField, const std::string& cdID,
                      const std::string& dsID, const std::string& fdID, const std::string& name) {
  json::Object target;
  target.set("cdId", cdID);
  target.set("dsId", dsID);
  target.set("fdId", fdID);
  target.set("name", name);
  const json::Value* sourceFdID = sourceField.find("fdId");
  for (json::Value& mapping : columnMappings) {
    const json::Value* src = mapping.get("sourceField");
    const json::Value* id = src != nullptr ? src->get("fdId") : nullptr;
    if (id == nullptr || !id->isString() || sourceFdID == nullptr || !sourceFdID->isString() ||
        id->asString() != sourceFdID->asString()) {
      continue;
    }
    json::Value* targets = mapping.get("targetFields");
    if (targets != nullptr && targets->isArray()) {
      targets->asArray().push_back(json::Value(std::move(target)));
      return;
    }
  }
  json::Object mapping;
  mapping.set("sourceField", json::Value(sourceField));
  mapping.set("targetFields", json::Value(json::Array{json::Value(std::move(target))}));
  columnMappings.push_back(json::Value(std::move(mapping)));
}

bool metricChartFieldMatches(const json::Object& field, std::string_view wanted, std::string_view sourceFdID) {
  if (!wanted.empty()) {
    for (std::string_view key : {"name", "alias", "fdId", "id", "publicDimensionId"}) {
      const json::Value* v = field.find(key);
      if (v != nullptr && v->isString() && v->asString() == wanted) return true;
    }
  }
  if (!sourceFdID.empty()) {
    for (std::string_view key : {"fdId", "id", "publicDimensionId"}) {
      const json::Value* v = field.find(key);
      if (v != nullptr && v->isString() && v->asString() == sourceFdID) return true;
    }
  }
  return false;
}

SelectorTargetField findMetricChartTargetField(const payload::CardPayload& card, std::string_view wanted,
                                               std::string_view sourceFdID, std::string_view selectorType) {
  if (!card.Card.Meta.hasValue()) return {};
  Result<json::Value> meta = json::parse(card.Card.Meta->whole().view());
  if (!meta) return {};
  const json::Value* chartMain = meta->get("chartMain");
  const json::Value* zoneData = chartMain != nullptr ? chartMain->get("zoneData") : nullptr;
  if (zoneData == nullptr || !zoneData->isObject()) return {};
  const bool timeMacro = selectorType == "TIME_MACRO";
  for (const auto& [zone, fields] : zoneData->asObject()) {
    if (!fields.isArray()) continue;
    for (const json::Value& f : fields.asArray()) {
      if (!f.isObject()) continue;
      const json::Object& field = f.asObject();
      const std::string metaType = strutil::upper(textOf(field, "metaType"));
      if (metaType == "METRIC" || metaType == "MPH") continue;
      bool match;
      if (timeMacro) {
        const std::string fdType = strutil::upper(textOf(field, "fdType"));
        match = fdType == "DATE" || fdType == "TIMESTAMP" || fdType == "SUB_DATE";
      } else {
        match = metricChartFieldMatches(field, wanted, sourceFdID);
      }
      if (!match) continue;
      std::string alias = textOf(field, "alias");
      return {textOf(field, "fdId"), alias.empty() ? textOf(field, "name") : alias, textOf(field, "dsId")};
    }
  }
  return {};
}

SelectorTargetField findSelectorTargetField(const payload::CardPayload& card, std::string_view wanted,
                                            std::string_view sourceFdID, std::string_view selectorType,
                                            const SchemaMap& schemas) {
  if (card.Card.CdType == payload::CardType::MetricChart) return findMetricChartTargetField(card, wanted, sourceFdID, selectorType);
  const std::string dsID = cardDsID(card);
  const runtime::DatasetSchema* schema = findSchema(schemas, dsID);
  if (schema == nullptr) return {"", "", dsID};
  if (selectorType == "TIME_MACRO") {
    for (const auto& column : schema->Columns) {
      if (column.FdType == "DATE" || column.FdType == "TIMESTAMP") return {column.FdID, column.Name, dsID};
    }
    return {"", "", dsID};
  }
  for (const auto& column : schema->Columns) {
    if (column.Name == wanted) return {column.FdID, column.Alias.empty() ? column.Name : column.Alias, dsID};
  }
  for (const auto& column : schema->Columns) {
    if (!column.Alias.empty() && column.Alias == wanted) return {column.FdID, column.Alias, dsID};
  }
  return {"", "", dsID};
}

Result<SelectorTargetField> findSelectorTargetSelectorField(const runtime::SelectorResult& target,
                                                            std::string_view wanted, const json::Object& sourceField,
                                                            const SchemaMap& schemas) {
  std::string dsID = target.DsID;
  if (dsID.empty()) {
    if (const json::Object* field = json::objectMember(target.Raw, "field")) dsID = textOf(*field, "dsId");
  }
  if (dsID.empty()) return errorf("target selector %s has no dataset", target.Name);
  std::string name = trimmed(wanted);
  if (name.empty()) name = textOf(sourceField, "name");
  if (name.empty()) return errorf("target field name is empty");
  if (const runtime::DatasetSchema* schema = findSchema(schemas, dsID)) {
    for (const auto& column : schema->Columns) {
      if (column.Name == name)
        return SelectorTargetField{column.FdID, column.Alias.empty() ? column.Name : column.Alias, dsID};
    }
    for (const auto& column : schema->Columns) {
      if (!column.Alias.empty() && column.Alias == name) return SelectorTargetField{column.FdID, column.Alias, dsID};
    }
    for (const auto& column : schema->Columns) {
      if (column.FdID == name)
        return SelectorTargetField{column.FdID, column.Alias.empty() ? column.Name : column.Alias, dsID};
    }
  }
  return errorf("target field %q was not found in selector %s dataset %s", name, target.Name, dsID);
}

Result<json::Object> buildFieldMappedSelectorSettings(const SelectorRecord& s, const LinkTargetList& linkTargets,
                                                      const SchemaMap& schemas) {
  if (s.TargetCards.empty() && !s.LinkToAll) return json::Object();
  if (s.Fields.empty()) return errorf("%s selector %s has no bound fields", s.SelectorType, s.Name);
  std::vector<BoundField> bound;
  std::set<std::string> seen;
  for (const json::Object& f : s.Fields) {
    BoundField b{trimmedTextOf(f, "fdId"), trimmedTextOf(f, "name"), {}};
    if (b.fdID.empty() || b.name.empty() || !seen.insert(b.fdID).second) {
      return errorf("%s selector %s has invalid or duplicate bound fields", s.SelectorType, s.Name);
    }
    b.source = fieldObject(s.DsID, b.fdID, b.name);
    bound.push_back(std::move(b));
  }
  Linkage out;
  for (const SelectorTarget& entry : s.TargetCards) {
    if (!trimmed(entry.CardID).empty()) {
      return errorf("%s selector %s does not support linkToSelector(%q)", s.SelectorType, s.Name, entry.CardID);
    }
    Result<const payload::CardPayload*> card = linkedCard(s, entry, linkTargets);
    if (!card) return card.error();
    if (Error e = mapCardFields(**card, bound, entry.FieldMappings, true, s, schemas, out)) {
      return errorf("selector %s linkTo(%s) %w", s.Name, entry.IndexText, e);
    }
  }
  if (s.LinkToAll) {
    for (const payload::CardPayload* card : linkTargets) {
      if (card == nullptr || !isSelectorLinkTargetKind(*card)) continue;
      // Lenient mapping never fails.
      (void)mapCardFields(*card, bound, std::nullopt, false, s, schemas, out);
    }
  }
  return out.settings();
}

Result<json::Object> buildSelectorSettings(const SelectorRecord& selector, const std::string& /*cardID*/,
                                           const LinkTargetList& linkTargets, const SelectorsByID& selectors,
                                           const SchemaMap& schemas, std::vector<std::string>* warnings) {
  if (selector.TargetCards.empty() && !selector.LinkToAll) return json::Object();
  if (isFieldMapped(selector)) return buildFieldMappedSelectorSettings(selector, linkTargets, schemas);
  return plainSettings(selector, linkTargets, selectors, schemas, warnings);
}

}  // namespace tv::convert
