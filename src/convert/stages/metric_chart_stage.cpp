// Stage 6: metric charts (createMetricChart).
#include "convert/stages.h"

namespace tv::convert {

Result<payload::CardPayload> convertMetricChartStage(runtime::MetricChartResult&, const std::string&,
                                                     const payload::PackagerConfig&, const SchemaMap&) {
  return stageNotAvailable("metric chart conversion");
}

}  // namespace tv::convert
