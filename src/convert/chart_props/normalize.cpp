/*
 * Brings decoded chart property trees into line with the zone data, changing `props` in place and
 * keeping no state between calls. normalizeChartProperties runs the chain. Its first three steps
 * cannot fail and the auxiliary-line step comes last, so when an error comes back `props` already
 * holds the earlier changes. That last step sends each chart-field reference through zone name,
 * field list and axis membership before writing the field into the line. Split defaults and the
 * grand-total check stand outside the chain and are called on their own.
 */
#include "convert/chart_props/normalize.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>

#include "convert/chart_props/number_format.h"
#include "runtime/randutil.h"
#include "base/format.h"
#include "base/json/json_helpers.h"
#include "base/json/json_tree.h"
#include "base/unicode.h"

namespace tv::convert {
namespace {

constexpr size_t kZoneFieldKeyLength = 10;

using json::objectMember;
using json::stringMember;

std::string trimmed(std::string_view s) { return std::string(unicode::trimSpace(s)); }

// The field objects of a zone of the zone data (entries that are not
// objects skipped).
std::vector<json::Value> zoneFieldObjects(const json::Object& zoneData, std::string_view zone) {
  // Skipped entries do not count, so positions in the result can differ from those in the zone:
  // with [object, null, object], index 1 is the third entry.
  std::vector<json::Value> out;
  const json::Value* list = zoneData.find(zone);
  if (list == nullptr || !list->isArray()) return out;
  for (const json::Value& entry : list->asArray()) {
    if (entry.isObject()) out.push_back(entry);
  }
  return out;
}

// A grand-total item is shown when `show` is true, or when it has no
// boolean `show` and its position is not blank.
bool grandTotalItemShown(const json::Value* item) {
  // A missing item, or one that is not an object, counts as hidden, so it puts no demand on the
  // zones.
  if (item == nullptr || !item->isObject()) return false;
  const json::Value* show = item->asObject().find("show");
  if (show != nullptr && show->isBool()) return show->asBool();
  return !trimmed(stringMember(item->asObject(), "position")).empty();
}

// Gives a copy, with an explicit null for a missing key, so a caller that stores the result writes
// the key either way.
json::Value memberOrNull(const json::Object& o, std::string_view key) {
  const json::Value* v = o.find(key);
  return v != nullptr ? *v : json::Value();
}

}  // namespace

std::string zoneFieldKey(const runtime::ZoneField& field) {
  std::string key = trimmed(field.Key);
  return key.empty() ? runtime::GenerateRandomKey(kZoneFieldKeyLength) : key;
}

// ---- split settings ------------------------------------------------------------

void normalizeChartSplitProperties(json::Object& props, const json::Object* settings, bool isSplit) {
  if (!isSplit) return;
  json::Object result;
  result.set("splitRows", 3);
  result.set("splitColumns", 3);
  result.set("isolatedChartTooltip", true);
  json::Object titleFormat;
  titleFormat.set("fontFamily", "sans-serif");
  result.set("titleFormat", json::Value(std::move(titleFormat)));

  // Merges one holder's splitSetting over what `result` has so far; a holder that is absent or has
  // no such object leaves `result` as it is.
  auto overlay = [&result](const json::Object* holder) {
    const json::Object* split = holder != nullptr ? objectMember(*holder, "splitSetting") : nullptr;
    if (split == nullptr) return;
    // The renaming below works on a copy, so neither `settings` nor `props` is altered by it.
    json::Object copy = json::cloneInterfaceMapDeep(split);
    // The short names are renamed before the merge so that they replace the defaults; merged as
    // they are, "rows" would sit beside splitRows 3. If a holder has both names, the value of the
    // short one is used.
    for (auto [from, to] : {std::pair<std::string_view, std::string_view>{"rows", "splitRows"},
                            std::pair<std::string_view, std::string_view>{"columns", "splitColumns"}}) {
      if (const json::Value* moved = copy.find(from)) {
        // `moved` points into `copy`, so the value is taken out before erase removes the member.
        json::Value value = *moved;
        copy.erase(from);
        copy.set(to, std::move(value));
      }
    }
    json::deepMergeMap(result, copy);
  };
  // The later layer wins: with rows 2 in `settings` and splitRows 4 in `props`, splitRows goes
  // from 3 to 2 to 4. Since `props` is merged in before its splitSetting is replaced, its other
  // split keys survive.
  overlay(settings);
  overlay(&props);
  props.set("splitSetting", json::Value(std::move(result)));
}

void normalizeChartSplitSettingForFixedAxis(json::Object& props) {
  json::Object* split = objectMember(props, "splitSetting");
  const json::Object* axes = objectMember(props, "axes");
  if (split == nullptr || axes == nullptr) return;
  for (std::string_view name : {"mainAxis", "secondaryAxis"}) {
    const json::Object* axis = objectMember(*axes, name);
    // One axis with both bounds is enough, and a bound of 0 counts. An axis with only a max does
    // not, and syncY then keeps whatever value it had.
    if (axis != nullptr && chartFiniteNumber(axis->find("min")) && chartFiniteNumber(axis->find("max"))) {
      split->set("syncY", true);
      return;
    }
  }
}

// ---- pie centre text ---------------------------------------------------------------

void normalizeChartPieCenterText(json::Object& props, const json::Object& zoneData) {
  json::Object* center = objectMember(props, "centerTextSetting");
  if (center == nullptr) return;
  const json::Value* show = center->find("showCenterText");
  if (show == nullptr || !show->isBool() || !show->asBool()) return;
  // Only the metric zone is counted; fields in metric_additional do not switch the text off.
  if (zoneFieldObjects(zoneData, "metric").size() >= 2) center->set("showCenterText", false);
}

// ---- grand totals --------------------------------------------------------------------

Error validateGrandTotalZoneData(const json::Value* grandTotal, const json::Object& zoneData) {
  if (grandTotal == nullptr || !grandTotal->isObject()) return Error();
  const json::Object& record = grandTotal->asObject();
  if (grandTotalItemShown(record.find("rowTotal"))) {
    bool hasColumn = false;
    for (const json::Value& field : zoneFieldObjects(zoneData, "column")) {
      // Fields whose metaType is MPH in any case do not count as columns, so a column zone that
      // holds nothing else still fails a shown row total.
      if (unicode::toUpper(stringMember(field.asObject(), "metaType")) != "MPH") hasColumn = true;
    }
    if (!hasColumn) return Error::New("setGrandTotal().rowTotal requires at least one column field");
  }
  // The row zone has no metaType test: any field object in it satisfies the column total.
  if (grandTotalItemShown(record.find("columnTotal")) && zoneFieldObjects(zoneData, "row").empty()) {
    return Error::New("setGrandTotal().columnTotal requires at least one row field");
  }
  return Error();
}

// ---- auxiliary lines ------------------------------------------------------------------

bool chartFiniteNumber(const json::Value* v) {
  if (v == nullptr) return false;
  switch (v->kind()) {
    case json::Kind::Int:
      return true;
    // Infinities and NaN are refused, so they cannot pass for a fixed axis bound.
    case json::Kind::Double:
      return std::isfinite(v->asDouble());
    case json::Kind::Number: {
      const std::string& text = v->numberText();
      double d = 0;
      auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), d);
      // The whole text has to be consumed and fit a double: "12.5" passes, while "1e400" is
      // refused as out of range.
      return ec == std::errc() && end == text.data() + text.size() && std::isfinite(d);
    }
    default:
      return false;
  }
}

std::span<const std::pair<std::string_view, std::string_view>> chartZoneAliases() {
  // Static storage is needed because the returned span only points at this array.
  static constexpr std::pair<std::string_view, std::string_view> kAliases[] = {
      {"size", "sizeBy"}, {"sort", "sorting"}, {"color", "colorBy"}, {"filter", "filters"},
      {"metricAdditional", "metric_additional"},
  };
  return kAliases;
}

std::string normalizeChartZoneID(std::string_view name) {
  std::string zone = trimmed(name);
  for (const auto& [alias, server] : chartZoneAliases()) {
    // The match is exact after trimming, case included: " sort " becomes "sorting", but "Sort"
    // stays "Sort". Server names match no alias and pass through unchanged.
    if (zone == alias) return std::string(server);
  }
  return zone;
}

std::string chartMetricAdditionalPlotOn(const json::Value& zoneInfo) {
  if (!zoneInfo.isArray()) return "";
  for (const json::Value& descriptor : zoneInfo.asArray()) {
    if (!descriptor.isObject()) continue;
    const json::Object& d = descriptor.asObject();
    if (normalizeChartZoneID(stringMember(d, "zoneId")) != "metric_additional") continue;
    const json::Object* setting = objectMember(d, "setting");
    // The first matching descriptor decides, even when it has no setting; later ones are not
    // consulted.
    return setting != nullptr ? stringMember(*setting, "plotOn") : std::string();
  }
  return "";
}

std::vector<json::Value> chartAxisFields(const json::Object& zoneData, const json::Value& zoneInfo,
                                         std::string_view axis) {
  std::vector<json::Value> additional = zoneFieldObjects(zoneData, "metric_additional");
  // The secondary axis gets these fields whatever plotOn says. Unless plotOn is exactly
  // "secondary", they therefore belong to the main and base axes as well.
  if (axis == "secondaryAxis") return additional;
  std::vector<json::Value> fields = zoneFieldObjects(zoneData, "metric");
  if (chartMetricAdditionalPlotOn(zoneInfo) != "secondary") {
    fields.insert(fields.end(), additional.begin(), additional.end());
  }
  return fields;
}

bool chartAxisContainsKey(const json::Object& zoneData, const json::Value& zoneInfo, std::string_view axis,
                          std::string_view key) {
  for (const json::Value& field : chartAxisFields(zoneData, zoneInfo, axis)) {
    const json::Value* k = field.asObject().find("key");
    if (k != nullptr && k->isString() && k->asString() == key) return true;
  }
  return false;
}

Result<json::Value> resolveChartFieldReference(const json::Object& ref, const json::Object& zoneData,
                                               const json::Value& zoneInfo, std::string_view axis) {
  // The checks go from the shape of the reference to the zone and then to the axis, and the first
  // failure ends them. The messages name no line, because reconcileChartAuxiliaryLines puts the
  // axis and item number in front.
  const json::Value* marker = ref.find("__tarnvueChartFieldRef");
  if (marker == nullptr || !marker->isBool() || !marker->asBool()) {
    return Error::New("must be created with chartField(zone, index)");
  }
  std::string zone = normalizeChartZoneID(stringMember(ref, "zoneId"));
  if (zone.empty()) return Error::New("zone is required");
  const json::Value* indexValue = ref.find("index");
  std::optional<int64_t> index = indexValue != nullptr ? json::intFromInterface(*indexValue) : std::nullopt;
  if (!index || *index < 0) return Error::New("index must be a non-negative integer");
  std::vector<json::Value> fields = zoneFieldObjects(zoneData, zone);
  // The cast to unsigned relies on negative indexes having been refused above. With two fields, 0
  // and 1 pass and 2 is out of range.
  if (static_cast<uint64_t>(*index) >= fields.size()) {
    return errorf("zone %q has %d fields, index %d is out of range", zone, fields.size(), *index);
  }
  const json::Value& field = fields[static_cast<size_t>(*index)];
  std::string key = trimmed(stringMember(field.asObject(), "key"));
  if (key.empty()) return errorf("zone %q field %d has no key", zone, *index);
  // Being in the zone is not enough: axes draw only on metric and metric_additional, so a field
  // whose key occurs only in the row zone is refused here.
  if (!chartAxisContainsKey(zoneData, zoneInfo, axis, key)) {
    return errorf("zone %q field %d does not belong to %s", zone, *index, axis);
  }
  return field;
}

void applyResolvedAuxiliaryField(json::Object& item, const json::Object& field, bool isMetricChart) {
  // Marks the line as tied to a chart field, which is what makes a later reconcile of a chart card
  // check its key again.
  item.set("chartFd", true);
  item.set("key", memberOrNull(field, "key"));
  if (isMetricChart) {
    const json::Value* id = field.find("id");
    bool idGiven = id != nullptr && id->isString() && !trimmed(id->asString()).empty();
    // A missing, blank or non-text id falls back to the field's fdId, and to null when that is
    // missing too.
    item.set("id", idGiven ? *id : memberOrNull(field, "fdId"));
    item.set("metricName", memberOrNull(field, "name"));
    // Each branch removes the keys that the other one writes, so a line never carries both sets.
    item.erase("fdId");
    item.erase("fdName");
    item.erase("fdType");
  } else {
    item.set("fdId", memberOrNull(field, "fdId"));
    item.set("fdName", memberOrNull(field, "name"));
    item.set("fdType", memberOrNull(field, "fdType"));
    item.erase("id");
    item.erase("metricName");
  }
}

Error reconcileChartAuxiliaryLines(json::Object& props, const json::Object& zoneData, const json::Value& zoneInfo,
                                   bool isMetricChart, bool strict) {
  json::Object* lines = objectMember(props, "auxiliaryLine");
  if (lines == nullptr) return Error();
  for (std::string_view axis : {"mainAxis", "secondaryAxis", "baseAxis"}) {
    json::Value* value = lines->find(axis);
    if (value == nullptr) continue;
    // Work goes on in a copy that is stored only after the loop. If an item fails, this axis stays
    // as it was, while axes handled before it are already rewritten. A value that is not an array
    // ends up as an empty one.
    json::Array items = value->isArray() ? value->asArray() : json::Array{};
    json::Array kept;
    for (size_t i = 0; i < items.size(); ++i) {
      json::Value& item = items[i];
      if (!item.isObject() || stringMember(item.asObject(), "valueType") != "CALCULATED") {
        kept.push_back(item);
        continue;
      }
      json::Object& line = item.asObject();
      if (const json::Object* ref = objectMember(line, "field")) {
        Result<json::Value> field = resolveChartFieldReference(*ref, zoneData, zoneInfo, axis);
        // A bad reference is an error even without `strict`, which governs only stored keys.
        if (!field.ok()) return errorf("auxiliaryLine.%s[%d].field: %w", axis, i, field.error());
        applyResolvedAuxiliaryField(line, field->asObject(), isMetricChart);
        // With the reference gone, a second run takes the stored-key path below and finds the key
        // written here.
        line.erase("field");
        kept.push_back(item);
        continue;
      }
      const json::Value* chartFd = line.find("chartFd");
      // In a metric chart every calculated line without a reference is checked; in a chart card
      // only those with chartFd true are, and the rest are kept as they are.
      if (isMetricChart || (chartFd != nullptr && chartFd->isBool() && chartFd->asBool())) {
        std::string key = trimmed(stringMember(line, "key"));
        if (!key.empty() && chartAxisContainsKey(zoneData, zoneInfo, axis, key)) {
          kept.push_back(item);
        } else if (strict) {
          // `i` is the position in the incoming list, so the message points at the line as it was
          // given.
          return errorf("auxiliaryLine.%s[%d] references a chart field that is not present on this axis", axis, i);
        }
        continue;
      }
      kept.push_back(item);
    }
    lines->set(axis, json::Value(std::move(kept)));
  }
  return Error();
}

Error normalizeChartProperties(json::Object& props, const json::Object& zoneData, const json::Value& zoneInfo,
                               bool isMetricChart, bool strict) {
  normalizeChartAxisFormats(props);
  normalizeChartSplitSettingForFixedAxis(props);
  normalizeChartPieCenterText(props, zoneData);
  return reconcileChartAuxiliaryLines(props, zoneData, zoneInfo, isMetricChart, strict);
}

}  // namespace tv::convert
