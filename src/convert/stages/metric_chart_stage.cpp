// Metric charts (createMetricChart).
#include "convert/stages.h"

#include "convert/card/metric_chart.h"

namespace tv::convert {

// Forwards a metric chart to its converter, which works from the result, card ID and config; the
// schema map is not handed on.
Result<payload::CardPayload> convertMetricChartStage(runtime::MetricChartResult& result, const std::string& cardID,
                                                     const payload::PackagerConfig& config, const SchemaMap&) {
  return MetricChartResultToPayload(result, cardID, config);
}

}  // namespace tv::convert
