// Steps that the card-meta builders of chart cards and metric charts share:
// the server's zone names, the records a card registers beside its zones
// (metric groups, dynamic field groups, mini-chart operations, grand
// total), zone descriptions, the common field-object keys, the chart
// properties with their split and grand-total steps, the assembled meta and
// the optional texts of the card record.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "convert/card/dynamic_zones.h"
#include "convert/card/grand_total.h"
#include "convert/card/metric_groups.h"
#include "convert/chart_props/mini_chart.h"
#include "payload/card_payload.h"
#include "payload/packager_config.h"
#include "runtime/zone_field.h"
#include "base/error.h"
#include "base/json/json.h"
#include "base/json/json_decode.h"
#include "base/json/json_helpers.h"

namespace tv::convert {

using ZoneMap = std::map<std::string, std::vector<runtime::ZoneField>>;

// Script zone names give way to the server's (chartZoneAliases): each alias
// zone's list replaces the list under the server's name, also when that
// zone has fields, and the alias zone is removed.
void applyChartZoneAliases(ZoneMap& zones);

// True when the zone holds at least one field.
bool hasZoneFields(const ZoneMap& zones, std::string_view zone);

// The list of records under `key` of a registered object (absent or null:
// none); an item that does not decode is a field error of `record`.
template <class T>
Result<std::vector<T>> decodeRawRecords(const json::Object& raw, std::string_view record, std::string_view key) {
  std::vector<T> out;
  const json::Value* list = raw.find(key);
  if (list == nullptr || list->isNull()) return out;
  if (!list->isArray()) return json::fieldError(record, key, json::kindMismatchError(*list, "array"));
  for (const json::Value& item : list->asArray()) {
    T value;
    if (Error err = decodeJSON(item, value)) return json::fieldError(record, key, err);
    out.push_back(std::move(value));
  }
  return out;
}

// The records beside a card's zones that its meta is built from.
struct CardMetaRecords {
  std::vector<MetricGroupResult> MetricGroups;    // metricGroups
  std::vector<DynamicZoneGroup> DynamicGroups;    // dynamicZoneGroups
  std::vector<MiniChartOp> MiniChartOps;          // miniChartOps
  const json::Value* GrandTotalValue = nullptr;   // grandTotal as registered (nullptr when absent)
  std::optional<GrandTotalConfig> GrandTotal;     // grandTotal, when not null
};
Result<CardMetaRecords> decodeCardMetaRecords(const json::Object& raw, std::string_view record);

// {zoneId, minCount 0, maxCount, needAggregation}.
json::Value zoneDescription(std::string_view zoneID, int64_t maxCount, bool needAggregation);

// Field-object keys written the same way by both meta builders.
void setIfNotEmpty(json::Object& o, std::string_view key, const std::string& text);
// A deep copy, when the value is not null.
void setIfSet(json::Object& o, std::string_view key, const json::Value& value);
// ordering: the field's ordering, else its sortType, when either is set;
// customSort: a list L becomes {turnedOn true, sortOrder L}, any other
// value is copied, null is left out.
void setOrderingAndCustomSort(json::Object& o, const runtime::ZoneField& field);

// A deep copy of the registered props with the split settings normalised
// (normalizeChartSplitProperties with the registered settings).
json::Object cardMetaProps(const json::Object& raw, bool isSplit);

// The grand-total zone check over the zone data, then the application of
// the record to the zone descriptions and props; errors unchanged.
Error applyCardGrandTotal(const CardMetaRecords& records, std::string_view chartType, const json::Object& zoneData,
                          json::Array& zoneInfo, json::Object& props);

// The summary of a card meta before any script sets one.
json::Object defaultCardSummary();
// Every key of the registered summary written over the defaults.
void overlaySummary(json::Object& summary, const json::Object* given);

// {chartMain {zoneInfo, zoneData, props, config, isSplit, dynamicZoneInfo
// (only when made)}, summary}.
json::Object assembleCardMeta(json::Value zoneInfo, json::Object zoneData, json::Object props, json::Value config,
                              bool isSplit, std::optional<json::Value> dynamicZoneInfo, json::Object summary);

// The card record's cdId, domId and uId (of the configuration only DomID
// and UID are read), cdType, chartType (the code of resolveCreateChartType,
// absent for a blank chart type; its error unchanged) and name.
Result<payload::CardMetaPayload> newCardRecord(std::string_view cdID, const payload::PackagerConfig& config,
                                               int64_t cdType, std::string_view chartType, std::string_view name);

// The card record's description (only when not empty) and settings (JSON
// text, only when the registered settings hold a key).
void setDescriptionAndSettings(payload::CardMetaPayload& card, const json::Object& raw);

}  // namespace tv::convert
