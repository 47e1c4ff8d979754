// The chart-property checks and normalisation of an existing card after its
// edits: the props patch of the attachCard script checked against the
// base's chart type and its zones after the zone edits, icon defaults of
// switched-on KPI and single-value icons, the recorded mini-chart
// operations, and the normalisations of new cards that the edit can have
// made necessary. The card meta is rewritten only when something applied.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "convert/card/display_type.h"
#include "payload/card_payload.h"
#include "runtime/run_results.h"
#include "base/error.h"
#include "base/json/json.h"

namespace tv::convert {

// Only cards of kind 0, 3, 7, 13 and 14 with a meta that is not blank;
// others pass unchanged. Errors: "decode attached card meta for chart
// properties: %w"; "attached card %s %w" around the axis check, the option
// rules, the mini-chart operations and the auxiliary-line reconciliation
// (the meta is then unchanged).
Error normalizeAttachedChartProperties(payload::CardPayload& payload, const runtime::AttachedCardResult& result,
                                       const SchemaMap& schemas);

// Whether a chart type has the axis: as a setAxis target, or with
// `auxiliaryLine` as an auxiliary-line axis.
bool chartAxisSupported(std::string_view chartType, std::string_view axis, bool auxiliaryLine,
                        const json::Object& zoneData, const json::Value& zoneInfo);
// The first axis of the patch (axes, then auxiliaryLine) the chart lacks.
Error validateChartAxisPatch(std::string_view chartType, const json::Object& patch, const json::Object& zoneData,
                             const json::Value& zoneInfo);
// The option rules by chart type, the first that fails.
Error validateAttachedChartPropertyFields(std::string_view chartType, const json::Object& patch,
                                          const std::vector<std::string>& calls);
// Icon defaults of a KPI or single-value icon that the patch switches on;
// true when a key was added.
bool normalizeAttachedEnabledKPIIcon(json::Object& props, const json::Object& patch, std::string_view chartType);
// The linked table settings (pagination, accumulated line numbers, total
// row, line numbers) that the patch's booleans imply.
void normalizeAttachedTableLinkedSettings(json::Object& props, const json::Object& patch, std::string_view chartType);
// Number formats of the axes that the patch touched.
void normalizeAttachedChartAxisFormats(json::Object& props, const json::Object& axesPatch);

// The dataset source type of the base (its dataset info, else its display
// type code), the one handed to the mini-chart operations (the schema's
// when the run has one, or CONFLICTING_DATASET_SOURCE_TYPE when the two
// disagree on direct access), and the conflict test.
std::string attachedDatasetSourceType(const payload::CardPayload& payload);
std::string attachedMiniChartDatasetSourceType(const payload::CardPayload& payload, const SchemaMap& schemas);
bool attachedMiniChartSourceTypesConflict(std::string_view baseType, std::string_view schemaType);

}  // namespace tv::convert
