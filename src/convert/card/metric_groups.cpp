// Metric groups: sub-zones, header styles and measure names.
#include "convert/card/metric_groups.h"

#include <utility>

#include "runtime/randutil.h"
#include "base/json/json_decode.h"
#include "base/json/json_tree.h"
#include "base/strutil.h"
#include "base/unicode.h"

namespace tv::convert {

namespace {

// Builds the metric zone's sub-zones from registered group records and settles which measure-name
// field a table keeps. decodeJSON reads the nested records, and buildMetricSubZones walks them
// depth first, handing header formats down and styling the matching field objects in place as it
// goes. normalizeNewCardMPH works separately on the row and column lists of the same zone data,
// using isMPHFieldMap to tell placeholders from real fields.
constexpr std::string_view kMeasureNameFieldName = "度量名";

// A deep copy of a deep-merged with a deep copy of b.
json::Object mergeInterfaceMaps(const json::Object& a, const json::Object& b) {
  // Both sides are cloned, so later edits of the merged header cannot reach the group record or
  // the format it was inherited from.
  json::Object merged = json::cloneInterfaceMapDeep(a);
  json::deepMergeMap(merged, json::cloneInterfaceMapDeep(b));
  return merged;
}

std::string trimmedStringMember(const json::Value& v, std::string_view key) {
  const json::Value* m = v.get(key);
  if (m == nullptr || !m->isString()) return "";
  return std::string(unicode::trimSpace(m->asString()));
}

// The field objects of the group get the synchronised header merged into
// the header format of a new copy of their fieldFormat.
void styleGroupFields(const std::string& groupID, const json::Object& synced, json::Array& metricFields) {
  for (json::Value& field : metricFields) {
    if (!field.isObject() || trimmedStringMember(field, "subZoneId") != groupID) continue;
    json::Object& obj = field.asObject();
    const json::Value* given = obj.find("fieldFormat");
    // Starts from a clone, or from an empty object when the field has no object as its format, so
    // the format the field held before is not edited.
    json::Object format =
        json::cloneInterfaceMapDeep(given != nullptr && given->isObject() ? &given->asObject() : nullptr);
    const json::Value* header = format.find("headerFormat");
    // The merge is finished before headerFormat is replaced, because header points into the format
    // object being changed.
    json::Object merged = mergeInterfaceMaps(
        header != nullptr && header->isObject() ? header->asObject() : json::Object(), synced);
    format.set("headerFormat", json::Value(std::move(merged)));
    obj.set("fieldFormat", json::Value(std::move(format)));
  }
}

json::Value buildSubZone(const MetricGroupResult& group, const json::Object& inherited, const json::Object& synced,
                         json::Array& metricFields) {
  // The group's own header is merged into what its ancestors passed down, so the group needs to
  // repeat nothing it inherits.
  json::Object header = mergeInterfaceMaps(inherited, group.HeaderFormat);
  json::Object childInherited = inherited;
  json::Object childSynced = synced;
  // An unset flag and false act alike: what came from above goes on unchanged, without this
  // group's own header. If a parent with {a:1} synchronises and its child with {b:2} does not, the
  // child's header is {a:1, b:2}, but the child's fields receive just {a:1}.
  if (group.DefaultSyncHeaderFormat == true) {
    childInherited = json::cloneInterfaceMapDeep(header);
    childSynced = json::cloneInterfaceMapDeep(header);
  }
  if (!childSynced.empty()) styleGroupFields(group.ZoneID, childSynced, metricFields);

  json::Object zone;
  zone.set("zoneId", group.ZoneID);
  zone.set("zoneType", group.ZoneType);
  zone.set("title", group.Title);
  if (!header.empty()) zone.set("headerFormat", json::Value(std::move(header)));
  // An explicit false is kept in the output; an unset flag leaves no key.
  if (group.DefaultSyncHeaderFormat) zone.set("defaultSyncHeaderFormat", *group.DefaultSyncHeaderFormat);
  if (!group.SubZones.empty()) {
    json::Array children;
    for (const MetricGroupResult& child : group.SubZones) {
      children.push_back(buildSubZone(child, childInherited, childSynced, metricFields));
    }
    zone.set("subZones", json::Value(std::move(children)));
  }
  return json::Value(std::move(zone));
}

// The list under key, as an array (a missing key or another kind gives an
// empty one).
json::Array zoneList(const json::Object& zoneData, std::string_view key) {
  const json::Value* v = zoneData.find(key);
  return v != nullptr && v->isArray() ? v->asArray() : json::Array();
}

}  // namespace

Error decodeJSON(const json::Value& v, MetricGroupResult& out) {
  // Clearing first keeps members missing from the JSON from retaining values of an earlier decode.
  out = MetricGroupResult{};
  const json::Object* obj = nullptr;
  if (Error err = json::recordObject(v, "MetricGroupResult", obj)) return err;
  json::FieldReader r(obj, "MetricGroupResult");
  r.str("zoneId", out.ZoneID)
      .str("zoneType", out.ZoneType)
      .str("title", out.Title)
      .object("headerFormat", out.HeaderFormat)
      .boolean("defaultSyncHeaderFormat", out.DefaultSyncHeaderFormat)
      .recordList("subZones", out.SubZones);
  return r.error();
}

json::Array buildMetricSubZones(const std::vector<MetricGroupResult>& groups, json::Array& metricFields) {
  json::Array out;
  const json::Object none;
  // Top-level groups inherit nothing, hence the empty object for both header arguments.
  for (const MetricGroupResult& group : groups) out.push_back(buildSubZone(group, none, none, metricFields));
  return out;
}

bool isMPHFieldMap(const json::Value& field) {
  return field.isObject() && strutil::upper(trimmedStringMember(field, "metaType")) == "MPH";
}

void normalizeNewCardMPH(std::string_view chartType, json::Object& zoneData) {
  bool keepOne = false;
  // keepOne stays false when the metric list is empty or holds just placeholders, and then every
  // measure-name field is removed from row and column.
  if (chartType == "PIVOT_TABLE" || chartType == "GROUPED_TABLE") {
    for (const json::Value& field : zoneList(zoneData, "metric")) {
      if (field.isObject() && !isMPHFieldMap(field)) {
        keepOne = true;
        break;
      }
    }
  }
  bool kept = false;
  // Row is handled before column, so a placeholder in row wins. With row [MPH] and column [A,
  // MPH], the result is row [MPH] and column [A].
  for (std::string_view key : {std::string_view("row"), std::string_view("column")}) {
    json::Array rebuilt;
    for (json::Value& field : zoneList(zoneData, key)) {
      if (!isMPHFieldMap(field)) {
        rebuilt.push_back(field);
        continue;
      }
      if (!keepOne || kept) continue;
      field.asObject().erase("subZoneId");
      rebuilt.push_back(field);
      kept = true;
    }
    // Both keys are written back even when empty, which guarantees that the lookup of "column"
    // below finds an array.
    zoneData.set(key, json::Value(std::move(rebuilt)));
  }
  if (keepOne && !kept) {
    json::Object placeholder;
    placeholder.set("name", kMeasureNameFieldName);
    placeholder.set("key", runtime::GenerateRandomKey(10));
    placeholder.set("metaType", "MPH");
    placeholder.set("zoneId", "column");
    zoneData.find("column")->asArray().push_back(json::Value(std::move(placeholder)));
  }
}

}  // namespace tv::convert
