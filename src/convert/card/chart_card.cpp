// The chart-card converter: card meta, dataset info and the card payload.
#include "convert/card/chart_card.h"

#include <functional>
#include <optional>
#include <set>
#include <utility>

#include "convert/card/global_parameters.h"
#include "convert/card/meta_parts.h"
#include "convert/card/zone_field_format.h"
#include "convert/chart_props/mini_chart.h"
#include "convert/chart_props/normalize.h"
#include "payload/code_tables.h"
#include "base/format.h"
#include "base/json/json_decode.h"
#include "base/json/json_helpers.h"
#include "base/json/json_tree.h"
#include "base/timefmt.h"

namespace tv::convert {

using runtime::CardResult;
using runtime::DatasetSchema;
using runtime::SchemaField;
using runtime::ZoneField;

namespace {

// The zones that the fixed zone descriptions cover.
const std::set<std::string, std::less<>> kDescribedZones = {"row",     "column",  "metric", "metric_additional",
                                                            "filters", "sorting"};

const json::Object* rawObject(const CardResult& result, std::string_view key) {
  return json::objectMember(result.Raw, key);
}

// ---- zone data -------------------------------------------------------------------

// A calculated field: a formula of its own (not a virtual field).
bool isCalculatedField(const ZoneField& field) { return !field.Formula.empty() && !field.IsVirtual; }

// The field object of one zone field in the zone (a server zone ID).
json::Value zoneFieldObject(std::string_view zoneID, const ZoneField& field) {
  // Members written with plain set are present even when blank; those going through setIfNotEmpty
  // or setIfSet appear only when the field record has a value.
  json::Object o;
  o.set("fdId", field.FdID);
  o.set("name", field.Name);
  o.set("fdType", field.FdType);
  o.set("metaType", field.MetaType);
  // A calculationType of "aggregation" counts only with a formula or a virtual field behind it: a
  // plain column marked "aggregation" stays false unless its IsAggregated flag is set.
  o.set("isAggregated", field.IsAggregated || (field.CalculationType == "aggregation" &&
                                               (!field.Formula.empty() || field.IsVirtual)));
  o.set("calculationType", field.CalculationType.empty() ? std::string("normal") : field.CalculationType);
  o.set("key", zoneFieldKey(field));
  const bool calculated = isCalculatedField(field);
  // A virtual field with a formula is not a calculated one here: it gets level "dataset" and its
  // formula is not written.
  o.set("level", calculated ? "" : "dataset");
  if (calculated) o.set("formula", field.Formula);
  setIfNotEmpty(o, "aggrType", field.AggrType);
  setIfNotEmpty(o, "alias", field.Alias);
  setOrderingAndCustomSort(o, field);
  setIfNotEmpty(o, "granularity", field.Granularity);
  setIfNotEmpty(o, "parentFdName", field.ParentFdName);
  setIfNotEmpty(o, "dzId", field.DzID);
  setIfNotEmpty(o, "subZoneId", field.SubZoneID);
  setIfNotEmpty(o, "filterType", field.FilterType);
  // Presence decides, not content: a filter list that was set but is empty is still written.
  if (field.FilterValue) o.set("filterValue", json::stringList(*field.FilterValue));
  setIfNotEmpty(o, "filterLevel", field.FilterLevel);
  if (std::optional<json::Value> format = buildZoneFieldFormat(zoneID, field)) o.set("fieldFormat", std::move(*format));
  setIfSet(o, "subtotalSetting", field.SubtotalSetting);
  // Also an explicit false is written; only an unset flag is left out.
  if (field.HasSubTotal) o.set("hasSubTotal", *field.HasSubTotal);
  // Two spellings of the same setting end in one member; AdvCalc wins and AdvancedCalc is read
  // only when AdvCalc is null.
  setIfSet(o, "advCalc", field.AdvCalc.isNull() ? field.AdvancedCalc : field.AdvCalc);
  setIfSet(o, "plotOn", field.PlotOn);
  return json::Value(std::move(o));
}

json::Array zoneFieldObjects(std::string_view zoneID, const std::vector<ZoneField>& fields) {
  json::Array list;
  list.reserve(fields.size());
  for (const ZoneField& field : fields) list.push_back(zoneFieldObject(zoneID, field));
  return list;
}

// The colour-by setting reaches every colour-by field's item setting.
void applyColorBySetting(json::Array& fields, const json::Object& colorBy) {
  for (json::Value& field : fields) {
    // Each field gets a deep copy of its own, so a later change to one field's format reaches
    // neither the other fields nor the raw record.
    json::Object& itemSetting = json::objectAt(json::objectAt(field.asObject(), "fieldFormat"), "itemSetting");
    itemSetting.set("metricItemSetting", json::Value(json::cloneInterfaceMapDeep(colorBy)));
  }
}

// The summary of the card meta: the defaults, with the script's summary
// laid over them when it set one.
json::Object summaryObject(const CardResult& result) {
  json::Object summary = defaultCardSummary();
  const json::Value* set = result.Raw.find("summarySet");
  // A summary object alone has no effect: it is laid over the defaults only when summarySet is the
  // boolean true.
  if (set != nullptr && set->isBool() && set->asBool()) overlaySummary(summary, rawObject(result, "summary"));
  return summary;
}

// The calculated fields of the zones, the first of each name and formula.
std::vector<ZoneField> calculatedFields(const CardResult& result) {
  std::vector<ZoneField> out;
  std::set<std::pair<std::string, std::string>> seen;
  for (const auto& [zone, fields] : result.Zones) {
    for (const ZoneField& field : fields) {
      // Two fields with the same name but different formulas are both kept; the same pair met
      // again in another zone is dropped.
      if (isCalculatedField(field) && seen.emplace(field.Name, field.Formula).second) out.push_back(field);
    }
  }
  return out;
}

// Null both for an unknown dataset ID and for an entry that holds no schema; callers must check.
const DatasetSchema* findSchema(const SchemaMap& schemas, const std::string& dsID) {
  auto it = schemas.find(dsID);
  return it != schemas.end() ? it->second.get() : nullptr;
}

}  // namespace

// Builds the meta in dependent steps: zone aliases are resolved first, in place, since every later
// step looks zones up by their final IDs. Zone data and descriptions come next, then the
// properties, and last the passes that adjust all three together. The first error ends the build.
Result<json::Object> buildCardMeta(CardResult& result, const SchemaMap& schemas) {
  applyChartZoneAliases(result.Zones);
  const std::string& chartType = result.ChartType;
  const bool isKPI = chartType == "KPI_CARD";
  const bool detailLike = payload::detailLikeChartTypes().contains(chartType);

  Result<CardMetaRecords> records = decodeCardMetaRecords(result.Raw, "CardResult");
  if (!records) return records.error();
  const std::vector<MetricGroupResult>& groups = records->MetricGroups;

  // Zone data.
  json::Object zoneData;
  for (const auto& [zone, fields] : result.Zones) {
    // A KPI card has no compare zone of its own; the fields are joined to the metric zone below.
    if (isKPI && zone == "compare") continue;
    json::Array list = zoneFieldObjects(zone, fields);
    if (zone == "colorBy") {
      const json::Object* colorBy = rawObject(result, "colorBySetting");
      if (colorBy != nullptr && !colorBy->empty()) applyColorBySetting(list, *colorBy);
    }
    zoneData.set(zone, json::Value(std::move(list)));
  }
  if (isKPI) {
    json::Value* metric = zoneData.find("metric");
    auto compare = result.Zones.find("compare");
    // The compare fields need a metric to belong to: without a metric field they are not added to
    // the zone data.
    if (metric != nullptr && !metric->asArray().empty() && compare != result.Zones.end()) {
      // Read before the loop appends to the same array, which may move its elements.
      std::string metricKey = json::stringMember(metric->asArray().front(), "key");
      for (json::Value& field : zoneFieldObjects("compare", compare->second)) {
        // Ties each compare field to the first metric, replacing a subZoneId of its own: with a
        // first metric keyed "k1", every compare field gets subZoneId "k1".
        if (!metricKey.empty()) field.asObject().set("subZoneId", metricKey);
        metric->asArray().push_back(std::move(field));
      }
    }
  }

  // Zone descriptions.
  json::Array zoneInfo;
  std::set<std::string, std::less<>> described;
  auto describe = [&](std::string_view zoneID, int64_t maxCount, bool needAggregation) {
    zoneInfo.push_back(zoneDescription(zoneID, maxCount, needAggregation));
    described.emplace(zoneID);
  };
  if (isKPI) {
    describe("metric", 20, true);
    describe("filters", 20, false);
    describe("sorting", 20, true);
    describe("split", 1, false);
    describe("tooltip", 20, true);
  } else {
    const bool pie = chartType == "PIE";
    // The order of these calls matters: the metric description must stay third here, and first for
    // a KPI card, because the sub-zones below are attached by position.
    describe("row", pie ? 1 : -1, false);
    describe("column", -1, false);
    describe("metric", pie ? 20 : -1, !detailLike);
    describe("filters", 20, false);
    describe("sorting", 20, !detailLike);
    // The secondary metric zone is described when the chart type's name contains one of these
    // parts, even if the zone has no fields, or when the script filled it on another chart type.
    if (chartType.find("WITH_LINE") != std::string::npos || chartType.find("WITH_SYMBOL") != std::string::npos ||
        hasZoneFields(result.Zones, "metric_additional")) {
      describe("metric_additional", 20, !detailLike);
      json::Object setting;
      setting.set("plotOn", "secondary");
      // back() is the description just added, so this must directly follow its describe call.
      zoneInfo.back().asObject().set("setting", json::Value(std::move(setting)));
    }
  }
  // Gives every described zone an array, empty if the script left it out. The sub-zone step below
  // relies on it, as it uses the metric zone without a null check.
  for (const std::string& zoneID : described) {
    if (!zoneData.contains(zoneID)) zoneData.set(zoneID, json::Value::array());
  }
  if (!groups.empty()) {
    // The pointer goes into zoneInfo and is used before the loop below appends to it, which could
    // move the elements.
    json::Value* metricDescription = &zoneInfo[isKPI ? 0 : 2];
    json::Value* metric = zoneData.find("metric");
    metricDescription->asObject().set("subZones", json::Value(buildMetricSubZones(groups, metric->asArray())));
  }
  // Every further zone, once (a KPI card describes its split and tooltip
  // zones above already).
  for (const auto& [zone, fields] : result.Zones) {
    // Zones such as colorBy, and split on a card that is not a KPI card, get their description
    // here.
    if (kDescribedZones.count(zone) != 0 || (isKPI && zone == "compare") || described.count(zone) != 0) continue;
    zoneInfo.push_back(zoneDescription(zone, -1, false));
  }
  const bool isSplit = hasZoneFields(result.Zones, "split");

  // Chart properties.
  json::Object props = cardMetaProps(result.Raw, isSplit);
  if (const json::Object* themeColor = rawObject(result, "themeColor"); themeColor != nullptr && !themeColor->empty()) {
    props.set("themeColor", json::Value(json::cloneInterfaceMapDeep(themeColor)));
  }

  // Works on zoneInfo as an array, so it has to run before the array is moved into zoneInfoValue.
  if (Error err = applyCardGrandTotal(*records, chartType, zoneData, zoneInfo, props)) return err;
  Result<std::optional<json::Value>> dynamicZoneInfo =
      buildDynamicZoneInfo(chartType, zoneData, records->DynamicGroups);
  if (!dynamicZoneInfo) return dynamicZoneInfo.error();
  if (!groups.empty()) normalizeNewCardMPH(chartType, zoneData);

  json::Value zoneInfoValue(std::move(zoneInfo));
  std::string sourceType;
  const DatasetSchema* schema = findSchema(schemas, result.DsID);
  // With an unknown dataset the source type stays empty and the mini-chart step gets a null
  // schema.
  if (schema != nullptr) sourceType = miniChartDatasetSourceType(schema->SourceType, schema->DisplayType);
  const json::Object noConfig;
  Result<bool> miniCharts = applyMiniChartOps(chartType, zoneData, zoneInfoValue, props, &noConfig,
                                              records->MiniChartOps, sourceType, schema);
  // Only a failure matters here; the bool of a successful call is not used.
  if (!miniCharts) return miniCharts.error();
  // Runs after the mini-chart operations so that the properties they set are normalized too.
  if (Error err = normalizeChartProperties(props, zoneData, zoneInfoValue, false, true)) return err;
  return assembleCardMeta(std::move(zoneInfoValue), std::move(zoneData), std::move(props), json::Value::object(),
                          isSplit, std::move(*dynamicZoneInfo), summaryObject(result));
}

// The key is the schema's address, so a schema must stay alive, in place and unchanged as long as
// the cache is used. The result is a copy taken under the lock, which the caller may move from.
DsInfoCache::Made DsInfoCache::of(const runtime::DatasetSchema& schema) {
  {
    const std::lock_guard<std::mutex> lock(mu_);
    if (auto it = made_.find(&schema); it != made_.end()) return it->second;
  }
  // Made outside the lock: workers that meet the dataset at once each make
  // it, and the first one kept is the one every card gets.
  Made made;
  // Built without calculated fields, since those belong to single cards and this text is shared by
  // all cards of the dataset.
  const json::Value info(buildDsInfoMap(schema, {}));
  made.text = SharedText(json::writeCompact(info));
  made.parsed.keepWritten(made.text.str(), info);
  const std::lock_guard<std::mutex> lock(mu_);
  // If another worker stored its result meanwhile, try_emplace keeps that one and this one is
  // dropped. Only the kept text is remembered, so share() hands out the same text as of().
  auto [it, added] = made_.try_emplace(&schema, std::move(made));
  if (added) remember(it->second.text);
  return it->second;
}

namespace {

// Only narrows the search: different texts can have the same hash, so a match must still be
// compared in full.
size_t textKey(std::string_view text) { return std::hash<std::string_view>{}(text); }

}  // namespace

// The caller must hold mu_. Locking here would deadlock, because of() calls this with the lock
// taken and std::mutex is not recursive.
void DsInfoCache::remember(const SharedText& text) { seen_.emplace(textKey(text.whole().view()), text); }

// Returns the first text seen with the same content, so equal texts end up as one; a new text is
// kept for later calls and returned as it came.
SharedText DsInfoCache::share(SharedText text) {
  const SharedText::Whole whole = text.whole();
  // Hashing reads the whole text, so it is done before taking the lock.
  const size_t key = textKey(whole.view());
  const std::lock_guard<std::mutex> lock(mu_);
  for (auto [it, end] = seen_.equal_range(key); it != end; ++it) {
    if (it->second.whole().view() == whole.view()) return it->second;
  }
  seen_.emplace(key, text);
  return text;
}

// Must not be called with mu_ held, as of() takes the lock itself.
SharedText DsInfoCache::hold(const runtime::DatasetSchema& schema, std::string text) {
  return SharedText::spliced(of(schema).text, std::move(text));
}

Result<payload::CardPayload> CardResultToPayload(CardResult& result, std::string_view cdID,
                                                 const payload::PackagerConfig& config, const SchemaMap& schemas,
                                                 DsInfoCache* dsInfos) {
  // IDs come first because the zone objects of the meta and the calculated fields in the dataset
  // info are both made from these records and must name a field by the same fdId.
  assignCalcFieldIDs(result.Zones);
  Result<json::Object> meta = buildCardMeta(result, schemas);
  if (!meta) return errorf("build card meta: %w", meta.error());
  const std::string timestamp = cardTimestamp();
  const int64_t displayType = resolveDisplayTypeInt(schemas, result.DsID);
  Result<payload::CardMetaPayload> record = newCardRecord(cdID, config, 0, result.ChartType, result.Name);
  if (!record) return record.error();
  payload::CardMetaPayload& card = *record;
  card.DsID = result.DsID;
  // The texts keep the trees they were written from for the dynamic
  // parameters below, which read them instead of parsing the texts.
  const json::Value metaValue(std::move(*meta));
  card.setText(card.Meta, json::writeCompact(metaValue));
  card.MetaParsed.keepWritten(card.Meta->whole().view(), metaValue);
  setDescriptionAndSettings(card, result.Raw);
  card.DisplayType = displayType;
  // For a dataset without a schema the dataset info is left as the new record has it.
  if (const DatasetSchema* schema = findSchema(schemas, result.DsID)) {
    std::vector<ZoneField> calculated = calculatedFields(result);
    // The shared info fits only a card without calculated fields; one such field, or a call
    // without a cache, leads to the branch below.
    if (dsInfos != nullptr && calculated.empty()) {
      DsInfoCache::Made made = dsInfos->of(*schema);
      card.DsInfo = std::move(made.text);
      card.DsInfoParsed = std::move(made.parsed);
    } else {
      // The card's own calculated fields follow the dataset's columns: with
      // the cache, only they are held apart from the dataset's shared text.
      const json::Value info(buildDsInfoMap(*schema, calculated));
      std::string text = json::writeCompact(info);
      // Must come before the next line, which moves the text away.
      card.DsInfoParsed.keepWritten(text, info);
      card.DsInfo = dsInfos != nullptr ? dsInfos->hold(*schema, std::move(text)) : SharedText(std::move(text));
    }
  }
  // The record is moved into the payload, so from here on changes must go through out and not
  // through card.
  payload::CardPayload out = payload::newCardPayload(std::move(card), timestamp);

  static const std::vector<runtime::DynamicParameter> kNoParameters;
  // Also called with an empty list when the script set no parameters. It needs the meta and
  // dataset info already in the payload.
  if (Error err = ApplyDynamicParametersToCardPayload(&out, result.Parameters ? *result.Parameters : kNoParameters)) {
    return err;
  }
  Result<std::vector<DynamicParameterDefaultValueOp>> defaults =
      decodeRawRecords<DynamicParameterDefaultValueOp>(result.Raw, "CardResult", "dynamicParameterDefaultOps");
  if (!defaults) return defaults.error();
  // Applied last, so the default values work on the payload as the parameters above left it.
  if (Error err = ApplyDynamicParameterDefaultValues(&out, *defaults)) return err;
  return out;
}

}  // namespace tv::convert
