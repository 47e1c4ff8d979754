// Stage 9: DuPont charts (createDuPontChart) with their child cards.
#include "convert/stages.h"

namespace tv::convert {

Result<ConvertedCardFamily> convertDuPontStage(runtime::DuPontResult&, const std::string&,
                                               const payload::PackagerConfig&, const SchemaMap&) {
  return stageNotAvailable("DuPont chart conversion");
}

}  // namespace tv::convert
