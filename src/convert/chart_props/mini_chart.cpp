// Mini-chart operations: decoding, eligibility, the field and setting
// operations, reconciliation and the dataset's source-type word.
#include "convert/chart_props/mini_chart.h"

#include <array>
#include <map>
#include <utility>

#include "convert/attached/zone_field_selector.h"
#include "convert/card/metric_groups.h"
#include "runtime/randutil.h"
#include "runtime/schema_hint.h"
#include "base/format.h"
#include "base/json/json_decode.h"
#include "base/json/json_helpers.h"
#include "base/json/json_tree.h"
#include "base/unicode.h"

namespace tv::convert {

namespace {

using KeySet = std::set<std::string, std::less<>>;

// Length of the key generated for a metric field that has none.
constexpr size_t kSettingsKeyLength = 10;

// The dimension members that normalizeMiniChartFieldConfig copies into a row; other members of the
// dimension are dropped. Of these, only fdId, name and fdType are required there.
constexpr std::array<std::string_view, 12> kDimensionRowKeys = {
    "fdId",         "dsId",        "name",        "alias",      "fdType",      "metaType",
    "granularity",  "parentFdName", "filterLevel", "filterType", "filterValue", "fieldFilterSettings"};

// The text of a string member, trimmed; any other value gives "".
std::string trimmedString(const json::Object& o, std::string_view key) {
  // Missing, non-text and blank members all come out as "", so callers need a single empty test
  // for the three cases.
  const json::Value* v = o.find(key);
  if (v == nullptr || !v->isString()) return "";
  return std::string(unicode::trimSpace(v->asString()));
}

// The eligibility rules that only enabling or setting a mini chart is held
// to (a list of clears skips them); `schema` is the card's dataset when the
// run defined it.
Error checkEligibility(const json::Object& zoneData, const json::Object* config, std::string_view sourceType,
                       const runtime::DatasetSchema* schema) {
  // Entries that are not objects are ignored here; a column field passes only when isMPHFieldMap
  // accepts it.
  if (const json::Value* column = zoneData.find("column"); column != nullptr && column->isArray()) {
    for (const json::Value& field : column->asArray()) {
      if (field.isObject() && !isMPHFieldMap(field)) {
        return Error::New(
            "setMiniChart() is not allowed when the pivot table has a comparison field in the column zone");
      }
    }
  }
  if (config != nullptr) {
    const json::Value* drill = config->find("freeDrillConfig");
    const json::Value* enabled = drill != nullptr ? drill->get("enabled") : nullptr;
    // Only a JSON true blocks the mini chart; a missing or non-boolean value counts as free drill
    // being off.
    if (enabled != nullptr && enabled->isBool() && enabled->asBool()) {
      return Error::New("setMiniChart() is not allowed when free drill is enabled");
    }
  }
  // The word is trimmed but compared with exact case, so it has to arrive in upper case, as
  // miniChartDatasetSourceType returns it. An empty word, or one not named below, passes.
  std::string_view source = unicode::trimSpace(sourceType);
  if (source == "WEB_SERVICE" || source == "DIRECT_SERVER_FILE" || source == "DIRECT_CONNECT_DATABASE") {
    return Error::New("setMiniChart() is not supported by direct, Web Service, or direct server-file datasets");
  }
  if (source == "UNKNOWN_DATABASE_SOURCE_TYPE") {
    // init of the one dataset would leave schema.js with that dataset alone
    // and no alias: the command that writes again every dataset schema.js
    // defined, with its alias, is given too. Regenerating helps only once
    // the server's answer gives the source type: init writes what that
    // answer holds.
    std::string command;
    if (schema != nullptr && schema->SchemaScript) {
      command = "; to keep every dataset schema.js defines, with its alias, write: " +
                runtime::schemaInitCommand(*schema->SchemaScript);
    }
    return Error::New(
        "setMiniChart() cannot verify this database dataset because sourceType is missing; regenerate schema.js "
        "with tarnvue init <dsId> --force before enabling a mini chart" + command + " (init writes the sourceType "
        "that the server's answer for the dataset gives as config.sourceType; while that answer holds none, a rerun "
        "writes schema.js without it again: a dataset route of the stand-in gives it as \"config\": "
        "{\"sourceType\": \"SQL\"}, as the README's recipe for a dataset route shows)");
  }
  // miniChartDatasetSourceType makes this word only if it is handed it as the source type;
  // normally it is the caller that passes it in when base and schema disagree.
  if (source == "CONFLICTING_DATASET_SOURCE_TYPE") {
    return Error::New(
        "setMiniChart() cannot verify dataset eligibility because the checkout schema conflicts with the attached "
        "card base; refresh the checkout base and schema before enabling a mini chart");
  }
  return Error();
}

// Walks the zone tree depth first. Sub-zones are searched whatever the type of their parent, so a
// main/vice group is found at any depth; a value that is not a list ends that branch.
void collectMainVice(const json::Value& list, std::set<std::string>& out) {
  if (!list.isArray()) return;
  for (const json::Value& entry : list.asArray()) {
    if (!entry.isObject()) continue;
    const json::Object& zone = entry.asObject();
    const json::Value* type = zone.find("zoneType");
    if (type != nullptr && type->isString() && type->asString() == "MAIN_VICE") {
      out.insert(trimmedString(zone, "zoneId"));
    }
    if (const json::Value* sub = zone.find("subZones")) collectMainVice(*sub, out);
  }
}

// A field operation that enables (or switches) the field's mini chart.
Error enableField(json::Object& field, json::Object& settings, const std::string& settingsKey,
                  const std::set<std::string>& mainVice, const MiniChartOp& op) {
  // The checks and the normalisation all come before the first write, so a refused operation
  // leaves the field's mini chart, its calculations and its settings entry as they were.
  if (!trimmedString(field, "dzId").empty()) return Error::New("setMiniChart() cannot target a dynamic metric field");
  if (mainVice.count(trimmedString(field, "subZoneId")) != 0) {
    return Error::New("setMiniChart() cannot target a metric in a main/vice metric group");
  }
  Result<json::Object> normalized = normalizeMiniChartFieldConfig(op.Config ? *op.Config : json::Object());
  if (!normalized) return normalized.error();
  // Settings of one type never carry over to another.
  if (const json::Value* current = field.find("miniChart"); current != nullptr && current->isObject()) {
    // For example, a field going from "line" to "pie" loses its settings entry, since keys such as
    // "axes" belong to line but not to pie. Enabling "line" again on a line field keeps the entry.
    // The normalised config has a chartType whenever it succeeds, so the dereference holds.
    const json::Value* type = current->get("chartType");
    if (type != nullptr && type->isString() && !type->asString().empty() &&
        type->asString() != normalized->find("chartType")->asString()) {
      settings.erase(settingsKey);
    }
  }
  // A field with a mini chart carries no advanced calculation.
  for (std::string_view key : {"advCalc", "advancedCalc", "secondAdvCalc"}) field.erase(key);
  // The new config replaces the old one whole; nothing of an earlier ordering or dimension is
  // merged in.
  field.set("miniChart", json::Value(std::move(*normalized)));
  return Error();
}

// A setting operation: the checked copy deep-merged into the field's entry.
Error applySetting(const json::Object& field, json::Object& settings, const std::string& settingsKey,
                   const MiniChartOp& op) {
  // Operations run in list order, so a setMiniChart() earlier in the same list is enough to
  // satisfy this.
  const json::Value* miniChart = field.find("miniChart");
  if (miniChart == nullptr || !miniChart->isObject()) {
    return Error::New("setMiniChartSetting() requires the selected field to be enabled with setMiniChart() first");
  }
  const json::Value* type = miniChart->get("chartType");
  // The settings are checked against the type the field has at this moment, which an earlier
  // operation of the list may have changed.
  Result<json::Object> checked = validateMiniChartSetting(type != nullptr && type->isString() ? type->asString() : json::Text(),
                                                          op.Config ? *op.Config : json::Object());
  if (!checked) return checked.error();
  json::Value* entry = settings.find(settingsKey);
  // Merging works on a copy that is stored afterwards, so earlier settings stay unless overridden:
  // an entry with width 80 that receives height 40 ends up with both. An entry that is missing or
  // not an object starts empty.
  json::Object merged = entry != nullptr && entry->isObject() ? entry->asObject() : json::Object();
  json::deepMergeMap(merged, *checked);
  settings.set(settingsKey, json::Value(std::move(merged)));
  return Error();
}

}  // namespace

// The output is reset first, so no member from an earlier use of it survives a decode, even one
// that fails.
Error decodeJSON(const json::Value& v, MiniChartOp& out) {
  out = MiniChartOp{};
  const json::Object* obj = nullptr;
  if (Error err = json::recordObject(v, "MiniChartOp", obj)) return err;
  json::FieldReader r(obj, "MiniChartOp");
  r.str("op", out.Op).object("selector", out.Selector).object("config", out.Config).boolean("clear", out.Clear);
  return r.error();
}

// A missing or null list means no operations and is not an error. The first item that fails to
// decode fails the whole list, so a caller never gets part of it.
Result<std::vector<MiniChartOp>> decodeMiniChartOps(const json::Value* list) {
  std::vector<MiniChartOp> ops;
  if (list == nullptr || list->isNull()) return ops;
  if (!list->isArray()) return json::kindMismatchError(*list, "a list of MiniChartOp");
  for (const json::Value& item : list->asArray()) {
    MiniChartOp op;
    if (Error err = decodeJSON(item, op)) return err;
    ops.push_back(std::move(op));
  }
  return ops;
}

// ---- the vocabulary ------------------------------------------------------------------

bool isMiniChartType(std::string_view type) { return miniChartSettingKeys(type) != nullptr; }

// This table is the single list of mini-chart types: isMiniChartType asks it too, and a null
// result means the type is unknown. The returned pointer refers to a static table and stays valid.
// A type added here is accepted by normalizeMiniChartFieldConfig, whose error text names the types
// separately.
const KeySet* miniChartSettingKeys(std::string_view type) {
  static const std::map<std::string, KeySet, std::less<>> table = {
      {"line",
       {"color", "skipNulls", "showArea", "opacity", "colorType", "showPoint", "showAsSpline", "lineStyle", "width",
        "height", "limit", "axes", "dataLabels", "chartLegend"}},
      {"column",
       {"color", "colorType", "gapBetweenGroup", "gapInGroup", "width", "height", "limit", "axes", "dataLabels",
        "chartLegend"}},
      {"pie", {"theme", "width", "height", "limit", "dataLabels", "chartLegend", "centerTextSetting"}},
      {"progress",
       {"intervalColors", "background", "showDataLabel", "mainFontSize", "mainLabelValueColor", "mainBold",
        "mainItalic", "mainUnderline", "width", "height"}},
  };
  auto it = table.find(type);
  return it == table.end() ? nullptr : &it->second;
}

// The lookup is exact and the names are in upper case, so the caller converts first. A name listed
// here makes a dataset with a blank source type UNKNOWN_DATABASE_SOURCE_TYPE, which blocks
// enabling; an unlisted one gives "" and does not.
bool isMiniChartDatabaseDisplayType(std::string_view displayType) {
  static const KeySet table = {
      "MYSQL",      "POSTGRESQL",  "GREENPLUM",       "SQLSERVER", "ORACLE",     "PRESTO",
      "REDSHIFT",   "MAXCOMPUTE",  "HANA",            "TERADATA",  "SAPBW",      "TRANSWARP",
      "TIDB",       "DORIS",       "ADS",             "VERTICA",   "CLICKHOUSE", "HIVE",
      "DB2",        "HAWQ",        "GBASE",           "INFORMIX",  "KYLIN",      "IMPALA",
      "SYBASE",     "MONGODB",     "DRUID",           "SPARK",     "BILIBILI_CLICKHOUSE",
      "BILIBILI_DRUID",            "BILIBILI_KYLIN",  "SPARK_VIEW", "REAL_TIME", "GAUSSDB",
      "DLI",        "TRINO",       "DAMENG",          "SNOWFLAKE", "STARROCKS",  "OLAP_CLICKHOUSE",
      "CIRRODATA",  "ACCESS",      "SELECT_DB",       "CUSTOM_INGESTION_DATABASE",
      "SAPERP",     "HOLOGRES",    "GBASE8A",         "NETSUITE",
  };
  return table.count(displayType) != 0;
}

// ---- operations ----------------------------------------------------------------------

Result<bool> applyMiniChartOps(std::string_view chartType, json::Object& zoneData, const json::Value& zoneInfo,
                               json::Object& props, const json::Object* config,
                               const std::vector<MiniChartOp>& ops, std::string_view datasetSourceType,
                               const runtime::DatasetSchema* schema) {
  // False means there was nothing to do and nothing was touched; true means every operation was
  // applied. The operations write directly into zoneData and props, so after an error midway the
  // earlier ones are still in those objects, and a caller that wants all or nothing must pass
  // copies.
  if (ops.empty()) return false;
  if (chartType != "PIVOT_TABLE") {
    return Error::New("setMiniChart()/setMiniChartSetting() are only supported for ChartType.PIVOT_TABLE");
  }
  // Eligibility depends on the card and not on the operation, so one check at the first operation
  // that is not a clear serves for the whole list. It runs before any change: a clear followed by
  // a refused enable is not applied either.
  for (const MiniChartOp& op : ops) {
    if (op.Clear) continue;
    if (Error err = checkEligibility(zoneData, config, datasetSourceType, schema)) return err;
    break;
  }

  // The empty local list gives the reference something to bind to when the card has no metric
  // list, so the loop needs no null case.
  json::Array noFields;
  json::Value* metricList = zoneData.find("metric");
  json::Array& metric = metricList != nullptr && metricList->isArray() ? metricList->asArray() : noFields;
  // The entries here are keyed by the metric field's own key. If the object is still empty after
  // the operations, the reconciliation at the end removes it from props.
  json::Object& settings = json::objectAt(props, "miniChart");
  const std::set<std::string> mainVice = miniChartMainViceZoneIDs(zoneInfo);

  for (const MiniChartOp& op : ops) {
    const char* method = op.Op == "setting" ? "setMiniChartSetting()" : "setMiniChart()";
    // The selector is resolved anew for each operation, against the fields as the earlier
    // operations left them.
    Result<size_t> index = findAttachedZoneFieldIndex(metric, op.Selector, schema);
    if (!index) return errorf("%s metric field: %w", method, index.error());
    json::Value& entry = metric[*index];
    if (!entry.isObject()) return errorf("%s selected metric field is not an object", method);
    json::Object& field = entry.asObject();
    std::string settingsKey = trimmedString(field, "key");
    // The key is the only link between a field and its settings entry, so a generated one must be
    // stored on the field at once; otherwise the reconciliation would find no owner for the entry
    // and drop it.
    if (settingsKey.empty()) {
      settingsKey = runtime::GenerateRandomKey(kSettingsKeyLength);
      field.set("key", settingsKey);
    }

    if (op.Op == "field") {
      // Clearing the field operation removes both the mini chart and its settings, while clearing
      // a setting below leaves the chart enabled with no settings of its own.
      if (op.Clear) {
        field.erase("miniChart");
        settings.erase(settingsKey);
      } else if (Error err = enableField(field, settings, settingsKey, mainVice, op)) {
        return err;
      }
    } else if (op.Op == "setting") {
      if (op.Clear) {
        settings.erase(settingsKey);
      } else if (Error err = applySetting(field, settings, settingsKey, op)) {
        return err;
      }
    } else {
      return errorf("unknown mini-chart operation %q", op.Op);
    }
  }
  // Has to come after the last operation, as it judges each entry by the final state of the metric
  // fields.
  reconcileMiniChartSettings(props, zoneData);
  return true;
}

// A source type that is given wins over the display type: " sql " gives "SQL" whatever the display
// type is. With a blank source, "server_file" gives "DIRECT_SERVER_FILE", "mysql" gives
// "UNKNOWN_DATABASE_SOURCE_TYPE", and a name not known here gives "".
std::string miniChartDatasetSourceType(std::string_view sourceType, std::string_view displayType) {
  std::string source = unicode::toUpper(unicode::trimSpace(sourceType));
  if (!source.empty()) return source;
  std::string display = unicode::toUpper(unicode::trimSpace(displayType));
  if (display == "SERVER_FILE") return "DIRECT_SERVER_FILE";
  if (display == "WEB_SERVICE") return "WEB_SERVICE";
  if (isMiniChartDatabaseDisplayType(display)) return "UNKNOWN_DATABASE_SOURCE_TYPE";
  return "";
}

// Keeps the rule that a settings entry exists only for a metric field that has a mini chart. With
// entries a and b where only the field keyed a has one, b is erased; without a metric list all
// entries go.
void reconcileMiniChartSettings(json::Object& props, const json::Object& zoneData) {
  json::Value* settings = props.find("miniChart");
  if (settings == nullptr || !settings->isObject()) return;
  std::set<std::string> keys;
  if (const json::Value* metric = zoneData.find("metric"); metric != nullptr && metric->isArray()) {
    for (const json::Value& field : metric->asArray()) {
      if (!field.isObject()) continue;
      const json::Value* miniChart = field.asObject().find("miniChart");
      if (miniChart == nullptr || !miniChart->isObject()) continue;
      std::string key = trimmedString(field.asObject(), "key");
      if (!key.empty()) keys.insert(std::move(key));
    }
  }
  // The stale keys are collected first because erasing from the object while looping over it would
  // disturb the iteration.
  std::vector<std::string> stale;
  for (const auto& [key, value] : settings->asObject()) {
    if (keys.count(key) == 0) stale.push_back(key);
  }
  for (const std::string& key : stale) settings->asObject().erase(key);
  if (settings->asObject().empty()) props.erase("miniChart");
}

// Builds a fresh config holding only chartType, ordering and rows, so unknown members of the
// script's config never reach the card.
Result<json::Object> normalizeMiniChartFieldConfig(const json::Object& config) {
  std::string chartType = trimmedString(config, "chartType");
  if (!isMiniChartType(chartType)) {
    return Error::New("setMiniChart().chartType must be line, progress, column, or pie");
  }
  std::string ordering = trimmedString(config, "ordering");
  // A missing, blank or non-text ordering becomes "asc"; any other text must match exactly, so
  // "DESC" is refused.
  if (ordering.empty()) ordering = "asc";
  if (ordering != "asc" && ordering != "desc") return Error::New("setMiniChart().ordering must be asc or desc");

  json::Object result;
  result.set("chartType", chartType);
  result.set("ordering", ordering);
  json::Array rows;
  // A progress chart gets an empty rows list, even if the config has a dimension; the other types
  // get exactly one row.
  if (chartType != "progress") {
    const json::Value* dimension = config.find("dimension");
    if (dimension == nullptr || !dimension->isObject()) {
      return Error::New("setMiniChart().dimension is required for line, column, and pie mini charts");
    }
    const json::Object& dim = dimension->asObject();
    for (std::string_view key : {"fdId", "name", "fdType"}) {
      if (trimmedString(dim, key).empty()) return errorf("setMiniChart().dimension.%s must be a non-empty string", key);
    }
    json::Object row;
    for (std::string_view key : kDimensionRowKeys) {
      // Optional members that are absent stay absent instead of becoming null, and the deep copy
      // keeps the row independent of the operation's config.
      if (const json::Value* v = dim.find(key)) row.set(key, json::cloneInterfaceDeep(*v));
    }
    rows.push_back(json::Value(std::move(row)));
  }
  result.set("rows", json::Value(std::move(rows)));
  return result;
}

// The ids are compared with a metric field's subZoneId when a mini chart is enabled; zone info
// that is not a list gives an empty set, so no field is refused on this ground.
std::set<std::string> miniChartMainViceZoneIDs(const json::Value& zoneInfo) {
  std::set<std::string> ids;
  collectMainVice(zoneInfo, ids);
  return ids;
}

}  // namespace tv::convert
