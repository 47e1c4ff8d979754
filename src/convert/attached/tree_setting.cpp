// Family 8 of the attached-card driver. The tree settings of an existing tree selector (setTreeSetting).
// Not built yet: a card that uses it fails with "... is not available yet".
#include "convert/attached/family.h"

namespace tv::convert {

Error applyAttachedTreeSetting(payload::CardPayload&, AttachedEdit& edit) {
  if (hasIntent(edit.result(), "treeSetting")) {
    return familyNotAvailable("tree settings of existing selectors (setTreeSetting)");
  }
  return Error();
}

}  // namespace tv::convert
