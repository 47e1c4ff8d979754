// Family 9 of the attached-card driver. The layer-tree settings of an existing selector (setLayerTreeSetting).
// Not built yet: a card that uses it fails with "... is not available yet".
#include "convert/attached/family.h"

namespace tv::convert {

Error applyAttachedLayerTreeSetting(payload::CardPayload&, AttachedEdit& edit) {
  if (hasIntent(edit.result(), "layerTreeSetting")) {
    return familyNotAvailable("layer-tree settings of existing selectors (setLayerTreeSetting)");
  }
  return Error();
}

}  // namespace tv::convert
