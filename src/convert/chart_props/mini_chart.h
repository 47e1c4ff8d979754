// Mini charts in the metric cells of pivot tables, on the tool side: the
// operations that scripts record with setMiniChart and setMiniChartSetting
// are applied to the card's metric fields and chart properties once the
// card meta is built, with every rule that needs the finished card (chart
// type, comparison fields, free drill, the dataset's source type, dynamic
// and main/vice metric fields, and the keys and values each mini-chart type
// takes).
//
// A mini chart lives in two places of the card meta: the metric field's
// `miniChart` {chartType, ordering, rows} and props.miniChart, an object of
// display settings keyed by the metric field's `key`. Pure functions over
// decoded JSON trees; messages are returned as errors, never printed.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json/json.h"
#include "runtime/run_results.h"

namespace tv::convert {

// One recorded operation (`miniChartOps` of card, attached-card and
// metric-chart results).
struct MiniChartOp {
  std::string Op;                     // op: "field" (setMiniChart) or "setting" (setMiniChartSetting)
  json::Object Selector;              // selector: {index}, {nameOrFdId} or field-object keys
  std::optional<json::Object> Config;  // config, absent on a clear
  bool Clear = false;                 // clear
};

// An object (null reads as an empty record); a member of the wrong kind is
// an error.
Error decodeJSON(const json::Value& v, MiniChartOp& out);
// The operations of a result's `miniChartOps` (absent or null: none).
Result<std::vector<MiniChartOp>> decodeMiniChartOps(const json::Value* list);

// ---- the vocabulary (constant, built on first use) ---------------------------

// line, progress, column, pie.
bool isMiniChartType(std::string_view type);
// The setting keys a mini-chart type takes; nullptr for an unknown type.
const std::set<std::string, std::less<>>* miniChartSettingKeys(std::string_view type);
// The 48 dataset display types that are databases.
bool isMiniChartDatabaseDisplayType(std::string_view displayType);

// ---- operations ----------------------------------------------------------------

// Applies the operations in order to the metric fields of zoneData (changed
// in place) and to props.miniChart, then reconciles the settings. No
// operations: false and nothing touched; all applied: true; the first
// failure is returned, leaving the changes of the operations before it.
// `config` is the card's chartMain.config (nullptr when it has none);
// `datasetSourceType` the word of miniChartDatasetSourceType (may be empty);
// `schema` the card's dataset when the run defined it, for the message of a
// selector that names a field by its dataset name while the card holds it
// by its alias.
Result<bool> applyMiniChartOps(std::string_view chartType, json::Object& zoneData, const json::Value& zoneInfo,
                               json::Object& props, const json::Object* config,
                               const std::vector<MiniChartOp>& ops, std::string_view datasetSourceType,
                               const runtime::DatasetSchema* schema = nullptr);

// The source-type word of a dataset: its source type (trimmed, upper-cased)
// when there is one; else DIRECT_SERVER_FILE for the display type
// SERVER_FILE, WEB_SERVICE for WEB_SERVICE, UNKNOWN_DATABASE_SOURCE_TYPE for
// a database display type and "" for anything else.
std::string miniChartDatasetSourceType(std::string_view sourceType, std::string_view displayType);

// Drops the entries of props.miniChart whose key no metric field with a
// mini chart carries, and props.miniChart itself when nothing is left.
void reconcileMiniChartSettings(json::Object& props, const json::Object& zoneData);

// ---- inner steps ----------------------------------------------------------------

// A field operation's config as the field's `miniChart`: {chartType,
// ordering, rows} with rows [] for progress and one object of the
// dimension's keys otherwise.
Result<json::Object> normalizeMiniChartFieldConfig(const json::Object& config);

// A settings object checked against a mini-chart type; a deep copy of it.
Result<json::Object> validateMiniChartSetting(std::string_view type, const json::Object& config);
// The nested objects of a settings object (axes, dataLabels, chartLegend,
// theme, centerTextSetting).
Error validateMiniChartNestedSettings(const json::Object& config);

// The value rules; `path` is the object's path after "setMiniChartSetting().".
Error validateMiniChartAxisValues(std::string_view path, const json::Object& axis);
Error validateMiniChartAxisLineStyle(std::string_view path, const json::Object& style);
Error validateMiniChartDataLabelValues(std::string_view path, const json::Object& label);
Error validateMiniChartLegendValues(std::string_view path, const json::Object& legend);
Error validateMiniChartCustomLegendValues(std::string_view path, const json::Object& legend);
Error validateMiniChartThemeValues(std::string_view path, const json::Object& theme);
Error validateMiniChartTextStyle(std::string_view path, const json::Object& style);

// "setMiniChartSetting().<path> does not support field "<key>"" for a key
// outside the set.
Error rejectUnsupportedMiniChartFields(std::string_view path, const json::Object& obj,
                                       const std::set<std::string, std::less<>>& allowed);

// A number as a double: any integer, a finite floating value, or exact
// number text that reads as a finite double. Used for font sizes.
std::optional<double> miniChartNumber(const json::Value& v);

// The zoneIds of the MAIN_VICE groups anywhere in the zone info (a list of
// descriptors whose subZones are walked to any depth).
std::set<std::string> miniChartMainViceZoneIDs(const json::Value& zoneInfo);

}  // namespace tv::convert
