// Family 11 of the attached-card driver. The summary of an existing card (setSummary) in the meta's top-level summary.
// Not built yet: a card that uses it fails with "... is not available yet".
#include "convert/attached/family.h"

namespace tv::convert {

Error applyAttachedSummary(payload::CardPayload&, AttachedEdit& edit) {
  if (intentFlag(edit.result(), "summarySet")) {
    return familyNotAvailable("the summary of existing cards (setSummary)");
  }
  return Error();
}

}  // namespace tv::convert
