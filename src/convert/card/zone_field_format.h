// Zone-field formats and calculated-field IDs of the chart-card conversion:
// the fieldFormat a field object of the card meta carries (metric fields get
// a default number format, chosen by whether the field's name reads like a
// percentage), and fresh IDs for the calculated fields of a card.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/zone_field.h"
#include "base/json/json.h"

namespace tv::convert {

using runtime::ZoneField;

// True when the trimmed name is not empty and holds 占比, 比例 or 率.
bool isPercentageLikeFieldName(std::string_view name);

// The field's trimmed alias when that is not empty, else its trimmed name.
std::string defaultFormatFieldName(const ZoneField& field);

// The default number format of a metric field: the percentage format for a
// percentage-like format name, else the auto-unit number format. A new
// object on every call.
json::Value defaultNumberFormatForField(const ZoneField& field);

// A meta type that is METRIC in any letter case.
bool isMetricMetaType(std::string_view metaType);

// METRIC meta type (any case); with no meta type, a numeric field type.
bool isMetricLikeField(const ZoneField& field);

// The fieldFormat of the field's object in the zone (a server zone ID) of
// the card meta; nothing when the object gets no fieldFormat key. The
// returned value never shares containers with the field.
std::optional<json::Value> buildZoneFieldFormat(std::string_view zoneID, const ZoneField& field);

// Gives every calculated field (a formula, no fdId) a resource ID in place:
// one ID per name and formula within the call, so the same calculated field
// in several zones of a card shares it. Fields with an fdId keep it.
void assignCalcFieldIDs(std::map<std::string, std::vector<ZoneField>>& zones);

}  // namespace tv::convert
