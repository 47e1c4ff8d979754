// Attached-card edit family: the zone operations (add, set,
// insert, remove, move, patch) and metric-group operations (rename,
// headerStyle, clearMetricGroups) of an attachCard script, applied to the
// meta's chartMain.zoneData in one pass. A removed field also leaves the
// other zones; a removed metric prunes the metric groups; an edit of the
// metric zone repairs the measure-name field of pivot and grouped tables.
#include "convert/attached/zone_ops.h"

#include <set>
#include <utility>
#include <vector>

#include "convert/attached/family.h"
#include "convert/attached/metric_group_ops.h"
#include "convert/attached/zone_field_selector.h"
#include "convert/card/meta_parts.h"
#include "convert/card/metric_groups.h"
#include "payload/code_tables.h"
#include "base/digest.h"
#include "base/format.h"
#include "base/json/json_helpers.h"
#include "base/json/json_skip.h"
#include "base/json/json_tree.h"
#include "base/strutil.h"
#include "base/unicode.h"

namespace tv::convert {

namespace {

// A member's text as stored (missing or another kind: "").
std::string textOf(const json::Object& o, std::string_view key) {
  const json::Value* v = o.find(key);
  return v != nullptr && v->isString() ? v->asString() : std::string();
}

std::string trimmedTextOf(const json::Object& o, std::string_view key) { return strutil::trimAsciiSpace(textOf(o, key)); }

// The zone's list (a copy sharing the elements); another value or none is
// an empty list.
json::Array zoneFields(const json::Object& zoneData, const std::string& zoneID) {
  const json::Value* v = zoneData.find(zoneID);
  return v != nullptr && v->isArray() ? v->asArray() : json::Array{};
}

// The fieldFormat of a field record: see attachedZoneField.
std::optional<json::Value> zoneFieldFormat(const runtime::ZoneField& field) {
  // NumberFormat is the more specific setting, so it replaces a numberFormat inside FieldFormat
  // while the other members stay. When neither is set the result is empty, and the caller writes
  // no fieldFormat at all.
  const bool hasFormat = !field.FieldFormat.isNull();
  const bool hasNumber = !field.NumberFormat.isNull();
  if (hasFormat && hasNumber && field.FieldFormat.isObject()) {
    json::Object copy = field.FieldFormat.asObject();
    copy.set("numberFormat", field.NumberFormat);
    return json::Value(std::move(copy));
  }
  if (hasFormat) return field.FieldFormat;
  if (hasNumber) {
    json::Object only;
    only.set("numberFormat", field.NumberFormat);
    return json::Value(std::move(only));
  }
  return std::nullopt;
}

// One zone operation as recorded.
struct ZoneOp {
  // Fields points into the recorded operation, which must stay alive while this is used; Selector
  // and Patch are copies. An absent Index means the end of the list.
  std::string Op;
  std::string ZoneID;
  const json::Value* Fields = nullptr;
  json::Object Selector;
  json::Object Patch;
  std::optional<int64_t> Index;
};

// An entry that is not an object becomes an empty operation, which applyZoneOp then refuses for
// its missing zoneId. An index that is not integral is treated as not given.
ZoneOp readZoneOp(const json::Value& raw) {
  ZoneOp op;
  if (!raw.isObject()) return op;
  const json::Object& o = raw.asObject();
  op.Op = textOf(o, "op");
  op.ZoneID = textOf(o, "zoneId");
  op.Fields = o.find("fields");
  if (const json::Object* s = json::objectMember(o, "selector")) op.Selector = *s;
  if (const json::Object* p = json::objectMember(o, "patch")) op.Patch = *p;
  if (const json::Value* index = o.find("index"); index != nullptr && !index->isNull()) {
    op.Index = json::intFromInterface(*index);
  }
  return op;
}

// The zones whose fields a new chart card aggregates by default.
bool aggregatesByDefault(std::string_view zoneID) {
  // Zone ids are compared in their stored spelling, so the caller must map them with
  // attachedStoredZoneID first.
  return zoneID == "metric" || zoneID == "metric_additional" || zoneID == "compare" || zoneID == "target";
}

// Case counts: "int" is not taken as numeric, and such a field would be counted rather than
// summed.
bool isNumericFieldType(std::string_view fdType) {
  for (std::string_view numeric : {"INT", "LONG", "DOUBLE", "FLOAT", "DECIMAL", "SHORT", "BYTE"}) {
    if (fdType == numeric) return true;
  }
  return false;
}

// Surrounding spaces and case do not matter, so " mph " is recognised too. Such a field is exempt
// from the rule that a zone field needs an fdId.
bool isMeasureName(const json::Object& field) {
  return unicode::toUpper(trimmedTextOf(field, "metaType")) == "MPH";
}

// What the conversion of a field record needs to know beyond the record.
struct FieldContext {
  // The strings are held by reference, so a context must not outlive the operation it was built
  // for.
  const std::string& cardID;
  const std::string& opName;
  const std::string& zoneID;
  bool defaultAggregation;  // a chart card that aggregates its metrics
};

// The zone field object of a record, with the aggregation a new card of
// the chart type gives a field of the zone when the record names none.
json::Object convertedField(const FieldContext& ctx, runtime::ZoneField& record) {
  // The aggregation is written into the record itself, not only into the result, because
  // admitField may derive another key from the same record and the aggregation is part of that
  // key. On the metric zone, a DOUBLE field without aggregation gets SUM, and one without a type
  // counts as STRING and gets CNT. A field whose calculation type is already "aggregation" is left
  // alone.
  if (ctx.defaultAggregation && record.AggrType.empty() && record.CalculationType != "aggregation" &&
      aggregatesByDefault(ctx.zoneID)) {
    record.AggrType = isNumericFieldType(record.FdType.empty() ? "STRING" : record.FdType) ? "SUM" : "CNT";
  }
  return attachedZoneField(ctx.zoneID, record);
}

// A converted field about to join `zone` (the elements it will stand
// among): it must name its field by fdId (the measure-name field apart),
// and gets a key of its own. A generated key that another element uses is
// made again with a running number until it is free; a key the script gave
// is refused.
Error admitField(const FieldContext& ctx, const json::Array& zone, const runtime::ZoneField& record,
                 json::Object& field) {
  // The measure-name field is let through because it stands for no dataset column.
  if (trimmedTextOf(field, "fdId").empty() && !isMeasureName(field)) {
    return errorf(
        "attached card %s %s %s field %q has no fdId; use a field reference such as f('name'), field(dsId, 'name') "
        "or calcField(name, formula)",
        ctx.cardID, ctx.opName, ctx.zoneID, record.Name);
  }
  auto used = [&](const std::string& key) {
    for (const json::Value& element : zone) {
      if (element.isObject() && textOf(element.asObject(), "key") == key) return true;
    }
    return false;
  };
  const std::string key = textOf(field, "key");
  if (!used(key)) return Error();
  // This condition mirrors the first two choices of attachedZoneKey and must stay in step with it.
  // A key taken from Key or ID does not depend on the granularity, so the loop below would never
  // find a free one.
  if (!strutil::trimAsciiSpace(record.Key).empty() || !record.ID.empty()) {
    return errorf("attached card %s %s %s field %q: key %q is already used by another field of the zone", ctx.cardID,
                  ctx.opName, ctx.zoneID, record.Name, key);
  }
  // The number goes only into a copy of the record, so the granularity stored in the field is
  // unchanged. The second copy of a field hashes its granularity followed by a zero byte and "2",
  // the third moves on to "3". The same edits on the same zone therefore give the same keys each
  // time.
  for (int n = 2;; ++n) {
    runtime::ZoneField again = record;
    // The zero byte is built by length because the literal "\0" would append an empty string. It
    // keeps the number apart from the real granularity text.
    again.Granularity += std::string(1, '\0') + std::to_string(n);
    std::string next = attachedZoneKey(ctx.zoneID, again);
    if (!used(next)) {
      field.set("key", std::move(next));
      return Error();
    }
  }
}

// The fields of a set or insert, admitted among `zone` and each other.
Result<json::Array> convertedFields(const FieldContext& ctx, const json::Value* fields, json::Array zone) {
  // `zone` is a private copy that grows with each admitted field, so records of one call are
  // checked against each other too. Repeated fields are not skipped as in an add: the same field
  // given twice without keys is kept twice, under two keys.
  Result<std::vector<runtime::ZoneField>> records = decodeAttachedZoneFields(fields);
  if (!records) return records.error();
  json::Array out;
  for (runtime::ZoneField& record : *records) {
    json::Object field = convertedField(ctx, record);
    if (Error e = admitField(ctx, zone, record, field)) return e;
    zone.push_back(json::Value(field));
    out.push_back(json::Value(std::move(field)));
  }
  return out;
}

// The patch is normalised before the merge, so a numberFormat lands inside fieldFormat and the
// merge keeps the other format members of the stored field.
Error applyZoneFieldUpdate(const std::string& cardID, json::Object& zoneData, const std::string& zoneID,
                           const json::Object& selector, const json::Object& patch,
                           const runtime::DatasetSchema* schema) {
  json::Array list = zoneFields(zoneData, zoneID);
  Result<size_t> pos = findAttachedZoneFieldIndex(list, selector, schema);
  if (!pos) return errorf("attached card %s update %s field: %w", cardID, zoneID, pos.error());
  // Matching by text yields objects only, but an index can point at any kind of entry.
  if (!list[*pos].isObject()) {
    return errorf("attached card %s update %s field: selected field is not an object", cardID, zoneID);
  }
  json::deepMergeMap(list[*pos].asObject(), normalizeAttachedZoneFieldUpdate(patch));
  zoneData.set(zoneID, json::Value(std::move(list)));
  return Error();
}

// One operation on the decoded zoneData; only remove gives back a field
// (a deep copy of the removed element, an empty object when it was none).
// `schema` is the card's dataset, for the messages of selectors.
Result<std::optional<json::Object>> applyZoneOp(const std::string& cardID, json::Object& zoneData, const ZoneOp& op,
                                                bool defaultAggregation, const runtime::DatasetSchema* schema) {
  // Add, set, insert, remove and move change a copy of the list, which goes back into zoneData at
  // the end, so a failing operation leaves the zone as it was.
  const std::string zoneID = attachedStoredZoneID(op.ZoneID);
  if (strutil::trimAsciiSpace(zoneID).empty()) return errorf("attached card %s zone op %q missing zoneId", cardID, op.Op);
  json::Array list = zoneFields(zoneData, zoneID);
  std::optional<json::Object> removed;
  const FieldContext ctx{cardID, op.Op, zoneID, defaultAggregation};
  if (op.Op == "add") {
    Result<std::vector<runtime::ZoneField>> records = decodeAttachedZoneFields(op.Fields);
    if (!records) return records.error();
    for (runtime::ZoneField& record : *records) {
      json::Object field = convertedField(ctx, record);
      // This test comes before admitField so that adding a field the zone already holds does
      // nothing instead of failing on its key. The default aggregation is filled in by then, so a
      // metric added without one matches its stored SUM twin. As the list grows, repeats within
      // one add are skipped too.
      if (attachedZoneContains(list, field)) continue;
      if (Error e = admitField(ctx, list, record, field)) return e;
      list.push_back(json::Value(std::move(field)));
    }
  } else if (op.Op == "set") {
    // The old fields are about to go, so the new ones are admitted against an empty list and may
    // reuse their keys. A set without fields empties the zone.
    Result<json::Array> fields = convertedFields(ctx, op.Fields, json::Array{});
    if (!fields) return fields.error();
    list = std::move(*fields);
  } else if (op.Op == "insert") {
    // The position refers to the list before the insertion, and the new fields stay together in
    // the order given.
    Result<size_t> pos = attachedZoneInsertIndex(op.Index, list.size());
    if (!pos) return errorf("attached card %s insert %s field: %w", cardID, zoneID, pos.error());
    Result<json::Array> fields = convertedFields(ctx, op.Fields, list);
    if (!fields) return fields.error();
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(*pos), fields->begin(), fields->end());
  } else if (op.Op == "remove") {
    Result<size_t> pos = findAttachedZoneFieldIndex(list, op.Selector, schema);
    if (!pos) return errorf("attached card %s remove %s field: %w", cardID, zoneID, pos.error());
    // The element is copied first because the erase invalidates references into the list.
    const json::Value element = list[*pos];
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(*pos));
    removed = element.isObject() ? json::cloneInterfaceMapDeep(element.asObject()) : json::Object();
  } else if (op.Op == "move") {
    Result<size_t> pos = findAttachedZoneFieldIndex(list, op.Selector, schema);
    if (!pos) return errorf("attached card %s move %s field: %w", cardID, zoneID, pos.error());
    json::Value element = list[*pos];
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(*pos));
    // The target counts positions after the element was taken out. Moving a in [a, b, c] to 2
    // gives [b, c, a], while 3 is out of range because only two fields remain.
    Result<size_t> target = attachedZoneInsertIndex(op.Index, list.size());
    if (!target) return errorf("attached card %s move %s field: %w", cardID, zoneID, target.error());
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(*target), std::move(element));
  } else if (op.Op == "patch") {
    if (Error e = applyZoneFieldUpdate(cardID, zoneData, zoneID, op.Selector, op.Patch, schema)) return e;
    // The update has already written the zone. Going on to the common ending would put back the
    // list read before the patch.
    return removed;
  } else {
    return errorf("attached card %s has unknown zone op %q", cardID, op.Op);
  }
  // This also creates a zone that did not exist, even with an empty list; applyAttachedZoneOps
  // drops such leftovers at the end.
  zoneData.set(zoneID, json::Value(std::move(list)));
  return removed;
}

// Every other zone loses the objects that are the removed field.
void cleanupRemovedFieldRefs(json::Object& zoneData, const std::string& zoneID, const json::Object& removed) {
  // A removed entry that was not an object has no identity to look for elsewhere.
  if (removed.empty()) return;
  for (auto& [key, value] : zoneData) {
    // The field's own zone is skipped, so another entry there with the same identity survives the
    // removal of one.
    if (key == zoneID || !value.isArray() || value.asArray().empty()) continue;
    json::Array kept;
    bool dropped = false;
    for (const json::Value& element : value.asArray()) {
      if (element.isObject() && attachedZoneFieldSameIdentity(element.asObject(), removed)) {
        dropped = true;
        continue;
      }
      kept.push_back(element);
    }
    // A zone that lost nothing keeps its original value.
    if (dropped) value = json::Value(std::move(kept));
  }
}

bool hasGroups(const json::Object* metricInfo) {
  if (metricInfo == nullptr) return false;
  const json::Value* groups = metricInfo->find("subZones");
  return groups != nullptr && groups->isArray() && !groups->asArray().empty();
}

}  // namespace

// Other ids pass unchanged. Because attachedZoneKey maps the id too, both spellings lead to the
// same generated key.
std::string attachedStoredZoneID(std::string_view zoneID) {
  return zoneID == "metricAdditional" ? std::string("metric_additional") : std::string(zoneID);
}

// A missing or null list means no fields. One bad item fails the whole list, so an operation is
// not applied with part of its fields.
Result<std::vector<runtime::ZoneField>> decodeAttachedZoneFields(const json::Value* fields) {
  std::vector<runtime::ZoneField> out;
  if (fields == nullptr || fields->isNull()) return out;
  if (!fields->isArray()) return json::fieldError("AttachedZoneOp", "fields", json::kindMismatchError(*fields, "array"));
  for (const json::Value& item : fields->asArray()) {
    runtime::ZoneField field;
    if (Error e = runtime::decodeJSON(item, field)) return json::fieldError("AttachedZoneOp", "fields", e);
    out.push_back(std::move(field));
  }
  return out;
}

// A key given by the script wins, then the record's ID, and only then is one generated. The zone
// id is part of the hash, so the same field has different generated keys in different zones. The
// alias is not, so two aliases of one field collide and admitField has to separate them.
std::string attachedZoneKey(std::string_view zoneID, const runtime::ZoneField& field) {
  if (std::string key = strutil::trimAsciiSpace(field.Key); !key.empty()) return key;
  if (!field.ID.empty()) return field.ID;
  std::string bytes = attachedStoredZoneID(zoneID);
  for (const std::string* part : {&field.FdID, &field.Name, &field.AggrType, &field.Granularity}) {
    // The zero bytes keep neighbouring parts apart: without them the pairs "ab", "c" and "a", "bc"
    // would hash alike.
    bytes.push_back('\0');
    bytes += *part;
  }
  return sha1Hex(bytes).substr(0, 10);
}

// The members set directly are present even when the record leaves them blank, with defaults such
// as STRING, DIM and normal. The conditional ones are left out when empty, so the stored field
// does not fill up with blank members.
json::Object attachedZoneField(std::string_view zoneID, const runtime::ZoneField& field) {
  json::Object o;
  o.set("fdId", field.FdID);
  o.set("name", field.Name);
  o.set("fdType", field.FdType.empty() ? std::string("STRING") : field.FdType);
  o.set("metaType", field.MetaType.empty() ? std::string("DIM") : field.MetaType);
  o.set("isAggregated", field.IsAggregated);
  o.set("calculationType", field.CalculationType.empty() ? std::string("normal") : field.CalculationType);
  o.set("key", attachedZoneKey(zoneID, field));
  // A field with a formula gets an empty level; one without gets "dataset".
  o.set("level", field.Formula.empty() ? "dataset" : "");
  setIfNotEmpty(o, "dsId", field.DsID);
  setIfNotEmpty(o, "subZoneId", field.SubZoneID);
  setIfNotEmpty(o, "aggrType", field.AggrType);
  setIfNotEmpty(o, "alias", field.Alias);
  setOrderingAndCustomSort(o, field);
  // Runs after the ordering was set from the record, so that "desc" is stored as "DESC".
  if (json::Value* ordering = o.find("ordering")) *ordering = json::Value(attachedSortOrder(ordering->asString()));
  setIfNotEmpty(o, "format", field.Format);
  if (std::optional<json::Value> format = zoneFieldFormat(field)) o.set("fieldFormat", json::cloneInterfaceDeep(*format));
  setIfSet(o, "subtotalSetting", field.SubtotalSetting);
  // An explicit false is written; only a record without the flag leaves the member out.
  if (field.HasSubTotal) o.set("hasSubTotal", *field.HasSubTotal);
  setIfNotEmpty(o, "granularity", field.Granularity);
  setIfNotEmpty(o, "parentFdName", field.ParentFdName);
  setIfNotEmpty(o, "formula", field.Formula);
  // AdvancedCalc is consulted only when AdvCalc is null.
  setIfSet(o, "advCalc", field.AdvCalc.isNull() ? field.AdvancedCalc : field.AdvCalc);
  setIfSet(o, "plotOn", field.PlotOn);
  setIfNotEmpty(o, "filterType", field.FilterType);
  // A filter value list that was given but is empty is stored as [], which differs from having no
  // filterValue.
  if (field.FilterValue) {
    json::Array values;
    for (const std::string& v : *field.FilterValue) values.push_back(json::Value(v));
    o.set("filterValue", json::Value(std::move(values)));
  }
  setIfNotEmpty(o, "filterLevel", field.FilterLevel);
  return o;
}

// The key is not compared, so a field counts as present even when the zone holds it under another
// key. Texts are compared as stored, and a missing member equals an empty one.
bool attachedZoneContains(const json::Array& list, const json::Object& field) {
  for (const json::Value& element : list) {
    if (!element.isObject()) continue;
    const json::Object& o = element.asObject();
    if (textOf(o, "fdId") == textOf(field, "fdId") && textOf(o, "name") == textOf(field, "name") &&
        textOf(o, "aggrType") == textOf(field, "aggrType") &&
        textOf(o, "granularity") == textOf(field, "granularity")) {
      return true;
    }
  }
  return false;
}

Result<size_t> attachedZoneInsertIndex(std::optional<int64_t> index, size_t count) {
  if (!index) return count;
  // The count itself is allowed and means the end: with 2 fields, 0, 1 and 2 are accepted. The
  // sign is tested before the cast because a negative number would turn into a huge unsigned one.
  if (*index >= 0 && static_cast<uint64_t>(*index) <= count) return static_cast<size_t>(*index);
  return errorf("index %d out of range for %d field(s)", *index, count);
}

// Equal keys settle it, but different keys do not rule it out, because generated keys vary with
// the zone. The remaining test needs an fdId and the same name, aggrType, granularity and formula,
// where a missing member equals a blank one. Without an fdId, fields are the same by key only.
bool attachedZoneFieldSameIdentity(const json::Object& a, const json::Object& b) {
  const std::string keyA = trimmedTextOf(a, "key");
  const std::string keyB = trimmedTextOf(b, "key");
  if (!keyA.empty() && !keyB.empty() && keyA == keyB) return true;
  const std::string fdA = trimmedTextOf(a, "fdId");
  if (fdA.empty() || fdA != trimmedTextOf(b, "fdId")) return false;
  for (std::string_view key : {"name", "aggrType", "granularity", "formula"}) {
    if (trimmedTextOf(a, key) != trimmedTextOf(b, key)) return false;
  }
  return true;
}

// Upper-cases asc and desc in whatever case they come; other text is returned unchanged.
std::string attachedSortOrder(std::string_view ordering) {
  const std::string upper = unicode::toUpper(ordering);
  return upper == "ASC" || upper == "DESC" ? upper : std::string(ordering);
}

// Turns the short forms a script may use into the stored layout, on a clone so that the recorded
// patch stays as it was. For example, {sortType: 'desc'} becomes {ordering: 'DESC'}.
json::Object normalizeAttachedZoneFieldUpdate(const json::Object& patch) {
  json::Object out = json::cloneInterfaceMapDeep(patch);
  // A sort order given as on a new card (sortType) is the field's
  // ordering; an ordering of its own wins.
  if (const json::Value* sortType = out.find("sortType")) {
    if (!out.contains("ordering")) out.set("ordering", *sortType);
    out.erase("sortType");
  }
  if (json::Value* ordering = out.find("ordering"); ordering != nullptr && ordering->isString()) {
    *ordering = json::Value(attachedSortOrder(ordering->asString()));
  }
  const json::Value* number = out.find("numberFormat");
  if (number == nullptr) return out;
  // Copied before the erase, since `number` points into the object being changed.
  const json::Value moved = *number;
  out.erase("numberFormat");
  // Starts from the patch's own fieldFormat, so its other members stay beside the moved
  // numberFormat, which replaces one already nested there.
  json::Object format = json::cloneInterfaceMapDeep(json::objectMember(out, "fieldFormat"));
  format.set("numberFormat", moved);
  out.set("fieldFormat", json::Value(std::move(format)));
  return out;
}

// The order is fixed whatever order the script called things in: clear groups, zone operations,
// prune groups, group operations, measure-name repair, then dropping zones left empty. Each step
// reads what the earlier ones left in the decoded meta. An error returns before the final write,
// so operations already applied are discarded with it.
Error applyAttachedZoneOps(payload::CardPayload& payload, AttachedEdit& edit) {
  const runtime::AttachedCardResult& result = edit.result();
  const json::Array* ops = intentList(result, "zoneOps");
  const json::Array* groupOps = intentList(result, "metricGroupOps");
  const bool clearGroups = intentFlag(result, "clearMetricGroups");
  // With nothing to do the meta is not even decoded, so its text stays byte for byte the same and
  // a blank meta is no error.
  if ((ops == nullptr || ops->empty()) && (groupOps == nullptr || groupOps->empty()) && !clearGroups) {
    return Error();
  }
  const std::string& cardID = payload.Card.CdID;
  if (isBlankText(payload.Card.Meta)) return errorf("attached card %s has no card.meta for zone updates", cardID);
  Result<json::Object> meta = decodeEditedText(payload.Card.Meta, "decode attached card meta");
  if (!meta) return meta.error();
  // These references and metricInfo point into the decoded meta, so changes made through them are
  // part of what is encoded at the end. metricInfo may be null when the chart has no entry for the
  // metric zone.
  json::Object& chartMain = json::objectAt(*meta, "chartMain");
  json::Object& zoneData = json::objectAt(chartMain, "zoneData");
  json::Object* metricInfo = attachedZoneInfoByID(chartMain, "metric");

  // Clearing comes first so that a script can clear the groups and replace the metric zone in one
  // go. The fields lose their subZoneId along with the group list, so none refers to a group that
  // is gone.
  if (clearGroups) {
    if (metricInfo != nullptr) metricInfo->erase("subZones");
    if (json::Value* metric = zoneData.find("metric"); metric != nullptr && metric->isArray()) {
      json::Array list = metric->asArray();
      for (json::Value& field : list) {
        if (field.isObject()) field.asObject().erase("subZoneId");
      }
      zoneData.set("metric", json::Value(std::move(list)));
    }
  }

  std::optional<int64_t> chartType;
  if (payload.Card.ChartType.hasValue()) chartType = *payload.Card.ChartType;
  const std::string chartTypeName(payload::chartTypeNameOfCode(chartType));
  // A chart type without a known name gets no default aggregation, and neither do the detail-like
  // types.
  const bool defaultAggregation = !chartTypeName.empty() && !payload::detailLikeChartTypes().contains(chartTypeName);
  // The zones written even when empty: those the base holds (one the edits
  // open and leave empty is not written, so a field added and removed again
  // leaves the card as it was), and the row and column zones, which the
  // measure-name repair after a metric edit writes as lists, empty or not.
  std::set<std::string> keptZones;
  // Taken before the zone operations run, so a zone they create is not mistaken for one the card
  // already had.
  for (const auto& [zoneID, fields] : zoneData) keptZones.insert(zoneID);
  bool repairMeasureName = false;
  bool pruneGroups = false;
  if (ops != nullptr) {
    for (const json::Value& raw : *ops) {
      const ZoneOp op = readZoneOp(raw);
      const std::string zoneID = attachedStoredZoneID(op.ZoneID);
      // Replacing the whole zone would pull the fields out from under the groups. Removing single
      // metrics is allowed, since the groups are pruned afterwards.
      if (zoneID == "metric" && op.Op == "set" && !clearGroups && hasGroups(metricInfo)) {
        return errorf(
            "attached card %s cannot replace or clear the metric zone while metric groups exist; call "
            "clearMetricGroups() explicitly first",
            cardID);
      }
      Result<std::optional<json::Object>> removed = applyZoneOp(cardID, zoneData, op, defaultAggregation, edit.Schema);
      if (!removed) return removed.error();
      // A move or patch adds and removes no metric, so it does not ask for the repair.
      if (zoneID == "metric" && (op.Op == "set" || op.Op == "add" || op.Op == "insert" || op.Op == "remove")) {
        repairMeasureName = true;
      }
      // Holds a field after a remove only. The zone itself is already updated here, so the cleanup
      // has just the other zones to go through.
      if (*removed) {
        cleanupRemovedFieldRefs(zoneData, zoneID, **removed);
        if (zoneID == "metric") pruneGroups = true;
      }
    }
  }
  // Done once, against the zones as all operations left them, and before the group operations so
  // that those work on groups already pruned.
  if (pruneGroups) pruneAttachedMetricGroups(metricInfo, zoneData);
  if (groupOps != nullptr) {
    for (const json::Value& op : *groupOps) {
      // An entry that is not an object is passed on as an empty operation, leaving the decision to
      // applyAttachedMetricGroupOp.
      static const json::Object kNone;
      if (Error e = applyAttachedMetricGroupOp(cardID, metricInfo, zoneData, op.isObject() ? op.asObject() : kNone)) {
        return e;
      }
    }
  }
  // Waits until all edits are in, because the repair depends on the final zones and not on a state
  // between two operations.
  if (repairMeasureName) {
    normalizeNewCardMPH(chartTypeName, zoneData);
    keptZones.insert({"row", "column"});
  }
  // The ids are collected first because erasing from zoneData while looping over it would
  // invalidate the iteration.
  std::vector<std::string> opened;
  for (const auto& [zoneID, fields] : zoneData) {
    if (!keptZones.contains(zoneID) && fields.isArray() && fields.asArray().empty()) opened.push_back(zoneID);
  }
  for (const std::string& zoneID : opened) zoneData.erase(zoneID);
  payload.Card.setText(payload.Card.Meta, encodeEditedText(*meta));
  return Error();
}

namespace {

// A zone field that names no field: its zone, its identity in the zone (the
// key, else the whole object's text) and its name.
struct UnnamedField {
  std::string zoneID;
  std::string identity;
  std::string name;
};

// The zone fields without fdId (the measure-name field apart) of a meta's
// chartMain.zoneData, given by its text, in zone and list order.
std::vector<UnnamedField> fieldsWithoutFdID(std::string_view zoneDataText) {
  std::vector<UnnamedField> out;
  // Text that is empty, does not parse or is not an object gives no fields rather than an error.
  // For the base this means that nothing is excused as already stored.
  if (zoneDataText.empty()) return out;
  Result<json::Value> zoneData = json::parse(zoneDataText);
  if (!zoneData || !zoneData->isObject()) return out;
  for (const auto& [zoneID, list] : zoneData->asObject()) {
    if (!list.isArray()) continue;
    for (const json::Value& element : list.asArray()) {
      if (!element.isObject()) continue;
      const json::Object& field = element.asObject();
      if (!trimmedTextOf(field, "fdId").empty() || isMeasureName(field)) continue;
      std::string key = trimmedTextOf(field, "key");
      // Without a key the whole object is the identity, so any edit to such a field makes it look
      // new to checkAttachedZoneFieldIDs.
      out.push_back({zoneID, key.empty() ? json::writeCompact(element) : std::move(key), textOf(field, "name")});
    }
  }
  return out;
}

}  // namespace

// Reads the member texts without building the whole meta. A missing chartMain or zoneData gives an
// empty text, which fieldsWithoutFdID takes as no fields.
std::string zoneDataText(std::string_view meta) {
  const std::optional<std::string_view> chartMain = json::objectMemberText(meta, "chartMain");
  return std::string(chartMain ? json::objectMemberText(*chartMain, "zoneData").value_or("") : "");
}

// Refuses only fields without fdId that the edits brought in or changed beyond recognition; those
// the card already had are tolerated. The base must be zoneData text and not a whole meta, since
// it is compared directly with the result of zoneDataText.
Error checkAttachedZoneFieldIDs(const std::string& cardID, std::string_view baseZoneData, std::string_view meta) {
  const std::string zoneData = zoneDataText(meta);
  // Identical text means that no zone was edited, which saves parsing both sides.
  if (zoneData == baseZoneData) return Error();
  // A multiset, because a zone may hold several unnamed fields with the same identity. Each stored
  // one excuses one field: with two stored and three found, the third is refused.
  std::multiset<std::pair<std::string, std::string>> stored;
  for (UnnamedField& f : fieldsWithoutFdID(baseZoneData)) stored.emplace(std::move(f.zoneID), std::move(f.identity));
  for (const UnnamedField& f : fieldsWithoutFdID(zoneData)) {
    auto found = stored.find({f.zoneID, f.identity});
    if (found != stored.end()) {
      // Erasing by iterator takes out one entry; erasing by value would drop all equal ones and
      // refuse the next stored twin.
      stored.erase(found);
      continue;
    }
    return errorf(
        "attached card %s %s field %q has no fdId after the script's edits; keep the field's fdId in updates, or use "
        "a field reference such as f('name'), field(dsId, 'name') or calcField(name, formula)",
        cardID, f.zoneID, f.name);
  }
  return Error();
}

}  // namespace tv::convert
