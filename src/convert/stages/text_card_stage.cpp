// Stage 6: text cards (createTextCard, createTextCardWithData).
#include "convert/stages.h"

namespace tv::convert {

Result<payload::CardPayload> convertTextCardStage(runtime::TextCardResult&, const std::string&,
                                                  const payload::PackagerConfig&) {
  return stageNotAvailable("text card conversion");
}

}  // namespace tv::convert
