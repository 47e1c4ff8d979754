// Family 10 of the attached-card driver. The combination settings of an existing selector (setCombinationSetting).
// Not built yet: a card that uses it fails with "... is not available yet".
#include "convert/attached/family.h"

namespace tv::convert {

Error applyAttachedCombinationSetting(payload::CardPayload&, AttachedEdit& edit) {
  if (hasIntent(edit.result(), "combinationSetting")) {
    return familyNotAvailable("combination settings of existing selectors (setCombinationSetting)");
  }
  return Error();
}

}  // namespace tv::convert
