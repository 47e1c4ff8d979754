// Stage 7: custom charts (createCustomChart) with their data views.
#include "convert/stages.h"

namespace tv::convert {

Result<ConvertedCardFamily> convertCustomChartStage(runtime::CustomChartResult&, const std::string&,
                                                    const payload::PackagerConfig&, const SchemaMap&,
                                                    const std::string&) {
  return stageNotAvailable("custom chart conversion");
}

}  // namespace tv::convert
