// Custom charts (createCustomChart) with their data views.
#include "convert/stages.h"

#include "convert/card/custom_chart.h"

namespace tv::convert {

// Forwards a custom chart to its converter with each argument as given. The dataset info cache
// travels as a pointer, so what one call puts there is available to the next.
Result<ConvertedCardFamily> convertCustomChartStage(runtime::CustomChartResult& result, const std::string& cardID,
                                                    const payload::PackagerConfig& config, const SchemaMap& schemas,
                                                    const std::string& scriptDir, DsInfoCache* dsInfos) {
  return CustomChartResultToPayload(result, cardID, config, schemas, scriptDir, dsInfos);
}

}  // namespace tv::convert
