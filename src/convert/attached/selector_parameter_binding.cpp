// Family 6 of the attached-card driver. The global-parameter binding of an existing selector (bindParameter).
// Not built yet: a card that uses it fails with "... is not available yet".
#include "convert/attached/family.h"

namespace tv::convert {

Error applyAttachedSelectorParameterBinding(payload::CardPayload&, AttachedEdit& edit) {
  if (intentObject(edit.result(), "selectorParameterBinding") != nullptr) {
    return familyNotAvailable("binding global parameters to existing selectors (bindParameter)");
  }
  return Error();
}

}  // namespace tv::convert
