// Metric groups of an existing pivot or grouped table: the tree of header
// groups kept under `subZones` of the metric zone's description, which
// metric fields join by `subZoneId`. Renaming a group, restyling its header
// (with the inherited headers of the groups and fields below it rebased),
// and dropping groups that lost all their fields. The zone pass of an
// attached card (zone_ops.cpp) runs these.
#pragma once

#include <string_view>

#include "base/error.h"
#include "base/json/json.h"

namespace tv::convert {

// The first object of chartMain.zoneInfo whose zoneId is exactly the ID;
// nullptr when there is none or zoneInfo is not a list.
json::Object* attachedZoneInfoByID(json::Object& chartMain, std::string_view zoneID);

// Drops the groups of the metric zone's description (`metricInfo`, may be
// nullptr) that no metric field names and that have no sub-group left.
void pruneAttachedMetricGroups(json::Object* metricInfo, const json::Object& zoneData);

// One recorded metric-group operation ({op, zoneId, title?, headerFormat?,
// syncToFields?}) on the groups of `metricInfo` (may be nullptr):
//   attached card %s metric group %q not found
//   attached card %s has unknown metric group op %q
Error applyAttachedMetricGroupOp(std::string_view cardID, json::Object* metricInfo, json::Object& zoneData,
                                 const json::Object& op);

// The header `own` that was stored over the inherited header `oldInherited`
// made to sit over `newInherited` instead: values that followed the old
// inherited header follow the new one, overrides stay. Any of the three may
// be nullptr (none).
json::Object rebaseAttachedInheritedHeader(const json::Object* own, const json::Object* oldInherited,
                                           const json::Object* newInherited);

}  // namespace tv::convert
