// Dynamic field groups and the dynamic zone info of the card meta.
#include "convert/card/dynamic_zones.h"

#include "payload/code_tables.h"
#include "base/format.h"
#include "base/json/json_decode.h"
#include "base/json/json_helpers.h"
#include "base/json/json_tree.h"
#include "base/strutil.h"

namespace tv::convert {

namespace {

// Script zone names that differ from the server's.
std::string serverZoneID(const std::string& zoneID) {
  // Only this one name is translated. Any other passes through as it is, so a misspelled zone
  // surfaces later, when the candidate lookup does not find it.
  return zoneID == "metricAdditional" ? "metric_additional" : zoneID;
}

}  // namespace

// Resets `out` first, so members absent from the record keep their defaults and nothing survives
// from an earlier use. Fields are stored as they are read, so after an error `out` may be partly
// filled and should not be used.
Error decodeJSON(const json::Value& v, DynamicZoneGroup& out) {
  out = DynamicZoneGroup{};
  const json::Object* obj = nullptr;
  if (Error err = json::recordObject(v, "DynamicZoneGroup", obj)) return err;
  json::FieldReader r(obj, "DynamicZoneGroup");
  r.str("dzId", out.DzID)
      .str("name", out.Name)
      .str("zoneId", out.ZoneID)
      .str("metaType", out.MetaType)
      .boolean("multiSelect", out.MultiSelect)
      .str("orderType", out.OrderType);
  if (r.error()) return r.error();
  json::Array indexes;
  r.array("defaultIndexes", indexes);
  if (r.error()) return r.error();
  // The indexes arrive as raw values and are converted one by one, so that the error can name the
  // position of the bad item.
  for (size_t i = 0; i < indexes.size(); ++i) {
    std::optional<int64_t> n = json::intFromInterface(indexes[i]);
    if (!n) {
      return json::fieldError("DynamicZoneGroup", "defaultIndexes",
                              sprintf("item %d: expected integer, got %s", i, json::kindName(indexes[i])));
    }
    out.DefaultIndexes.push_back(*n);
  }
  return Error();
}

// A missing zone or one that is not a list is an error, but a zone without a matching field gives
// an empty list, which the caller must judge. Elements that are not objects, or whose dzId is not
// a string, are passed over.
Result<json::Array> dynamicZoneCandidates(const json::Object& zoneData, std::string_view zoneID,
                                          std::string_view dzID) {
  const json::Value* zone = zoneData.find(zoneID);
  if (zone == nullptr) return errorf("dynamic field zone %q not found", zoneID);
  if (!zone->isArray()) return errorf("dynamic field zone %q has unexpected data shape", zoneID);
  json::Array out;
  for (const json::Value& field : zone->asArray()) {
    if (!field.isObject()) continue;
    const json::Value* id = field.get("dzId");
    if (id != nullptr && id->isString() && id->asString() == dzID) out.push_back(field);
  }
  return out;
}

// Each group goes through the same steps: translate its zone name, collect its candidates, turn
// its default positions into field keys, and write one mapping. No groups means success without a
// value, even for a chart type that does not support dynamic fields, because that check comes
// after.
Result<std::optional<json::Value>> buildDynamicZoneInfo(std::string_view chartType, const json::Object& zoneData,
                                                        const std::vector<DynamicZoneGroup>& groups) {
  if (groups.empty()) return std::optional<json::Value>();
  if (!payload::dynamicZoneChartTypes().contains(chartType)) {
    return errorf("dynamic fields are not supported for chart type %s", chartType);
  }
  json::Array mappings;
  for (const DynamicZoneGroup& group : groups) {
    std::string zoneID = serverZoneID(group.ZoneID);
    if (chartType == "DETAIL_TABLE" && strutil::upper(group.MetaType) == "DIM") {
      return Error::New("DETAIL_TABLE supports dynamic metrics only, not dynamic dimensions");
    }
    Result<json::Array> candidates = dynamicZoneCandidates(zoneData, zoneID, group.DzID);
    if (!candidates) return candidates.error();
    if (candidates->empty()) return errorf("dynamic field group %q has no candidates in zone %q", group.Name, zoneID);

    std::vector<int64_t> indexes = group.DefaultIndexes;
    if (indexes.empty()) indexes.push_back(0);
    // A single-select group keeps only its first index: [2, 0] becomes [2]. The dropped indexes
    // are not range-checked.
    if (!group.MultiSelect) indexes.resize(1);
    json::Array keys;
    for (int64_t index : indexes) {
      // A registered index may be negative, so both ends are tested before it is used as a
      // subscript. With three candidates, 0 to 2 pass and 3 fails.
      if (index < 0 || index >= static_cast<int64_t>(candidates->size())) {
        return errorf("dynamic field group %q default index %d is out of range", group.Name, index);
      }
      // The mapping stores the candidate's key rather than its position, so a candidate without a
      // key cannot be a default.
      std::string key = json::stringMember((*candidates)[index], "key");
      if (key.empty()) return errorf("dynamic field group %q candidate %d has no key", group.Name, index);
      keys.push_back(json::Value(key));
    }

    json::Object mapping;
    mapping.set("dzId", group.DzID);
    mapping.set("name", group.Name);
    mapping.set("defaultValue", json::Value(std::move(keys)));
    mapping.set("multiSelect", group.MultiSelect);
    mapping.set("selectType", "SEARCHBOX");
    mapping.set("zoneId", zoneID);
    mapping.set("metaType", group.MetaType);
    mapping.set("orderType", group.OrderType.empty() ? std::string("PRESET") : group.OrderType);
    mappings.push_back(json::Value(std::move(mapping)));
  }
  json::Object info;
  info.set("hidden", false);
  info.set("dzMappings", json::Value(std::move(mappings)));
  return std::optional<json::Value>(json::Value(std::move(info)));
}

}  // namespace tv::convert
