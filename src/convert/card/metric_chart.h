// The metric-chart converter: one registered metric chart
// (MetricChartResult, a chart over registered metrics of the metric
// platform) becomes a card payload of card type 13. Its zones follow one
// fixed table of zone descriptions whatever the chart type, a pivot table
// without columns gets a measure-name column, and its dataset info lists
// the metric IDs instead of a dataset.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "payload/card_payload.h"
#include "payload/packager_config.h"
#include "runtime/run_results.h"
#include "base/error.h"
#include "base/json/json.h"

namespace tv::convert {

// The payload of one metric chart with the resource ID `cdID`; of the
// configuration only DomID and UID are used, and the result is only read
// (its script zone names become the server's in the meta). Errors: "build
// metric chart meta: <cause>" around a card-meta failure, and the
// chart-type error of resolveCreateChartType unchanged.
Result<payload::CardPayload> MetricChartResultToPayload(const runtime::MetricChartResult& result,
                                                        std::string_view cdID, const payload::PackagerConfig& config);

// The card meta {chartMain, summary} of a metric chart. The first failure of
// the grand-total, mini-chart, dynamic-field or chart-property steps is
// returned unchanged.
Result<json::Object> buildMetricChartMeta(const runtime::MetricChartResult& result);

// The metric IDs of the dataset info: the registered metricIds (trimmed,
// blanks dropped, each once), then, zone by zone in zone-ID order, the id
// (else the fdId) of every field whose metaType is METRIC in any case.
std::vector<std::string> collectMetricChartMetricIDs(const runtime::MetricChartResult& result);

}  // namespace tv::convert
