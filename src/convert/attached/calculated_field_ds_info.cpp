// Family 15 of the attached-card driver. The calculated fields planned by stage 13, written into the dataset info.
// Not built yet: a card that uses it fails with "... is not available yet".
#include "convert/attached/family.h"

namespace tv::convert {

Error writeAttachedCalculatedFields(payload::CardPayload&, AttachedEdit& edit) {
  if (edit.CalculatedFieldPlan.has_value()) {
    return familyNotAvailable("calculated fields in the dataset info of existing cards");
  }
  return Error();
}

}  // namespace tv::convert
