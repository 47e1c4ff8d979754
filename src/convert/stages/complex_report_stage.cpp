// Stage 8: complex reports (createComplexReportPro) with their data views.
#include "convert/stages.h"

namespace tv::convert {

Result<ConvertedCardFamily> convertComplexReportStage(runtime::ComplexReportProResult&, const std::string&,
                                                      const payload::PackagerConfig&, const SchemaMap&) {
  return stageNotAvailable("complex report conversion");
}

}  // namespace tv::convert
