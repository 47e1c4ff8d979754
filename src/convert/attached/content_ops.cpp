// Family 19 of the attached-card driver. Custom-chart content of an existing card (loadContent, setScript, setHtml,
// setCss, setContent, setLibs, addLib).
// Not built yet: a card that uses it fails with "... is not available yet".
#include "convert/attached/family.h"

namespace tv::convert {

Error applyAttachedContentOps(payload::CardPayload&, AttachedEdit& edit) {
  if (intentObject(edit.result(), "contentOps") != nullptr) {
    return familyNotAvailable("custom-chart content of existing cards (loadContent/setScript/setHtml/setCss/setLibs)");
  }
  return Error();
}

}  // namespace tv::convert
