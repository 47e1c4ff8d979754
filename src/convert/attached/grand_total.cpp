// Family 18 of the attached-card driver. Grand totals of an existing table (setGrandTotal).
// Not built yet: a card that uses it fails with "... is not available yet".
#include "convert/attached/family.h"

namespace tv::convert {

Error applyAttachedGrandTotal(payload::CardPayload&, AttachedEdit& edit) {
  if (intentObject(edit.result(), "grandTotal") != nullptr) {
    return familyNotAvailable("grand totals of existing cards (setGrandTotal)");
  }
  return Error();
}

}  // namespace tv::convert
