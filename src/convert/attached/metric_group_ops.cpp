// Metric groups of an existing card: lookup, renaming, header restyling with
// the rebase of inherited headers, and pruning.
#include "convert/attached/metric_group_ops.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "base/format.h"
#include "base/json/json_helpers.h"
#include "base/json/json_tree.h"
#include "base/strutil.h"

namespace tv::convert {

namespace {

// The old and the new header that the fields of one group inherit.
struct HeaderRebase {
  // What the fields of a group had as inherited header before the edit, and below what they
  // inherit after it. RebaseTable finds the pair by the group's zoneId.
  json::Object OldHeader;
  json::Object NewHeader;
};
using RebaseTable = std::map<std::string, HeaderRebase>;

// A found group with deep copies of the headers it inherits.
struct GroupContext {
  // Points into the caller's tree and owns nothing, so it holds only while the lists around the
  // group stay unchanged.
  json::Object* Group = nullptr;
  json::Object InheritedGroupHeader;
  json::Object InheritedFieldHeader;
};

// A missing key and a value of another type both give nullptr, so callers treat them alike as
// having no list.
json::Array* listMember(json::Object& o, std::string_view key) {
  json::Value* v = o.find(key);
  return v != nullptr && v->isArray() ? &v->asArray() : nullptr;
}

// A missing or non-string value reads as empty, which callers take as no ID.
std::string trimmedString(const json::Object& o, std::string_view key) {
  const json::Value* v = o.find(key);
  return v != nullptr && v->isString() ? strutil::trimAsciiSpace(v->asString()) : std::string();
}

// Only a stored boolean true counts; a missing switch or a value of another type means that the
// group passes no header down.
bool syncsHeader(const json::Object& group) {
  const json::Value* v = group.find("defaultSyncHeaderFormat");
  return v != nullptr && v->isBool() && v->asBool();
}

// A deep copy of the group's headerFormat, or a new empty object.
json::Object groupHeader(const json::Object& group) {
  return json::cloneInterfaceMapDeep(json::objectMember(group, "headerFormat"));
}

std::optional<GroupContext> findGroupContext(json::Array& groups, std::string_view groupID,
                                             const json::Object& inheritedGroup, const json::Object& inheritedField) {
  // Depth first, with a group tested before its sub-groups, so the first match in that order wins
  // when an ID occurs twice.
  for (json::Value& element : groups) {
    if (!element.isObject()) continue;
    json::Object& group = element.asObject();
    const json::Value* id = group.find("zoneId");
    if (id != nullptr && id->isString() && id->asString() == groupID) {
      return GroupContext{&group, json::cloneInterfaceMapDeep(inheritedGroup),
                          json::cloneInterfaceMapDeep(inheritedField)};
    }
    json::Array* subZones = listMember(group, "subZones");
    if (subZones == nullptr) continue;
    std::optional<GroupContext> found;
    // The nearest syncing ancestor decides what is inherited: its header replaces the one from
    // above instead of being merged with it. A group that does not sync passes on what it
    // received, so under a syncing root and a non-syncing child, the grandchild inherits from the
    // root.
    if (syncsHeader(group)) {
      const json::Object header = groupHeader(group);
      found = findGroupContext(*subZones, groupID, header, header);
    } else {
      found = findGroupContext(*subZones, groupID, inheritedGroup, inheritedField);
    }
    if (found) return found;
  }
  return std::nullopt;
}

void rebaseGroupTree(json::Object& group, json::Object oldGroup, json::Object newGroup, json::Object oldField,
                     json::Object newField, RebaseTable& table) {
  // Taken before the group is changed, because the old header is still needed as the old inherited
  // one for everything below a syncing group.
  const json::Object own = groupHeader(group);
  json::Object rebased = rebaseAttachedInheritedHeader(&own, &oldGroup, &newGroup);
  group.set("headerFormat", json::Value(json::cloneInterfaceMapDeep(rebased)));
  // The headers are by-value parameters so that they can be switched here for this subtree without
  // touching the siblings. A group that does not sync hands down the pair it was given.
  if (syncsHeader(group)) {
    oldGroup = own;
    oldField = own;
    newGroup = rebased;
    newField = rebased;
  }
  // Every group with a usable ID is entered, so that rebaseFieldHeaders can later serve the fields
  // at any depth. If an ID occurs twice, the later group's pair stands.
  if (std::string id = trimmedString(group, "zoneId"); !id.empty()) {
    table[id] = HeaderRebase{json::cloneInterfaceMapDeep(oldField), json::cloneInterfaceMapDeep(newField)};
  }
  if (json::Array* subZones = listMember(group, "subZones")) {
    for (json::Value& sub : *subZones) {
      if (sub.isObject()) rebaseGroupTree(sub.asObject(), oldGroup, newGroup, oldField, newField, table);
    }
  }
}

void rebaseFieldHeaders(json::Object& zoneData, const RebaseTable& table) {
  json::Value* metric = zoneData.find("metric");
  if (metric == nullptr || !metric->isArray()) return;
  for (json::Value& field : metric->asArray()) {
    if (!field.isObject()) continue;
    json::Object& object = field.asObject();
    // Fields that join no group in the table lie outside the edited subtree and keep their format.
    auto entry = table.find(trimmedString(object, "subZoneId"));
    if (entry == table.end()) continue;
    json::Object format = json::cloneInterfaceMapDeep(json::objectMember(object, "fieldFormat"));
    const json::Object* oldHeader = json::objectMember(format, "headerFormat");
    // A field without a header of its own passes nullptr and so receives the new inherited header
    // whole. An existing one is copied out first, because the same key of format is replaced in
    // the next step.
    std::optional<json::Object> own;
    if (oldHeader != nullptr) own = *oldHeader;
    format.set("headerFormat", json::Value(rebaseAttachedInheritedHeader(own ? &*own : nullptr,
                                                                         &entry->second.OldHeader,
                                                                         &entry->second.NewHeader)));
    object.set("fieldFormat", json::Value(std::move(format)));
  }
}

// Works from the bottom up: a group stays if a field names it or if a sub-group of it stays. With
// fields only in b, a tree a > (b, c) becomes a > (b). Entries that are not objects are dropped.
json::Array pruneSubZones(json::Array& groups, const std::set<std::string>& used) {
  json::Array kept;
  for (json::Value& element : groups) {
    if (!element.isObject()) continue;
    json::Object& group = element.asObject();
    json::Array children;
    if (json::Array* subZones = listMember(group, "subZones")) children = pruneSubZones(*subZones, used);
    const bool hasChildren = !children.empty();
    if (hasChildren) {
      group.set("subZones", json::Value(std::move(children)));
    } else {
      // A group left without sub-groups loses the key instead of keeping an empty list.
      group.erase("subZones");
    }
    // Added only after its subZones were updated, so the kept entry holds the pruned children.
    if (used.count(trimmedString(group, "zoneId")) > 0 || hasChildren) kept.push_back(element);
  }
  return kept;
}

}  // namespace

json::Object* attachedZoneInfoByID(json::Object& chartMain, std::string_view zoneID) {
  json::Array* zoneInfo = listMember(chartMain, "zoneInfo");
  if (zoneInfo == nullptr) return nullptr;
  for (json::Value& entry : *zoneInfo) {
    if (!entry.isObject()) continue;
    const json::Value* id = entry.asObject().find("zoneId");
    if (id != nullptr && id->isString() && id->asString() == zoneID) return &entry.asObject();
  }
  return nullptr;
}

void pruneAttachedMetricGroups(json::Object* metricInfo, const json::Object& zoneData) {
  if (metricInfo == nullptr) return;
  json::Array* groups = listMember(*metricInfo, "subZones");
  // Without groups there is nothing to prune, and an empty list stays as stored.
  if (groups == nullptr || groups->empty()) return;
  std::set<std::string> used;
  if (const json::Value* metric = zoneData.find("metric"); metric != nullptr && metric->isArray()) {
    for (const json::Value& field : metric->asArray()) {
      if (!field.isObject()) continue;
      // Blank IDs are left out, so a field without a group cannot keep a group that has no ID.
      if (std::string id = trimmedString(field.asObject(), "subZoneId"); !id.empty()) used.insert(id);
    }
  }
  json::Array pruned = pruneSubZones(*groups, used);
  if (pruned.empty()) {
    metricInfo->erase("subZones");
  } else {
    metricInfo->set("subZones", json::Value(std::move(pruned)));
  }
}

json::Object rebaseAttachedInheritedHeader(const json::Object* own, const json::Object* oldInherited,
                                           const json::Object* newInherited) {
  // Starts from the new inherited header and lays the overrides of own on top. With old {bold:
  // true, size: 12}, new {bold: false} and own {bold: true, size: 14}, bold equals the old value
  // and becomes false, while size differs and stays 14.
  json::Object result = json::cloneInterfaceMapDeep(newInherited);
  if (own == nullptr) return result;
  for (const auto& [key, value] : *own) {
    const json::Value* old = oldInherited != nullptr ? oldInherited->find(key) : nullptr;
    // Objects on both sides are compared key by key, so one nested override does not freeze its
    // neighbours. If the new header has no object there, only the nested overrides are carried
    // over.
    if (value.isObject() && old != nullptr && old->isObject()) {
      const json::Value* current = result.find(key);
      std::optional<json::Object> currentObject;
      if (current != nullptr && current->isObject()) currentObject = current->asObject();
      result.set(key, json::Value(rebaseAttachedInheritedHeader(&value.asObject(), &old->asObject(),
                                                                currentObject ? &*currentObject : nullptr)));
      continue;
    }
    // A value equal to the old inherited one counts as inherited, even if it was set on purpose;
    // it is skipped, and the new header's value, if there is one, stands.
    if (old != nullptr && json::equalJSONValues(*old, value)) continue;
    result.set(key, json::cloneInterfaceDeep(value));
  }
  return result;
}

Error applyAttachedMetricGroupOp(std::string_view cardID, json::Object* metricInfo, json::Object& zoneData,
                                 const json::Object& op) {
  const std::string opName = json::stringMember(op, "op");
  const std::string groupID = json::stringMember(op, "zoneId");
  json::Array* groups = metricInfo != nullptr ? listMember(*metricInfo, "subZones") : nullptr;
  std::optional<GroupContext> context;
  // The top-level groups have nothing above them, so both inherited headers start empty.
  if (groups != nullptr) context = findGroupContext(*groups, groupID, json::Object(), json::Object());
  if (!context) return errorf("attached card %s metric group %q not found", cardID, groupID);
  json::Object& group = *context->Group;

  if (opName == "rename") {
    group.set("title", json::stringMember(op, "title"));
    return Error();
  }
  if (opName != "headerStyle") return errorf("attached card %s has unknown metric group op %q", cardID, opName);

  // The old header and switch must be read before the group is changed, as they tell what the
  // levels below inherited until now.
  const json::Object oldHeader = groupHeader(group);
  const bool oldSync = syncsHeader(group);
  json::Object merged = groupHeader(group);
  if (const json::Object* format = json::objectMember(op, "headerFormat")) {
    json::deepMergeMap(merged, json::cloneInterfaceMapDeep(format));
  }
  group.set("headerFormat", json::Value(std::move(merged)));
  const json::Object newHeader = groupHeader(group);

  const json::Value* sync = op.find("syncToFields");
  // Without a boolean syncToFields the edit ends with the group's own header: its switch and
  // everything below stay as stored.
  if (sync == nullptr || !sync->isBool()) return Error();
  const bool newSync = sync->asBool();
  group.set("defaultSyncHeaderFormat", newSync);
  // The group hands down its own header when it syncs and its ancestors' header when it does not.
  // Switching sync on thus moves the levels below from the ancestors' header to the new one, and
  // switching it off moves them back.
  const json::Object& oldGroup = oldSync ? oldHeader : context->InheritedGroupHeader;
  const json::Object& newGroup = newSync ? newHeader : context->InheritedGroupHeader;
  const json::Object& oldField = oldSync ? oldHeader : context->InheritedFieldHeader;
  const json::Object& newField = newSync ? newHeader : context->InheritedFieldHeader;

  RebaseTable table;
  // The group's direct fields need an entry as well. The tree walk starts one level lower, because
  // the operation has already set this group's own header.
  table[groupID] = HeaderRebase{json::cloneInterfaceMapDeep(oldField), json::cloneInterfaceMapDeep(newField)};
  if (json::Array* subZones = listMember(group, "subZones")) {
    for (json::Value& sub : *subZones) {
      if (sub.isObject()) rebaseGroupTree(sub.asObject(), oldGroup, newGroup, oldField, newField, table);
    }
  }
  // Must come last, when the table holds all groups of the subtree.
  rebaseFieldHeaders(zoneData, table);
  return Error();
}

}  // namespace tv::convert
