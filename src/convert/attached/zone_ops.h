// The zone fields of an existing card's meta and the operations a script
// records on them (addToZone, setZone, insert/remove/move/updateZoneField
// and their shortcuts): the conversion of a script field record into a
// zone field object, its key, and the single operations.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/zone_field.h"
#include "base/error.h"
#include "base/json/json.h"

namespace tv::convert {

// "metricAdditional" is stored as "metric_additional"; every other zone ID
// is used as given.
std::string attachedStoredZoneID(std::string_view zoneID);

// The field records of a zone operation (its `fields` list), each decoded
// as a zone field record; a value of the wrong kind fails as a field error
// of AttachedZoneOp.
Result<std::vector<runtime::ZoneField>> decodeAttachedZoneFields(const json::Value* fields);

// The key of a field record in a zone: the trimmed key, else the id as
// given, else the first 10 hexadecimal digits of the SHA-1 digest of
// zone, fdId, name, aggrType and granularity joined by NUL bytes.
std::string attachedZoneKey(std::string_view zoneID, const runtime::ZoneField& field);

// The zone field object of a field record in the zone.
json::Object attachedZoneField(std::string_view zoneID, const runtime::ZoneField& field);

// Whether the zone already holds an object with the same fdId, name,
// aggrType and granularity (compared exactly).
bool attachedZoneContains(const json::Array& list, const json::Object& field);

// The insert position of an optional index in a list of `count` elements:
// no index is the end; otherwise 0..count, else
//   index <n> out of range for <count> field(s)
Result<size_t> attachedZoneInsertIndex(std::optional<int64_t> index, size_t count);

// Whether two zone field objects are the same field: equal non-blank keys,
// else equal non-blank fdIds with equal name, aggrType, granularity and
// formula (all trimmed).
bool attachedZoneFieldSameIdentity(const json::Object& a, const json::Object& b);

// A sort order "asc" or "desc" in any case upper-cased; any other text as
// given.
std::string attachedSortOrder(std::string_view ordering);

// A patch (a deep copy) as the card keeps it: a top-level numberFormat
// moved into fieldFormat, a sortType made the ordering (an ordering of the
// patch wins) and the ordering's asc/desc upper-cased.
json::Object normalizeAttachedZoneFieldUpdate(const json::Object& patch);

// The zone fields the script's edits left without an fdId: every field of
// the edited meta's zones (chartMain.zoneData) names its field by fdId, the
// measure-name field apart, unless the base stored it so (a field without
// fdId of the same zone with the same key, or the same object when it has
// no key). The first one fails:
//   attached card <id> <zone> field "<name>" has no fdId after the script's edits; ...
// A meta that does not read as an object is left to the checks that read it.
// The base is given by the text of its zones (zoneDataText), so that a large
// meta is not kept twice while the edits run.
Error checkAttachedZoneFieldIDs(const std::string& cardID, std::string_view baseZoneData, std::string_view meta);

// The text of a meta's chartMain.zoneData as it stands (of a repeated key the
// last, as a read takes it), found without reading the rest; empty when the
// meta has none.
std::string zoneDataText(std::string_view meta);

}  // namespace tv::convert
