// The metric-chart converter: card meta, metric IDs and the card payload.
#include "convert/card/metric_chart.h"

#include <optional>
#include <set>
#include <utility>

#include "convert/card/meta_parts.h"
#include "convert/card/zone_field_format.h"
#include "convert/chart_props/normalize.h"
#include "payload/code_tables.h"
#include "runtime/randutil.h"
#include "base/format.h"
#include "base/json/json_helpers.h"
#include "base/strutil.h"
#include "base/timefmt.h"

namespace tv::convert {

using runtime::MetricChartResult;
using runtime::ZoneField;

namespace {

// Turns one registered metric chart into a card payload. MetricChartResultToPayload drives the
// work: buildMetricChartMeta decodes the zones and card records, writes each field as a JSON
// object, describes the zones and passes the parts through the grand-total, mini-chart,
// dynamic-field and property steps; collectMetricChartMetricIDs then lists the metrics for the
// dataset info. The steps share zoneData, the zone descriptions and props, and later steps work on
// what earlier ones left there, so their order matters. Both public helpers decode the zones
// through decodedZones, so they see the same zone names.
constexpr int64_t kMetricChartCardType = payload::cardTypeCode(payload::CardType::MetricChart);

// One zone of the fixed table of metric-chart zones.
struct MetricChartZoneSpec {
  std::string_view zoneID;
  std::string_view title;
  // -1 means no limit; the number goes to zoneDescription as it stands.
  int64_t max;
  bool aggregation;
  bool secondaryPlot;  // setting {"plotOn": "secondary"}
};

constexpr MetricChartZoneSpec kZoneSpecs[] = {
    {"row", "维度", 1, false, false},
    {"column", "列", -1, false, false},
    {"metric", "数值", -1, true, false},
    {"filters", "筛选", 20, false, false},
    {"sorting", "排序", 20, true, false},
    {"colorBy", "颜色", 1, true, false},
    {"sizeBy", "大小", 1, true, false},
    {"tooltip", "提示信息", 20, true, false},
    {"split", "拆分", 1, false, false},
    {"metric_additional", "副轴", 20, true, true},
};
// The zones every metric chart describes, in this order.
constexpr std::string_view kFixedZones[] = {"row", "column", "metric", "filters", "sorting"};

// The zone's description; a zone outside the table is titled by its ID and
// has no limit.
json::Value metricZoneDescription(std::string_view zoneID) {
  // A linear scan is enough for this short table, and the first row with the ID wins. For
  // "metric_additional" the result has the title 副轴, the limit 20, aggregation on and the setting
  // {"plotOn": "secondary"}.
  for (const MetricChartZoneSpec& spec : kZoneSpecs) {
    if (spec.zoneID != zoneID) continue;
    json::Value d = zoneDescription(zoneID, spec.max, spec.aggregation);
    d.asObject().set("title", spec.title);
    if (spec.secondaryPlot) {
      json::Object setting;
      setting.set("plotOn", "secondary");
      d.asObject().set("setting", json::Value(std::move(setting)));
    }
    return d;
  }
  json::Value d = zoneDescription(zoneID, -1, false);
  d.asObject().set("title", zoneID);
  return d;
}

// Keys copied from a zone field when not empty (texts) or not null
// (values); the others are decided one by one.
const std::pair<std::string_view, std::string ZoneField::*> kCopiedTexts[] = {
    {"id", &ZoneField::ID},
    {"dsId", &ZoneField::DsID},
    {"publicDimensionId", &ZoneField::PublicDimensionID},
    {"alias", &ZoneField::Alias},
    {"granularity", &ZoneField::Granularity},
    {"parentFdName", &ZoneField::ParentFdName},
    {"formula", &ZoneField::Formula},
    {"formulaField", &ZoneField::FormulaField},
    {"baseFdType", &ZoneField::BaseFdType},
    {"timeFormat", &ZoneField::TimeFormat},
    {"subZoneId", &ZoneField::SubZoneID},
    {"dzId", &ZoneField::DzID},
    {"refKey", &ZoneField::RefKey},
    {"annotation", &ZoneField::Annotation},
    {"advFilter", &ZoneField::AdvFilter},
    {"advFilterContent", &ZoneField::AdvFilterContent},
    {"nameTranslated", &ZoneField::NameTranslated},
};
// A value counts as given unless it is JSON null, so a "required" of false is still written. Keys
// with a fallback of their own, such as fieldFormat and advCalc, stay out of this table because
// metricFieldObject decides them.
const std::pair<std::string_view, json::Value ZoneField::*> kCopiedValues[] = {
    {"subtotalSetting", &ZoneField::SubtotalSetting},
    {"consolidation", &ZoneField::Consolidation},
    {"alignedDimension", &ZoneField::AlignedDimension},
    {"required", &ZoneField::Required},
    {"filter", &ZoneField::Filter},
    {"fieldFilterSettings", &ZoneField::FieldFilterSettings},
    {"compareColumn", &ZoneField::CompareColumn},
    {"plotOn", &ZoneField::PlotOn},
    {"miniChart", &ZoneField::MiniChart},
    {"associateFieldSorting", &ZoneField::AssociateFieldSorting},
    {"isPinYinOrder", &ZoneField::IsPinYinOrder},
    {"calculateAuxiliary", &ZoneField::CalculateAuxiliary},
};
// Flags written only when true.
const std::pair<std::string_view, bool ZoneField::*> kTrueFlags[] = {
    {"isHidden", &ZoneField::IsHidden},
    {"isDrill", &ZoneField::IsDrill},
    {"isStatic", &ZoneField::IsStatic},
    {"shared", &ZoneField::Shared},
};

// The field object of one zone field in the zone (a server zone ID).
json::Value metricFieldObject(std::string_view zoneID, const ZoneField& field) {
  // Fields in the filters zone must carry a complete filter, so this flag forces the three filter
  // keys below even when the field sets none of them.
  const bool filters = zoneID == "filters";
  json::Object o;
  // A field registered with just an ID uses it as its fdId too; "id" itself is written from
  // kCopiedTexts.
  o.set("fdId", field.FdID.empty() ? field.ID : field.FdID);
  o.set("name", field.Name);
  o.set("fdType", field.FdType.empty() ? std::string("STRING") : field.FdType);
  // The DIM default goes into the output alone. The aggregation test further down reads
  // field.MetaType itself, so a field without a meta type is treated there as not being a metric.
  o.set("metaType", field.MetaType.empty() ? std::string("DIM") : field.MetaType);
  o.set("key", zoneFieldKey(field));
  for (const auto& [key, member] : kCopiedTexts) setIfNotEmpty(o, key, field.*member);
  for (const auto& [key, member] : kCopiedValues) setIfSet(o, key, field.*member);
  for (const auto& [key, member] : kTrueFlags) {
    if (field.*member) o.set(key, true);
  }
  setOrderingAndCustomSort(o, field);
  // A given fieldFormat wins outright: numberFormat is wrapped as {"numberFormat": ...} when
  // fieldFormat is null, and is otherwise not merged in. No default number format is made up here,
  // unlike in buildZoneFieldFormat.
  if (!field.FieldFormat.isNull()) {
    setIfSet(o, "fieldFormat", field.FieldFormat);
  } else if (!field.NumberFormat.isNull()) {
    json::Object format;
    setIfSet(format, "numberFormat", field.NumberFormat);
    o.set("fieldFormat", json::Value(std::move(format)));
  }
  // The flag is optional, so an explicit false is written and only an unset one leaves the key
  // out.
  if (field.HasSubTotal) o.set("hasSubTotal", *field.HasSubTotal);
  // Metric fields always carry an aggregation.
  if (isMetricMetaType(field.MetaType)) {
    // For example, a METRIC field without an aggregation gets "NUL", while a DIM field without one
    // gets no aggrType key.
    o.set("aggrType", field.AggrType.empty() ? std::string("NUL") : field.AggrType);
  } else {
    setIfNotEmpty(o, "aggrType", field.AggrType);
  }
  // A filters field with no filter settings ends up with filterType "IN", an empty filterValue
  // list and filterLevel "DETAIL". In other zones each of the three keys appears just when the
  // field sets it.
  if (!field.FilterType.empty() || filters) {
    o.set("filterType", field.FilterType.empty() ? std::string("IN") : field.FilterType);
  }
  // An engaged but empty list is still written as [] outside the filters zone, because the test is
  // whether the optional is set and not whether it has entries.
  if (field.FilterValue || filters) {
    o.set("filterValue", json::stringList(field.FilterValue ? *field.FilterValue : std::vector<std::string>{}));
  }
  if (!field.FilterLevel.empty() || filters) {
    o.set("filterLevel", field.FilterLevel.empty() ? std::string("DETAIL") : field.FilterLevel);
  }
  // AdvCalc takes precedence; AdvancedCalc is the fallback for a null AdvCalc, and both end up
  // under the same key.
  setIfSet(o, "advCalc", field.AdvCalc.isNull() ? field.AdvancedCalc : field.AdvCalc);
  return json::Value(std::move(o));
}

// The measure-name column of a pivot table without columns: every field key
// null but metaType MPH and a fresh key.
json::Value measureNamePlaceholder() {
  static constexpr std::string_view kNullKeys[] = {
      "dsId",        "fdId",          "name",       "alias",      "fdType",   "granularity", "parentFdName",
      "formula",     "consolidation", "alignedDimension",        "baseFdType", "timeFormat",  "fieldFormat",
      "hasSubTotal", "subZoneId",     "dzId",       "publicDimensionId",       "isDrill",     "annotation",
      "required",    "isHidden"};
  json::Object o;
  for (std::string_view key : kNullKeys) o.set(key, json::Value());
  o.set("metaType", "MPH");
  // The key is drawn on every call, so two placeholders are not meant to share one.
  o.set("key", runtime::GenerateRandomKey(10));
  return json::Value(std::move(o));
}

// The error comes back through err beside the map. Aliases are applied in either case, so a caller
// that needs complete zones must check err before using the result.
ZoneMap decodedZones(const MetricChartResult& result, Error& err) {
  ZoneMap zones;
  err = runtime::decodeZoneMap(result.Raw.find("zones"), "MetricChartResult", zones);
  applyChartZoneAliases(zones);
  return zones;
}

}  // namespace

Result<json::Object> buildMetricChartMeta(const MetricChartResult& result) {
  Error zonesErr;
  const ZoneMap zones = decodedZones(result, zonesErr);
  if (zonesErr) return zonesErr;
  Result<CardMetaRecords> records = decodeCardMetaRecords(result.Raw, "MetricChartResult");
  if (!records) return records.error();
  const std::string& chartType = result.ChartType;
  // Metric groups switch on both the sub-zones of the metric zone and the clean-up of measure-name
  // fields below.
  const bool hasGroups = !records->MetricGroups.empty();

  json::Object zoneData;
  // The keys are the zone names after aliasing, which is what lets the later lookups of "metric"
  // and "column" find them.
  for (const auto& [zone, fields] : zones) {
    json::Array list;
    list.reserve(fields.size());
    for (const ZoneField& field : fields) list.push_back(metricFieldObject(zone, field));
    zoneData.set(zone, json::Value(std::move(list)));
  }
  json::Array subZones;
  if (hasGroups) {
    // buildMetricSubZones edits the field objects in place, so it needs the list inside zoneData
    // and not a copy. A chart with groups but no metric zone gets an empty list first, since
    // asArray needs an array.
    json::Value& metric = zoneData["metric"];
    if (!metric.isArray()) metric = json::Value::array();
    subZones = buildMetricSubZones(records->MetricGroups, metric.asArray());
  }
  // This has to come before normalizeNewCardMPH, which recognises the placeholder by its metaType.
  // With groups and a real metric field the normaliser then keeps one measure-name field and adds
  // no second; with groups but no real metric field it removes the placeholder again.
  if (chartType == "PIVOT_TABLE") {
    const json::Value* column = zoneData.find("column");
    if (column == nullptr || !column->isArray() || column->asArray().empty()) {
      zoneData.set("column", json::Value(json::Array{measureNamePlaceholder()}));
    }
  }
  if (hasGroups) normalizeNewCardMPH(chartType, zoneData);

  // Zone descriptions: the fixed five, then every other zone with fields.
  json::Array zoneInfo;
  // The set keeps a fixed zone that also has fields from being described a second time in the loop
  // over the decoded zones.
  std::set<std::string_view> fixed(std::begin(kFixedZones), std::end(kFixedZones));
  for (std::string_view zoneID : kFixedZones) zoneInfo.push_back(metricZoneDescription(zoneID));
  for (const auto& [zone, fields] : zones) {
    // An extra zone without fields gets no description, though its empty list stays in zoneData.
    if (fixed.count(zone) == 0 && !fields.empty()) zoneInfo.push_back(metricZoneDescription(zone));
  }
  for (json::Value& description : zoneInfo) {
    const std::string zoneID = json::stringMember(description, "zoneId");
    // Every described zone must have a list in zoneData, even an empty one. A chart with fields
    // just in "metric" therefore still gets "row", "column", "filters" and "sorting" as [].
    if (!zoneData.contains(zoneID)) zoneData.set(zoneID, json::Value::array());
    // Sub-zones belong to the metric description alone, and the key is left out when there are no
    // groups.
    if (zoneID == "metric" && !subZones.empty()) description.asObject().set("subZones", json::Value(subZones));
  }

  json::Object summary;
  summary.set("id", "");
  summary.set("name", "");
  summary.set("label", "");
  summary.set("summaryType", "NONE");
  summary.set("metaType", "NONE");
  // The defaults are set first so that the registered summary can be laid over them.
  overlaySummary(summary, json::objectMember(result.Raw, "summary"));

  const bool isSplit = hasZoneFields(zones, "split");
  json::Object props = cardMetaProps(result.Raw, isSplit);
  // Takes the descriptions while they are still a plain array; they are moved into zoneInfoValue
  // just after, and zoneInfo must not be used from then on.
  if (Error err = applyCardGrandTotal(*records, chartType, zoneData, zoneInfo, props)) return err;
  const json::Object* given = json::objectMember(result.Raw, "config");
  json::Object config = given != nullptr ? *given : json::Object();
  json::Value zoneInfoValue(std::move(zoneInfo));
  Result<bool> miniCharts =
      applyMiniChartOps(chartType, zoneData, zoneInfoValue, props, &config, records->MiniChartOps, "");
  if (!miniCharts) return miniCharts.error();
  Result<std::optional<json::Value>> dynamicZoneInfo =
      buildDynamicZoneInfo(chartType, zoneData, records->DynamicGroups);
  if (!dynamicZoneInfo) return dynamicZoneInfo.error();
  // Runs after the grand-total and mini-chart steps, because it has to normalise the properties
  // they leave behind.
  if (Error err = normalizeChartProperties(props, zoneData, zoneInfoValue, true, true)) return err;
  return assembleCardMeta(std::move(zoneInfoValue), std::move(zoneData), std::move(props),
                          json::Value(std::move(config)), isSplit, std::move(*dynamicZoneInfo), std::move(summary));
}

std::vector<std::string> collectMetricChartMetricIDs(const MetricChartResult& result) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  // Drops blanks and repeats while keeping the first position. With metricIds [" a ", "a", ""] the
  // list is ["a"], and a later field with the ID "a" adds nothing.
  auto add = [&](std::string id) {
    if (!id.empty() && seen.insert(id).second) out.push_back(std::move(id));
  };
  if (const json::Value* ids = result.Raw.find("metricIds"); ids != nullptr && ids->isArray()) {
    for (const json::Value& id : ids->asArray()) {
      // Entries that are not strings are skipped without an error.
      if (id.isString()) add(strutil::trimAsciiSpace(id.asString()));
    }
  }
  Error err;
  // The decoding error is not looked at here. MetricChartResultToPayload builds the meta first,
  // and that step already returns the same failure.
  for (const auto& [zone, fields] : decodedZones(result, err)) {
    for (const ZoneField& field : fields) {
      if (!isMetricMetaType(field.MetaType)) continue;
      std::string id = strutil::trimAsciiSpace(field.ID);
      // The fdId is used when the id is blank after trimming, so an ID made of spaces counts as
      // missing.
      add(id.empty() ? strutil::trimAsciiSpace(field.FdID) : std::move(id));
    }
  }
  return out;
}

Result<payload::CardPayload> MetricChartResultToPayload(const MetricChartResult& result, std::string_view cdID,
                                                        const payload::PackagerConfig& config) {
  Result<json::Object> meta = buildMetricChartMeta(result);
  // The %w verb wraps the cause behind the prefix; the error of newCardRecord further down goes
  // back without one.
  if (!meta) return errorf("build metric chart meta: %w", meta.error());
  const std::string timestamp = cardTimestamp();
  Result<payload::CardMetaPayload> record =
      newCardRecord(cdID, config, kMetricChartCardType, result.ChartType, result.Name);
  if (!record) return record.error();
  payload::CardMetaPayload& card = *record;
  card.setText(card.Meta, json::writeCompact(json::Value(std::move(*meta))));
  setDescriptionAndSettings(card, result.Raw);
  // The code is looked up by name, with 0 as the fallback when the table has no "CARD" entry.
  card.DisplayType = payload::dataSourceTypeCodes().code("CARD").value_or(0);
  json::Object dsInfo;
  const json::Value* columns = result.Raw.find("columns");
  // The columns are taken over as registered when they are an array; a missing value or another
  // kind becomes [], so the key is present either way.
  dsInfo.set("columns", columns != nullptr && columns->isArray() ? *columns : json::Value::array());
  std::vector<std::string> metricIDs = collectMetricChartMetricIDs(result);
  dsInfo.set("metricIds", json::stringList(metricIDs));
  card.DsInfo = json::writeCompact(json::Value(std::move(dsInfo)));
  return payload::newCardPayload(std::move(card), timestamp);
}

}  // namespace tv::convert
