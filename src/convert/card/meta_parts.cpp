// Steps shared by the card-meta builders of chart cards and metric charts.
#include "convert/card/meta_parts.h"

#include <utility>

#include "convert/chart_props/normalize.h"
#include "payload/code_tables.h"
#include "base/json/json_helpers.h"
#include "base/json/json_tree.h"

namespace tv::convert {

using runtime::ZoneField;

// Walks the alias table rather than the map, so erasing a zone does not disturb the loop. When two
// aliases present in the map lead to one server name, the list of the later table entry stays.
void applyChartZoneAliases(ZoneMap& zones) {
  for (const auto& [alias, server] : chartZoneAliases()) {
    auto it = zones.find(std::string(alias));
    if (it == zones.end()) continue;
    // The list is moved out before the erase, which destroys the map node that holds it. An empty
    // alias list is carried over too and replaces the server zone's fields.
    std::vector<ZoneField> fields = std::move(it->second);
    zones.erase(it);
    zones[std::string(server)] = std::move(fields);
  }
}

bool hasZoneFields(const ZoneMap& zones, std::string_view zone) {
  auto it = zones.find(std::string(zone));
  return it != zones.end() && !it->second.empty();
}

// Decodes the members in a fixed order and returns at the first failure, so a record with several
// bad members reports one of them. GrandTotalValue points into `raw`, which must therefore outlive
// the returned records.
Result<CardMetaRecords> decodeCardMetaRecords(const json::Object& raw, std::string_view record) {
  CardMetaRecords out;
  Result<std::vector<MetricGroupResult>> groups = decodeRawRecords<MetricGroupResult>(raw, record, "metricGroups");
  if (!groups) return groups.error();
  out.MetricGroups = std::move(*groups);
  Result<std::vector<DynamicZoneGroup>> dynamicGroups =
      decodeRawRecords<DynamicZoneGroup>(raw, record, "dynamicZoneGroups");
  if (!dynamicGroups) return dynamicGroups.error();
  out.DynamicGroups = std::move(*dynamicGroups);
  Result<std::vector<MiniChartOp>> miniChartOps = decodeMiniChartOps(raw.find("miniChartOps"));
  // This decoder is handed the bare value, so the record and key names are added to its error
  // here; decodeRawRecords does that itself for the two lists above.
  if (!miniChartOps) return json::fieldError(record, "miniChartOps", miniChartOps.error());
  out.MiniChartOps = std::move(*miniChartOps);
  out.GrandTotalValue = raw.find("grandTotal");
  // An explicit null leaves GrandTotal empty while GrandTotalValue still points at the null, so
  // the zone check in applyCardGrandTotal can tell it from an absent member.
  if (out.GrandTotalValue != nullptr && !out.GrandTotalValue->isNull()) {
    out.GrandTotal.emplace();
    if (Error err = decodeJSON(*out.GrandTotalValue, *out.GrandTotal)) {
      return json::fieldError(record, "grandTotal", err);
    }
  }
  return out;
}

json::Value zoneDescription(std::string_view zoneID, int64_t maxCount, bool needAggregation) {
  json::Object d;
  d.set("zoneId", zoneID);
  d.set("minCount", 0);
  d.set("maxCount", maxCount);
  d.set("needAggregation", needAggregation);
  return json::Value(std::move(d));
}

void setIfNotEmpty(json::Object& o, std::string_view key, const std::string& text) {
  if (!text.empty()) o.set(key, text);
}

void setIfSet(json::Object& o, std::string_view key, const json::Value& value) {
  if (!value.isNull()) o.set(key, json::cloneInterfaceDeep(value));
}

void setOrderingAndCustomSort(json::Object& o, const ZoneField& field) {
  setIfNotEmpty(o, "ordering", field.Ordering.empty() ? field.SortType : field.Ordering);
  // Any list counts, an empty one included: ["b","a"] becomes
  // {"turnedOn":true,"sortOrder":["b","a"]}, and [] becomes a turned-on sort with an empty
  // sortOrder.
  if (field.CustomSort.isArray()) {
    json::Object sort;
    sort.set("turnedOn", true);
    sort.set("sortOrder", json::cloneInterfaceDeep(field.CustomSort));
    o.set("customSort", json::Value(std::move(sort)));
  } else {
    setIfSet(o, "customSort", field.CustomSort);
  }
}

json::Object cardMetaProps(const json::Object& raw, bool isSplit) {
  // The split step edits `props` in place, so it works on a deep copy and the registered record
  // keeps its own values.
  json::Object props = json::cloneInterfaceMapDeep(json::objectMember(raw, "props"));
  normalizeChartSplitProperties(props, json::objectMember(raw, "settings"), isSplit);
  return props;
}

Error applyCardGrandTotal(const CardMetaRecords& records, std::string_view chartType, const json::Object& zoneData,
                          json::Array& zoneInfo, json::Object& props) {
  // The check runs before anything is written, and applyGrandTotalConfig rejects a chart type
  // before its first change, so an error from either leaves zoneInfo and props as they were.
  if (Error err = validateGrandTotalZoneData(records.GrandTotalValue, zoneData)) return err;
  return applyGrandTotalConfig(chartType, zoneInfo, props, records.GrandTotal ? &*records.GrandTotal : nullptr);
}

json::Object defaultCardSummary() {
  json::Object summary;
  summary.set("fdType", "STRING");
  summary.set("aggrType", "NUL");
  summary.set("summaryType", "NONE");
  summary.set("metaType", "NONE");
  summary.set("fdId", "");
  summary.set("name", "");
  summary.set("label", "");
  return summary;
}

void overlaySummary(json::Object& summary, const json::Object* given) {
  if (given == nullptr) return;
  // Replaces top-level keys whole, without merging nested objects, and a given null overwrites a
  // default as well. Over the defaults, {"name":"Total"} changes only the name and fdType stays
  // "STRING".
  for (const auto& [key, value] : *given) summary.set(key, json::cloneInterfaceDeep(value));
}

// Takes its parts by value and moves them into the meta, so changes to the zone descriptions or
// props, such as the grand-total step, have to be made before this call.
json::Object assembleCardMeta(json::Value zoneInfo, json::Object zoneData, json::Object props, json::Value config,
                              bool isSplit, std::optional<json::Value> dynamicZoneInfo, json::Object summary) {
  json::Object chartMain;
  chartMain.set("zoneInfo", std::move(zoneInfo));
  chartMain.set("zoneData", json::Value(std::move(zoneData)));
  chartMain.set("props", json::Value(std::move(props)));
  chartMain.set("config", std::move(config));
  chartMain.set("isSplit", isSplit);
  // Tests whether the optional holds a value, not what the value is: a JSON null passed in would
  // still be written under the key.
  if (dynamicZoneInfo) chartMain.set("dynamicZoneInfo", std::move(*dynamicZoneInfo));
  json::Object meta;
  meta.set("chartMain", json::Value(std::move(chartMain)));
  meta.set("summary", json::Value(std::move(summary)));
  return meta;
}

Result<payload::CardMetaPayload> newCardRecord(std::string_view cdID, const payload::PackagerConfig& config,
                                               int64_t cdType, std::string_view chartType, std::string_view name) {
  // Resolved before the record is filled in, so a chart type that fails returns its error and no
  // partial card.
  Result<std::optional<int64_t>> code = payload::resolveCreateChartType(chartType, name);
  if (!code) return code.error();
  payload::CardMetaPayload card;
  card.CdID = std::string(cdID);
  card.DomID = config.DomID;
  card.UID = config.UID;
  card.CdType = cdType;
  // Two layers are unwrapped: `*code` is the optional inside the result, `**code` the number.
  // ChartType is left untouched when the optional is empty.
  if (*code) card.ChartType = **code;
  card.Name = std::string(name);
  return card;
}

// Members that are missing or empty are skipped rather than cleared, so the card keeps whatever
// Description and Settings it had before the call.
void setDescriptionAndSettings(payload::CardMetaPayload& card, const json::Object& raw) {
  if (std::string description = json::stringMember(raw, "description"); !description.empty()) {
    card.Description = description;
  }
  if (const json::Object* settings = json::objectMember(raw, "settings"); settings != nullptr && !settings->empty()) {
    card.setText(card.Settings, json::writeCompact(json::Value(*settings)));
  }
}

}  // namespace tv::convert
