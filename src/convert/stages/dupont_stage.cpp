// DuPont charts (createDuPontChart) with their child cards.
#include "convert/stages.h"

#include "convert/card/dupont_chart.h"

namespace tv::convert {

// Forwards a DuPont chart to its converter, which returns parent and children together; the
// caller's dataset info cache is passed on rather than a new one.
Result<ConvertedCardFamily> convertDuPontStage(runtime::DuPontResult& result, const std::string& cardID,
                                               const payload::PackagerConfig& config, const SchemaMap& schemas,
                                               DsInfoCache* dsInfos) {
  return DuPontResultToPayload(result, cardID, config, schemas, dsInfos);
}

}  // namespace tv::convert
