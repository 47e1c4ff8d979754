// Normalisation of the chart properties (chartMain.props) of new cards and
// metric charts when their card meta is built, with the helpers that edits
// of existing cards reuse: zone-field keys, complete split settings, the
// zones that shown grand totals need, the fixed value axis of split charts,
// the pie centre text of multi-measure pies and the chart-field references
// of auxiliary lines. Pure functions over decoded JSON trees; `props` is
// changed in place.
//
// Zone data is the meta's zoneData (server zone name -> list of field
// objects; entries that are not objects are skipped); zone info is the
// meta's zoneInfo (a list of zone descriptors, any JSON value).
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/zone_field.h"
#include "base/error.h"
#include "base/json/json.h"

namespace tv::convert {

// The field's key without surrounding white space, or a fresh random key of
// 10 letters and digits when that is empty (a new one on every call).
std::string zoneFieldKey(const runtime::ZoneField& field);

// With isSplit, props.splitSetting becomes the split defaults {splitRows 3,
// splitColumns 3, isolatedChartTooltip true, titleFormat {fontFamily
// "sans-serif"}} deep-merged with settings.splitSetting and then
// props.splitSetting (rows/columns read as splitRows/splitColumns). Without
// it nothing changes. `settings` may be absent.
void normalizeChartSplitProperties(json::Object& props, const json::Object* settings, bool isSplit);

// The zones that the shown totals of a grand-total record (the registered
// `grandTotal`: {rowTotal, columnTotal} each {show, position}; nullptr, null
// or another kind for none) need:
//   setGrandTotal().rowTotal requires at least one column field
//   setGrandTotal().columnTotal requires at least one row field
Error validateGrandTotalZoneData(const json::Value* grandTotal, const json::Object& zoneData);

// normalizeChartAxisFormats, normalizeChartSplitSettingForFixedAxis,
// normalizeChartPieCenterText and reconcileChartAuxiliaryLines in this
// order; the error is the last one's.
Error normalizeChartProperties(json::Object& props, const json::Object& zoneData, const json::Value& zoneInfo,
                               bool isMetricChart, bool strict);

// A split chart whose main (else secondary) axis has a finite min and max
// gets splitSetting.syncY = true.
void normalizeChartSplitSettingForFixedAxis(json::Object& props);

// Centre text switched on with two or more measures is switched off.
void normalizeChartPieCenterText(json::Object& props, const json::Object& zoneData);

// Calculated auxiliary lines of mainAxis, secondaryAxis and baseAxis: a
// chartField(zone, index) reference becomes the stored field data; a stored
// chart-field key must belong to its axis (else, with strict, an error;
// without, the line is dropped).
Error reconcileChartAuxiliaryLines(json::Object& props, const json::Object& zoneData, const json::Value& zoneInfo,
                                   bool isMetricChart, bool strict);

// ---- helpers ---------------------------------------------------------------

// An integer, a finite floating value, or exact number text that reads as a
// finite 64-bit floating value. nullptr (a missing key) is not.
bool chartFiniteNumber(const json::Value* v);

// The script zone names that differ from the server's, each with the
// server's: size → sizeBy, sort → sorting, color → colorBy, filter →
// filters, metricAdditional → metric_additional.
std::span<const std::pair<std::string_view, std::string_view>> chartZoneAliases();

// The server's name of a script zone name (chartZoneAliases); other names
// trimmed.
std::string normalizeChartZoneID(std::string_view name);

// The setting.plotOn text of the first zone descriptor of metric_additional,
// or "".
std::string chartMetricAdditionalPlotOn(const json::Value& zoneInfo);

// The field objects of an axis: secondaryAxis has the metric_additional
// fields; mainAxis and baseAxis the metric fields followed by the
// metric_additional ones unless those are plotted on "secondary".
std::vector<json::Value> chartAxisFields(const json::Object& zoneData, const json::Value& zoneInfo,
                                         std::string_view axis);
bool chartAxisContainsKey(const json::Object& zoneData, const json::Value& zoneInfo, std::string_view axis,
                          std::string_view key);

// The field object a chartField reference names on an axis, or the first
// failing rule's error.
Result<json::Value> resolveChartFieldReference(const json::Object& ref, const json::Object& zoneData,
                                               const json::Value& zoneInfo, std::string_view axis);

// Writes a resolved field into an auxiliary line (chartFd, key and the field
// keys of a chart card or of a metric chart).
void applyResolvedAuxiliaryField(json::Object& item, const json::Object& field, bool isMetricChart);

}  // namespace tv::convert
