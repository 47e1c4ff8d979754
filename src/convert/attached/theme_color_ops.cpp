// Family 3 of the attached-card driver. Theme colour operations (setThemeColor) on the meta's props.
// Not built yet: a card that uses it fails with "... is not available yet".
#include "convert/attached/family.h"

namespace tv::convert {

Error applyAttachedThemeColorOps(payload::CardPayload&, AttachedEdit& edit) {
  if (hasIntent(edit.result(), "themeColorOps")) {
    return familyNotAvailable("theme colour operations on existing cards (setThemeColor)");
  }
  return Error();
}

}  // namespace tv::convert
