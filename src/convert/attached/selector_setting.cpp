// Family 7 of the attached-card driver. The selector settings of an existing selector (setSelectorSetting).
// Not built yet: a card that uses it fails with "... is not available yet".
#include "convert/attached/family.h"

namespace tv::convert {

Error applyAttachedSelectorSetting(payload::CardPayload&, AttachedEdit& edit) {
  if (hasIntent(edit.result(), "selectorSetting")) {
    return familyNotAvailable("selector settings of existing selectors (setSelectorSetting)");
  }
  return Error();
}

}  // namespace tv::convert
