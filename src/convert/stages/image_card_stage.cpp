// Image cards (createImageCard).
#include "convert/stages.h"

#include "convert/card/image_card.h"

namespace tv::convert {

// Forwards an image card to its converter and returns the payload together with the picture's
// local file, or the converter's error unchanged.
Result<ConvertedImageCard> convertImageCardStage(runtime::ImageCardResult& result, const std::string& cardID,
                                                 const payload::PackagerConfig& config) {
  return ImageCardResultToPayload(result, cardID, config);
}

}  // namespace tv::convert
