// Stage 6: image cards (createImageCard).
#include "convert/stages.h"

namespace tv::convert {

Result<ConvertedImageCard> convertImageCardStage(runtime::ImageCardResult&, const std::string&,
                                                 const payload::PackagerConfig&) {
  return stageNotAvailable("image card conversion");
}

}  // namespace tv::convert
