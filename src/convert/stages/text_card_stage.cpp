// Text cards (createTextCard, createTextCardWithData).
#include "convert/stages.h"

#include "convert/card/text_card.h"

namespace tv::convert {

// Forwards a text card, with or without data, to the one converter for both, and returns its
// payload or its error unchanged.
Result<payload::CardPayload> convertTextCardStage(runtime::TextCardResult& result, const std::string& cardID,
                                                  const payload::PackagerConfig& config) {
  return TextCardResultToPayload(result, cardID, config);
}

}  // namespace tv::convert
