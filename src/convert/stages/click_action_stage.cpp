// Stage 21: click actions, written as settings.interaction of the cards
// whose click behaviour the build manages (drill cards and linkage sources).
#include "convert/stages.h"
#include "base/format.h"

namespace tv::convert {

Error ClickActionResolver::Apply() {
  for (const payload::CardPayload* card : Payloads) {
    if (card == nullptr || Managed.count(card->Card.CdID) == 0) continue;
    const bool hasParent = !card->Card.PID.valueOr("").empty();
    const bool candidate = (card->Card.CdType == 0 && !hasParent) || (card->Card.CdType == 3 && hasParent) ||
                           ExtraLinkable.count(card->Card.CdID) != 0;
    if (!candidate) continue;
    return errorf("[card:%s] %w", card->Card.Name.empty() ? card->Card.CdID : card->Card.Name,
                  stageNotAvailable("click action resolution"));
  }
  return Error();
}

}  // namespace tv::convert
