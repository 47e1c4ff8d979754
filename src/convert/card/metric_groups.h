// Metric groups and measure names of pivot and grouped tables: the group
// records a card registers, the sub-zones they become in the metric zone's
// description (with the header styles of the grouped fields), and the
// measure-name placeholder field that tables with metric groups carry.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json/json.h"

namespace tv::convert {

// One metric group or main/vice group as a card registers it.
struct MetricGroupResult {
  std::string ZoneID;                          // zoneId: the 5-letter group ID
  std::string ZoneType;                        // zoneType: METRIC_GROUP or MAIN_VICE
  std::string Title;                           // title
  json::Object HeaderFormat;                   // headerFormat, omitted when empty
  std::optional<bool> DefaultSyncHeaderFormat;  // defaultSyncHeaderFormat
  std::vector<MetricGroupResult> SubZones;     // subZones: child groups, omitted when empty
};

// An object (null reads as an empty record); a member of the wrong kind is
// an error.
Error decodeJSON(const json::Value& v, MetricGroupResult& out);

// The sub-zones of the metric zone's description, one per group in order.
// A group's header format reaches its subgroups' headers and the header
// cells of its fields (metric field objects whose subZoneId names the group
// or one of its subgroups) only when it or an ancestor synchronises; those
// field objects get a new fieldFormat in place.
json::Array buildMetricSubZones(const std::vector<MetricGroupResult>& groups, json::Array& metricFields);

// Whether a zone field object is the measure-name placeholder: its metaType,
// trimmed, is MPH in any letter case.
bool isMPHFieldMap(const json::Value& field);

// Keeps exactly one measure-name field among the row and column fields of a
// PIVOT_TABLE or GROUPED_TABLE whose metric zone holds a real field (adding
// the placeholder 度量名 at the end of column when there is none), and none
// on every other card. Run only for cards with metric groups.
void normalizeNewCardMPH(std::string_view chartType, json::Object& zoneData);

}  // namespace tv::convert
