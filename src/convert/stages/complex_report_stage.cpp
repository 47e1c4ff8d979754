// Complex reports (createComplexReportPro) with their data views.
#include "convert/stages.h"

#include "convert/card/complex_report.h"

namespace tv::convert {

Result<ConvertedCardFamily> convertComplexReportStage(runtime::ComplexReportProResult& result,
                                                      const std::string& cardID,
                                                      const payload::PackagerConfig& config,
                                                      const SchemaMap& schemas) {
  return ComplexReportProResultToPayload(result, cardID, config, schemas);
}

}  // namespace tv::convert
