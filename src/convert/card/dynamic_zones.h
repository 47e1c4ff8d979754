// Dynamic field groups: the groups a card registers (candidate fields of one
// zone among which the reader picks at view time) and the dynamicZoneInfo
// they become in the card meta.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json/json.h"

namespace tv::convert {

// One dynamic field group as a card registers it.
struct DynamicZoneGroup {
  std::string DzID;                     // dzId
  std::string Name;                     // name
  std::string ZoneID;                   // zoneId: the zone as the script names it
  std::string MetaType;                 // metaType: DIM or METRIC
  bool MultiSelect = false;             // multiSelect
  std::string OrderType;                // orderType: PRESET or CLICK
  std::vector<int64_t> DefaultIndexes;  // defaultIndexes: positions among the candidates
};

// An object (null reads as an empty record); a member of the wrong kind is
// an error.
Error decodeJSON(const json::Value& v, DynamicZoneGroup& out);

// The field objects of the zone (a server zone ID) that carry the dzId, in
// order. The zone must be in the zone data and hold a list.
Result<json::Array> dynamicZoneCandidates(const json::Object& zoneData, std::string_view zoneID,
                                          std::string_view dzID);

// The card meta's dynamicZoneInfo {hidden false, dzMappings}; nothing
// without groups. The first problem (a chart type without dynamic fields,
// a dimension group on a detail table, a group without candidates, a
// default index out of range, a default candidate without key) fails.
Result<std::optional<json::Value>> buildDynamicZoneInfo(std::string_view chartType, const json::Object& zoneData,
                                                        const std::vector<DynamicZoneGroup>& groups);

}  // namespace tv::convert
